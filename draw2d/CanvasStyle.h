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

// Item data key 1 marks what a tool shows while it works (previews, handle discs, ticks, the snap
// marker): never part of the drawing, never written back.
constexpr int TransientKey = 1;
void markTransient(QGraphicsItem* item);
bool isTransient(const QGraphicsItem* item);

} // namespace canvas
