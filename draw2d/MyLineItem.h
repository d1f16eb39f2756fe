#pragma once
// The line of every canvas tool (pen, connect, fitting, wall chain, automatic sketch). Keeps the line
// item type (6), by which the delete, adjust and write-back code recognise it; its hit shape is the
// stroked line widened by 0.1 scene units, so a click within about 5 cm picks it.
#include <QGraphicsLineItem>

class MyLineItem : public QGraphicsLineItem {
public:
    using QGraphicsLineItem::QGraphicsLineItem;
    ~MyLineItem() override;
    QPainterPath shape() const override;
    // Covers the widened shape, so the scene's index finds the line wherever its shape is hit.
    QRectF boundingRect() const override;
};
