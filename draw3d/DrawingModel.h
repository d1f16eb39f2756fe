#pragma once
// The sketch the 3D drawing tool edits, as plain data, with its undo history: open polylines
// (`lines`) and closed loops (`circles`) in world (scene) coordinates, metres, on the plane of one
// slice, and the undoable commands that changed them.
//
// The 3D drawing handler (Draw3DHelperHandle) is such a model and adds the scene: it redraws on
// refresh() and loads slices from the view. Commands see only this class, so they run and are
// tested on a plain model without a window.
//
// Ownership: the model owns the commands of both stacks; a command owns its payload and points back
// to the model it acts on (not owned). Everything runs on the GUI thread.
#include "DrawingGeometry.h"

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace slicing {
struct SliceCloud;
}

namespace draw3d {

class DrawingModel;

// One undoable change of a DrawingModel. execute() applies it (when first pushed and on redo),
// undo() reverts it.
class Command {
public:
    explicit Command(DrawingModel* handler) : handler(handler) {}
    virtual ~Command() = default;
    virtual void execute() = 0;
    virtual void undo() = 0;

protected:
    DrawingModel* handler; // not owned
};

class DrawingModel {
public:
    virtual ~DrawingModel();

    // Redraws the model's nodes after a change of the lists; nothing in a plain model.
    virtual void refresh() {}
    // Makes the slice selected by the user the drawing slice (plane, key and points); nothing in a
    // plain model.
    virtual void loadSelectedSlice() {}
    // Makes a slice drawn on earlier the drawing slice again: its key, plane and points. The
    // handler also finds the slice node again for its pick target and plane square.
    virtual void restoreSlice(const std::string& key, const Eigen::Vector3d& normal,
                              const Eigen::Vector3d& point, std::shared_ptr<const slicing::SliceCloud> cloud);
    // Whether undo and redo may act now (the handler: only while it is on).
    virtual bool historyEnabled() const { return true; }
    // Called after a command was executed, undone or redone: the lists may have changed, so anything
    // kept by index into them is stale. Nothing in a plain model.
    virtual void drawingChanged() {}

    // Executes the command, records it (the oldest is dropped beyond undoLimit) and empties the redo
    // stack.
    void pushCommand(std::unique_ptr<Command> command);
    // Reverts the newest command and keeps it for redo; nothing with an empty stack or while the
    // history is not enabled.
    void undo();
    // Executes the newest undone command again; the same conditions.
    void redo();
    // Deletes every command of both stacks.
    void clearCommands();

    Eigen::Vector3d planeNormal = Eigen::Vector3d::Zero(); // drawing plane, world frame
    Eigen::Vector3d planePoint = Eigen::Vector3d::Zero();
    std::string sliceKey; // key of the slice drawn on
    // Points of that slice, for tracing and sketch generation; shared so that the undo of a slice
    // switch can give them back without copying them.
    std::shared_ptr<const slicing::SliceCloud> sliceCloud;

    Polylines lines;   // open polylines
    Polylines circles; // closed loops, each with at least one vertex

    std::vector<std::unique_ptr<Command>> undoStack; // newest last
    std::vector<std::unique_ptr<Command>> redoStack; // newest last
    std::uint64_t undoLimit = 20;                    // most commands either stack keeps
};

} // namespace draw3d
