/*
 * Turns the scene's drawing items into a draw2d::CanvasDrawing: lines and paths become open
 * polylines and ellipses become closed loops, with every point mapped into scene coordinates
 * before it is stored.
 */
#include "CanvasDrawingReader.h"

#include "CanvasStyle.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsScene>

namespace {

Eigen::Vector2d toVector(const QPointF& p) {
    return {p.x(), p.y()};
}

// Walks up the parent chain, so a child of a transient item is dropped even when the child itself
// is not marked.
bool partOfDrawing(const QGraphicsItem* item) {
    for (const QGraphicsItem* i = item; i; i = i->parentItem())
        if (canvas::isTransient(i)) return false;
    return item->isVisible();
}

} // namespace

draw2d::CanvasDrawing readCanvasDrawing(const QGraphicsScene* scene, const QGraphicsItem* exclude) {
    draw2d::CanvasDrawing drawing;
    if (!scene) return drawing;
    for (const QGraphicsItem* item : scene->items(Qt::DescendingOrder)) {
        if (item == exclude || !partOfDrawing(item)) continue;
        const QTransform toScene = item->sceneTransform();
        if (item->type() == QGraphicsLineItem::Type) {
            const QLineF line = static_cast<const QGraphicsLineItem*>(item)->line();
            // A line item becomes a two-point open polyline.
            drawing.open.push_back({toVector(toScene.map(line.p1())), toVector(toScene.map(line.p2()))});
        } else if (item->type() == QGraphicsEllipseItem::Type) {
            const QRectF r = static_cast<const QGraphicsEllipseItem*>(item)->rect();
            // The loop is sampled from the rect in item coordinates and then mapped point by
            // point, so rotation or scaling carries over.
            draw2d::CanvasPolyline loop = draw2d::ellipsePolyline(r.x(), r.y(), r.width(), r.height());
            for (Eigen::Vector2d& v : loop)
                v = toVector(toScene.map(QPointF(v.x(), v.y())));
            drawing.closed.push_back(std::move(loop));
        } else if (item->type() == QGraphicsPathItem::Type) {
            const QPainterPath path = static_cast<const QGraphicsPathItem*>(item)->path();
            // A path with under two elements makes no segment, so it is skipped; otherwise each
            // element, whatever its kind, becomes one vertex.
            if (path.elementCount() < 2) continue;
            draw2d::CanvasPolyline polyline;
            polyline.reserve(std::size_t(path.elementCount()));
            for (int i = 0; i < path.elementCount(); ++i)
                polyline.push_back(toVector(toScene.map(QPointF(path.elementAt(i)))));
            drawing.open.push_back(std::move(polyline));
        }
    }
    return drawing;
}
