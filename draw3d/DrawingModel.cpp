#include "DrawingModel.h"

#include <utility>

namespace draw3d {
namespace {

void keepNewest(std::vector<std::unique_ptr<Command>>& stack, std::uint64_t limit) {
    while (stack.size() > limit)
        stack.erase(stack.begin());
}

} // namespace

DrawingModel::~DrawingModel() = default;

void DrawingModel::restoreSlice(const std::string& key, const Eigen::Vector3d& normal,
                                const Eigen::Vector3d& point,
                                std::shared_ptr<const slicing::SliceCloud> cloud) {
    sliceKey = key;
    planeNormal = normal;
    planePoint = point;
    sliceCloud = std::move(cloud);
}

void DrawingModel::pushCommand(std::unique_ptr<Command> command) {
    if (!command) return;
    // Executed before it is recorded: a command that switches the tool off (a slice switch without a
    // selected slice) empties the stacks while it runs, and then stays alone on the undo stack.
    command->execute();
    undoStack.push_back(std::move(command));
    keepNewest(undoStack, undoLimit);
    redoStack.clear();
    drawingChanged();
}

void DrawingModel::undo() {
    if (undoStack.empty() || !historyEnabled()) return;
    // Taken off the stack before it runs, so a command that clears the history cannot delete itself.
    std::unique_ptr<Command> command = std::move(undoStack.back());
    undoStack.pop_back();
    command->undo();
    redoStack.push_back(std::move(command));
    keepNewest(redoStack, undoLimit);
    drawingChanged();
}

void DrawingModel::redo() {
    if (redoStack.empty() || !historyEnabled()) return;
    std::unique_ptr<Command> command = std::move(redoStack.back());
    redoStack.pop_back();
    command->execute();
    undoStack.push_back(std::move(command));
    keepNewest(undoStack, undoLimit);
    drawingChanged();
}

void DrawingModel::clearCommands() {
    // Moved out first: a command's destructor must not meet a half-emptied stack.
    std::vector<std::unique_ptr<Command>> undone = std::move(undoStack);
    std::vector<std::unique_ptr<Command>> redone = std::move(redoStack);
    undoStack.clear();
    redoStack.clear();
}

} // namespace draw3d
