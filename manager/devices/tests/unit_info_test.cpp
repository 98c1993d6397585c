// The devices window: its list over the document's visible rows, search,
// sorting, column widths, settings, filters, and the window end to end
// against the simulator through the real libraries.
#include "devices/filter_header.h"
#include "devices/unit_info_model.h"
#include "devices/wnd_unit_info.h"

#include "model/device_columns.h"
#include "model/device_filter_choices.h"
#include "model/document.h"
#include "model/tests/model_test_support.h"
#include "model/texts.h"
#include "shell/app.h"
#include "shell/help.h"
#include "shell/main_frame.h"
#include "shell/settings.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <array>
#include <climits>
#include <functional>
#include <set>

namespace upl::devices {
namespace {

namespace col = model::device_column;
using model::test::makeProfile;
using model::test::makeUnit;
using model::test::UnitFields;
using shell::test::waitUntil;

// Each test gets a fresh document over its own temporary directory, an owner widget for the window
// to sit over, and a window that is only built when the test calls open(). Members are built in
// the order they are declared, so data exists before doc is built from its path. The window is
// declared last, so it is destroyed before the owner and the document it refers to.
class UnitInfoTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Stored settings are wiped first because open() reads the window's layout from them, and
        // a layout saved by an earlier test would otherwise decide this test's positions and
        // column widths.
        shell::test::clearSettings();
        // The window is centred over this rectangle when nothing usable is stored.
        // StoredRectangleIsUsedOnlyInsideTheWorkArea derives its expected position from these
        // numbers, 100 + 900 / 2 and 50 + 600 / 2, so both places must change together.
        owner.setGeometry(100, 50, 900, 600);
    }

    // The window over the document; settings stored before this are read.
    CWndUnitInfo &open()
    {
        // The window reads its stored layout while it is constructed. That is why tests write
        // their settings before calling open(), and why StoredRectangleIsUsedOnlyInsideTheWorkArea
        // destroys and reopens the window for each row.
        window = std::make_unique<CWndUnitInfo>(*doc, &owner);
        // Registering the window gives the document a pointer to it. TearDown clears that pointer
        // before destroying the window, so the document never keeps the address of a deleted
        // window.
        doc->setDevicesWindow(window.get());
        return *window;
    }
    void TearDown() override
    {
        // The null check covers a test that replaces or empties doc. When the document is present,
        // it is unhooked from the window before window.reset() destroys the window.
        if (doc)
            doc->setDevicesWindow(nullptr);
        // Destroying the window saves its layout to the settings, and it happens here, before the
        // owner widget and the document go away.
        window.reset();
    }

    // Devices are keyed by serial: adding a serial that is already present replaces that device's
    // fields. CounterAndRowsFollowTheDocumentWithoutLosingTheSelection relies on this when it
    // renames 200000030.
    void add(const UnitFields &fields) { doc->updateDevice(makeUnit(fields)); }
    void addSerials(const std::vector<quint32> &serials)
    {
        for (quint32 serial : serials)
            add({.serial = serial});
    }

    // Shown at a size, the refresh run and the list drawn once.
    void showAndDraw(int width = 700, int height = 420)
    {
        // The order is size, show, refresh and then one draw. Refresh brings the list's row count
        // up to the document. The draw then paints at the final size, so the cache holds exactly
        // the rows that fit.
        window->resize(width, height);
        window->show();
        window->refresh();
        draw();
    }
    // Grabbing the viewport renders it off screen, which runs a full paint and fills the window's
    // cache of rows in view. The pixmap itself is thrown away.
    void draw() { (void)window->view()->viewport()->grab(); }

    // Each selected row's serial is read through cellAfterDraw rather than straight from the
    // index. A row outside the cache yields an invalid value, as
    // TheCacheHoldsExactlyTheRowsInViewAndTheCellsComeFromIt checks.
    QStringList selectedSerials() const
    {
        QStringList serials;
        for (const QModelIndex &index : window->view()->selectionModel()->selectedRows(col::Serial))
            serials.push_back(cellAfterDraw(index.row(), col::Serial));
        return serials;
    }
    // The text a cell shows once its row is in view.
    QString cellAfterDraw(int row, int column) const
    {
        // Scrolling to the cell and then painting puts its row into the cache. Without that step,
        // data() for a row outside the view is invalid and the returned text would be empty.
        window->view()->scrollTo(window->listModel()->index(row, column));
        (void)window->view()->viewport()->grab();
        return window->listModel()->index(row, column).data().toString();
    }

    int entryOf(int column, const QString &text) const
    {
        // This is a linear search over the column's header entries that returns the first index
        // whose text matches. It returns -1 when no entry matches.
        for (int i = 0; i < window->header()->entryCount(column); ++i)
            if (window->header()->entryText(column, i) == text)
                return i;
        return -1;
    }
    void choose(int column, const QString &text)
    {
        // The ASSERT inside this helper leaves only the helper, not the test. A missing entry is
        // reported with its text, and the caller then goes on with no entry chosen.
        const int index = entryOf(column, text);
        ASSERT_GE(index, 0) << text.toStdString();
        // Choosing an entry by its index is enough to apply the filter. The filter tests read the
        // counter and the visible rows right after this call, with no refresh in between.
        window->header()->chooseEntry(column, index);
    }
    // Every visible device, in row order.
    std::vector<model::tdefUnitInfo> visible() { return doc->visibleDevices(0, qint64(doc->visibleCount()) - 1); }

    QTemporaryDir data;
    // The document is built from the temporary directory's path, which depends on data being
    // declared on the line above.
    std::unique_ptr<model::CUPLManagerDoc> doc = std::make_unique<model::CUPLManagerDoc>(data.path());
    QWidget owner;
    std::unique_ptr<CWndUnitInfo> window;
};

