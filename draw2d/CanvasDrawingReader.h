#pragma once
// Reads the drawing off the canvas scene for the write-back: every visible line (type 6), ellipse
// (type 4) and path (type 2) item in descending stacking order, each mapped through its scene
// transform (a flipped door is read flipped). Hidden items (a wall a door was set into) and what the
// tools show while they work (previews, handle discs, ticks, the snap marker: canvas::isTransient)
// are no part of the drawing; neither is `exclude` (the point item).
#include "CanvasWriteBack.h"

class QGraphicsScene;
class QGraphicsItem;

draw2d::CanvasDrawing readCanvasDrawing(const QGraphicsScene* scene, const QGraphicsItem* exclude = nullptr);
