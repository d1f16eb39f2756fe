#pragma once
// The path item of the canvas: wall outlines, doors and windows. Keeps the path item type (2);
// starts with the red 0.05 pen and no brush.
#include <QGraphicsPathItem>

class MyMultiPathItem : public QGraphicsPathItem {
public:
    explicit MyMultiPathItem(const QPainterPath& path, QGraphicsItem* parent = nullptr);
    ~MyMultiPathItem() override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
