#pragma once
// One wall of the wall chain of the canvas (MyGraphicsView, mode 6): the plane fitted at the click,
// the segment's ends on the canvas and the segment's line item. The record follows its item: the
// item's current line is the wall, whatever moved it since.
#include <QPointF>

class MyLineItem;

struct LinePlane {
    float a = 0, b = 0, c = 0, d = 0; // fitted plane; zero in the closing record
    QPointF p1, p2;                   // segment ends on the canvas
    bool closing = false;             // true only for the record that closes the chain
    MyLineItem* item = nullptr;       // the segment on the canvas; not owned
};
