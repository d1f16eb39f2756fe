// The drawing commands and the two stacks on a plain model: execute, undo and redo of each
// command, the limit of 20 steps each way, and the slice switch giving back the old slice's points.
#include "DrawCommands.h"

#include "PlainModel.h"
#include "slicing/SliceCloud.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace draw3d;
using Eigen::Vector3d;

namespace {

using drawtest::PlainModel;

Polyline line(double x) {
    return {{x, 0, 0}, {x, 1, 0}};
}

std::shared_ptr<const slicing::SliceCloud> cloudOf(std::size_t points) {
    auto cloud = std::make_shared<slicing::SliceCloud>();
    cloud->points.assign(points, Eigen::Vector3f(1, 2, 3));
    return cloud;
}

TEST(DrawCommands, LineSemicircleAndCircleExecuteUndoRedo) {
    PlainModel model;
    model.pushCommand(std::make_unique<DrawLineCommand>(&model, line(1)));
    model.pushCommand(std::make_unique<DrawSemCircleCommand>(&model, line(2)));
    model.pushCommand(std::make_unique<DrawCircleCommand>(&model, Polyline{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    ASSERT_EQ(model.lines.size(), 2u);
    ASSERT_EQ(model.circles.size(), 1u);
    EXPECT_EQ(model.lines[1], line(2));
    EXPECT_EQ(model.refreshes, 3);

    model.undo();
    EXPECT_TRUE(model.circles.empty());
    model.undo();
    EXPECT_EQ(model.lines, Polylines{line(1)});
    model.redo();
    model.redo();
    EXPECT_EQ(model.lines, (Polylines{line(1), line(2)}));
    EXPECT_EQ(model.circles.size(), 1u);
    EXPECT_EQ(model.refreshes, 7);

    // Undo of a line command on a list emptied behind its back changes nothing.
    model.lines.clear();
    DrawLineCommand orphan(&model, line(3));
    orphan.undo();
    EXPECT_TRUE(model.lines.empty());
}

TEST(DrawCommands, StacksKeepTwentyStepsEachWay) {
    PlainModel model;
    for (int i = 0; i < 25; ++i)
        model.pushCommand(std::make_unique<DrawLineCommand>(&model, line(i)));
    EXPECT_EQ(model.undoStack.size(), 20u);
    for (int i = 0; i < 25; ++i)
        model.undo();
    // 20 undos and no more: the five oldest lines stay.
    EXPECT_EQ(model.lines.size(), 5u);
    EXPECT_EQ(model.lines.back(), line(4));
    EXPECT_EQ(model.redoStack.size(), 20u);
    for (int i = 0; i < 25; ++i)
        model.redo();
    EXPECT_EQ(model.lines.size(), 25u);
    EXPECT_TRUE(model.redoStack.empty());

    // A new command empties the redo stack.
    model.undo();
    model.undo();
    ASSERT_EQ(model.redoStack.size(), 2u);
    model.pushCommand(std::make_unique<DrawLineCommand>(&model, line(99)));
    EXPECT_TRUE(model.redoStack.empty());
    model.redo();
    EXPECT_EQ(model.lines.back(), line(99));

    // Neither undo nor redo acts while the history is off.
    model.enabled = false;
    model.undo();
    EXPECT_EQ(model.lines.back(), line(99));

    model.clearCommands();
    EXPECT_TRUE(model.undoStack.empty());
    EXPECT_TRUE(model.redoStack.empty());
}

TEST(DrawCommands, AutoGenerateUndoRemovesExactlyTheGeneratedPolylines) {
    PlainModel model;
    model.pushCommand(std::make_unique<DrawLineCommand>(&model, line(1)));
    model.pushCommand(std::make_unique<DrawLineCommand>(&model, line(2)));
    const Polylines generated = {line(10), line(11), line(12)};
    model.pushCommand(std::make_unique<DrawAutoGenerateCommand>(&model, generated));
    ASSERT_EQ(model.lines.size(), 5u);
    model.undo();
    EXPECT_EQ(model.lines, (Polylines{line(1), line(2)}));
    model.redo();
    EXPECT_EQ(model.lines.size(), 5u);
    EXPECT_EQ(model.lines[4], line(12));

    // Lists that shrank meanwhile are filled up to the recorded count.
    DrawAutoGenerateCommand command(&model, generated); // lineCount 5
    model.lines.resize(1);
    command.undo();
    EXPECT_EQ(model.lines.size(), 5u);
    EXPECT_TRUE(model.lines[4].empty());
}

TEST(DrawCommands, SliceSwitchProjectsAndItsUndoRestoresThePoints) {
    PlainModel model;
    model.sliceKey = "old";
    model.planeNormal = {0, 0, 1};
    model.planePoint = {0, 0, 1.5};
    const auto oldCloud = cloudOf(7);
    model.sliceCloud = oldCloud;
    model.lines = {{{0, 0, 1.5}, {2, 0, 1.5}}};
    model.circles = {{{1, 1, 1.5}}};

    model.selectedKey = "new";
    model.selectedNormal = {1, 0, 0};
    model.selectedPoint = {5, 0, 0};
    const auto newCloud = cloudOf(3);
    model.selectedCloud = newCloud;

    model.pushCommand(std::make_unique<ChangeDrawPanelSpliceCommand>(&model));
    EXPECT_EQ(model.sliceKey, "new");
    EXPECT_EQ(model.sliceCloud, newCloud);
    for (const Polylines* list : {&model.lines, &model.circles})
        for (const Polyline& polyline : *list)
            for (const Vector3d& v : polyline)
                EXPECT_DOUBLE_EQ(v.x(), 5.0);

    model.undo();
    EXPECT_EQ(model.sliceKey, "old");
    EXPECT_EQ(model.planeNormal, Vector3d(0, 0, 1));
    EXPECT_EQ(model.planePoint, Vector3d(0, 0, 1.5));
    // The old slice's points come back with it.
    EXPECT_EQ(model.sliceCloud, oldCloud);
    EXPECT_EQ(model.lines, (Polylines{{{0, 0, 1.5}, {2, 0, 1.5}}}));
    EXPECT_EQ(model.circles, (Polylines{{{1, 1, 1.5}}}));

    // Redo loads whatever is selected then.
    model.selectedKey = "third";
    model.selectedNormal = {0, 1, 0};
    model.selectedPoint = {0, -1, 0};
    model.redo();
    EXPECT_EQ(model.sliceKey, "third");
    EXPECT_DOUBLE_EQ(model.lines[0][1].y(), -1.0);
}

} // namespace