TEST_F(UnitInfoTest, StartsAsAHiddenModelessDialogWithItsControls)
{
    CWndUnitInfo &w = open();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isModal());
    EXPECT_EQ(w.windowTitle(), "Device information");
    // The minimum size here, 555 × 180, is the same clamp that the "too small" row of the
    // stored-rectangle test expects.
    EXPECT_EQ(w.minimumSize(), QSize(555, 180));
    EXPECT_EQ(w.counterText(), "Devices: 0");
    EXPECT_EQ(w.searchBox()->maxLength(), 9);
    EXPECT_EQ(w.searchBox()->placeholderText(), "Search");
    EXPECT_EQ(w.listModel()->columnCount(), 14);
    EXPECT_EQ(w.listModel()->rowCount(), 0);
    EXPECT_TRUE(w.bookmarksButton()->isEnabled());
    EXPECT_EQ(w.header()->sortIndicatorSection(), col::Serial);
    EXPECT_EQ(w.header()->sortIndicatorOrder(), Qt::AscendingOrder);
    // The header titles must match the shared column table entry by entry for all 14 columns. The
    // loop assumes that the table has at least 14 entries.
    for (int c = 0; c < 14; ++c)
        EXPECT_EQ(w.listModel()->headerData(c, Qt::Horizontal).toString(),
                  QString::fromLatin1(model::kDeviceColumns[std::size_t(c)].title))
            << c;
}

// The seven names order the rows differently from their serials. By name the order runs
// a=300000000, b=123000000, c=120000001, and so on. Typing "1" therefore selects 123000000, which
// is b and the first serial starting with 1 in name order, while in descending serial order it
// selects 125000000.
TEST_F(UnitInfoTest, SearchSelectsTheFirstRowWhoseSerialBeginsWithTheDigits)
{
    // Names that order the rows otherwise than their serials.
    const std::pair<quint32, const char *> fleet[] = {
        {300000000, "a"}, {100000005, "g"}, {120000001, "c"}, {123000000, "b"},
        {123400000, "f"}, {125000000, "d"}, {200000000, "e"},
    };
    for (const auto &[serial, name] : fleet)
        add({.serial = serial, .appName = name});
    open();
    showAndDraw();
    const struct {
        const char *typed;
        // The first match in rows sorted by serial ascending, descending, and
        // by name; empty: nothing selected.
        const char *ascending, *descending, *byName;
    } rows[] = {
        {"1", "100000005", "125000000", "123000000"},
        {"12", "120000001", "125000000", "123000000"},
        {"123", "123000000", "123400000", "123000000"},
        {"1234", "123400000", "123400000", "123400000"},
        {"2", "200000000", "200000000", "200000000"},
        {"300000000", "300000000", "300000000", "300000000"},
        {"0", "", "", ""},
        {"9", "", "", ""},
        {"124", "", "", ""},
    };
    const struct {
        const char *name;
        int column;
        int clicks;
        // Each sort order reads its expected serial through a captureless lambda, which converts
        // to this function pointer. It picks the ascending, descending or by-name column of a row.
        const char *(*expected)(const decltype(rows[0]) &);
    } sorts[] = {
        {"serial ascending", col::Serial, 0, [](const auto &row) { return row.ascending; }},
        {"serial descending", col::Serial, 1, [](const auto &row) { return row.descending; }},
        {"name", col::AppName, 1, [](const auto &row) { return row.byName; }},
    };
    for (const auto &sort : sorts) {
        // The calls to setSortColumn add up across the sort rows. The serial row makes no call and
        // keeps the default ascending order. The next row calls it once on the serial column,
        // which flips the order to descending. The name row then switches to the name column,
        // which starts in ascending order.
        for (int i = 0; i < sort.clicks; ++i)
            doc->setSortColumn(sort.column);
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(sort.name) + " " + row.typed);
            // The selection is cleared before each search so that a prefix with no match shows an
            // empty selection. Otherwise the previous row's selection would be left over and the
            // check could pass by accident.
            window->view()->clearSelection();
            window->searchBox()->setText(QString::fromLatin1(row.typed));
            const char *selected = sort.expected(row);
            // An empty string in the table stands for "nothing selected", so the expectation
            // becomes an empty list rather than a list holding one empty serial.
            const QStringList expected = *selected ? QStringList{QString::fromLatin1(selected)} : QStringList{};
            EXPECT_EQ(selectedSerials(), expected);
            if (*selected) {
                // The current index must follow the selection, so keyboard navigation continues
                // from the row the search found.
                EXPECT_EQ(window->view()->currentIndex().row(),
                          window->view()->selectionModel()->selectedRows().first().row());
            }
        }
    }
    // Switching back from the name column to the serial column restores ascending serial order, as
    // the header-click test also shows. The later search for "999" depends on that order.
    doc->setSortColumn(col::Serial);

    // A device that came after the last tick is found at once.
    add({.serial = 999000001});
    // No refresh runs between add() and this search, yet both the match and the counter of 8 are
    // expected at once.
    window->searchBox()->setText("999");
    EXPECT_EQ(selectedSerials(), QStringList{"999000001"});
    EXPECT_EQ(window->counterText(), "Devices: 8");
}

