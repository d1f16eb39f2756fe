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
    stroker.setWidth(0.1);
    return stroker.createStroke(QGraphicsLineItem::shape());
}

QRectF MyLineItem::boundingRect() const {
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
