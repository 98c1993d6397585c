// The profiles window: its layout and settings, the rows and their order
// against a document fed directly, and Delete through the real libuplapi.so
// against the in-process simulator.
#include "profiles/wnd_profiles.h"

#include "model/document.h"
#include "model/profile_columns.h"
#include "model/tests/model_test_support.h"
#include "shell/app.h"
#include "shell/main_frame.h"
#include "shell/settings.h"

#include "shell_test_support.h"

#include "uplapi.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace upl::profiles {
namespace {

using model::kProfileColumnCount;
using model::test::makeProfile;
using model::test::makeUnit;
using shell::test::waitUntil;

// Every setting of the window is kept under the "Profiles/" group, so key("col_name") gives
// "Profiles/col_name", the form the settings calls below use.
QString key(const char *name)
{
    return QStringLiteral("Profiles/") + QLatin1StringView(name);
}

// Returns the row names in the model's current order, which is the order after any sort, so the
// sort tests can compare whole sequences.
QStringList names(const CWndProfiles &window)
{
    QStringList out;
    for (const model::tdefProfile &row : window.listModel()->rows())
        out.push_back(row.name);
    return out;
}

// Makes the row with that id current, using a linear search. An id not among the rows leaves the
// selection unchanged; if several rows had the same id, the last one would end up current.
void select(CWndProfiles &window, quint32 id)
{
    const auto &rows = window.listModel()->rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            window.view()->setCurrentIndex(window.listModel()->index(int(i), 0));
}

// Clicks the middle of the section's visible header area, as a user would, so the header's own
// click handling changes the sort column and arrow rather than a direct sort call.
void clickHeader(CWndProfiles &window, int column)
{
    QHeaderView *header = window.view()->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// --- against a document fed directly ------------------------------------------------

class ProfilesWindowTest : public testing::Test {
protected:
    // The stored settings are cleared first, so each test starts from the defaults unless it
    // writes its own keys. The owner is shown at a fixed rectangle because the window places
    // itself by the owner's frame.
    void SetUp() override
    {
        shell::test::clearSettings();
        owner.setGeometry(100, 50, 900, 600);
        owner.show();
    }
    // Each call builds a new window over the same document, so a test can write settings and then
    // open again to see them read. The status source captures this and reads status when called,
    // so a test can change status after opening and the window sees the new value.
    std::unique_ptr<CWndProfiles> open()
    {
        auto window = std::make_unique<CWndProfiles>(*doc, &owner);
        window->setStatusSource([this] { return status; });
        return window;
    }
    // The section sizes as the header holds them, in column order, to compare against minimums()
    // or a stored layout.
    std::vector<int> sectionWidths(const CWndProfiles &window) const
    {
        std::vector<int> widths;
        for (int c = 0; c < kProfileColumnCount; ++c)
            widths.push_back(window.view()->header()->sectionSize(c));
        return widths;
    }
    // The window's own minimum for each column, in column order; with no stored widths this is
    // what each section opens at.
    std::vector<int> minimums(const CWndProfiles &window) const
    {
        std::vector<int> widths;
        for (int c = 0; c < kProfileColumnCount; ++c)
            widths.push_back(window.minimumColumnWidth(c));
        return widths;
    }

    shell::test::FakePrompts prompts;
    QTemporaryDir data;
    // data is declared before doc on purpose: members are built in declaration order, so the
    // temporary directory exists before the document takes its path.
    std::unique_ptr<model::CUPLManagerDoc> doc = std::make_unique<model::CUPLManagerDoc>(data.path());
    QWidget owner;
    int status = 0;
};

TEST_F(ProfilesWindowTest, WithoutSettingsOpensCentredAtTheDefaultSizeWithMinimumWidths)
{
    auto window = open();
    const QRect frame = owner.frameGeometry();
    // 263 and 180 are half of the default 526 × 360, so the window's centre sits on the centre of
    // the owner's frame.
    EXPECT_EQ(window->pos(), QPoint(frame.left() + frame.width() / 2 - 263, frame.top() + frame.height() / 2 - 180));
    EXPECT_EQ(window->size(), QSize(526, 360));
    EXPECT_EQ(window->minimumSize(), QSize(430, 180));
    EXPECT_EQ(sectionWidths(*window), minimums(*window));
    const QFontMetrics metrics(window->view()->header()->font());
    for (int c = 0; c < kProfileColumnCount; ++c) {
        const model::ProfileColumnInfo &info = model::kProfileColumns[std::size_t(c)];
        EXPECT_EQ(window->listModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), info.title);
        // The padding leaves room for the sort arrow.
        EXPECT_GT(window->minimumColumnWidth(c), metrics.horizontalAdvance(QString::fromLatin1(info.title))) << c;
        // A maxFactor of 1 makes a column's maximum equal its minimum, which the next test uses to
        // check a rejected stored width.
        EXPECT_EQ(window->maximumColumnWidth(c), window->minimumColumnWidth(c) * info.maxFactor) << c;
    }
    EXPECT_EQ(window->view()->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(window->view()->header()->sortIndicatorOrder(), Qt::AscendingOrder);

    // The layout: "Close" 75 × 23 centred at the bottom, margins 5.
    window->resize(600, 400);
    window->show();
    const QRect close = window->closeButton()->geometry();
    EXPECT_EQ(close.size(), QSize(75, 23));
    EXPECT_EQ(close.center().x(), QRect(QPoint(0, 0), window->size()).center().x());
    // QRect::bottom() is inclusive, so in a 400-pixel window a bottom of 394 leaves exactly 5
    // pixels below the button.
    EXPECT_EQ(close.bottom(), 400 - 5 - 1);
    // The 15 pixels are the margin above the view, the gap between the view and the button, and
    // the margin below the button, each 5.
    EXPECT_EQ(window->view()->geometry(), QRect(5, 5, 590, 400 - 23 - 15));
    shell::test::screenshot(window.get(), QStringLiteral("profiles_window_empty"));

    // "Close" hides; the window stays.
    window->closeButton()->click();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(ProfilesWindowTest, StoredWidthsAboveTheMaximumAreIgnored)
{
    // The minimums are taken from a window opened before any width is stored.
    const std::vector<int> minimum = minimums(*open());
    auto settings = shell::openSettings();
    settings->setValue(key("col_name"), 5000);
    settings->setValue(key("col_app_name"), minimum[1] + 7);
    settings->setValue(key("col_app_ver"), minimum[2] + 1);  // above a factor of 1
    settings->setValue(key("col_file"), minimum[7] - 3);     // below the minimum: the minimum shows
    // Resetting the settings object closes it, which flushes the values before the next window
    // reads them.
    settings.reset();
    auto window = open();
    std::vector<int> expected = minimum;
    expected[1] = minimum[1] + 7;
    // Only column 1 changes. The 5000 and minimum + 1 values exceed their maximums and are
    // dropped, and the value under the minimum is shown as the minimum.
    EXPECT_EQ(sectionWidths(*window), expected);
    // -1 marks a stored width that was rejected. The width under the minimum is kept as stored
    // even though it is not what is shown.
    EXPECT_EQ(window->storedColumnWidth(0), -1);
    EXPECT_EQ(window->storedColumnWidth(2), -1);
    EXPECT_EQ(window->storedColumnWidth(7), minimum[7] - 3);
}

TEST_F(ProfilesWindowTest, StoredRectangleIsUsedWith430As431)
{
    {
        auto settings = shell::openSettings();
        settings->setValue(key("wnd_pos_x"), 40);
        settings->setValue(key("wnd_pos_y"), 30);
        settings->setValue(key("wnd_width"), 430);
        settings->setValue(key("wnd_height"), 250);
    }
    auto window = open();
    EXPECT_EQ(window->pos(), QPoint(40, 30));
    // A stored width of 430 is read as 431, and a window resized to 430, its minimum, is also
    // saved as 431, so both directions turn 430 into 431.
    EXPECT_EQ(window->size(), QSize(431, 250));
    window->resize(430, 200);
    window->saveLayout();
    EXPECT_EQ(shell::openSettings()->value(key("wnd_width")).toInt(), 431);
}

TEST_F(ProfilesWindowTest, OlderColumnWidthsAreUsedOnceThenTheSectionIsRewritten)
{
    const std::vector<int> minimum = minimums(*open());
    {
        auto settings = shell::openSettings();
        // The assertions below read the older keys wnd_col1 and wnd_col10 as columns 0 and 9.
        settings->setValue(key("wnd_col1"), minimum[0] + 10);
        settings->setValue(key("wnd_col10"), minimum[9]);
        settings->setValue(key("col_name"), minimum[0] + 50);  // the newer value loses to the older layout
        settings->setValue(key("wnd_width"), 700);
    }
    auto window = open();
    // Column 0 takes minimum + 10 from the older key rather than minimum + 50 from col_name.
    EXPECT_EQ(window->view()->header()->sectionSize(0), minimum[0] + 10);
    EXPECT_EQ(window->storedColumnWidth(9), minimum[9]);
    // Reading the older layout removes the whole Profiles/ group, including wnd_width and the
    // newer col_name.
    EXPECT_TRUE(shell::openSettings()->allKeys().filter(QStringLiteral("Profiles/")).isEmpty());

    window.reset();  // closing writes the new values
    auto settings = shell::openSettings();
    EXPECT_FALSE(settings->contains(key("wnd_col1")));
    EXPECT_EQ(settings->value(key("col_name")).toInt(), minimum[0] + 10);
    EXPECT_EQ(settings->value(key("col_time_off")).toInt(), minimum[9]);
    // A column that has no stored width is written as -1.
    EXPECT_EQ(settings->value(key("col_app_name")).toInt(), -1);
    settings.reset();
    // A later opening reads the rewritten section and gives the same width.
    EXPECT_EQ(open()->view()->header()->sectionSize(0), minimum[0] + 10);
}

TEST_F(ProfilesWindowTest, RowImagesAndTexts)
{
    // The last case sets both flags and still shows Deactivated, so 0x04 takes precedence over
    // 0x40.
    const struct {
        const char *name;
        quint32 flags;
        int image;
    } cases[] = {
        {"plain", 0x00, model::profile_image::Plain},
        {"default", 0x40, model::profile_image::TargetDefault},
        {"off", 0x04, model::profile_image::Deactivated},
        {"off default", 0x44, model::profile_image::Deactivated},
    };
    quint32 id = 1;
    for (const auto &c : cases)
        doc->updateProfile(makeProfile(id++, c.name, c.flags));
    auto window = open();
    const ProfileListModel &rows = *window->listModel();
    ASSERT_EQ(rows.rowCount(), 4);
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QString name = rows.data(rows.index(r, 0), Qt::DisplayRole).toString();
        // The rows may be in a different order from the cases after sorting, so each row looks up
        // its case by name.
        const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const auto &x) { return name == x.name; });
        ASSERT_NE(c, std::end(cases)) << name.toStdString();
        EXPECT_EQ(rows.data(rows.index(r, 0), ProfileListModel::kImageRole).toInt(), c->image) << c->name;
        EXPECT_FALSE(rows.data(rows.index(r, 0), Qt::DecorationRole).value<QIcon>().isNull()) << c->name;
        // UserRole carries the profile id, which equals the case index + 1 because ids were given
        // in case order.
        EXPECT_EQ(rows.data(rows.index(r, 0), Qt::UserRole).toUInt(), quint32(c - std::begin(cases)) + 1);
    }
}

