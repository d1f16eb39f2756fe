// The editing commands on a plain model: each is one undo step, undo and redo give back the
// vertices exactly, and a command that found nothing to change (a stale index, a pick beside every
// vertex) undoes nothing, so it never takes away a line the user drew.
#include "EditCommands.h"
#include "PlainModel.h"

#include <gtest/gtest.h>

#include <memory>

using namespace draw3d;
using Eigen::Vector3d;

namespace {

using drawtest::PlainModel;

Polyline numbered(int count, double y = 0) {
    Polyline line;
    for (int i = 0; i < count; ++i)
        line.push_back({0.1 + i, y, 1.5 + 0.01 * i});
    return line;
}

// Pushes the command, then checks one undo gives `before` back and one redo `after`, exactly.
template <class Make> void expectExactUndoRedo(PlainModel& model, Make make) {
    const Polylines beforeLines = model.lines, beforeCircles = model.circles;
    const std::size_t steps = model.undoStack.size();
    model.pushCommand(make());
    const Polylines afterLines = model.lines, afterCircles = model.circles;
    EXPECT_EQ(model.undoStack.size(), steps + 1);
    model.undo();
    EXPECT_EQ(model.lines, beforeLines);
    EXPECT_EQ(model.circles, beforeCircles);
    model.redo();
    EXPECT_EQ(model.lines, afterLines);
    EXPECT_EQ(model.circles, afterCircles);
}

TEST(EditCommands, DeleteLineAndCircleComeBackAtTheirIndex) {
    PlainModel model;
    model.lines = {numbered(2, 0), numbered(3, 1), numbered(4, 2)};
    model.circles = {numbered(5, 7), numbered(3, 8)};
    expectExactUndoRedo(model, [&] { return std::make_unique<DeleteLineCommand>(&model, 1); });
    EXPECT_EQ(model.lines, (Polylines{numbered(2, 0), numbered(4, 2)}));
    expectExactUndoRedo(model, [&] { return std::make_unique<DeleteCircleCommand>(&model, 0); });
    EXPECT_EQ(model.circles, Polylines{numbered(3, 8)});

    // A stale index deletes nothing, and its undo inserts nothing.
    const Polylines lines = model.lines;
    model.pushCommand(std::make_unique<DeleteLineCommand>(&model, 7));
    model.pushCommand(std::make_unique<DeleteLineCommand>(&model, -1));
    model.undo();
    model.undo();
    EXPECT_EQ(model.lines, lines);
    // Deleted at creation time but gone already when it runs: the undo does not duplicate.
    auto late = std::make_unique<DeleteLineCommand>(&model, 1);
    model.lines.pop_back();
    model.pushCommand(std::move(late));
    model.undo();
    EXPECT_EQ(model.lines, Polylines{numbered(2, 0)});
}

TEST(EditCommands, MoveVertexKeepsCountAndIndex) {
    PlainModel model;
    model.lines = {numbered(2), numbered(3), numbered(4), numbered(5)};
    expectExactUndoRedo(
        model, [&] { return std::make_unique<MoveLinePointCommand>(&model, 3, 2, Vector3d(9, 9, 1.5)); });
    ASSERT_EQ(model.lines[3].size(), 5u);
    EXPECT_EQ(model.lines[3][2], Vector3d(9, 9, 1.5));
    model.undo();
    EXPECT_EQ(model.lines[3], numbered(5));
    // Indices no longer valid: nothing moves either way.
    const Polylines lines = model.lines;
    for (auto [line, vertex] : {std::pair{4, 0}, std::pair{0, 2}, std::pair{-1, 0}, std::pair{0, -1}}) {
        model.pushCommand(std::make_unique<MoveLinePointCommand>(&model, line, vertex, Vector3d(5, 5, 5)));
        model.undo();
        EXPECT_EQ(model.lines, lines);
    }
}

TEST(EditCommands, CopyGoesToTheSourcesListAndItsUndoTakesOnlyTheCopy) {
    PlainModel model;
    model.lines = {numbered(3)};
    model.circles = {numbered(4, 5)};
    const Vector3d offset(1, 2, 0);
    expectExactUndoRedo(model, [&] { return std::make_unique<CopyLineCommand>(&model, 0, offset, 0); });
    ASSERT_EQ(model.lines.size(), 2u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(model.lines[1][i], model.lines[0][i] + offset);
    expectExactUndoRedo(model, [&] { return std::make_unique<CopyLineCommand>(&model, 0, offset, 1); });
    EXPECT_EQ(model.circles.size(), 2u);
    EXPECT_EQ(model.lines.size(), 2u);

    // The source went away before the copy ran: nothing is appended, and the undo must leave the
    // user's own last line in place.
    const Polylines lines = model.lines;
    model.pushCommand(std::make_unique<CopyLineCommand>(&model, 5, offset, 0));
    EXPECT_EQ(model.lines, lines);
    model.undo();
    EXPECT_EQ(model.lines, lines);
    model.redo();
    model.undo();
    EXPECT_EQ(model.lines, lines);
}

TEST(EditCommands, DeleteVertexDropsLinesLeftWithOneVertex) {
    struct Case {
        const char* what;
        int vertices;
        Vector3d picked;
        Polylines after; // of the lines {numbered(n, 0), numbered(2, 1)}
    } cases[] = {
        {"two-vertex line", 2, {1.1, 0, 1.51}, {numbered(2, 1)}},
        {"three-vertex line", 3, {1.1, 0, 1.51}, {Polyline{numbered(3)[0], numbered(3)[2]}, numbered(2, 1)}},
        {"beside every vertex", 3, {1.1, 2e-5, 1.51}, {numbered(3, 0), numbered(2, 1)}},
    };
    for (const Case& c : cases) {
        PlainModel model;
        model.lines = {numbered(c.vertices, 0), numbered(2, 1)};
        expectExactUndoRedo(
            model, [&] { return std::make_unique<DeleteLineSinglePointCommand>(&model, 0, c.picked); });
        EXPECT_EQ(model.lines, c.after) << c.what;
    }
    PlainModel model;
    model.lines = {numbered(2)};
    auto command = std::make_unique<DeleteLineSinglePointCommand>(&model, 3, Vector3d(0.1, 0, 1.5));
    EXPECT_EQ(command->matchedVertex(), -1);
    model.pushCommand(std::move(command));
    model.undo();
    EXPECT_EQ(model.lines, Polylines{numbered(2)});
}

TEST(EditCommands, SplitAtAnInnerVertexOnly) {
    const Polyline five = numbered(5);
    struct Case {
        int vertex;
        Polylines after;
    } cases[] = {
        {2,
         {Polyline(five.begin(), five.begin() + 3), Polyline(five.begin() + 2, five.end()), numbered(2, 9)}},
        {1,
         {Polyline(five.begin(), five.begin() + 2), Polyline(five.begin() + 1, five.end()), numbered(2, 9)}},
        {0, {five, numbered(2, 9)}}, // the ends never split
        {4, {five, numbered(2, 9)}},
    };
    for (const Case& c : cases) {
        PlainModel model;
        model.lines = {five, numbered(2, 9)};
        expectExactUndoRedo(model, [&] {
            return std::make_unique<SplitLineCommand>(&model, 0, five[std::size_t(c.vertex)]);
        });
        EXPECT_EQ(model.lines, c.after) << c.vertex;
    }
}

TEST(EditCommands, RubberBandEditsAreOneStepAndRedoGivesTheResultOfCreation) {
    PlainModel model;
    Polyline six;
    for (int i = 0; i < 6; ++i)
        six.push_back({double(i), 0.3 * i * i, 1.5});
    model.lines = {six};
    model.circles = {{{2.5, 0, 1.5}, {2.6, 0.1, 1.5}}, {{20, 0, 1.5}, {21, 0, 1.5}}};
    const Eigen::Matrix4d flat = Eigen::Matrix4d::Identity();
    const BandRect twoAndThree = BandRect::spanning(1.5f, -100, 3.5f, 100);

    expectExactUndoRedo(model,
                        [&] { return std::make_unique<DrawRectDeleteCommand>(&model, twoAndThree, flat); });
    EXPECT_EQ(model.lines, (Polylines{{six[0], six[1]}, {six[4], six[5]}}));
    EXPECT_EQ(model.circles.size(), 1u);
    model.undo();

    expectExactUndoRedo(model,
                        [&] { return std::make_unique<DrawRectSimpleCommand>(&model, twoAndThree, flat); });
    EXPECT_EQ(model.lines, (Polylines{{six[0], six[1], six[4], six[5]}}));
    model.undo();

    auto smooth =
        std::make_unique<DrawRectSmoothCommand>(&model, BandRect::spanning(0.5f, -100, 4.5f, 100), flat);
    EXPECT_EQ(smooth->window, 3);
    // The result is fixed at creation: lists changed afterwards do not alter it.
    const Polylines result = smooth->resultLines();
    model.lines.push_back(numbered(2));
    model.lines.pop_back();
    model.pushCommand(std::move(smooth));
    ASSERT_EQ(model.lines.size(), 1u);
    for (int i : {0, 1, 4, 5})
        EXPECT_EQ(model.lines[0][std::size_t(i)], six[std::size_t(i)]);
    EXPECT_EQ(model.lines[0][2], (six[1] + six[2] + six[3]) / 3.0);
    EXPECT_EQ(model.lines[0][3], (six[2] + six[3] + six[4]) / 3.0);
    EXPECT_EQ(model.circles.size(), 2u); // smoothing keeps circles
    model.undo();
    EXPECT_EQ(model.lines, Polylines{six});
    model.redo();
    EXPECT_EQ(model.lines, result);

    // A rectangle over nothing is still a step, and changes nothing.
    expectExactUndoRedo(model, [&] {
        return std::make_unique<DrawRectDeleteCommand>(&model, BandRect::spanning(50, 50, 60, 60), flat);
    });
    EXPECT_EQ(model.lines, result);
}

TEST(EditCommands, DoorAndWindowAreOneStepEach) {
    PlainModel model;
    model.lines = {numbered(2)};
    const Polylines door = makeDoubleDoor({0, 0, 1.5}, {2, 0, 1.5}, {0, 0, 1}, 0.04, 40, true);
    expectExactUndoRedo(model, [&] { return std::make_unique<DrawDoorCommand>(&model, door); });
    EXPECT_EQ(model.lines.size(), 5u);
    expectExactUndoRedo(model, [&] {
        return std::make_unique<DrawWindowCommand>(
            &model, makeWindow({0, 0, 1.5}, {2, 0, 1.5}, {2, 0.3, 1.5}, {0, 0, 1}));
    });
    EXPECT_EQ(model.lines.size(), 8u);
    // Undo on a list shorter than the command removes only what is there.
    model.lines.resize(2);
    model.undo();
    EXPECT_TRUE(model.lines.empty());
}

} // namespace
