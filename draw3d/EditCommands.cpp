/*
 * Implements the sketch's editing commands: removing an entry, moving, deleting or splitting at a
 * vertex, copying with an offset, the rubber-band edits and appending door and window symbols.
 * Signed 32-bit indices are checked against the current list sizes when commands run, so a stale
 * index makes the step a no-op that still ends with refresh(). Commands that can fail record what
 * they actually did (removed, appended, done, split) so undo reverses only that; the rubber-band
 * commands instead compute whole new lists up front and swap them with the model's.
 */
#include "EditCommands.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace draw3d {
namespace {

// Rejects negative indices before the unsigned comparison, so -1 never wraps to a large index.
bool validIndex(std::int32_t index, std::size_t count) {
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

std::ptrdiff_t at(std::int32_t index) {
    return static_cast<std::ptrdiff_t>(index);
}

} // namespace

// ---- delete a line or a circle ----

DeleteEntryCommand::DeleteEntryCommand(DrawingModel* handler, Polylines DrawingModel::*list,
                                       std::int32_t index)
    : Command(handler), list(list), index(index) {
    // The entry is copied now, while the index still names it, so undo can reinsert it later.
    const Polylines& entries = handler->*list;
    if (validIndex(index, entries.size())) saved = entries[static_cast<std::size_t>(index)];
}

void DeleteEntryCommand::execute() {
    Polylines& entries = handler->*list;
    removed = validIndex(index, entries.size());
    if (removed) entries.erase(entries.begin() + at(index));
    handler->refresh();
}

void DeleteEntryCommand::undo() {
    Polylines& entries = handler->*list;
    // Reinserted at the same index; the <= also allows the end of a list that has shrunk to
    // exactly that index.
    if (removed && static_cast<std::size_t>(index) <= entries.size()) {
        entries.insert(entries.begin() + at(index), saved);
        removed = false;
    }
    handler->refresh();
}

// ---- move a vertex ----

MoveLinePointCommand::MoveLinePointCommand(DrawingModel* handler, std::int32_t lineIndex,
                                           std::int32_t vertexIndex, const Eigen::Vector3d& newPosition)
    : Command(handler), lineIndex(lineIndex), vertexIndex(vertexIndex), oldPosition(newPosition),
      newPosition(newPosition) {
    // oldPosition starts as newPosition, so without a vertex now both match; otherwise the current
    // vertex is saved.
    if (const Eigen::Vector3d* v = vertex()) oldPosition = *v;
}

// Resolved from the indices on every call instead of keeping a pointer, since a pointer into
// `lines` would dangle once the vectors reallocate or shift.
Eigen::Vector3d* MoveLinePointCommand::vertex() const {
    Polylines& lines = handler->lines;
    if (!validIndex(lineIndex, lines.size())) return nullptr;
    Polyline& line = lines[static_cast<std::size_t>(lineIndex)];
    if (!validIndex(vertexIndex, line.size())) return nullptr;
    return &line[static_cast<std::size_t>(vertexIndex)];
}

void MoveLinePointCommand::execute() {
    if (Eigen::Vector3d* v = vertex()) *v = newPosition;
    handler->refresh();
}

void MoveLinePointCommand::undo() {
    if (Eigen::Vector3d* v = vertex()) *v = oldPosition;
    handler->refresh();
}

// ---- copy ----

CopyLineCommand::CopyLineCommand(DrawingModel* handler, std::int32_t sourceIndex,
                                 const Eigen::Vector3d& offset, std::int32_t kind)
    : Command(handler), sourceIndex(sourceIndex), offset(offset), kind(kind) {}

Polylines& CopyLineCommand::target() const {
    // Any kind other than CircleKind targets the open lines.
    return kind == CircleKind ? handler->circles : handler->lines;
}

void CopyLineCommand::execute() {
    Polylines& list = target();
    appended = validIndex(sourceIndex, list.size());
    if (appended) {
        // Each vertex is shifted, e.g. (1, 2, 0) with offset (0, 0.5, 0) becomes (1, 2.5, 0), and
        // the copy goes to the end of the same list.
        Polyline copy = list[static_cast<std::size_t>(sourceIndex)];
        for (Eigen::Vector3d& v : copy)
            v += offset;
        list.push_back(std::move(copy));
    }
    handler->refresh();
}

void CopyLineCommand::undo() {
    // Only the copy this command appended goes; a copy that never happened takes nothing away.
    Polylines& list = target();
    if (appended && !list.empty()) list.pop_back();
    appended = false;
    handler->refresh();
}

// ---- delete a vertex ----

DeleteLineSinglePointCommand::DeleteLineSinglePointCommand(DrawingModel* handler, std::int32_t lineIndex,
                                                           const Eigen::Vector3d& picked)
    : Command(handler), lineIndex(lineIndex), picked(picked) {
    if (!validIndex(lineIndex, handler->lines.size())) return;
    savedLine = handler->lines[static_cast<std::size_t>(lineIndex)];
    if (savedLine.empty()) return;
    // Any vertex may be chosen, from the first to the last.
    vertexIndex = matchingVertex(savedLine, picked, 0, savedLine.size() - 1);
    if (vertexIndex >= 0) removedVertex = savedLine[static_cast<std::size_t>(vertexIndex)];
}

void DeleteLineSinglePointCommand::execute() {
    done = Done::Nothing;
    Polylines& lines = handler->lines;
    if (vertexIndex >= 0 && validIndex(lineIndex, lines.size())) {
        Polyline& line = lines[static_cast<std::size_t>(lineIndex)];
        if (validIndex(vertexIndex, line.size())) {
            line.erase(line.begin() + at(vertexIndex));
            done = Done::VertexRemoved;
            // A line left with fewer than two vertices is dropped whole: deleting one end of a
            // two-vertex line erases the line, and undo reinserts the saved copy at its index.
            if (line.size() < 2) {
                lines.erase(lines.begin() + at(lineIndex));
                done = Done::LineRemoved;
            }
        }
    }
    handler->refresh();
}

void DeleteLineSinglePointCommand::undo() {
    Polylines& lines = handler->lines;
    if (done == Done::LineRemoved && static_cast<std::size_t>(lineIndex) <= lines.size())
        lines.insert(lines.begin() + at(lineIndex), savedLine);
    else if (done == Done::VertexRemoved && validIndex(lineIndex, lines.size()))
        lines[static_cast<std::size_t>(lineIndex)] = savedLine;
    done = Done::Nothing;
    handler->refresh();
}

// ---- split ----

SplitLineCommand::SplitLineCommand(DrawingModel* handler, std::int32_t lineIndex,
                                   const Eigen::Vector3d& picked)
    : Command(handler), lineIndex(lineIndex), picked(picked) {
    if (!validIndex(lineIndex, handler->lines.size())) return;
    savedLine = handler->lines[static_cast<std::size_t>(lineIndex)];
    if (savedLine.size() <= 2) return;
    // Only interior vertices qualify, so neither piece is a lone vertex; lines of two or fewer
    // vertices are never split.
    vertexIndex = matchingVertex(savedLine, picked, 1, savedLine.size() - 2);
    if (vertexIndex >= 0) splitVertex = savedLine[static_cast<std::size_t>(vertexIndex)];
}

void SplitLineCommand::execute() {
    split = false;
    Polylines& lines = handler->lines;
    if (vertexIndex > 0 && static_cast<std::size_t>(vertexIndex) + 1 < savedLine.size() &&
        validIndex(lineIndex, lines.size())) {
        const auto middle = savedLine.begin() + at(vertexIndex);
        // Example: vertices v0 to v4 split at 2 give v0 v1 v2 here and v2 v3 v4 inserted right
        // after, both sharing the split vertex.
        lines[static_cast<std::size_t>(lineIndex)] = Polyline(savedLine.begin(), middle + 1);
        lines.insert(lines.begin() + at(lineIndex) + 1, Polyline(middle, savedLine.end()));
        split = true;
    }
    handler->refresh();
}

void SplitLineCommand::undo() {
    Polylines& lines = handler->lines;
    if (split && validIndex(lineIndex, lines.size())) {
        // Undo removes the piece after the line, if one is there, then puts the saved line back.
        if (static_cast<std::size_t>(lineIndex) + 1 < lines.size())
            lines.erase(lines.begin() + at(lineIndex) + 1);
        lines[static_cast<std::size_t>(lineIndex)] = savedLine;
    }
    split = false;
    handler->refresh();
}

// ---- rubber band ----

DrawRectCommand::DrawRectCommand(DrawingModel* handler, const BandRect& rect,
                                 const Eigen::Matrix4d& viewProjectionWindow)
    : Command(handler), minX(rect.minX), maxX(rect.maxX), minY(rect.minY), maxY(rect.maxY),
      viewProjectionWindow(viewProjectionWindow) {}

BandSelection DrawRectCommand::band() const {
    return BandSelection({minX, maxX, minY, maxY}, viewProjectionWindow);
}

void DrawRectCommand::swapIn() {
    // execute and undo both swap, so each call toggles between the computed result and the lists
    // held from before.
    std::swap(handler->lines, heldLines);
    if (changesCircles) std::swap(handler->circles, heldCircles);
    handler->refresh();
}

void DrawRectCommand::execute() {
    swapIn();
}

void DrawRectCommand::undo() {
    swapIn();
}

DrawRectDeleteCommand::DrawRectDeleteCommand(DrawingModel* handler, const BandRect& rect,
                                             const Eigen::Matrix4d& viewProjectionWindow)
    : DrawRectCommand(handler, rect, viewProjectionWindow) {
    // The result is computed from the lists at construction and replaces them whole, so edits made
    // between construction and execute would not survive the swap.
    computeResult();
}

void DrawRectDeleteCommand::computeResult() {
    heldLines = bandDeleteLines(handler->lines, band());
    heldCircles = bandKeptCircles(handler->circles, band());
}

DrawRectSimpleCommand::DrawRectSimpleCommand(DrawingModel* handler, const BandRect& rect,
                                             const Eigen::Matrix4d& viewProjectionWindow)
    : DrawRectCommand(handler, rect, viewProjectionWindow) {
    computeResult();
}

void DrawRectSimpleCommand::computeResult() {
    heldLines = bandSimplifyLines(handler->lines, band());
    heldCircles = bandKeptCircles(handler->circles, band());
}

DrawRectSmoothCommand::DrawRectSmoothCommand(DrawingModel* handler, const BandRect& rect,
                                             const Eigen::Matrix4d& viewProjectionWindow)
    : DrawRectCommand(handler, rect, viewProjectionWindow) {
    // Circles stay out of the swap, so smoothing leaves them untouched.
    changesCircles = false;
    computeResult();
}

void DrawRectSmoothCommand::computeResult() {
    heldLines = bandSmoothLines(handler->lines, band(), window);
}

// ---- doors and windows ----

DrawSymbolCommand::DrawSymbolCommand(DrawingModel* handler, Polylines polylines)
    : Command(handler), polylines(std::move(polylines)) {}

void DrawSymbolCommand::execute() {
    handler->lines.insert(handler->lines.end(), polylines.begin(), polylines.end());
    handler->refresh();
}

void DrawSymbolCommand::undo() {
    Polylines& lines = handler->lines;
    // Removes as many trailing lines as the symbol added, clamped: with 5 lines and a 3-polyline
    // symbol the count returns to 5, and with only 2 lines it becomes 0 instead of wrapping.
    lines.resize(lines.size() - std::min(lines.size(), polylines.size()));
    handler->refresh();
}

} // namespace draw3d