TEST_F(ProfilesWindowTest, EqualTextsSortByNameInBothDirections)
{
    const struct {
        quint32 id;
        const char *name;
        qint32 start;
    } profiles[] = {
        {1, "alpha", 8 * 3600}, {2, "Delta", 9 * 3600}, {3, "Charlie", 8 * 3600},
        {4, "Bravo", 8 * 3600}, {5, "Echo", -1},
    };
    for (const auto &p : profiles) {
        uplProfile1 record = makeProfile(p.id, p.name);
        record.TimeStart = p.start;
        // A profile with a start stops 600 after it, and one without a start has no stop (-1).
        record.TimeStop = p.start < 0 ? -1 : p.start + 600;
        doc->updateProfile(record);
    }
    auto window = open();
    window->show();
    // The default name sort is case-sensitive, so the capitalised names come before "alpha".
    EXPECT_EQ(names(*window), QStringList({"Bravo", "Charlie", "Delta", "Echo", "alpha"}));

    // Column 8 follows the start time: ascending puts Echo (-1) first and Delta last, and
    // descending swaps only those two. The tied Bravo, Charlie and alpha stay in ascending name
    // order both times. The first click on column 0 after column 8 sorts ascending, and a second
    // click reverses it.
    const struct {
        int click;
        QStringList order;
        Qt::SortOrder arrow;
    } steps[] = {
        {8, {"Echo", "Bravo", "Charlie", "alpha", "Delta"}, Qt::AscendingOrder},
        {8, {"Delta", "Bravo", "Charlie", "alpha", "Echo"}, Qt::DescendingOrder},
        {8, {"Echo", "Bravo", "Charlie", "alpha", "Delta"}, Qt::AscendingOrder},
        {0, {"Bravo", "Charlie", "Delta", "Echo", "alpha"}, Qt::AscendingOrder},
        {0, {"alpha", "Echo", "Delta", "Charlie", "Bravo"}, Qt::DescendingOrder},
    };
    int step = 0;
    for (const auto &s : steps) {
        clickHeader(*window, s.click);
        EXPECT_EQ(names(*window), s.order) << "step " << step;
        EXPECT_EQ(window->view()->header()->sortIndicatorSection(), s.click) << "step " << step;
        EXPECT_EQ(window->view()->header()->sortIndicatorOrder(), s.arrow) << "step " << step;
        ++step;
    }
}

