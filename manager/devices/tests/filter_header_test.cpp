// The two-row list header: filter buttons that open their drop-downs,
// choices, the wheel, and lists that are rebuilt under an active choice.
#include "devices/filter_header.h"

#include "devices/state_images.h"
#include "model/device_columns.h"
#include "model/device_filter_choices.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

#include <string>
#include <vector>

namespace upl::devices {
namespace {

namespace col = model::device_column;
using upl::shell::test::waitUntil;
using Kind = CFilterHeaderCtrl::ListKind;

// Column indices used throughout. ListsKeepTheirOrders checks that kAppNames sorts its entries and
// kStatus keeps the order they were added in.
constexpr int kAppNames = col::AppName;
constexpr int kStatus = col::Status;
constexpr int kSerial = col::Serial;  // only "- All -": disabled

// Maps the model's filter kind onto the header's list kind. None, and any value the switch does
// not name, falls through to Kind::None.
Kind kindOf(model::ColumnFilterKind kind)
{
    switch (kind) {
    case model::ColumnFilterKind::Image: return Kind::Image;
    case model::ColumnFilterKind::Text: return Kind::Text;
    case model::ColumnFilterKind::TextUnsorted: return Kind::TextUnsorted;
    case model::ColumnFilterKind::None: break;
    }
    return Kind::None;
}

// A choice with an image index of zero or more becomes an image entry, and any other choice
// becomes a text entry. Entries go in the vector's order, but a sorted list may reorder them.
void addChoices(CFilterHeaderCtrl &header, int column, const std::vector<model::FilterChoice> &choices)
{
    for (const auto &c : choices) {
        if (c.image >= 0)
            header.addImageEntry(column, c.text, c.image, c.value);
        else
            header.addTextEntry(column, c.text, c.value);
    }
}

// Builds a vertical wheel event with the given angle delta at a viewport point, with the global
// position mapped from it. The event is sent synchronously, so its effects can be checked as soon
// as this returns. One notch is 120.
void wheel(CFilterHeaderCtrl &header, QPoint at, int delta)
{
    QWidget *target = header.viewport();
    QWheelEvent event(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// One recorded filterChanged signal. The defaulted comparison lets EXPECT_EQ compare whole vectors
// of these.
struct Emitted {
    int column;
    qint32 value;
    QString text;
    bool operator==(const Emitted &) const = default;
};

// Lets gtest print an Emitted readably when a comparison fails.
void PrintTo(const Emitted &e, std::ostream *os)
{
    *os << '{' << e.column << ", " << e.value << ", " << e.text.toStdString() << '}';
}

// A table of the device list's 14 columns under the header, the lists filled
// as the devices window fills them.
class FilterHeaderTest : public testing::Test {
protected:
    // The setup order matters. Column kinds and title images are set before initialise(), and
    // choices are added only after it. Every column selects entry 0 before the signal is
    // connected, so emitted starts empty in each test.
    FilterHeaderTest() : model(40, col::Count)
    {
        for (int c = 0; c < col::Count; ++c)
            model.setHeaderData(c, Qt::Horizontal, QString::fromLatin1(model::kDeviceColumns[std::size_t(c)].title));
        // Gives the serial column distinct numbers, 100000000 up to 100000039 for the 40 rows.
        for (int r = 0; r < model.rowCount(); ++r)
            model.setData(model.index(r, kSerial), 100000000 + r);
        view.setModel(&model);
        header = new CFilterHeaderCtrl(&view);
        view.setHorizontalHeader(header);
        header->setImages(stateImages(16));
        for (int c = 0; c < col::Count; ++c) {
            header->setColumnKind(c, kindOf(model::kDeviceColumns[std::size_t(c)].filterKind));
            // Columns up to State show the All image in their title. The others pass -1 and show
            // none.
            header->setTitleImage(c, c <= col::State ? state_image::All : -1);
        }
        header->initialise();
        // Narrows the Bookmark and State sections to 20 pixels.
        header->resizeSection(col::Bookmark, 20);
        header->resizeSection(col::State, 20);
        for (int c : {col::Bookmark, col::State, col::Status})
            addChoices(*header, c, model::fixedFilterChoices(c, true));
        model::DistinctValues names;
        // Seven texts give eight entries: "- All -", "- Empty -" for the empty text, and the six
        // names. The choosing test expects exactly eight.
        names.texts = {"", "Meter", "Valve control", "Gateway", "Pump station 7", "Logger", "alpha"};
        addChoices(*header, kAppNames, model::distinctFilterChoices(kAppNames, names));
        // No distinct values leaves only "- All -", so the serial button is disabled.
        addChoices(*header, kSerial, model::distinctFilterChoices(kSerial, {}));
        addChoices(*header, col::Hub, model::hubFilterChoices({"North", "South"}));
        // Shows entry 0 in every column. This runs before the connect below, so it records
        // nothing.
        for (int c = 0; c < col::Count; ++c)
            header->selectEntry(c, 0);
        // AppNames at 110 pixels is narrower than its widened width in
        // OpenListLiesUnderItsColumnAndFollowsIt.
        header->resizeSection(kAppNames, 110);
        header->resizeSection(kStatus, 150);
        // Records every filterChanged signal in order, so tests can compare the exact sequence.
        QObject::connect(header, &CFilterHeaderCtrl::filterChanged, [this](int c, qint32 v, const QString &t) {
            emitted.push_back({c, v, t});
        });
        // The window must be exposed before clicks and popups behave as they do on screen.
        view.setGeometry(0, 0, 1300, 300);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Closes any drop-down that is still open, for example after a failed assertion, so no popup
    // is left over for the next test.
    ~FilterHeaderTest() override
    {
        for (int c = 0; c < col::Count; ++c)
            if (header->isOpen(c))
                header->toggleDropDown(c);
    }

    // Centre of the filter button in viewport coordinates.
    QPoint button(int column) const { return header->buttonRect(column).center(); }
    // Centre of the column's title cell: the middle of the section across, and half the title
    // row's height down.
    QPoint title(int column) const
    {
        return {header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                header->titleRowHeight() / 2};
    }
    void click(QPoint at) { QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at); }
    // The QListWidget inside the column's drop-down, which shows the entries while it is open.
    QListWidget *list(int column) const { return header->dropDown(column)->findChild<QListWidget *>(); }
    // The entries' texts in the header's own order, independent of whether a drop-down is open.
    QStringList texts(int column) const
    {
        QStringList out;
        for (int i = 0; i < header->entryCount(column); ++i)
            out << header->entryText(column, i);
        return out;
    }

    QStandardItemModel model;
    QTableView view;
    CFilterHeaderCtrl *header = nullptr;
    std::vector<Emitted> emitted;
};

// 24 pixels of title plus 20 of filter row give 44. A button spans its whole section and starts
// just below the title row.
TEST_F(FilterHeaderTest, HeightIsTheTitleRowAndTheFilterRow)
{
    EXPECT_EQ(header->titleRowHeight(), 24);
    EXPECT_EQ(header->filterRowHeight(), 20);
    EXPECT_EQ(header->height(), 44);
    EXPECT_EQ(header->buttonRect(kStatus),
              QRect(header->sectionViewportPosition(kStatus), 24, header->sectionSize(kStatus), 20));
}

TEST_F(FilterHeaderTest, FilterRowClicksOpenAndCloseAndNeverSort)
{
    // Watches sectionClicked to prove that clicks on the filter row never reach the sorting path.
    QSignalSpy sorted(header, &QHeaderView::sectionClicked);

    click(button(kStatus));
    ASSERT_TRUE(waitUntil([&] { return header->isOpen(kStatus); }));
    // An open drop-down is the application's active popup.
    EXPECT_EQ(QApplication::activePopupWidget(), header->dropDown(kStatus));

    // A second click on the open button closes it and does not open it again.
    click(button(kStatus));
    ASSERT_TRUE(waitUntil([&] { return !header->isOpen(kStatus); }));
    // Lets any queued reopen run before checking that the list stayed closed.
    QApplication::processEvents();
    EXPECT_FALSE(header->isOpen(kStatus));

    // Disabled buttons and columns without a filter do nothing either.
    click(button(kSerial));
    // Progress has no filter, and Serial is disabled.
    click(button(col::Progress));
    QApplication::processEvents();
    EXPECT_FALSE(header->isOpen(kSerial));
    EXPECT_EQ(sorted.count(), 0);
    EXPECT_TRUE(emitted.empty());

    // Titles still sort.
    click(title(kSerial));
    click(title(kStatus));
    ASSERT_EQ(sorted.count(), 2);
    EXPECT_EQ(sorted[0][0].toInt(), kSerial);
    EXPECT_EQ(sorted[1][0].toInt(), kStatus);
    for (int c = 0; c < col::Count; ++c)
        EXPECT_FALSE(header->isOpen(c)) << c;
}

// Entry 3 is "Gateway". Down from 3 reaches "Logger". App-name choices emit the value 0 together
// with their text.
TEST_F(FilterHeaderTest, ChoosingByClickOrEnterEmitsAndEscapeDoesNot)
{
    // Sorted: "- All -", "- Empty -", "alpha", "Gateway", "Logger", "Meter", …
    click(button(kAppNames));
    ASSERT_TRUE(waitUntil([&] { return header->isOpen(kAppNames); }));
    QListWidget *entries = list(kAppNames);
    ASSERT_EQ(entries->count(), 8);
    EXPECT_EQ(entries->currentRow(), 0);  // the button's entry
    QTest::mouseClick(entries->viewport(), Qt::LeftButton, {}, entries->visualItemRect(entries->item(3)).center());
    ASSERT_TRUE(waitUntil([&] { return !header->isOpen(kAppNames); }));
    EXPECT_EQ(emitted, (std::vector<Emitted>{{kAppNames, 0, "Gateway"}}));
    EXPECT_EQ(header->buttonText(kAppNames), "Gateway");

    click(button(kAppNames));
    ASSERT_TRUE(waitUntil([&] { return header->isOpen(kAppNames); }));
    // Reopening puts the list's current row on the entry the button shows.
    EXPECT_EQ(entries->currentRow(), 3);
    QTest::keyClick(entries, Qt::Key_Down);
    QTest::keyClick(entries, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !header->isOpen(kAppNames); }));
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_EQ(emitted[1], (Emitted{kAppNames, 0, "Logger"}));

    click(button(kAppNames));
    ASSERT_TRUE(waitUntil([&] { return header->isOpen(kAppNames); }));
    QTest::keyClick(entries, Qt::Key_Up);
    // Up moves the current row, but Escape closes without emitting and the button keeps "Logger".
    QTest::keyClick(entries, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !header->isOpen(kAppNames); }));
    EXPECT_EQ(emitted.size(), 2u);
    EXPECT_EQ(header->buttonText(kAppNames), "Logger");