TEST_F(UnitInfoTest, EnterSearchesAndNeverClosesEscapeOnlyHides)
{
    std::vector<quint32> serials;
    // The 300 devices with serials 100000000 to 100299000, plus 777000000 at the end, put the
    // match far below the first screenful. The search therefore has to scroll for the cache check
    // to pass.
    for (quint32 i = 0; i < 300; ++i)
        serials.push_back(100000000 + i * 1000);
    serials.push_back(777000000);
    addSerials(serials);
    open();
    showAndDraw();
    window->activateWindow();
    window->searchBox()->setFocus();
    QTest::keyClicks(window->searchBox(), "777");
    // Typing the digits already selects the match. Clearing the selection means that Return has to
    // search again on its own.
    window->view()->clearSelection();
    QTest::keyClick(window->searchBox(), Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(selectedSerials(), QStringList{"777000000"});
    // The match was scrolled into view: it lies in the rows drawn.
    draw();
    const auto &cache = window->cacheSerials();
    // After the draw, the cache holds only the rows in view. Finding 777000000 in it proves that
    // the search scrolled the match into view.
    EXPECT_NE(std::find(cache.begin(), cache.end(), 777000000u), cache.end());

    // Enter in the list and Return in the search box both leave the dialog open. Only Escape, the
    // close button and close() hide it.
    QTest::keyClick(window->view(), Qt::Key_Enter);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window->searchBox(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    window->show();
    QTest::mouseClick(window->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    window->show();
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Hiding keeps the window and its model, with all 301 rows.
    EXPECT_EQ(window->listModel()->rowCount(), 301);  // hidden, not gone
}

TEST_F(UnitInfoTest, HeaderClicksSortAndMoveTheIndicator)
{
    add({.serial = 100000001, .appName = "bravo"});
    add({.serial = 100000002, .appName = "alpha"});
    add({.serial = 100000003, .appName = "charlie"});
    open();
    showAndDraw();
    CFilterHeaderCtrl *header = window->header();
    // The click lands in the middle of the section's title row. Half of titleRowHeight keeps it
    // above the filter button in the same header section.
    const auto click = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->titleRowHeight() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    const struct {
        int click;
        int column;
        Qt::SortOrder order;
        const char *firstSerial;
    } rows[] = {
        {col::Serial, col::Serial, Qt::DescendingOrder, "100000003"},
        {col::Serial, col::Serial, Qt::AscendingOrder, "100000001"},
        {col::AppName, col::AppName, Qt::AscendingOrder, "100000002"},
        {col::AppName, col::AppName, Qt::DescendingOrder, "100000003"},
        {col::Progress, col::AppName, Qt::DescendingOrder, "100000003"},  // refused
        {col::Serial, col::Serial, Qt::AscendingOrder, "100000001"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.click);
        click(row.click);
        EXPECT_EQ(doc->sortColumn(), row.column);
        EXPECT_EQ(header->sortIndicatorSection(), row.column);
        EXPECT_EQ(header->sortIndicatorOrder(), row.order);
        EXPECT_TRUE(header->isSortIndicatorShown());
        // Reading the first row through cellAfterDraw checks that the rows were actually
        // reordered, not only that the indicator moved.
        EXPECT_EQ(cellAfterDraw(0, col::Serial), row.firstSerial);
    }
}

TEST_F(UnitInfoTest, TheCacheHoldsExactlyTheRowsInViewAndTheCellsComeFromIt)
{
    // Odd serials get the comment "odd" and even ones get none, so the tooltip checks below can
    // tell the two kinds of row apart.
    for (quint32 i = 0; i < 500; ++i)
        add({.serial = 100000000 + i, .comment = i % 2 ? "odd" : ""});
    doc->setBookmark(100000250, 2, "a note");
    open();
    showAndDraw();
    DeviceListView *view = window->view();
    DeviceListModel *list = window->listModel();
    // The scroll positions cover the top, the middle, an uneven offset and the very end. At 499
    // the scroll bar stops at its maximum, so the first row in view can be lower than 499.
    for (int top : {0, 250, 137, 499}) {
        SCOPED_TRACE(top);
        view->verticalScrollBar()->setValue(top);
        draw();
        const int first = view->rowAt(0);
        // "fit" counts the whole rows that fit in the viewport. The cache holds rows first…first +
        // fit, one more than fit, because a partly visible row at the bottom is drawn too.
        const int fit = view->viewport()->height() / view->verticalHeader()->defaultSectionSize();
        EXPECT_EQ(window->cacheFirst(), first);
        EXPECT_EQ(window->cacheSerials(), doc->visibleSerials(first, qint64(first) + fit));
        // The cache size is capped at the end of the list. For example, with fit 15 and first row
        // 490 it holds 500 − 490 = 10 rows rather than 16.
        const qint64 inCache = qMin<qint64>(fit + 1, 500 - first);
        EXPECT_EQ(qint64(window->cacheSerials().size()), inCache);
        // Cells of the cached rows; nothing for rows outside.
        EXPECT_EQ(list->index(first, col::Serial).data().toString(), QString::number(100000000 + first));
        // This row is just outside the cache. It is the row above the first when there is one, and
        // the last row when the view starts at the top.
        const int outside = first == 0 ? 499 : first - 1;
        EXPECT_FALSE(list->index(outside, col::Serial).data().isValid());
        EXPECT_FALSE(list->index(outside, col::Comment).data(Qt::ToolTipRole).isValid());
    }

    // Tooltips: the bookmark note, the comment, nothing elsewhere.
    view->verticalScrollBar()->setValue(250);
    draw();
    // The value is 250, the row of the bookmarked device 100000250, since the cache offset is
    // subtracted and then added back.
    const int row = 250 - int(window->cacheFirst()) + int(window->cacheFirst());
    EXPECT_EQ(list->index(row, col::Bookmark).data(Qt::ToolTipRole).toString(), "a note");
    // Device 100000250 is even, so it has no comment and its comment cell has no tooltip. Its
    // bookmark cell's tooltip is the note.
    EXPECT_FALSE(list->index(row, col::Comment).data(Qt::ToolTipRole).isValid());  // even: no comment
    EXPECT_EQ(list->index(row + 1, col::Comment).data(Qt::ToolTipRole).toString(), "odd");
    EXPECT_FALSE(list->index(row + 1, col::Bookmark).data(Qt::ToolTipRole).isValid());
    for (int c : {col::Serial, col::Status, col::AppName})
        EXPECT_FALSE(list->index(row + 1, c).data(Qt::ToolTipRole).isValid()) << c;
    // Only the bookmarked row has a bookmark image, while every row has a state image.
    EXPECT_TRUE(list->index(row, col::Bookmark).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(list->index(row + 1, col::Bookmark).data(Qt::DecorationRole).isValid());
    EXPECT_TRUE(list->index(row + 1, col::State).data(Qt::DecorationRole).isValid());

    // One paint looks each row's device up once, not once per cell.
    const quint64 before = list->lookups();
    draw();
    EXPECT_LE(list->lookups() - before, window->cacheSerials().size());
    EXPECT_GT(list->lookups() - before, 0u);

    // A device that went is drawn empty until the next refresh.
    doc->deleteDevice(100000250);
    draw();
    EXPECT_EQ(list->index(250, col::Serial).data().toString(), "100000251");
}

TEST_F(UnitInfoTest, CounterAndRowsFollowTheDocumentWithoutLosingTheSelection)
{
    for (quint32 i = 0; i < 50; ++i)
        add({.serial = 200000000 + i});
    open();
    showAndDraw();
    EXPECT_EQ(window->counterText(), "Devices: 50");
    window->view()->selectRow(30);
    // The selected row is put at the top and the scroll position is recorded. Each change below
    // must leave both where they are.
    window->view()->scrollTo(window->listModel()->index(30, 0), QAbstractItemView::PositionAtTop);
    const int scroll = window->view()->verticalScrollBar()->value();
    // No model reset may happen while the document grows or shrinks. A reset would drop the
    // selection and the scroll position that the loop checks after every refresh.
    QSignalSpy resets(window->listModel(), &QAbstractItemModel::modelReset);

    const struct {
        const char *name;
        std::function<void()> change;
        const char *counter;
    } rows[] = {
        {"more at the end",
         [&] {
             // Devices 50 to 79 are appended after the selected row 30, and later rows 60 to 79
             // are deleted. Neither change touches rows up to 30, so the selection stays on row
             // 30.
             for (quint32 i = 50; i < 80; ++i)
                 add({.serial = 200000000 + i});
         },
         "Devices: 80"},
        {"fewer at the end",
         [&] {
             for (quint32 i = 60; i < 80; ++i)
                 doc->deleteDevice(200000000 + i);
         },
         "Devices: 60"},
        {"nothing", [] {}, "Devices: 60"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        window->refresh();
        EXPECT_EQ(window->counterText(), row.counter);
        // The counter text and the model's row count must agree after every refresh.
        EXPECT_EQ(QString("Devices: %1").arg(window->listModel()->rowCount()), row.counter);
        EXPECT_EQ(window->view()->verticalScrollBar()->value(), scroll);
        const QModelIndexList selected = window->view()->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first().row(), 30);
    }
    EXPECT_EQ(resets.count(), 0);

    // A changed row in view is redrawn at the tick: its cell shows the change.
    draw();
    // Re-adding serial 200000030 with a new name replaces that device in place. After the refresh
    // and a draw, row 30's name cell shows "changed".
    add({.serial = 200000030, .appName = "changed"});
    window->refresh();
    draw();
    EXPECT_EQ(window->listModel()->index(30, col::AppName).data().toString(), "changed");
}

TEST_F(UnitInfoTest, StoredRectangleIsUsedOnlyInsideTheWorkArea)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected default position is derived from the owner rectangle set in SetUp. The default
    // size is 555 × 360.
    const QPoint centred(100 + 900 / 2 - 263, 50 + 600 / 2 - 180);
    const struct {
        const char *name;
        int x, y, w, h;  // INT_MIN: nothing stored
        QRect expected;
    } rows[] = {
        {"nothing stored", INT_MIN, 0, 0, 0, QRect(centred, QSize(555, 360))},
        {"off screen", work.right() + 4000, 10, 600, 300, QRect(centred, QSize(555, 360))},
        {"above the screen", 10, work.top() - 500, 600, 300, QRect(centred, QSize(555, 360))},
        {"on screen", work.left() + 20, work.top() + 30, 640, 300, QRect(work.left() + 20, work.top() + 30, 640, 300)},
        {"width 555", work.left() + 20, work.top() + 30, 555, 300, QRect(work.left() + 20, work.top() + 30, 556, 300)},
        {"too small", work.left() + 20, work.top() + 30, 200, 100, QRect(work.left() + 20, work.top() + 30, 555, 180)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The window saves its layout when it is destroyed, so it must be destroyed before
        // clearSettings and this row's values. Otherwise its save would overwrite them.
        window.reset();  // saves its layout: before the settings of this row
        shell::test::clearSettings();
        // INT_MIN in the x field marks the row that stores nothing. With no stored values, the
        // window falls back to being centred over its owner.
        if (row.x != INT_MIN) {
            auto settings = shell::openSettings();
            settings->setValue("UnitInfo/wnd_pos_x", row.x);
            settings->setValue("UnitInfo/wnd_pos_y", row.y);
            settings->setValue("UnitInfo/wnd_width", row.w);
            settings->setValue("UnitInfo/wnd_height", row.h);
        }
        open();
        // The stored x and y are compared with the frame's top-left corner, while the stored width
        // and height are compared with the client size.
        EXPECT_EQ(QRect(window->frameGeometry().topLeft(), window->size()), row.expected);
    }
}

TEST_F(UnitInfoTest, ResizingLaysTheControlsOutAndTheLayoutIsSaved)
{
    CWndUnitInfo &w = open();
    w.resize(800, 500);
    w.show();
    // The numbers are the margin, the control height and the button width. At 500 pixels of height
    // the bottom row sits at y = 500 − (23 + 5) = 472, and the list fills (5, 5, 790, 462) above
    // it.
    const int m = 5, h = 23, b = 75;  // at 96 dots per inch
    const int search = w.searchBox()->width();
    const QWidget *counter = w.findChild<QLabel *>("counter");
    ASSERT_TRUE(counter);
    // The counter label must be wide enough for seven-digit counts, so the controls to its right
    // stay put as the count grows.
    EXPECT_GE(counter->width(), counter->fontMetrics().horizontalAdvance("Devices: 1000000"));
    const int y = 500 - (h + m);
    EXPECT_EQ(w.view()->geometry(), QRect(m, m, 800 - 2 * m, 500 - (h + m) - 2 * m));
    EXPECT_EQ(w.searchBox()->geometry(), QRect(m, y, search, h));
    EXPECT_EQ(counter->geometry(), QRect(search + 2 * m, y, counter->width(), h));
    EXPECT_EQ(w.bookmarksButton()->geometry(), QRect(3 * m + search + counter->width(), y, b, h));
    // The close button is anchored to the right edge, at 800 − 75 − 5 = 720. The other bottom
    // controls are laid out from the left, one margin apart.
    EXPECT_EQ(w.closeButton()->geometry(), QRect(800 - b - m, y, b, h));

    w.move(40, 30);
    w.resize(700, 400);
    w.saveLayout();
    auto settings = shell::openSettings();
    EXPECT_EQ(settings->value("UnitInfo/wnd_pos_x").toInt(), w.frameGeometry().x());
    EXPECT_EQ(settings->value("UnitInfo/wnd_pos_y").toInt(), w.frameGeometry().y());
    EXPECT_EQ(settings->value("UnitInfo/wnd_width").toInt(), 700);
    EXPECT_EQ(settings->value("UnitInfo/wnd_height").toInt(), 400);
    // A column that was never resized by hand is stored as -1, meaning automatic width. Image
    // columns have a fixed width and are not stored at all.
    EXPECT_EQ(settings->value("UnitInfo/col_serial").toInt(), -1);
    EXPECT_FALSE(settings->contains("UnitInfo/col_state"));
}

TEST_F(UnitInfoTest, ColumnWidthsKeepToTheirLimits)
{
    // Measured limits: image columns fixed, text columns from their titles.
    {
        CWndUnitInfo &w = open();
        for (int c = 0; c < 14; ++c) {
            SCOPED_TRACE(c);
            const auto &info = model::kDeviceColumns[std::size_t(c)];
            // Image columns have a fixed minimum of the image size plus 4. Text columns get a
            // minimum wider than their title, and each column's maximum is its minimum times its
            // factor.
            if (!info.measureTitle) {
                EXPECT_EQ(w.minimumColumnWidth(c), w.imageSize() + 4);
            } else {
                EXPECT_GT(w.minimumColumnWidth(c), w.header()->fontMetrics().horizontalAdvance(info.title));
            }
            EXPECT_EQ(w.maximumColumnWidth(c), w.minimumColumnWidth(c) * info.maxFactor);
        }
        window.reset();
    }
    shell::test::clearSettings();
    {
        auto settings = shell::openSettings();
        // On reading, a stored width above the maximum turns into -1, meaning automatic. A width
        // below the minimum is kept as stored, 3, but the column is shown at its minimum. An
        // in-range value such as 300 is used as it is.
        settings->setValue("UnitInfo/col_serial", 100000);  // above the maximum: automatic
        settings->setValue("UnitInfo/col_target", 3);       // below the minimum
        settings->setValue("UnitInfo/col_profile", 300);
        settings->setValue("UnitInfo/col_comment", 50000);
    }
    CWndUnitInfo &w = open();
    const QHeaderView *header = w.header();
    const struct {
        int column;
        int saved;
        std::function<int()> width;
    } rows[] = {
        {col::Serial, -1, [&] { return w.minimumColumnWidth(col::Serial); }},
        {col::Target, 3, [&] { return w.minimumColumnWidth(col::Target); }},
        {col::Profile, 300, [] { return 300; }},
        {col::Comment, -1, [&] { return w.minimumColumnWidth(col::Comment); }},
        {col::Bookmark, -1, [&] { return w.imageSize() + 4; }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.column);
        EXPECT_EQ(w.savedColumnWidth(row.column), row.saved);
        EXPECT_EQ(header->sectionSize(row.column), row.width());
    }

    // Every width change is held to the limits.
    w.header()->resizeSection(col::Target, 100000);
    EXPECT_EQ(header->sectionSize(col::Target), w.maximumColumnWidth(col::Target));
    w.header()->resizeSection(col::Target, 1);
    EXPECT_EQ(header->sectionSize(col::Target), w.minimumColumnWidth(col::Target));
    w.header()->resizeSection(col::State, 200);
    EXPECT_EQ(header->sectionSize(col::State), w.imageSize() + 4);

    // Auto-fit follows the longest text of the automatic columns only.
    add({.serial = 100000001, .appName = "Longer app name", .comment = std::string(90, 'x')});
    w.refresh();
    const QFontMetrics metrics(w.view()->font());
    EXPECT_EQ(header->sectionSize(col::AppName),
              qBound(w.minimumColumnWidth(col::AppName), metrics.horizontalAdvance("Longer app name") + 12,
                     w.maximumColumnWidth(col::AppName)));
    EXPECT_EQ(header->sectionSize(col::Profile), 300);
    EXPECT_EQ(header->sectionSize(col::Comment), w.minimumColumnWidth(col::Comment));

    // A divider dragged by the operator becomes the column's saved width.
    w.resize(900, 400);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The press lands on the last pixel of the version column, which is its right divider. The
    // drag then moves it 20 pixels to the right.
    const int edge = header->sectionViewportPosition(col::AppVersion) + header->sectionSize(col::AppVersion) - 1;
    const int y = w.header()->titleRowHeight() / 2;
    QTest::mousePress(w.header()->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    // The move event is built and sent by hand so that it carries the left button as held, and the
    // header handles it as a drag of the divider.
    QMouseEvent move(QEvent::MouseMove, QPointF(edge + 20, y),
                     w.header()->viewport()->mapToGlobal(QPointF(edge + 20, y)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w.header()->viewport(), &move);
    QTest::mouseRelease(w.header()->viewport(), Qt::LeftButton, {}, QPoint(edge + 20, y));
    // A divider dragged by hand gives the column a saved width that is no longer -1, and
    // saveLayout then writes it under col_app_ver.
    EXPECT_EQ(w.savedColumnWidth(col::AppVersion), header->sectionSize(col::AppVersion));
    EXPECT_NE(w.savedColumnWidth(col::AppVersion), -1);
    w.saveLayout();
    EXPECT_EQ(shell::openSettings()->value("UnitInfo/col_app_ver").toInt(), header->sectionSize(col::AppVersion));
}

TEST_F(UnitInfoTest, EarlierLayoutMigratesAndTheExportSettingsStay)
{
    {
        auto settings = shell::openSettings();
        // The earlier layout used ten numbered keys holding 31 to 40. col_bookmark and col_runtime
        // are set as well, to show that the numbered keys win whenever they are present.
        for (int i = 1; i <= 10; ++i)
            settings->setValue(QString("UnitInfo/wnd_col%1").arg(i), 30 + i);
        settings->setValue("UnitInfo/col_bookmark", 20);  // of no account beside the earlier layout
        settings->setValue("UnitInfo/col_runtime", 90);
        settings->setValue("UnitInfo/Export/Columns", "1,2,3");
        settings->setValue("UnitInfo/Export/File", "/tmp/devices.txt");
        settings->setValue("UnitInfo/wnd_pos_x", 10);
    }
    CWndUnitInfo &w = open();
    // wnd_col1 … wnd_col10 hold columns 2 to 7 and 10 to 13; the bookmark,
    // runtime and monitor columns were not there and fit themselves.
    const std::array<int, 14> expected{-1, -1, 31, 32, 33, 34, 35, 36, -1, -1, 37, 38, 39, 40};
    for (int c = 0; c < 14; ++c)
        EXPECT_EQ(w.savedColumnWidth(c), expected[std::size_t(c)]) << c;
    auto settings = shell::openSettings();
    settings->sync();
    // Opening the window removes every earlier UnitInfo key, including the window position and the
    // numbered widths. Only the two export keys remain.
    QStringList left = settings->allKeys().filter(QRegularExpression("^UnitInfo/"));
    left.sort();
    EXPECT_EQ(left, (QStringList{"UnitInfo/Export/Columns", "UnitInfo/Export/File"}));
    EXPECT_EQ(settings->value("UnitInfo/Export/Columns").toString(), "1,2,3");
    EXPECT_EQ(settings->value("UnitInfo/Export/File").toString(), "/tmp/devices.txt");

    // On saving, the widths go under their present names.
    w.saveLayout();
    settings = shell::openSettings();
    // The migrated widths are written under their present names. The serial column keeps the 31 it
    // got from wnd_col1, the comment column keeps 40 from wnd_col10, and the runtime column is
    // saved as automatic.
    EXPECT_EQ(settings->value("UnitInfo/col_serial").toInt(), 31);
    EXPECT_EQ(settings->value("UnitInfo/col_comment").toInt(), 40);
    EXPECT_EQ(settings->value("UnitInfo/col_runtime").toInt(), -1);
    EXPECT_FALSE(settings->contains("UnitInfo/wnd_col1"));
}

// A small fleet with a value of every kind for the filters.
class UnitInfoFilterTest : public UnitInfoTest {
protected:
    // This fleet has two profiles, one of them deactivated, two hubs, and five devices spread over
    // targets, statuses, bookmarks and hubs, so every filter column has a value that matches and
    // one that does not.
    void SetUp() override
    {
        UnitInfoTest::SetUp();
        doc->updateProfile(makeProfile(7, "Alpha"));
        doc->updateProfile(makeProfile(8, "Beta", 0x4));  // deactivated
        doc->addHubNames({"NORTH", "SOUTH"});
        add({.serial = 100000001,
             .profile = 7,
             .appName = "app",
             .appVersion = 166,
             .target = 100,
             .status = 2,
             .hub = 0});
        add({.serial = 100000002, .profile = 7, .appName = "app", .target = 100, .status = 31, .hub = 1});
        add({.serial = 101000003, .profile = 8, .target = 100, .status = 35});
        add({.serial = 250000004, .profile = 7, .target = 250, .system = 0x010203, .status = 5, .hub = 1});
        add({.serial = 250000005, .target = 250, .status = 0, .flags = 0x10000});
        // The first bookmark has no note and the second has one, so "Bookmarked" matches both
        // devices while "Bookmarked with note" matches only 250000005.
        doc->setBookmark(100000002, 1, {});
        doc->setBookmark(250000005, 2, "note");
        open();
        // The events queued for the window are delivered before it is shown, just as the other
        // filter tests do after each profile or hub change, and only then are the header's entries
        // read.
        QCoreApplication::sendPostedEvents(window.get());
        showAndDraw();
    }

    std::set<quint32> visibleSet()
    {
        std::set<quint32> serials;
        for (const auto &device : visible())
            serials.insert(device.serial);
        return serials;
    }
};

TEST_F(UnitInfoFilterTest, ChoosingAnEntryFiltersTheListAtOnce)
{
    const QString targetText = model::deviceModelText(100, 100000000);
    const struct {
        int column;
        QString text;
        std::set<quint32> serials;
    } rows[] = {
        {col::Status, "- Any Error -", {100000002, 101000003}},
        {col::Status, model::statusText(model::StatusVariant::Window, 2, 0), {100000001}},
        {col::State, "Disabled", {101000003, 250000005}},
        {col::State, "Up-to-date", {100000001}},
        {col::Bookmark, "Bookmarked", {100000002, 250000005}},
        {col::Bookmark, "Bookmarked with note", {250000005}},
        {col::Target, targetText, {100000001, 100000002, 101000003}},
        {col::Serial, "250*", {250000004, 250000005}},
        {col::Profile, "Alpha", {100000001, 100000002, 250000004}},
        {col::AppName, "app", {100000001, 100000002}},
        {col::AppName, "- Empty -", {101000003, 250000004, 250000005}},
        {col::AppVersion, "1.66", {100000001}},
        {col::Hub, "SOUTH", {100000002, 250000004}},
        {col::Hub, "- Empty -", {101000003, 250000005}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(QString("%1 %2").arg(row.column).arg(row.text).toStdString());
        // Each row picks one entry, checks the button text, the visible set, the counter and the
        // row count, and then picks entry 0. Entry 0 removes the filter again, and the counter
        // returns to 5, so the rows do not depend on each other.
        choose(row.column, row.text);
        EXPECT_EQ(window->header()->buttonText(row.column), row.text);
        EXPECT_EQ(visibleSet(), row.serials);
        EXPECT_EQ(window->counterText(), QString("Devices: %1").arg(row.serials.size()));
        EXPECT_EQ(window->listModel()->rowCount(), int(row.serials.size()));
        window->header()->chooseEntry(row.column, 0);
        EXPECT_EQ(window->counterText(), "Devices: 5");
    }
}

// Device models are keyed by target and serial prefix. The header must merge prefixes whose text
// is the same into a single entry.
TEST_F(UnitInfoFilterTest, TwoPrefixesOfOneTargetNameAreOneEntry)
{
    // 100 and 101 prefixes of target 100 read the same: one entry for both.
    const QString text = model::deviceModelText(100, 100000000);
    ASSERT_EQ(text, model::deviceModelText(100, 101000000));
    int count = 0;
    for (int i = 0; i < window->header()->entryCount(col::Target); ++i)
        count += window->header()->entryText(col::Target, i) == text;
    EXPECT_EQ(count, 1);
}

TEST_F(UnitInfoFilterTest, RenamingTheActiveProfileKeepsTheFilter)
{
    // Profile 7 is both the filter value and the renamed profile. After the renames the filter
    // still holds the id, so the three devices of profile 7 stay listed.
    choose(col::Profile, "Alpha");
    ASSERT_EQ(doc->filter(model::DeviceFilter::Profile), 7);
    doc->updateProfile(makeProfile(7, "Gamma"));
    doc->updateProfile(makeProfile(8, "Delta", 0x4));
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_EQ(doc->filter(model::DeviceFilter::Profile), 7);
    EXPECT_EQ(window->header()->buttonText(col::Profile), "Gamma");
    EXPECT_GE(entryOf(col::Profile, "Gamma"), 0);
    EXPECT_GE(entryOf(col::Profile, "Delta"), 0);
    EXPECT_EQ(entryOf(col::Profile, "Alpha"), -1);
    EXPECT_EQ(entryOf(col::Profile, "Beta"), -1);
    EXPECT_EQ(window->counterText(), "Devices: 3");

    // A new profile and a deleted one leave the button alone.
    doc->updateProfile(makeProfile(9, "Epsilon"));
    // Deleting the deactivated profile 8 and adding profile 9 leaves three entries: the "all"
    // entry, Gamma and Epsilon. The button still names the chosen profile.
    doc->deleteProfile(8);
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_GE(entryOf(col::Profile, "Epsilon"), 0);
    EXPECT_EQ(entryOf(col::Profile, "Delta"), -1);
    EXPECT_EQ(window->header()->buttonText(col::Profile), "Gamma");
    EXPECT_EQ(window->header()->entryCount(col::Profile), 3);  // "- All Profiles -", Gamma, Epsilon
}

TEST_F(UnitInfoFilterTest, HubListFollowsTheHubNamesAndKeepsItsChoice)
{
    // The four entries with two hub names are the "- All -" entry, the "- Empty -" entry, NORTH
    // and SOUTH.
    EXPECT_EQ(window->header()->entryCount(col::Hub), 4);
    choose(col::Hub, "SOUTH");
    doc->addHubNames({"EAST"});
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_GE(entryOf(col::Hub, "EAST"), 0);
    // A new hub's entry value is its position in the hub names, 2 for the third name added. The
    // chosen SOUTH filter keeps its value of 1.
    EXPECT_EQ(window->header()->entryValue(col::Hub, entryOf(col::Hub, "EAST")), 2);
    EXPECT_EQ(window->header()->buttonText(col::Hub), "SOUTH");
    EXPECT_EQ(doc->filter(model::DeviceFilter::Hub), 1);

    // The column is wide enough for the button to name the chosen hub.
    const QString longName = "HARBOUR-WEST-GATEWAY";
    doc->addHubNames({longName});
    QCoreApplication::sendPostedEvents(window.get());
    choose(col::Hub, longName);
    // The button's text sits between insets of 3 and left of the drop arrow of 16.
    EXPECT_GE(window->header()->sectionSize(col::Hub),
              window->header()->fontMetrics().horizontalAdvance(longName) + 3 + 3 + 16 + 1);

    // The logon ended and the next one knows fewer hubs: the filter of a hub
    // that is gone goes too, and the button says so.
    doc->clearAll();
    doc->addHubNames({"ONLY"});
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_EQ(window->header()->entryCount(col::Hub), 3);
    EXPECT_EQ(window->header()->buttonText(col::Hub), "- All -");
    EXPECT_EQ(doc->filter(model::DeviceFilter::Hub), -1);
}

TEST_F(UnitInfoFilterTest, WheelOverTheStatusButtonFiltersAtEachStep)
{
    CFilterHeaderCtrl *header = window->header();
    // Scrolling to the status column brings its filter button into the header's viewport. The
    // assert then makes sure the wheel lands on the button.
    window->view()->scrollTo(window->listModel()->index(0, col::Status));
    const QPoint at = header->buttonRect(col::Status).center();
    ASSERT_TRUE(header->viewport()->rect().contains(at)) << at.x() << "," << at.y();
    const auto wheel = [&](int delta) {
        QWheelEvent event(at, header->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(header->viewport(), &event);
    };
    // Each 120-unit wheel step moves one entry down and filters at once: first to "- Any Error -"
    // with 2 devices, then to status 0 with 1 device. A step of +240 moves two entries up, back to
    // no filter and all 5 devices.
    wheel(-120);
    EXPECT_EQ(header->buttonText(col::Status), "- Any Error -");
    EXPECT_EQ(window->counterText(), "Devices: 2");
    wheel(-120);
    EXPECT_EQ(doc->filter(model::DeviceFilter::Status), 0);
    EXPECT_EQ(window->counterText(), "Devices: 1");
    wheel(240);
    EXPECT_EQ(doc->filter(model::DeviceFilter::Status), -1);
    EXPECT_EQ(window->counterText(), "Devices: 5");
}

TEST_F(UnitInfoTest, ButtonsWithOneEntryAreDisabled)
{
    // The fixture's document is replaced before open() by one with an empty data path, which has
    // no bookmarks. The window is built on this document.
    doc = std::make_unique<model::CUPLManagerDoc>(QString());  // no bookmark file
    ASSERT_FALSE(doc->bookmarksAvailable());
    open();
    const struct {
        int column;
        bool enabled;
    } rows[] = {
        {col::Bookmark, false}, {col::State, true},    {col::Serial, false}, {col::Target, false},
        {col::Profile, false},  {col::AppName, false}, {col::Status, true},  {col::Hub, true},
    };
    // A button is enabled only while its column offers more than one entry. With no devices, the
    // serial, target, profile and name buttons have nothing but "all", while state, status and hub
    // offer fixed choices.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.column);
        EXPECT_EQ(window->header()->buttonEnabled(row.column), row.enabled);
    }
    EXPECT_FALSE(window->bookmarksButton()->isEnabled());
    EXPECT_EQ(window->header()->buttonText(col::Serial), "- All -");
    EXPECT_EQ(window->header()->buttonText(col::Profile), "- All Profiles -");

    add({.serial = 100000001});
    add({.serial = 200000001});
    // Two devices with different serial prefixes give the serial column a second entry, so its
    // button becomes enabled, though it still reads "- All -".
    window->refresh();
    EXPECT_TRUE(window->header()->buttonEnabled(col::Serial));
    EXPECT_EQ(window->header()->buttonText(col::Serial), "- All -");
    window.reset();
}

TEST_F(UnitInfoTest, FilterScreenshotsAndEmptyWindow)
{
    open();
    showAndDraw(760, 360);
    shell::test::screenshot(window.get(), "devices-window-empty");
}

class HelpRecorder : public shell::HelpViewer {
public:
    void showHelp(QWidget *, int context) override { contexts.push_back(context); }
    std::vector<int> contexts;
};

TEST_F(UnitInfoTest, F1OpensTheDevicesHelp)
{
    HelpRecorder help;
    shell::setHelpViewer(&help);
    open();
    showAndDraw();
    window->activateWindow();
    // F1 only reaches the window once it is both the active window and the focus window. The wait
    // allows up to 5000 ms for the window system to get there.
    ASSERT_TRUE(waitUntil(
        [&] {
            return QApplication::activeWindow() == window.get() &&
                   QGuiApplication::focusWindow() == window->windowHandle();
        },
        5000));
    QTest::keyClick(window.get(), Qt::Key_F1);
    // The global viewer is reset before the recorder leaves scope, so no later code can reach a
    // destroyed object through it.
    shell::setHelpViewer(nullptr);
    EXPECT_EQ(help.contexts, std::vector<int>{shell::help::kDevices});
}

// --- against the simulator through the real libraries ---

class UnitInfoFleetTest : public testing::Test {
protected:
    void SetUp() override { shell::test::clearSettings(); }
    shell::test::FakePrompts prompts;
    QTemporaryDir data;
};

TEST_F(UnitInfoFleetTest, FleetFromTheServerIsListedFilteredAndShownBesideTheMainWindow)
{
    // The simulator serves 300 devices behind four named hubs. The stored login points the
    // application at the simulator's port before the application starts.
    auto sim = shell::test::startSimulator(300, {"NORTH-DEPOT", "SOUTH-DEPOT", "HARBOUR", "AIRPORT"});
    shell::test::storeLogin(sim->port(), "QZX", 1);
    shell::CUPLManagerApp app(data.path());
    // --show-devices makes the application open the devices window by itself. The waits below
    // cover the server's fleet arriving asynchronously.
    ASSERT_TRUE(app.initInstance({"uplManager", "--show-devices"}));
    shell::CMainFrame *frame = app.mainFrame();
    CWndUnitInfo *window = frame->devicesWindow();
    model::CUPLManagerDoc &doc = *app.document();
    ASSERT_TRUE(waitUntil([&] { return doc.deviceCount() == 300; }));
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    // The window must open with its left edge at or right of the main frame's left edge.
    EXPECT_GE(window->frameGeometry().left(), frame->frameGeometry().left());
    ASSERT_TRUE(waitUntil([&] { return window->counterText() == "Devices: 300"; }));

    // A few bookmarks, then the window at a useful size.
    const std::vector<quint32> serials = doc.visibleSerials(0, 299);
    // Every 23rd device gets a bookmark, with kinds alternating 2, 1, 2 (i = 0, 23, 46…), so both
    // bookmark images show in the screenshot.
    for (std::size_t i = 0; i < serials.size(); i += 23)
        doc.setBookmark(serials[i], i % 2 ? 1 : 2, "checked on site");
    window->resize(1180, 620);
    window->refresh();
    // The six hub entries are the four hub names plus "- All -" and "- Empty -".
    EXPECT_EQ(window->header()->entryCount(col::Hub), 6);
    EXPECT_GT(window->header()->entryCount(col::Profile), 1);
    EXPECT_GT(window->header()->entryCount(col::Target), 1);
    (void)window->view()->viewport()->grab();
    // Every cell in view is the document's text of its device.
    for (std::size_t i = 0; i < window->cacheSerials().size(); ++i) {
        model::tdefUnitInfo device;
        // Each cached serial must still resolve in the document, and every column of its row must
        // show the document's own text for that device.
        ASSERT_EQ(doc.deviceBySerial(window->cacheSerials()[i], device), model::lookup_result::Found);
        const int row = int(window->cacheFirst() + qint64(i));
        for (int c = col::Serial; c < col::Count; ++c)
            EXPECT_EQ(window->listModel()->index(row, c).data().toString(), model::deviceCellText(device, c))
                << row << " " << c;
    }
    shell::test::screenshot(window, "devices-window-fleet");

    // Filtered by a hub: the count of the server's devices behind it.
    const int hubEntry = [&] {
        for (int i = 0; i < window->header()->entryCount(col::Hub); ++i)
            if (window->header()->entryText(col::Hub, i) == "HARBOUR")
                return i;
        return -1;
    }();
    ASSERT_GE(hubEntry, 0);
    window->header()->chooseEntry(col::Hub, hubEntry);
    std::size_t behindHarbour = 0;
    // HARBOUR is the third hub name, index 2. The counter must equal the number of the simulator's
    // devices registered behind that hub.
    for (const sim::DeviceSnapshot &device : sim->devices())
        behindHarbour += device.hub == 2;
    EXPECT_EQ(window->counterText(), QString("Devices: %1").arg(behindHarbour));
    // The first device of the hub whose serial begins with 2, selected.
    window->searchBox()->setText("2");
    const QModelIndexList selected = window->view()->selectionModel()->selectedRows(col::Serial);
    ASSERT_EQ(selected.size(), 1);
    (void)window->view()->viewport()->grab();
    EXPECT_TRUE(selected.first().data().toString().startsWith('2'));
    shell::test::screenshot(window, "devices-window-filtered");
    // The application is shut down while the simulator and the temporary directory still exist.
    app.shutDown();
}

}  // namespace
}  // namespace upl::devices
