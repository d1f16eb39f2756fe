#pragma once
// The undoable commands of the editing draw modes: deleting, moving, copying and splitting lines
// and their vertices, the rubber-band edits, doors and windows. Each ends its execute and undo with
// the model's refresh().
//
// Every command checks its indices against the lists as they are when it runs, does nothing where
// they are no longer valid, and undoes exactly what its execute did (nothing, when that did
// nothing), so a command that found nothing to change never takes away a line the user drew.
#include "DrawingModel.h"
#include "EditGeometry.h"

#include <cstdint>

namespace draw3d {

// Removes one entry of `lines` (DeleteLineCommand) or `circles` (DeleteCircleCommand); undo puts
// the copy taken at creation back at its index.
class DeleteEntryCommand : public Command {
public:
    DeleteEntryCommand(DrawingModel* handler, Polylines DrawingModel::*list, std::int32_t index);
    void execute() override;
    void undo() override;

private:
    Polylines DrawingModel::*list;
    std::int32_t index;
    Polyline saved;
    bool removed = false;
};

class DeleteLineCommand : public DeleteEntryCommand {
public:
    DeleteLineCommand(DrawingModel* handler, std::int32_t index)
        : DeleteEntryCommand(handler, &DrawingModel::lines, index) {}
};

class DeleteCircleCommand : public DeleteEntryCommand {
public:
    DeleteCircleCommand(DrawingModel* handler, std::int32_t index)
        : DeleteEntryCommand(handler, &DrawingModel::circles, index) {}
};

// Moves vertex `vertexIndex` of line `lineIndex` to `newPosition`; the old position is the vertex's
// position at creation.
class MoveLinePointCommand : public Command {
public:
    MoveLinePointCommand(DrawingModel* handler, std::int32_t lineIndex, std::int32_t vertexIndex,
                         const Eigen::Vector3d& newPosition);
    void execute() override;
    void undo() override;

private:
    Eigen::Vector3d* vertex() const;

    std::int32_t lineIndex;
    std::int32_t vertexIndex;
    Eigen::Vector3d oldPosition;
    Eigen::Vector3d newPosition;
};

// Appends a copy of line or circle `sourceIndex` (kind 0: `lines`, 1: `circles`), every vertex moved
// by `offset`, to the same list. Undo removes that copy, and only when execute made one.
class CopyLineCommand : public Command {
public:
    enum Kind : std::int32_t { LineKind = 0, CircleKind = 1 };
    CopyLineCommand(DrawingModel* handler, std::int32_t sourceIndex, const Eigen::Vector3d& offset,
                    std::int32_t kind);
    void execute() override;
    void undo() override;

private:
    Polylines& target() const;

    std::int32_t sourceIndex;
    Eigen::Vector3d offset;
    std::int32_t kind;
    bool appended = false;
};

// Removes the vertex of line `lineIndex` that lies within 1e-5 m of the picked point (the first
// such); a line left with fewer than 2 vertices is removed whole. No match: nothing changes.
class DeleteLineSinglePointCommand : public Command {
public:
    DeleteLineSinglePointCommand(DrawingModel* handler, std::int32_t lineIndex,
                                 const Eigen::Vector3d& picked);
    void execute() override;
    void undo() override;

    std::int32_t matchedVertex() const { return vertexIndex; }

private:
    enum class Done { Nothing, VertexRemoved, LineRemoved };
    std::int32_t lineIndex;
    Eigen::Vector3d picked;
    std::int32_t vertexIndex = -1;
    Eigen::Vector3d removedVertex = Eigen::Vector3d::Zero();
    Polyline savedLine;
    Done done = Done::Nothing;
};

// Splits line `lineIndex` at the inner vertex within 1e-5 m of the picked point: the line keeps
// vertices 0 .. k and the part k .. end follows it directly; the split vertex belongs to both. The
// end vertices never match, so a pick there changes nothing.
class SplitLineCommand : public Command {
public:
    SplitLineCommand(DrawingModel* handler, std::int32_t lineIndex, const Eigen::Vector3d& picked);
    void execute() override;
    void undo() override;

    std::int32_t matchedVertex() const { return vertexIndex; }

private:
    std::int32_t lineIndex;
    Eigen::Vector3d picked;
    std::int32_t vertexIndex = -1;
    Eigen::Vector3d splitVertex = Eigen::Vector3d::Zero();
    Polyline savedLine;
    bool split = false;
};

// A rubber-band edit: the result is computed once from the lists at creation, through the camera
// matrix of that moment; execute swaps it in for the lists it replaces and keeps those, undo swaps
// them back. So redo gives the same result however the camera has moved since, and neither a
// copy of the drawing is taken at creation nor one made on execute or undo: the edit of a large
// drawing costs its result only. (The stacks replay commands in order, so the lists an undo meets
// are the ones its execute left.)
class DrawRectCommand : public Command {
public:
    void execute() override;
    void undo() override;

    // Before execute: the result; after it, the lists it replaced.
    const Polylines& resultLines() const { return heldLines; }
    const Polylines& resultCircles() const { return heldCircles; }

protected:
    DrawRectCommand(DrawingModel* handler, const BandRect& rect, const Eigen::Matrix4d& viewProjectionWindow);
    BandSelection band() const;
    void swapIn();

    float minX, maxX, minY, maxY;
    Eigen::Matrix4d viewProjectionWindow;
    Polylines heldLines;
    Polylines heldCircles;
    bool changesCircles = true; // smoothing leaves circles alone
};

class DrawRectDeleteCommand : public DrawRectCommand {
public:
    DrawRectDeleteCommand(DrawingModel* handler, const BandRect& rect,
                          const Eigen::Matrix4d& viewProjectionWindow);
    void computeResult();
};

class DrawRectSimpleCommand : public DrawRectCommand {
public:
    DrawRectSimpleCommand(DrawingModel* handler, const BandRect& rect,
                          const Eigen::Matrix4d& viewProjectionWindow);
    void computeResult();
};

class DrawRectSmoothCommand : public DrawRectCommand {
public:
    DrawRectSmoothCommand(DrawingModel* handler, const BandRect& rect,
                          const Eigen::Matrix4d& viewProjectionWindow);
    void computeResult();

    std::int32_t window = 3; // vertices averaged around each smoothed one
};

// Appends the polylines of one door or window symbol to `lines`; undo removes as many entries from
// the end as it appended (fewer when `lines` has become shorter).
class DrawSymbolCommand : public Command {
public:
    DrawSymbolCommand(DrawingModel* handler, Polylines polylines);
    void execute() override;
    void undo() override;

private:
    Polylines polylines;
};

class DrawDoorCommand : public DrawSymbolCommand {
public:
    using DrawSymbolCommand::DrawSymbolCommand;
};

class DrawWindowCommand : public DrawSymbolCommand {
public:
    using DrawSymbolCommand::DrawSymbolCommand;
};

} // namespace draw3d