    // The choice of an image list: its image goes onto the button.
    header->chooseEntry(col::State, 3);
    EXPECT_EQ(emitted.back(), (Emitted{col::State, 4, "Up-to-date"}));
    EXPECT_EQ(header->buttonImage(col::State), state_image::UpToDate);
}

// Negative deltas step towards the end of the list and positive ones towards the start. Each step
// emits once. Status entry 1 emits -2 and entry 2 emits 0, so -240 from 0 gives {-2, 0}. Entry 24
// is the last status entry.
TEST_F(FilterHeaderTest, WheelStepsOneEntryPerNotchAndEmitsEachStep)
{
    struct Row {
        const char *name;
        int column;
        int start;  // selected entry
        std::vector<int> deltas;
        std::vector<qint32> values;  // emitted, in order
        int end;                     // selected entry afterwards
    };
    const Row rows[] = {
        {"backward moves towards the last", kStatus, 0, {-120}, {-2}, 1},
        {"two notches in one event", kStatus, 0, {-240}, {-2, 0}, 2},
        {"forward moves towards the first", kStatus, 3, {120, 120}, {0, -2}, 1},
        {"not before the first", kStatus, 0, {120, 360}, {}, 0},
        {"not past the last", kStatus, 24, {-120}, {}, 24},
        {"half notches add up", kStatus, 0, {-60, -60, -60}, {-2}, 1},
        {"image list", col::State, 0, {-120}, {2}, 1},
        {"disabled button", kSerial, 0, {-120, 120}, {}, 0},
    };
    // Each row starts from its own selected entry and a cleared record of emissions.
    for (const Row &row : rows) {
        header->selectEntry(row.column, row.start);
        emitted.clear();
        for (const int delta : row.deltas)
            wheel(*header, button(row.column), delta);
        std::vector<qint32> values;
        for (const Emitted &e : emitted) {
            EXPECT_EQ(e.column, row.column) << row.name;
            values.push_back(e.value);
        }
        EXPECT_EQ(values, row.values) << row.name;
        // Checks where the selection ended even when nothing was emitted.
        EXPECT_EQ(header->buttonText(row.column), header->entryText(row.column, row.end)) << row.name;
        // The half notch left over must not count for the next row.
        wheel(*header, title(row.column), 60);
    }
}

