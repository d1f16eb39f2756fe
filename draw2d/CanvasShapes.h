#pragma once
// What the canvas tools read off and set on items: geometry in scene coordinates (an item may carry a
// transform, as a flipped door does), the drawing items the tools work on, highlight pens and the
// small disc items of handles and markers.
#include "CanvasGeometry.h"

#include <QColor>
#include <QLineF>
#include <QPen>
#include <QPointF>

class QGraphicsItem;
class QGraphicsLineItem;
class QGraphicsPathItem;
class QGraphicsEllipseItem;
class QPainterPath;

namespace canvas {

inline draw2d::Vec2 vec(const QPointF& p) {
    return {p.x(), p.y()};
}
inline QPointF point(const draw2d::Vec2& v) {
    return {v.x(), v.y()};
}

// The element points of a path item, in order and whatever their kind, mapped to the scene.
draw2d::Polyline2 sceneVertices(const QGraphicsPathItem* item);
// A line item's line mapped to the scene.
QLineF sceneLine(const QGraphicsLineItem* item);
// A path through `vertices`: a move to the first, a line to each later one.
QPainterPath polylinePath(const draw2d::Polyline2& vertices);

// A line (type 6) or path (type 2) item of the drawing: shown and not a tool's preview or marker.
bool isDrawingItem(const QGraphicsItem* item);
// Sets the pen of a line or path item; other items are left alone.
void setItemPen(QGraphicsItem* item, const QPen& pen);

// A disc of diameter 0.2 around `centre` (a handle or marker), marked transient, stacked above the
// drawing; not yet in a scene.
QGraphicsEllipseItem* newDisc(const QPointF& centre, const QBrush& brush, const QPen& pen);

} // namespace canvas
