/*
 * Draws the display points as dots burnt into one image of the exposed device area, and rings one
 * chosen point in red. The bounds come from the display points alone; the all-points list is only
 * kept for its accessor. A repaint maps each point by the painter's world transform, fills a disc
 * of pixels for it in the image, then draws the image once with the transform reset.
 */
#include "PointCloudItem.h"

#include "CanvasStyle.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>

PointCloudItem::PointCloudItem(const draw2d::CanvasPointList& displayPoints,
                               const draw2d::CanvasPointList& allPoints, QGraphicsItem* parent)
    : QGraphicsItem(parent), display(displayPoints), all(allPoints) {
    const draw2d::CanvasExtent e = draw2d::extentOf(display);
    // With no extent the bounds stay a null rectangle, so the item covers nothing.
    if (!e.empty) bounds = QRectF(e.minX, e.minY, e.maxX - e.minX, e.maxY - e.minY);
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

PointCloudItem::~PointCloudItem() = default;

QRectF PointCloudItem::boundingRect() const {
    return bounds;
}

void PointCloudItem::setHighlightIndex(int index) {
    // An unchanged index costs no repaint.
    if (index == highlight) return;
    highlight = index;
    update();
}

void PointCloudItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QTransform toDevice = painter->worldTransform();

    // The device area to fill: the exposed part of the item, mapped to device pixels and clipped to
    // the paint device.
    QRectF exposed = option ? option->exposedRect : bounds;
    // An empty exposed rectangle falls back to the whole item.
    if (exposed.isEmpty()) exposed = bounds;
    // A dot on the item's edge reaches a little beyond its bounds.
    exposed.adjust(-DotRadius, -DotRadius, DotRadius, DotRadius);
    // Two spare pixels on each side take up the rounding of the aligned rectangle.
    QRect area = toDevice.mapRect(exposed).toAlignedRect().adjusted(-2, -2, 2, 2);
    if (QPaintDevice* device = painter->device()) {
        // A ratio below 1 is taken as 1.
        const double ratio = std::max(1.0, device->devicePixelRatioF());
        area &= QRect(0, 0, int(device->width() / ratio), int(device->height() / ratio));
    }

    if (!area.isEmpty() && !display.empty()) {
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const double scale = std::sqrt(std::abs(toDevice.determinant()));
        // Dots are at least one pixel wide, else a far-out view shows nothing.
        const int r = std::max(0, int(std::lround(DotRadius * scale - 0.5)));
        const quint32 blue = 0xff0000ffu;
        const int w = area.width(), h = area.height();
        const double m11 = toDevice.m11(), m12 = toDevice.m12(), m21 = toDevice.m21(), m22 = toDevice.m22();
        // The translation is moved by the area's corner, so image pixel (0, 0) is that corner.
        const double dx = toDevice.dx() - area.left(), dy = toDevice.dy() - area.top();
        for (const draw2d::CanvasPoint& p : display) {
            const double px = m11 * p.x() + m21 * p.y() + dx;
            const double py = m12 * p.x() + m22 * p.y() + dy;
            if (!(px >= -r && py >= -r && px < w + r && py < h + r)) continue; // also drops NaN
            const int cx = int(std::floor(px)), cy = int(std::floor(py));
            for (int y = std::max(0, cy - r); y <= std::min(h - 1, cy + r); ++y) {
                quint32* line = reinterpret_cast<quint32*>(image.scanLine(y));
                for (int x = std::max(0, cx - r); x <= std::min(w - 1, cx + r); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) line[x] = blue;
            }
        }
        painter->save();
        // The image is already in device pixels, so it is drawn untransformed at the area's
        // corner.
        painter->resetTransform();
        painter->drawImage(area.topLeft(), image);
        painter->restore();
    }

    // The ring is drawn after the image, in item coordinates through the painter's transform, and
    // also when the area is empty.
    if (highlight >= 0 && highlight < int(display.size())) {
        const draw2d::CanvasPoint& p = display[std::size_t(highlight)];
        painter->setPen(canvas::pen(Qt::red, double(RingPenWidth)));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(QPointF(p.x(), p.y()), double(RingRadius), double(RingRadius));
    }
}