TEST_F(FilterHeaderTest, RebuildingAListKeepsTheButtonAndSendsNothing)
{
    // Entry 5 of the sorted list after "- All -", "- Empty -", "alpha", "Gateway" and "Logger".
    header->chooseEntry(kAppNames, 5);  // "Meter"
    ASSERT_EQ(header->buttonText(kAppNames), "Meter");
    emitted.clear();

    // As the next check shows, this empties the list, and an empty list disables the button.
    header->removeEntry(kAppNames, 0);
    EXPECT_EQ(header->entryCount(kAppNames), 0);
    EXPECT_FALSE(header->buttonEnabled(kAppNames));
    header->addTextEntry(kAppNames, "- All -", -1);
    EXPECT_FALSE(header->buttonEnabled(kAppNames)) << "one entry";
    header->addTextEntry(kAppNames, "Zebra", 0);
    // The button shows "Meter" again once an entry with that text returns, and the rebuild emits
    // nothing.
    header->addTextEntry(kAppNames, "Meter", 0);
    EXPECT_TRUE(header->buttonEnabled(kAppNames));
    EXPECT_EQ(header->buttonText(kAppNames), "Meter");
    EXPECT_TRUE(emitted.empty());

    // The wheel steps on from the entry the button shows.
    wheel(*header, button(kAppNames), -120);
    EXPECT_EQ(emitted, (std::vector<Emitted>{{kAppNames, 0, "Zebra"}}));

    // Disabled with one entry: no drop-down, no wheel.
    header->removeEntry(kAppNames, 0);
    // Only "- All -" is left, so the button is disabled. It keeps showing "Zebra", and the click
    // and the wheel below are both ignored.
    header->addTextEntry(kAppNames, "- All -", -1);
    click(button(kAppNames));
    wheel(*header, button(kAppNames), 120);
    QApplication::processEvents();
    EXPECT_FALSE(header->isOpen(kAppNames));
    EXPECT_EQ(emitted.size(), 1u);
    EXPECT_EQ(header->buttonText(kAppNames), "Zebra");
}