TEST_F(ProfilesWindowTest, RebuildsOnThePostedMessageAndKeepsTheSelection)
{
    doc->updateProfile(makeProfile(1, "b"));
    auto window = open();
    // Registered with the document, the window rebuilds on a posted message, so the rows change
    // only once the event loop runs; this is why the test uses waitUntil.
    doc->setProfilesWindow(window.get());
    select(*window, 1);
    doc->updateProfile(makeProfile(2, "a"));
    EXPECT_TRUE(waitUntil([&] { return window->listModel()->rowCount() == 2; }));
    EXPECT_EQ(names(*window), QStringList({"a", "b"}));
    // The selection follows the id: "a" now sorts first, so id 1 moved from row 0 to row 1 and is
    // still selected.
    EXPECT_EQ(window->selectedId(), 1u);
    doc->deleteProfile(1);
    EXPECT_TRUE(waitUntil([&] { return window->listModel()->rowCount() == 1; }));
    // Deleting the selected profile leaves nothing selected, reported as id 0.
    EXPECT_EQ(window->selectedId(), 0u);
    // The registration is removed before the window is destroyed at the end of the test.
    doc->setProfilesWindow(nullptr);
}

TEST_F(ProfilesWindowTest, ContextMenuGreying)
{
    doc->updateProfile(makeProfile(1, "one"));
    auto window = open();
    window->resize(600, 300);
    window->show();
    const struct {
        int status;
        bool selected;
        QStringList items;
    } cases[] = {
        {0, false, {"Create=off", "Duplicate=off", "Delete=off", "Edit=off"}},
        {4, false, {"Create=on", "Duplicate=off", "Delete=off", "Edit=off"}},
        {3, true, {"Create=off", "Duplicate=on", "Delete=on", "Edit=on"}},
        {4, true, {"Create=on", "Duplicate=on", "Delete=on", "Edit=on"}},
    };
    for (const auto &c : cases) {
        status = c.status;
        window->view()->clearSelection();
        if (c.selected)
            select(*window, 1);
        // Clicking on empty space means the click does not change the selection, so the menu
        // reflects the selection set just above.
        const QPoint below(10, window->view()->viewport()->height() - 5);  // below the rows
        EXPECT_EQ(shell::test::contextMenuItems(window->view(), below), c.items)
            << "status " << c.status << " selected " << c.selected;
    }
}

