#include "devices/state_images.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <map>

namespace upl::devices {

int stateImageSize(int dpi)
{
    const qint64 scaled = qint64(20) * dpi / 96;
    if (scaled < 28)
        return 12;
    if (scaled < 40)
        return 16;
    if (scaled < 60)
        return 24;
    if (scaled < 100)
        return 32;
    return 48;
}

namespace {

const QColor kRed(0xE0, 0x24, 0x24);
const QColor kYellow(0xFF, 0xD0, 0x1C);
const QColor kGreen(0x2E, 0xB0, 0x3C);
const QColor kCyan(0x2C, 0xD4, 0xE8);

// The outline of a coloured shape: dark enough to stand out on white and on
// a selection colour.
QColor outlineOf(const QColor &fill)
{
    return fill.darker(220);
}

// Outline width for an image size: one pixel up to 31, then one more for
// every 16 pixels.
qreal outlineWidth(int size)
{
    return std::max(1, size / 16);
}

void drawArrow(QPainter &p, int size)
{
    const qreal s = size;
    QPolygonF triangle;
    triangle << QPointF(s * 0.30, s * 0.18) << QPointF(s * 0.78, s * 0.50) << QPointF(s * 0.30, s * 0.82);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(triangle);
}

void drawDisc(QPainter &p, int size, const QColor &fill)
{
    const qreal w = outlineWidth(size);
    // The outline's outer edge lies 1/12 of the size inside the image (at
    // least one pixel), so that neighbouring images keep a gap.
    const qreal margin = std::max(1.0, std::round(size / 12.0));
    const qreal radius = size / 2.0 - margin - w / 2;
    p.setPen(QPen(outlineOf(fill), w));
    p.setBrush(fill);
    p.drawEllipse(QPointF(size / 2.0, size / 2.0), radius, radius);
}

void drawAsterisk(QPainter &p, int size)
{
    const qreal s = size;
    const qreal arm = s * 0.36;
    // An even stroke width centred on the image's middle keeps the upright
    // arm on whole pixels.
    QPen pen(Qt::black, 2 * std::max(1, size / 16), Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QPointF centre(s / 2, s / 2);
    for (int i = 0; i < 3; ++i) {
        const double angle = M_PI / 2 + i * M_PI / 3;
        const QPointF d(arm * std::cos(angle), arm * std::sin(angle));
        p.drawLine(centre - d, centre + d);
    }
}

// A bookmark ribbon: a band hanging from the top with a notch at its lower
// end. Its corners lie on whole pixels so that the straight edges stay sharp.
struct Ribbon {
    QPainterPath outline;  // the stroke's centre line
    qreal left, right, top, bottom;
};

Ribbon ribbonOf(int size)
{
    const qreal w = outlineWidth(size);
    const int left = int(std::round(size * 0.2));
    const int top = std::max(1, int(std::round(size / 16.0)));
    const int notch = std::max(2, int(std::round(size * 0.22)));
    Ribbon r;
    r.left = left + w / 2;
    r.right = size - left - w / 2;
    r.top = top + w / 2;
    r.bottom = size - top - w / 2;
    QPolygonF shape;
    shape << QPointF(r.left, r.top) << QPointF(r.right, r.top) << QPointF(r.right, r.bottom)
          << QPointF(size / 2.0, r.bottom - notch) << QPointF(r.left, r.bottom) << QPointF(r.left, r.top);
    r.outline.addPolygon(shape);
    r.outline.closeSubpath();
    return r;
}

void drawRibbon(QPainter &p, int size, const QColor &fill)
{
    const Ribbon r = ribbonOf(size);
    p.setPen(QPen(outlineOf(fill), outlineWidth(size), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(fill);
    p.drawPath(r.outline);
}

// The cyan ribbon crossed by a white band: the band is painted opaque white
// inside the outline, so that it stays white on any background.
void drawNoteRibbon(QPainter &p, int size)
{
    const Ribbon r = ribbonOf(size);
    const qreal w = outlineWidth(size);
    p.setPen(Qt::NoPen);
    p.setBrush(kCyan);
    p.drawPath(r.outline);
    const int bandTop = int(std::round(size * 0.36));
    const int bandHeight = std::max(2, int(std::round(size / 6.0)));
    p.save();
    p.setClipPath(r.outline);
    p.fillRect(QRectF(0, bandTop, size, bandHeight), Qt::white);
    p.restore();
    p.setPen(QPen(outlineOf(kCyan), w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(r.outline);
}

// Left half yellow, right half cyan: a bookmark of either kind.
void drawAnyRibbon(QPainter &p, int size)
{
    const Ribbon r = ribbonOf(size);
    const qreal half = size / 2.0;
    p.setPen(Qt::NoPen);
    p.save();
    p.setClipRect(QRectF(0, 0, half, size));
    p.setBrush(kYellow);
    p.drawPath(r.outline);
    p.setClipRect(QRectF(half, 0, size - half, size));
    p.setBrush(kCyan);
    p.drawPath(r.outline);
    p.restore();
    p.setPen(QPen(QColor(0x50, 0x50, 0x40), outlineWidth(size), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(r.outline);
}

QPixmap drawImage(int index, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case state_image::Arrow: drawArrow(p, size); break;
    case state_image::Disabled: drawDisc(p, size, kRed); break;
    case state_image::UpdateNeeded: drawDisc(p, size, kYellow); break;
    case state_image::UpToDate: drawDisc(p, size, kGreen); break;
    case state_image::All: drawAsterisk(p, size); break;
    case state_image::Bookmark: drawRibbon(p, size, kYellow); break;
    case state_image::BookmarkNote: drawNoteRibbon(p, size); break;
    case state_image::BookmarkAny: drawAnyRibbon(p, size); break;
    default: break;  // blank
    }
    p.end();
    return QPixmap::fromImage(image);
}

}  // namespace

QList<QPixmap> stateImages(int size)
{
    // Pixmaps belong to the user-interface thread, and so does this cache.
    static std::map<int, QList<QPixmap>> cache;
    size = std::clamp(size, 1, 256);
    auto found = cache.find(size);
    if (found != cache.end())
        return found->second;
    QList<QPixmap> images;
    for (int index = 0; index < state_image::Count; ++index)
        images.push_back(drawImage(index, size));
    cache.emplace(size, images);
    return images;
}

}  // namespace upl::devices