// The sorted list orders by text without regard to case and puts entries of the form "- … -"
// first. The other two lists keep the order the entries were added in.
TEST_F(FilterHeaderTest, ListsKeepTheirOrders)
{
    struct Row {
        const char *name;
        int column;
        QStringList added;
        QStringList expected;
    };
    const Row rows[] = {
        {"sorted by text, letter case aside, marked entries first",
         kAppNames,
         {"b", "(x)", "A", "- Empty -", "- All -", "C"},
         {"- All -", "- Empty -", "(x)", "A", "b", "C"}},
        {"unsorted text list", kStatus, {"b", "- All -", "A"}, {"b", "- All -", "A"}},
        {"image list", col::State, {"b", "- All -", "A"}, {"b", "- All -", "A"}},
    };
    for (const Row &row : rows) {
        // Empties the list before adding the row's texts, which get values counted from 1.
        header->removeEntry(row.column, 0);
        int value = 1;
        for (const QString &text : row.added) {
            if (row.column == col::State)
                header->addImageEntry(row.column, text, state_image::UpToDate, value++);
            else
                header->addTextEntry(row.column, text, value++);
        }
        EXPECT_EQ(texts(row.column), row.expected) << row.name;
    }
}

TEST_F(FilterHeaderTest, RenamingAnEntryKeepsTheButtonText)
{
    // The profile column gets an "- All Profiles -" entry and three named profiles.
    constexpr int kProfile = col::Profile;
    addChoices(*header, kProfile, {model::allProfilesChoice(), {"P1", -1, 1}, {"P2", -1, 2}, {"P3", -1, 3}});
    // Index 2 is "P2", so the signal carries its value, 2.
    header->chooseEntry(kProfile, 2);
    ASSERT_EQ(emitted.back(), (Emitted{kProfile, 2, "P2"}));
    emitted.clear();

    // As the assertions show, the last argument picks the entry by value: P2 becomes "Zulu" and P3
    // becomes "Alpha". The sorted list reorders, but the button keeps "P2" and nothing is emitted.
    header->replaceEntryText(kProfile, "Zulu", 2);
    header->replaceEntryText(kProfile, "Alpha", 3);
    EXPECT_EQ(texts(kProfile), (QStringList{"- All Profiles -", "Alpha", "P1", "Zulu"}));
    EXPECT_EQ(header->entryValue(kProfile, 3), 2);
    EXPECT_EQ(header->buttonText(kProfile), "P2");
    EXPECT_TRUE(emitted.empty());

    // Removes the entry with value 1, "P1".
    header->removeEntry(kProfile, 1);
    EXPECT_EQ(texts(kProfile), (QStringList{"- All Profiles -", "Alpha", "Zulu"}));
}

