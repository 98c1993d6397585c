// The progress bars of the device list and the state images: the bar's
// arithmetic as a table, its pixels in a grabbed table view, and the images
// at every size.
#include "devices/progress_delegate.h"
#include "devices/state_images.h"
#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include <climits>
#include <vector>

namespace {

using namespace upl::devices;
using upl::shell::test::screenshot;
using upl::shell::test::waitUntil;

TEST(ProgressPercent, ReadsTheLeadingNumber)
{
    const struct {
        const char *text;
        int percent;
    } rows[] = {
        {"", 0},
        {"0", 0},
        {"50", 50},
        {"150", 150},
        {"abc", 0},
        {"12abc", 12},
        {" 7", 7},
        {"-5", -5},
        {"+3", 3},
        {"-", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"123456789012345678901234567890", INT_MAX},
        {"-123456789012345678901234567890", INT_MIN},
    };
    for (const auto &row : rows)
        EXPECT_EQ(progressPercent(QString::fromLatin1(row.text)), row.percent) << "text \"" << row.text << '"';
}

TEST(ProgressGeometry, FrameAndBarOfCellsAndTexts)
{
    // A cell of 102 × 18 at (10, 20): frame x 11…111, y 20…36; inside the
    // frame the bar starts at x 12, rows 21…35, inner width 100.
    const QRect wide(10, 20, 102, 18);
    const QRect wideFrame(11, 20, 101, 17);
    auto wideBar = [](int width) { return QRect(12, 21, width, 15); };
    // A cell of 30 × 10 at the origin: inner width 28.
    const QRect narrow(0, 0, 30, 10);
    const QRect narrowFrame(1, 0, 29, 9);
    auto narrowBar = [](int width) { return QRect(2, 1, width, 7); };
    // Far right on a huge canvas: nothing may overflow.
    const QRect far(INT_MAX - 700, 0, 600, 20);
    const QString thirtyDigits = QStringLiteral("123456789012345678901234567890");

    const struct {
        QRect cell;
        QString text;
        QRect frame;
        QRect bar;
    } rows[] = {
        {wide, "0", wideFrame, {}},
        {wide, "1", wideFrame, {}},  // 100 × 1 / 100 − 1 = 0 pixels
        {wide, "2", wideFrame, wideBar(1)},
        {wide, "50", wideFrame, wideBar(49)},
        {wide, "99", wideFrame, wideBar(98)},
        {wide, "100", wideFrame, wideBar(99)},  // ends at 110, next to the right frame line
        {wide, "150", wideFrame, wideBar(99)},  // clipped to the cell
        {wide, thirtyDigits, wideFrame, wideBar(99)},
        {wide, "-20", wideFrame, {}},
        {wide, "", wideFrame, {}},
        {wide, "abc", wideFrame, {}},
        {wide, "12abc", wideFrame, wideBar(11)},
        {narrow, "1", narrowFrame, {}},
        {narrow, "50", narrowFrame, narrowBar(13)},
        {narrow, "100", narrowFrame, narrowBar(27)},
        {QRect(5, 5, 2, 10), "100", QRect(6, 5, 1, 9), {}},  // no inner width
        {QRect(5, 5, 1, 10), "100", {}, {}},                 // nothing left after the left edge
        {QRect(5, 5, 40, 1), "100", {}, {}},                 // nothing left after the bottom edge
        {QRect(5, 5, 40, 2), "100", QRect(6, 5, 39, 1), {}},
        {QRect(), "100", {}, {}},
        {far, thirtyDigits, QRect(INT_MAX - 699, 0, 599, 19), QRect(INT_MAX - 698, 1, 597, 17)},
    };
    for (const auto &row : rows) {
        const ProgressCellGeometry g = progressCellGeometry(row.cell, progressPercent(row.text));
        const auto where = [&] {
            return testing::Message() << "cell " << row.cell.x() << ',' << row.cell.y() << ' ' << row.cell.width()
                                      << 'x' << row.cell.height() << " text \"" << row.text.toStdString() << '"';
        };
        if (row.frame.isEmpty()) {
            EXPECT_TRUE(g.frame.isEmpty()) << where();
        } else {
            EXPECT_EQ(g.frame, row.frame) << where();
        }
        if (row.bar.isEmpty()) {
            EXPECT_TRUE(g.bar.isEmpty()) << where();
        } else {
            EXPECT_EQ(g.bar, row.bar) << where();
        }
    }
}

// Pixels of a grabbed table whose middle column is drawn by the delegate;
// the last column stays empty and shows the row's own background.
TEST(ProgressDelegate, DrawsTheCellsOfATable)
{
    const QStringList texts{"", "0", "50", "100", "150", "50"};
    const int selectedRow = 5;
    QStandardItemModel model(int(texts.size()), 3);
    for (int row = 0; row < texts.size(); ++row) {
        model.setItem(row, 0, new QStandardItem(QStringLiteral("%1").arg(100000001 + row, 9, 10, QLatin1Char('0'))));
        model.setItem(row, 1, new QStandardItem(texts[row]));
        model.setItem(row, 2, new QStandardItem());
    }
    QTableView view;
    view.setModel(&model);
    ProgressDelegate delegate;
    view.setItemDelegateForColumn(1, &delegate);
    view.setShowGrid(false);
    view.verticalHeader()->hide();
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setColumnWidth(1, 102);  // inner width 100: one pixel per percent
    view.resize(400, 220);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.isVisible() && view.visualRect(model.index(5, 1)).isValid(); }));
    view.selectRow(selectedRow);
    view.clearFocus();

    const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPalette &palette = view.palette();
    const QRgb grey = qRgb(0xE0, 0xE0, 0xE0);
    const QRgb black = qRgb(0, 0, 0);
    const QRgb dark = palette.color(QPalette::Active, QPalette::Dark).rgb() | 0xFF000000u;
    const QRgb bar = palette.color(QPalette::Active, QPalette::Highlight).rgb() | 0xFF000000u;

    const struct {
        bool framed;
        int barPixels;
    } expected[] = {{false, 0}, {true, 0}, {true, 49}, {true, 99}, {true, 99}, {true, 49}};
    for (int row = 0; row < texts.size(); ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row << " text \"" << texts[row].toStdString() << '"');
        const QRect cell = view.visualRect(model.index(row, 1));
        ASSERT_EQ(cell.width(), 102);
        // The row's own background (the selection in the selected row).
        const QRect empty = view.visualRect(model.index(row, 2));
        const QRgb background = image.pixel(empty.center());
        // Bar pixels on the middle line of the cell.
        const int y = cell.top() + cell.height() / 2;
        int barPixels = 0;
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (image.pixel(x, y) == bar && background != bar)
                ++barPixels;
        }
        if (!expected[row].framed) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                for (int yy = cell.top(); yy <= cell.bottom(); ++yy)
                    ASSERT_EQ(image.pixel(x, yy), background) << "at " << x << ',' << yy;
            }
            continue;
        }
        // The strip left of the frame and the row under it keep the row's
        // background, selected or not.
        EXPECT_EQ(image.pixel(cell.left(), y), background);
        EXPECT_EQ(image.pixel(cell.left() + 5, cell.bottom()), background);
        EXPECT_EQ(image.pixel(cell.left() + 1, y), black);                 // left line
        EXPECT_EQ(image.pixel(cell.left() + 5, cell.top()), black);        // top line
        EXPECT_EQ(image.pixel(cell.right(), y), dark);                     // right line
        EXPECT_EQ(image.pixel(cell.left() + 5, cell.bottom() - 1), dark);  // bottom line
        EXPECT_EQ(image.pixel(cell.right() - 1, y), expected[row].barPixels == 99 ? bar : grey);
        if (row != selectedRow) {
            EXPECT_EQ(barPixels, expected[row].barPixels);
            if (barPixels > 0) {
                EXPECT_EQ(image.pixel(cell.left() + 2, y), bar);
            }
        } else {
            // The bar has the selection's colour here: its end is where the
            // grey starts.
            EXPECT_EQ(image.pixel(cell.left() + 2 + expected[row].barPixels - 1, y), bar);
            EXPECT_EQ(image.pixel(cell.left() + 2 + expected[row].barPixels, y), grey);
            EXPECT_NE(background, image.pixel(view.visualRect(model.index(2, 2)).center()))
                << "the selected row shows no selection";
        }
        // Nothing of the bar in the next column.
        EXPECT_EQ(image.pixel(empty.left(), y), background);
    }

    // The same column as the devices window shows it, for the eye.
    QStandardItemModel fleet(14, 4);
    fleet.setHorizontalHeaderLabels({"TARVO device", "Status", "Progress", "Comment"});
    const char *const statuses[] = {"Up to date", "Transfer", "Transfer", "Waiting", "Error 5", "Transfer", "Transfer"};
    const char *const progress[] = {"", "0", "3", "17", "50", "99", "100", "150", "abc", "12abc"};
    for (int row = 0; row < fleet.rowCount(); ++row) {
        fleet.setItem(row, 0,
                      new QStandardItem(QStringLiteral("%1").arg(210004417 + row * 37, 9, 10, QLatin1Char('0'))));
        fleet.setItem(row, 1, new QStandardItem(QString::fromLatin1(statuses[row % std::size(statuses)])));
        fleet.setItem(row, 2, new QStandardItem(QString::fromLatin1(progress[row % std::size(progress)])));
        fleet.setItem(row, 3,
                      new QStandardItem(QStringLiteral("progress \"%1\"").arg(progress[row % std::size(progress)])));
    }
    QTableView shown;
    shown.setModel(&fleet);
    ProgressDelegate shownDelegate;
    shown.setItemDelegateForColumn(2, &shownDelegate);
    shown.setShowGrid(false);
    shown.verticalHeader()->hide();
    shown.setSelectionBehavior(QAbstractItemView::SelectRows);
    shown.setColumnWidth(0, 110);
    shown.setColumnWidth(1, 110);
    shown.setColumnWidth(2, 120);
    shown.setColumnWidth(3, 160);
    shown.resize(540, 340);
    shown.show();
    ASSERT_TRUE(waitUntil([&] { return shown.isVisible(); }));
    shown.selectRow(4);
    screenshot(&shown, QStringLiteral("devices-progress-column"));
}