TEST_F(ProfilesWindowTest, ResultTexts)
{
    using model::ProfileRequest;
    // 0 gives no text, and -1 and -2 give "Not connected" for all three requests. Delete has one
    // failure text for every other code. Create and Edit share texts offset by one code: a name
    // clash is 2 for Create and 3 for Edit. Codes not listed fall back to the general "Could not
    // ..." text.
    const struct {
        int result;
        const char *create, *edit, *remove;
    } cases[] = {
        {0, "", "", ""},
        {-1, "Not connected to UPL!", "Not connected to UPL!", "Not connected to UPL!"},
        {-2, "Not connected to UPL!", "Not connected to UPL!", "Not connected to UPL!"},
        {-3, "Could not create Profile!", "Could not edit Profile!", "Could not delete Profile!"},
        {1, "Could not create Profile!", "Could not edit Profile!", "Could not delete Profile!"},
        {2, "A profile with that name already exist!", "Could not edit Profile!", "Could not delete Profile!"},
        {3, "Another profile is already set as default for the target!", "A profile with that name already exist!",
         "Could not delete Profile!"},
        {4, "File transfer source is illegal!", "Another profile is already set as default for the target!",
         "Could not delete Profile!"},
        {5, "Application file is missing or illegal!", "File transfer source is illegal!", "Could not delete Profile!"},
        {6, "Firmware file is missing!", "Application file is missing or illegal!", "Could not delete Profile!"},
        {7, "Could not create Profile!", "Firmware file is missing!", "Could not delete Profile!"},
        {11, "Could not create Profile!",
         "The application in the devices cannot run with the selected firmware version!", "Could not delete Profile!"},
        {12, "Could not create Profile!", "Could not edit Profile!", "Could not delete Profile!"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(model::profileResultText(ProfileRequest::Create, c.result), c.create) << c.result;
        EXPECT_EQ(model::profileResultText(ProfileRequest::Edit, c.result), c.edit) << c.result;
        EXPECT_EQ(model::profileResultText(ProfileRequest::Delete, c.result), c.remove) << c.result;
    }
}

// --- through the real libraries against the simulator ------------------------------

class ProfilesFleetTest : public testing::Test {
protected:
    void SetUp() override
    {
        shell::test::clearSettings();
        // The simulator runs with three devices, which the wait below checks for through
        // deviceCount().
        sim = shell::test::startSimulator(3);
        shell::test::storeLogin(sim->port(), "QZX", 1);
        app = std::make_unique<shell::CUPLManagerApp>(data.path());
        ASSERT_TRUE(app->initInstance({"uplManager"}));
        window = app->mainFrame()->profilesWindow();
        doc = app->document();
        // Both the device count and the rows matching the server's profile list must be reached,
        // because initInstance() returns before either has arrived.
        ASSERT_TRUE(waitUntil([&] {
            return doc->deviceCount() == 3 && window->listModel()->rowCount() == int(sim->profiles().size());
        }));
        // A profile counts as used when any device refers to its id. The last used and the last
        // unused profile found are the ones kept.
        for (const auto &profile : sim->profiles()) {
            const auto devices = sim->devices();
            const bool used =
                std::any_of(devices.begin(), devices.end(), [&](const auto &d) { return d.profile == profile.id; });
            (used ? usedId : unusedId) = profile.id;
        }
        // Each delete test needs one profile of each kind, so setup stops if the simulator gives
        // none of either.
        ASSERT_NE(usedId, 0u);
        ASSERT_NE(unusedId, 0u);
        // The window is sized and shown so that context-menu clicks and screenshots have a real
        // viewport.
        window->resize(700, 300);
        window->show();
    }
    void TearDown() override
    {
        // SetUp can stop at an assertion before app is created, leaving nothing to shut down.
        if (app)
            app->shutDown();
    }
    // Asks the simulator rather than the window, so it sees a deletion before the window rebuilds.
    bool onServer(quint32 id) const
    {
        const auto profiles = sim->profiles();
        return std::any_of(profiles.begin(), profiles.end(), [&](const auto &p) { return p.id == id; });
    }
    // Counts simulator log lines containing "delet". Comparing the count before and after an
    // action shows whether a delete request reached the server.
    std::size_t deleteLines() const
    {
        std::size_t count = 0;
        for (const std::string &line : sim->logLines())
            count += line.find("delet") != std::string::npos;
        return count;
    }

    shell::test::FakePrompts prompts;
    QTemporaryDir data;
    std::unique_ptr<sim::Simulator> sim;
    std::unique_ptr<shell::CUPLManagerApp> app;
    CWndProfiles *window = nullptr;
    model::CUPLManagerDoc *doc = nullptr;
    quint32 usedId = 0;
    quint32 unusedId = 0;
};

TEST_F(ProfilesFleetTest, ShowsTheServersProfiles)
{
    QStringList expected;
    for (const auto &profile : sim->profiles())
        expected.push_back(QString::fromStdString(profile.name));
    // The expected order uses a case-sensitive sort to match the window's default name sort.
    expected.sort(Qt::CaseSensitive);
    EXPECT_EQ(names(*window), expected);
    select(*window, usedId);
    (void)window->view()->viewport()->grab();
    shell::test::screenshot(window, QStringLiteral("profiles_window"));
    EXPECT_EQ(shell::test::contextMenuItems(window->view(), QPoint(10, window->view()->viewport()->height() - 5)),
              QStringList({"Create=on", "Duplicate=on", "Delete=on", "Edit=on"}));
}

TEST_F(ProfilesFleetTest, DeletingAUsedProfileSendsNothing)
{
    // The count is taken first, so log lines from setup do not affect the comparison.
    const std::size_t before = deleteLines();
    select(*window, usedId);
    window->onDelete();
    // The fake prompts record each message as "caption|text".
    EXPECT_EQ(prompts.messages, QStringList({"Delete profile|The profile is used by devices!"}));
    EXPECT_EQ(prompts.messageIcons, QList<QMessageBox::Icon>({QMessageBox::Warning}));
    // A profile in use is refused with a warning before any confirmation question is asked.
    EXPECT_TRUE(prompts.questions.isEmpty());
    EXPECT_TRUE(onServer(usedId));
    EXPECT_EQ(deleteLines(), before);
}

TEST_F(ProfilesFleetTest, DeleteAndItsResults)
{
    // "No" sends nothing.
    select(*window, unusedId);
    // The queued answer makes the confirmation return No.
    prompts.answers = {false};
    window->onDelete();
    EXPECT_EQ(prompts.questions, QStringList({"Delete profile|Are you sure you wish to delete profile?"}));
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_TRUE(onServer(unusedId));

    // A profile that went from the server before the window heard of it.
    ASSERT_EQ(uplProfileDelete(qint32(unusedId)), 0);
    ASSERT_EQ(window->selectedId(), unusedId);  // the window has not rebuilt yet
    window->onDelete();
    // The server refuses the delete, and the window reports it as an error with the critical icon.
    EXPECT_EQ(prompts.messages, QStringList({"Error|Could not delete Profile!"}));
    EXPECT_EQ(prompts.messageIcons, QList<QMessageBox::Icon>({QMessageBox::Critical}));
    // The later rebuild drops the row and with it the selection.
    EXPECT_TRUE(waitUntil([&] { return window->selectedId() == 0; }));
    const auto rows = window->listModel()->rows();
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const auto &r) { return r.id == unusedId; }));
}

TEST_F(ProfilesFleetTest, DeleteWithTheServerUnreachable)
{
    select(*window, unusedId);
    // rfind with position 0 only checks that the reply starts with "ok".
    ASSERT_EQ(sim->command("detach").rfind("ok", 0), 0u);
    window->onDelete();
    EXPECT_EQ(prompts.messages, QStringList({"Error|Not connected to UPL!"}));
    EXPECT_TRUE(onServer(unusedId));
}

TEST_F(ProfilesFleetTest, DeleteOfAnUnusedProfileRemovesItsRow)
{
    select(*window, unusedId);
    // With no answer queued, the confirmation lets the delete go ahead.
    window->onDelete();
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_FALSE(onServer(unusedId));
    // The row count follows the server's shorter list once the rebuild message has been handled.
    EXPECT_TRUE(waitUntil([&] { return window->listModel()->rowCount() == int(sim->profiles().size()); }));
    EXPECT_EQ(window->selectedId(), 0u);
}

}  // namespace
}  // namespace upl::profiles