TEST_F(FilterHeaderTest, DropWidthFollowsTheWidestTextUntilTheListIsEmptied)
{
    // Text entries widen the drop-down by 6 pixels beyond their text, and image entries by 26. The
    // width grows with the widest text and shrinks only after the list is emptied.
    const QFontMetrics metrics(header->font());
    const auto width = [&](const char *text) { return metrics.horizontalAdvance(QString::fromLatin1(text)); };
    header->removeEntry(kAppNames, 0);
    header->addTextEntry(kAppNames, "mid length", 0);
    EXPECT_EQ(header->dropWidth(kAppNames), width("mid length") + 6);
    header->addTextEntry(kAppNames, "a much longer application name", 0);
    // A narrower text added later leaves the width at the widest text.
    header->addTextEntry(kAppNames, "x", 0);
    EXPECT_EQ(header->dropWidth(kAppNames), width("a much longer application name") + 6);
    header->removeEntry(kAppNames, 0);
    header->addTextEntry(kAppNames, "x", 0);
    EXPECT_EQ(header->dropWidth(kAppNames), width("x") + 6);

    header->removeEntry(col::State, 0);
    header->addImageEntry(col::State, "Update needed", state_image::UpdateNeeded, 3);
    EXPECT_EQ(header->dropWidth(col::State), width("Update needed") + 26);
}

TEST_F(FilterHeaderTest, OpenListLiesUnderItsColumnAndFollowsIt)
{
    QWidget *popup = header->dropDown(kAppNames);
    // One pixel below the button's bottom-left corner, in global coordinates.
    const auto under = [&] {
        return header->viewport()->mapToGlobal(header->buttonRect(kAppNames).bottomLeft() + QPoint(0, 1));
    };
    click(button(kAppNames));
    ASSERT_TRUE(waitUntil([&] { return header->isOpen(kAppNames); }));
    // At least as wide as the column and the texts, at most 200 pixels high
    // with the button.
    EXPECT_EQ(popup->geometry().topLeft(), under());
    EXPECT_GE(popup->width(), header->sectionSize(kAppNames));
    EXPECT_GE(popup->width(), header->dropWidth(kAppNames));
    EXPECT_LE(popup->height() + header->filterRowHeight(), 200);

    header->resizeSection(col::Target, header->sectionSize(col::Target) + 40);
    // Resizing sections while the list is open moves it and matches its width, which becomes
    // exactly 250 because the section is now the wider measure.
    header->resizeSection(kAppNames, 250);
    EXPECT_EQ(popup->geometry().topLeft(), under());
    EXPECT_EQ(popup->width(), 250);

    // The status list is longer than the drop-down: it scrolls within 200 pixels.
    header->toggleDropDown(kStatus);
    EXPECT_FALSE(header->isOpen(kAppNames));
    ASSERT_TRUE(header->isOpen(kStatus));
    EXPECT_EQ(header->dropDown(kStatus)->height() + header->filterRowHeight(), 200);
    header->toggleDropDown(kStatus);
    EXPECT_FALSE(header->isOpen(kStatus));
}

