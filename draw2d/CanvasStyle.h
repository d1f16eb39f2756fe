#pragma once
// Pens and item tags of the 2D sketch canvas. Every pen a canvas tool sets is a solid brush of one
// Qt colour, a width in scene units (metres), a solid line, a square cap and a bevel join; finished
// geometry is red 0.02.
#include <QPen>
#include <QString>

class QGraphicsItem;

namespace canvas {

inline QPen pen(Qt::GlobalColor colour, double width) {
    return QPen(QBrush(colour, Qt::SolidPattern), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

constexpr double FinishedWidth = 0.02;
inline QPen finishedPen() {
    return pen(Qt::red, FinishedWidth);
}

// Item data key 0 holds "SketchLine" on the lines of an automatic sketch not yet accepted.
constexpr int SketchTagKey = 0;
inline QString sketchLineTag() {
    return QStringLiteral("SketchLine");
}

// The adjust tool's handle discs: key 0 holds the line or path the handle moves (a void*), key 1 the
// index of the path vertex (an int, from 0).
constexpr int HandleItemKey = 0;
constexpr int HandleVertexKey = 1;

// Item data key 2 marks what a tool shows while it works (previews, handle discs, ticks, the snap
// marker): never part of the drawing, never written back. A key of its own: a value stored under
// another key (a vertex index of 0 reads as false) must never make or unmake the mark.
constexpr int TransientKey = 2;
void markTransient(QGraphicsItem* item);
bool isTransient(const QGraphicsItem* item);

} // namespace canvas
