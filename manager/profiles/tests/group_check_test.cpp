// The check box that switches a group box's contents: placement, the walk
// over the dialog's widgets and the group's own, hiding, and a group that a
// layout places and moves.
#include "profiles/group_check.h"

#include "profiles/time_input.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace upl::profiles {
namespace {

using shell::test::waitUntil;

// The "Time interval" group with its labels and time inputs inside (children
// of the group box, as a Qt form makes them).
struct TimeGroup {
    explicit TimeGroup(QWidget *dialog)
        : group(new QGroupBox(QStringLiteral("Time interval"), dialog)),
          fromLabel(new QLabel(QStringLiteral("From:"), group)),
          from(new CTimeInput(group)),
          toLabel(new QLabel(QStringLiteral("To:"), group)),
          to(new CTimeInput(group))
    {
        auto *grid = new QGridLayout(group);
        grid->setContentsMargins(10, 24, 10, 10);
        grid->addWidget(fromLabel, 0, 0);
        grid->addWidget(from, 0, 1);
        grid->addWidget(toLabel, 1, 0);
        grid->addWidget(to, 1, 1);
    }
    QGroupBox *group;
    QLabel *fromLabel;
    CTimeInput *from;
    QLabel *toLabel;
    CTimeInput *to;
};

// Controls placed by hand, as a dialog template places them: the group, a
// button that reaches into the group from the right, one outside.
class GroupCheckTest : public testing::Test {
protected:
    GroupCheckTest() : time(&dialog)
    {
        dialog.resize(400, 300);
        time.group->setGeometry(20, 20, 200, 120);
        partly->setGeometry(200, 60, 80, 25);  // 20 px of it lie in the group
        outside->setGeometry(20, 200, 80, 25);
        check->setText(QStringLiteral("Time interval"));
    }

    QDialog dialog;
    TimeGroup time;
    QPushButton *partly = new QPushButton(QStringLiteral("Partly"), &dialog);
    QPushButton *outside = new QPushButton(QStringLiteral("Outside"), &dialog);
    CGroupCheck *check = new CGroupCheck(&dialog);
};

TEST_F(GroupCheckTest, TakesTheCaptionsPlaceAboveTheGroup)
{
    check->attach(time.group, false);
    EXPECT_EQ(time.group->title(), QString());
    EXPECT_EQ(check->pos(), QPoint(30, 20));  // left + 10, top edge (96 dpi offscreen)
    const int textWidth = QFontMetrics(check->font()).size(Qt::TextShowMnemonic, check->text()).width();
    EXPECT_GE(check->width(), textWidth + 25);
    EXPECT_GE(check->height(), check->sizeHint().height());
    // Stacked right above the group: after it, before every later sibling.
    const QObjectList &order = dialog.children();
    EXPECT_EQ(order.indexOf(check), order.indexOf(time.group) + 1);
    EXPECT_LT(order.indexOf(check), order.indexOf(partly));
}

TEST_F(GroupCheckTest, SwitchesEverythingThatMeetsTheGroupButItselfAndTheGroup)
{
    struct Row {
        bool hide;
        bool checked;
        bool byClick;
    };
    const Row rows[] = {
        {false, false, false}, {false, true, false}, {false, false, true},
        {true, false, false},  {true, true, false},  {true, false, true},
    };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "hide " << row.hide << ", checked " << row.checked << ", click "
                                        << row.byClick);
        check->setCheck(!row.checked);
        check->attach(time.group, row.hide);
        if (row.byClick)
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
        else
            check->setCheck(row.checked);
        ASSERT_EQ(check->isChecked(), row.checked);

        for (QWidget *inside : {static_cast<QWidget *>(time.fromLabel), static_cast<QWidget *>(time.from),
                                static_cast<QWidget *>(time.toLabel), static_cast<QWidget *>(time.to),
                                static_cast<QWidget *>(partly)}) {
            SCOPED_TRACE(inside->metaObject()->className());
            EXPECT_EQ(inside->isEnabled(), row.checked);
            EXPECT_EQ(inside->isVisible(), row.checked || !row.hide);
        }
        EXPECT_TRUE(check->isEnabled());
        EXPECT_TRUE(check->isVisible());
        EXPECT_TRUE(time.group->isEnabled());
        EXPECT_EQ(time.group->isVisible(), row.checked || !row.hide);
        EXPECT_TRUE(outside->isEnabled());
        EXPECT_TRUE(outside->isVisible());
    }
}

