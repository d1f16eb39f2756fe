#pragma once
// The undoable commands of the constructive draw modes and of the panel actions "自动生成",
// "AI分割" and "切换切片". Each ends its execute and undo with the model's refresh().
#include "DrawingModel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace draw3d {

// Appends one open polyline; undo removes the last entry of `lines` (the stacks keep commands in
// the order of their changes, so that is this one's).
class DrawLineCommand : public Command {
public:
    DrawLineCommand(DrawingModel* handler, Polyline polyline);
    void execute() override;
    void undo() override;

protected:
    Polyline polyline;
};

// A half circle is stored as an open polyline; its own command type, the behaviour of a line.
class DrawSemCircleCommand : public DrawLineCommand {
public:
    using DrawLineCommand::DrawLineCommand;
};

// Appends one closed loop; undo removes the last entry of `circles`.
class DrawCircleCommand : public Command {
public:
    DrawCircleCommand(DrawingModel* handler, Polyline polyline);
    void execute() override;
    void undo() override;

private:
    Polyline polyline;
};

// Appends generated polylines to `lines`; undo cuts `lines` back to the count it had when the
// command was made (filled up with empty polylines should it have become shorter).
class DrawAutoGenerateCommand : public Command {
public:
    DrawAutoGenerateCommand(DrawingModel* handler, Polylines polylines);
    void execute() override;
    void undo() override;

private:
    Polylines polylines;
    std::uint64_t lineCount;
};

// Moves the drawing onto the slice selected now: execute loads that slice and projects every
// drawn vertex onto its plane; undo gives back the drawing, the plane, the slice key and the slice's
// points as they were when the command was made.
class ChangeDrawPanelSpliceCommand : public Command {
public:
    explicit ChangeDrawPanelSpliceCommand(DrawingModel* handler);
    void execute() override;
    void undo() override;

private:
    Polylines oldLines;
    Polylines oldCircles;
    Eigen::Vector3d oldPlaneNormal;
    Eigen::Vector3d oldPlanePoint;
    std::string oldSliceKey;
    std::shared_ptr<const slicing::SliceCloud> oldSliceCloud;
};

} // namespace draw3d
