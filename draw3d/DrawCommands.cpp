/*
 * Implements the append commands for open polylines, closed loops and generated sketches, and the
 * slice switch; each execute and undo edits the model's lists directly and ends with refresh() so
 * the scene follows. The append commands undo by cutting the list back at its end, which holds
 * only while commands are reverted newest first.
 */
#include "DrawCommands.h"

#include <utility>

namespace draw3d {

DrawLineCommand::DrawLineCommand(DrawingModel* handler, Polyline polyline)
    : Command(handler), polyline(std::move(polyline)) {}

void DrawLineCommand::execute() {
    // A copy is appended, so the stored polyline survives undo and redo appends the same vertices
    // again.
    handler->lines.push_back(polyline);
    handler->refresh();
}

void DrawLineCommand::undo() {
    if (handler->lines.empty()) return;
    handler->lines.pop_back();
    handler->refresh();
}

DrawCircleCommand::DrawCircleCommand(DrawingModel* handler, Polyline polyline)
    : Command(handler), polyline(std::move(polyline)) {}

void DrawCircleCommand::execute() {
    handler->circles.push_back(polyline);
    handler->refresh();
}

void DrawCircleCommand::undo() {
    if (handler->circles.empty()) return;
    handler->circles.pop_back();
    handler->refresh();
}

DrawAutoGenerateCommand::DrawAutoGenerateCommand(DrawingModel* handler, Polylines polylines)
    : Command(handler), polylines(std::move(polylines)), lineCount(handler->lines.size()) {}

void DrawAutoGenerateCommand::execute() {
    handler->lines.insert(handler->lines.end(), polylines.begin(), polylines.end());
    handler->refresh();
}

void DrawAutoGenerateCommand::undo() {
    handler->lines.resize(lineCount);
    handler->refresh();
}

ChangeDrawPanelSpliceCommand::ChangeDrawPanelSpliceCommand(DrawingModel* handler)
    : Command(handler), oldLines(handler->lines), oldCircles(handler->circles),
      oldPlaneNormal(handler->planeNormal), oldPlanePoint(handler->planePoint),
      oldSliceKey(handler->sliceKey), oldSliceCloud(handler->sliceCloud) {}

void ChangeDrawPanelSpliceCommand::execute() {
    // The new slice is loaded first, since the projection reads the plane it sets.
    handler->loadSelectedSlice();
    projectOntoPlane(handler->lines, handler->planeNormal, handler->planePoint);
    projectOntoPlane(handler->circles, handler->planeNormal, handler->planePoint);
    handler->refresh();
}

void ChangeDrawPanelSpliceCommand::undo() {
    handler->lines = oldLines;
    handler->circles = oldCircles;
    // The old slice's points come back with its key and plane, so tracing and "自动生成" work on
    // the slice the drawing lies on again.
    handler->restoreSlice(oldSliceKey, oldPlaneNormal, oldPlanePoint, oldSliceCloud);
    handler->refresh();
}

} // namespace draw3d