TEST(StateImages, SizeForTheScreenResolution)
{
    const struct {
        int dpi;
        int size;
    } rows[] = {
        {INT_MIN, 12}, {-96, 12}, {0, 12},   {72, 12},  {96, 12},      {120, 12}, {134, 12},
        {135, 16},     {144, 16}, {191, 16}, {192, 24}, {240, 24},     {287, 24}, {288, 32},
        {384, 32},     {479, 32}, {480, 48}, {960, 48}, {INT_MAX, 48},
    };
    for (const auto &row : rows)
        EXPECT_EQ(stateImageSize(row.dpi), row.size) << "dpi " << row.dpi;
}

bool opaque(QRgb pixel)
{
    return qAlpha(pixel) == 255;
}

int hueAt(const QImage &image, double fx, double fy)
{
    const int s = image.width();
    return QColor::fromRgba(image.pixel(int(fx * s), int(fy * s))).hsvHue();
}

TEST(StateImages, EveryImageAtEverySize)
{
    // Hues (degrees) at points given as fractions of the size.
    enum { Red = 0, Yellow = 48, Cyan = 187, Green = 126 };
    const struct {
        int image;
        double x, y;
        int hue;
    } hues[] = {
        {state_image::Disabled, 0.5, 0.5, Red},       {state_image::UpdateNeeded, 0.5, 0.5, Yellow},
        {state_image::UpToDate, 0.5, 0.5, Green},     {state_image::Bookmark, 0.5, 0.25, Yellow},
        {state_image::BookmarkNote, 0.5, 0.22, Cyan}, {state_image::BookmarkAny, 0.38, 0.25, Yellow},
        {state_image::BookmarkAny, 0.62, 0.25, Cyan},
    };
    for (const int size : {12, 16, 24, 32, 48}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        const QList<QPixmap> images = stateImages(size);
        ASSERT_EQ(images.size(), state_image::Count);
        std::vector<QImage> pictures;
        for (const QPixmap &pixmap : images) {
            EXPECT_EQ(pixmap.size(), QSize(size, size));
            pictures.push_back(pixmap.toImage().convertToFormat(QImage::Format_ARGB32));
        }
        for (int index = 0; index < state_image::Count; ++index) {
            const QImage &picture = pictures[std::size_t(index)];
            int painted = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x)
                    painted += qAlpha(picture.pixel(x, y)) != 0;
            }
            // The background is transparent: the blank everywhere, the others
            // at their corners.
            if (index == state_image::Blank)
                EXPECT_EQ(painted, 0);
            else
                EXPECT_GT(painted, size * size / 8) << "image " << index;
            for (const QPoint corner :
                 {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
                EXPECT_EQ(qAlpha(picture.pixel(corner)), 0)
                    << "image " << index << " corner " << corner.x() << ',' << corner.y();
        }
        for (const auto &row : hues) {
            const QImage &picture = pictures[std::size_t(row.image)];
            const QRgb pixel = picture.pixel(int(row.x * size), int(row.y * size));
            EXPECT_TRUE(opaque(pixel)) << "image " << row.image;
            const int hue = hueAt(picture, row.x, row.y);
            const int off = std::min((hue - row.hue + 360) % 360, (row.hue - hue + 360) % 360);
            EXPECT_LE(off, 15) << "image " << row.image << " hue " << hue << " expected " << row.hue;
            EXPECT_GT(QColor::fromRgba(pixel).hsvSaturation(), 150) << "image " << row.image;
            // A darker rim: walking in from the left on the same line, the
            // first clearly painted pixel is darker than the fill.
            const int y = int(row.y * size);
            for (int x = 0; x < size; ++x) {
                const QRgb rim = picture.pixel(x, y);
                if (qAlpha(rim) >= 160) {
                    EXPECT_LT(QColor::fromRgba(rim).value(), QColor::fromRgba(pixel).value() * 3 / 4)
                        << "image " << row.image << " rim at " << x << ',' << y;
                    break;
                }
            }
        }
        // Black shapes: the triangle's middle and the asterisk's centre.
        EXPECT_EQ(pictures[state_image::Arrow].pixel(int(size * 0.45), size / 2), qRgba(0, 0, 0, 255));
        EXPECT_EQ(pictures[state_image::All].pixel(size / 2, size / 2), qRgba(0, 0, 0, 255));
        // The note ribbon's band is opaque white, and so is nothing else.
        int white = 0;
        const QImage &note = pictures[state_image::BookmarkNote];
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x)
                white += note.pixel(x, y) == qRgba(255, 255, 255, 255);
        }
        EXPECT_GE(white, size * size / 40) << "no white band";
        for (const int other : {state_image::Bookmark, state_image::BookmarkAny}) {
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x)
                    ASSERT_NE(pictures[std::size_t(other)].pixel(x, y), qRgba(255, 255, 255, 255)) << "image " << other;
            }
        }
        // Drawn once per size.
        EXPECT_EQ(stateImages(size)[state_image::UpToDate].cacheKey(), images[state_image::UpToDate].cacheKey());
    }

    // The five strips for the eye, ×4, each on white and on the selection
    // colour.
    const int sizes[] = {12, 16, 24, 32, 48};
    const int gap = 4;
    QImage sheet(9 * 48 * 2 + 3 * gap, 12 + 16 + 24 + 32 + 48 + 6 * gap, QImage::Format_RGB32);
    sheet.fill(QColor(0x80, 0x80, 0x80));
    {
        QPainter painter(&sheet);
        int y = gap;
        const QColor selection = QLabel().palette().color(QPalette::Active, QPalette::Highlight);
        for (const int size : sizes) {
            const QList<QPixmap> images = stateImages(size);
            for (int half = 0; half < 2; ++half) {
                const int left = gap + half * (9 * 48 + gap);
                painter.fillRect(QRect(left, y, 9 * size, size), half == 0 ? QColor(Qt::white) : selection);
                for (int index = 0; index < state_image::Count; ++index)
                    painter.drawPixmap(left + index * size, y, images[index]);
            }
            y += size + gap;
        }
    }
    QLabel label;
    label.setPixmap(QPixmap::fromImage(sheet.scaled(sheet.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    label.setFixedSize(label.pixmap().size());
    screenshot(&label, QStringLiteral("devices-state-images"));
}

}  // namespace
