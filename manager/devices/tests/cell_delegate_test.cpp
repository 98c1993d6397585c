#include "devices/cell_delegate.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

namespace upl::devices {
namespace {

// A two-column list: a text column and an image column, rows drawn by the
// delegate.
struct List {
    QStandardItemModel model{0, 2};
    QTableView view;
    CellDelegate *delegate = new CellDelegate(&view);

    explicit List(const QStringList &texts, int width = 120)
    {
        QPixmap red(8, 8);
        red.fill(Qt::red);
        for (const QString &text : texts) {
            auto *image = new QStandardItem;
            image->setData(red, Qt::DecorationRole);
            model.appendRow({new QStandardItem(text), image});
        }
        view.setModel(&model);
        view.setItemDelegate(delegate);
        view.setShowGrid(false);
        view.verticalHeader()->hide();
        view.horizontalHeader()->hide();
        view.setColumnWidth(0, width);
        view.setColumnWidth(1, 30);
        view.resize(width + 60, 120);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    QImage grab() { return view.viewport()->grab().toImage(); }
    QRect cell(int row, int column) { return view.visualRect(model.index(row, column)); }
};

// Pixels of a colour inside a rectangle of the image.
int count(const QImage &image, const QRect &rect, const std::function<bool(QColor)> &test)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool dark(QColor c) { return c.lightness() < 100; }

TEST(CellDelegate, DrawsTextImageAndSelectionInsideTheirCells)
{
    List list({"Up-to-date", "", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"}, 100);
    list.view.selectRow(0);
    const QImage image = list.grab();
    // Selected row: the selection colour (the style shades it) behind light text.
    const QRect selected = list.cell(0, 0);
    const auto selectionBlue = [](QColor c) { return c.blue() > c.red() + 60; };
    EXPECT_GT(count(image, selected, selectionBlue), selected.width() * selected.height() * 3 / 4);
    EXPECT_EQ(count(image, selected, dark), 0);
    // An empty cell stays plain; a text cell has dark glyph pixels.
    EXPECT_EQ(count(image, list.cell(1, 0), dark), 0);
    const QRect elided = list.cell(2, 0);
    EXPECT_GT(count(image, elided, dark), 0);
    // The too-long text is cut inside its cell: nothing spills into the next.
    const QRect next = list.cell(2, 1);
    EXPECT_EQ(count(image, QRect(next.left(), next.top(), 5, next.height()), dark), 0);
    // The image sits in the middle of its cell.
    const QRect imageCell = list.cell(1, 1);
    EXPECT_EQ(image.pixelColor(imageCell.center()), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(imageCell.topLeft()), QColor(Qt::red));
    shell::test::screenshot(&list.view, QStringLiteral("devices-cell-delegate"));
}

TEST(CellDelegate, KeepsLaidOutTextsUntilItsLimitOrAFontChange)
{
    List list({"a", "b", "a"});
    list.view.viewport()->repaint();
    EXPECT_EQ(list.delegate->cachedTexts(), 2);
    list.view.viewport()->repaint();
    EXPECT_EQ(list.delegate->cachedTexts(), 2);  // repainting lays nothing out again

    QFont bigger = list.view.font();
    bigger.setPointSize(bigger.pointSize() + 4);
    list.view.setFont(bigger);
    list.view.viewport()->repaint();
    EXPECT_EQ(list.delegate->cachedTexts(), 2);  // started again for the new font

    for (int i = 0; i < CellDelegate::kCacheLimit + 10; ++i) {
        list.model.item(0)->setText(QString::number(i));
        list.view.viewport()->repaint(list.cell(0, 0));
    }
    EXPECT_LE(list.delegate->cachedTexts(), CellDelegate::kCacheLimit);
}

}  // namespace
}  // namespace upl::devices