TEST_F(FilterHeaderTest, HoverTintsThePartUnderThePointerAndOnlyThat)
{
    // Unhovered buttons are filled with Base, and disabled ones with Window.
    const QColor base = header->palette().color(QPalette::Base);
    const QColor window = header->palette().color(QPalette::Window);
    // Reads a pixel 4 pixels inside the button's corner from a fresh grab, so each call reflects
    // the latest hover state.
    const auto buttonFill = [&](int column) {
        const QRect r = header->buttonRect(column);
        return header->grab().toImage().pixelColor(r.left() + 4, r.top() + 4);
    };
    const auto titleFill = [&](int column) {
        return header->grab().toImage().pixelColor(header->sectionViewportPosition(column) + 4, 4);
    };
    const QColor plainTitle = titleFill(kStatus);

    // Only the hovered part changes: the button turns hot while its title and the other buttons
    // stay plain.
    QTest::mouseMove(header->viewport(), button(kStatus));
    EXPECT_NE(buttonFill(kStatus), base);
    EXPECT_EQ(buttonFill(kAppNames), base);
    EXPECT_EQ(titleFill(kStatus), plainTitle);

    QTest::mouseMove(header->viewport(), button(kAppNames));
    EXPECT_EQ(buttonFill(kStatus), base);
    EXPECT_NE(buttonFill(kAppNames), base);

    // A disabled button is never hot, and moving onto it clears the previous hot button.
    QTest::mouseMove(header->viewport(), button(kSerial));  // disabled: never hot
    EXPECT_EQ(buttonFill(kSerial), window);
    EXPECT_EQ(buttonFill(kAppNames), base);

    QTest::mouseMove(header->viewport(), title(kStatus));
    EXPECT_NE(titleFill(kStatus), plainTitle);
    EXPECT_EQ(buttonFill(kStatus), base);

    // Leaving the viewport clears the hover on the title.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(header->viewport(), &leave);
    EXPECT_EQ(titleFill(kStatus), plainTitle);
}

TEST_F(FilterHeaderTest, OpenListShowsEntriesAddedMeanwhile)
{
    // The list is rebuilt while its drop-down is open. The popup's list updates after the change,
    // hence the wait.
    header->toggleDropDown(kAppNames);
    ASSERT_TRUE(header->isOpen(kAppNames));
    header->removeEntry(kAppNames, 0);
    for (const char *name : {"- All -", "one", "two", "three"})
        header->addTextEntry(kAppNames, name, 0);
    // Sorted as "- All -", "one", "three", "two", so the entry at index 3 is "two".
    EXPECT_TRUE(waitUntil([&] { return list(kAppNames)->count() == 4; }));
    EXPECT_EQ(list(kAppNames)->item(3)->text(), "two");
    EXPECT_TRUE(emitted.empty());
}

TEST_F(FilterHeaderTest, Screenshots)
{
    // The header shot shows a sort indicator, a chosen hub and a hot button together.
    header->setSortIndicatorShown(true);
    header->setSortIndicator(kSerial, Qt::AscendingOrder);
    header->chooseEntry(col::Hub, 2);
    QTest::mouseMove(header->viewport(), button(col::Hub));
    QApplication::processEvents();
    shell::test::screenshot(header, QStringLiteral("devices-header"));

    // The table with an open list drawn where the list stands on the screen.
    const auto shoot = [&](int column, int current, const char *name) {
        click(button(column));
        ASSERT_TRUE(waitUntil([&] { return header->isOpen(column); }));
        // Sets the list's current row so the picture shows a current entry.
        list(column)->setCurrentRow(current);
        QApplication::processEvents();
        QWidget *popup = header->dropDown(column);
        QPixmap picture = view.grab();
        {
            QPainter painter(&picture);
            painter.drawPixmap(view.mapFromGlobal(popup->geometry().topLeft()), popup->grab());
        }
        // The folder comes from a build macro and is created if needed. Each drop-down is closed
        // by a second click before the next shot.
        const QString folder = QStringLiteral(UPL_SHELL_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(folder + QLatin1Char('/') + QLatin1StringView(name) + QStringLiteral(".png")));
        click(button(column));
        ASSERT_TRUE(waitUntil([&] { return !header->isOpen(column); }));
    };
    shoot(kAppNames, 3, "devices-filter-dropdown-open");
    shoot(col::Bookmark, 2, "devices-filter-dropdown-images");
    shoot(kStatus, 12, "devices-filter-dropdown-status");
}

}  // namespace
}  // namespace upl::devices