TEST_F(GroupCheckTest, MovedIntoAndOutOfTheGroupAndAfterAResize)
{
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    check->attach(time.group, false);
    check->setCheck(false);
    ASSERT_FALSE(partly->isEnabled());

    // The button leaves the group; the group grows over the outside one.
    partly->move(300, 60);
    time.group->resize(200, 200);
    ASSERT_TRUE(waitUntil([&] { return !outside->isEnabled(); }));
    EXPECT_TRUE(partly->isEnabled());
    EXPECT_EQ(check->pos(), QPoint(30, 20));

    time.group->move(40, 30);
    EXPECT_EQ(check->pos(), QPoint(50, 30));
}

// The group in a layout: attached before the dialog was shown, and moved
// when the layout changes.
TEST(GroupCheckLayout, FollowsTheGroupThatALayoutPlaces)
{
    QDialog dialog;
    auto *column = new QVBoxLayout(&dialog);
    auto *above = new QLabel(QStringLiteral("Some text above\nin two lines"), &dialog);
    column->addWidget(above);
    TimeGroup time(&dialog);
    column->addWidget(time.group);
    auto *below = new QPushButton(QStringLiteral("Below"), &dialog);
    column->addWidget(below);
    auto *check = new CGroupCheck(QStringLiteral("Time interval"), &dialog);
    check->attach(time.group, false);
    check->setCheck(false);

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const auto placed = [&] { return check->pos() == time.group->pos() + QPoint(10, 0); };
    ASSERT_TRUE(waitUntil(placed));
    QCoreApplication::processEvents();
    EXPECT_TRUE(below->isEnabled());
    EXPECT_TRUE(above->isEnabled());
    EXPECT_FALSE(time.from->isEnabled());
    EXPECT_FALSE(time.to->isEnabled());

    const QPoint before = time.group->pos();
    above->hide();
    ASSERT_TRUE(waitUntil([&] { return time.group->pos() != before && placed(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(below->isEnabled());
    EXPECT_FALSE(time.from->isEnabled());
}

TEST(GroupCheckLayout, CheckBoxMadeElsewhereBecomesTheGroupsSibling)
{
    QDialog dialog;
    auto *panel = new QWidget(&dialog);
    panel->setGeometry(0, 0, 300, 200);
    TimeGroup time(panel);
    time.group->setGeometry(10, 10, 200, 100);
    CGroupCheck check(QStringLiteral("Time interval"), &dialog);
    check.attach(time.group, false);
    EXPECT_EQ(check.parentWidget(), panel);
    EXPECT_EQ(check.pos(), QPoint(20, 10));
    check.setCheck(false);
    EXPECT_FALSE(time.from->isEnabled());
    EXPECT_TRUE(panel->isEnabled());
    check.setParent(nullptr);  // the dialog must not delete it too
}

// The editor's "Time interval": pictures of both states.
TEST(GroupCheckLayout, Screenshots)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Time interval"));
    auto *column = new QVBoxLayout(&dialog);
    TimeGroup time(&dialog);
    column->addWidget(time.group);
    auto *reset = new QPushButton(QStringLiteral("OK"), &dialog);
    column->addWidget(reset);
    auto *check = new CGroupCheck(QStringLiteral("Time interval"), &dialog);
    check->attach(time.group, false);
    time.from->setMinutes(8 * 60);
    time.to->setMinutes(17 * 60 + 30);
    dialog.resize(260, 140);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    check->setCheck(true);
    QCoreApplication::processEvents();
    shell::test::screenshot(&dialog, QStringLiteral("time_interval_checked"));
    check->setCheck(false);
    QCoreApplication::processEvents();
    shell::test::screenshot(&dialog, QStringLiteral("time_interval_unchecked"));
    EXPECT_TRUE(reset->isEnabled());
}

}  // namespace
}  // namespace upl::profiles
