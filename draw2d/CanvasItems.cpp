/*
 * Implements the transient mark, the custom line and path items, and helpers that read geometry
 * off items in scene coordinates. The transient mark is a bool under its own data key;
 * isDrawingItem checks it to keep previews, handles and markers out of the drawing. sceneVertices
 * and sceneLine map item geometry through each item's scene transform.
 */
#include "CanvasStyle.h"
#include "MyLineItem.h"
#include "MyMultiPathItem.h"

#include <QGraphicsItem>
#include <QPainterPathStroker>

namespace canvas {

void markTransient(QGraphicsItem* item) {
    if (item) item->setData(TransientKey, true);
}

bool isTransient(const QGraphicsItem* item) {
    return item && item->data(TransientKey).toBool();
}

} // namespace canvas

MyLineItem::~MyLineItem() = default;

QPainterPath MyLineItem::shape() const {
    QPainterPathStroker stroker;
    // The 0.1-wide stroke around the line gives a thin line a wider band for picking and collision
    // tests.
    stroker.setWidth(0.1);
    return stroker.createStroke(QGraphicsLineItem::shape());
}

QRectF MyLineItem::boundingRect() const {
    // Taken from the stroked shape, so the bounding rectangle covers the whole 0.1 hit band.
    return shape().controlPointRect();
}

MyMultiPathItem::MyMultiPathItem(const QPainterPath& path, QGraphicsItem* parent)
    : QGraphicsPathItem(path, parent) {
    setPen(canvas::pen(Qt::red, 0.05));
    setBrush(Qt::NoBrush);
}

MyMultiPathItem::~MyMultiPathItem() = default;

void MyMultiPathItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
    QGraphicsPathItem::paint(painter, option, widget);
}

#include "CanvasShapes.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>

namespace canvas {

draw2d::Polyline2 sceneVertices(const QGraphicsPathItem* item) {
    draw2d::Polyline2 vertices;
    if (!item) return vertices;
    const QPainterPath path = item->path();
    const QTransform toScene = item->sceneTransform();
    vertices.reserve(std::size_t(path.elementCount()));
    // Every element counts, curve control points included, so only a path built from moves and
    // lines yields its true vertices.
    for (int i = 0; i < path.elementCount(); ++i)
        vertices.push_back(vec(toScene.map(QPointF(path.elementAt(i)))));
    return vertices;
}

QLineF sceneLine(const QGraphicsLineItem* item) {
    return item ? item->sceneTransform().map(item->line()) : QLineF();
}

QPainterPath polylinePath(const draw2d::Polyline2& vertices) {
    QPainterPath path;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (i == 0)
            path.moveTo(point(vertices[i]));
        else
            path.lineTo(point(vertices[i]));
    }
    return path;
}

bool isDrawingItem(const QGraphicsItem* item) {
    return item && (item->type() == QGraphicsLineItem::Type || item->type() == QGraphicsPathItem::Type) &&
           item->isVisible() && !isTransient(item);
}

void setItemPen(QGraphicsItem* item, const QPen& pen) {
    if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(item))
        line->setPen(pen);
    else if (auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(item))
        path->setPen(pen);
}

QGraphicsEllipseItem* newDisc(const QPointF& centre, const QBrush& brush, const QPen& pen) {
    // The rectangle extends 0.1 on each side of `centre`, which gives the 0.2 diameter.
    auto* disc = new QGraphicsEllipseItem(QRectF(centre.x() - 0.1, centre.y() - 0.1, 0.2, 0.2));
    disc->setBrush(brush);
    disc->setPen(pen);
    disc->setZValue(10.0); // above every drawing, so a press finds it first
    markTransient(disc);
    return disc;
}

} // namespace canvas
