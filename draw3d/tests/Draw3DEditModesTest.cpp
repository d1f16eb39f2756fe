// The editing draw modes of the 3D drawing handler in a real view under Xvfb, driven by synthetic
// mouse input: the two-pick trace on a wall slice (and its refusal of picks without a direction),
// deleting, splitting, moving and copying drawn lines, node names that are no index, the rubber
// band, and doors and windows (no NaN with "CircleSides" 3, not even in the saved sketch).
#include "DrawViewSupport.h"

#include "app/AppSettings.h"
#include "Draw3DNodes.h"
#include "DrawCommands.h"
#include "EditCommands.h"
#include "slicing/SketchNode.h"
#include "testing/Fixtures.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

using drawtest::RoomView;
using Eigen::Vector3d;

namespace {

// One face of a straight wall along y = 0 from x = 0 to 10 in a slice at z = 1.5 (about 1 500
// points, 5 mm of scanner noise across the face).
std::vector<osg::Vec3> wallPoints() {
    fixtures::PointScatter scatter(7);
    scatter.setNoise(0.005);
    scatter.addWall(0, 0, 10, 0, 1.45, 1.55, 1500);
    std::vector<osg::Vec3> points;
    for (const Vector3d& p : scatter.take())
        points.push_back(osg::Vec3(float(p.x()), float(p.y()), float(p.z())));
    return points;
}

osg::Vec3d at(double x, double y) {
    return {x, y, 1.5};
}

draw3d::Polyline row(std::initializer_list<double> xs, double y) {
    draw3d::Polyline line;
    for (double x : xs)
        line.push_back({x, y, 1.5});
    return line;
}

// Draws `lines` and `circles` as the handler's own and shows them.
void setDrawing(RoomView& room, draw3d::Polylines lines, draw3d::Polylines circles = {}) {
    room.handler().lines = std::move(lines);
    room.handler().circles = std::move(circles);
    room.handler().refresh();
    room.draw.frame();
}

bool allFinite(const draw3d::Polylines& polylines) {
    for (const draw3d::Polyline& polyline : polylines)
        for (const Vector3d& v : polyline)
            if (!v.allFinite()) return false;
    return true;
}

TEST(Draw3DEditModes, TwoPicksOnAWallTraceItsWholeLength) {
    RoomView room(wallPoints(), osg::Vec3d(5, 0, 0));
    ASSERT_TRUE(room.draw.exposed);
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    h.setDrawMode(Draw3DHelperHandle::ModeTrace);

    LogCapture log;
    room.draw.clickAt(at(2, 0));
    EXPECT_TRUE(h.traceFirstPicked);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("选中点")), 1) << log.dump();
    // Shift alone and the right button pick nothing.
    room.draw.clickAt(at(5, 0), Qt::LeftButton, Qt::ShiftModifier);
    room.draw.clickAt(at(5, 0), Qt::RightButton);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("选中点")), 1);
    room.draw.clickAt(at(8, 0));
    EXPECT_FALSE(h.traceFirstPicked);
    ASSERT_EQ(h.lines.size(), 1u);
    ASSERT_EQ(h.lines[0].size(), 2u);
    // The run end nearer the far end of the points comes first: x = 10, then x = 0.
    EXPECT_NEAR(h.lines[0][0].x(), 10.0, 0.15);
    EXPECT_NEAR(h.lines[0][1].x(), 0.0, 0.15);
    for (const Vector3d& v : h.lines[0]) {
        EXPECT_NEAR(v.y(), 0.0, 0.01);
        EXPECT_NEAR(v.z(), 1.5, 1e-6);
    }
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("执行时间:")));
    h.undo();
    EXPECT_TRUE(h.lines.empty());

    // The same point twice gives the slab no direction: refused, nothing drawn, back to the start.
    log.clear();
    room.draw.clickAt(at(3, 0));
    room.draw.clickAt(at(3, 0));
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("无法拟合"))) << log.dump();
    EXPECT_TRUE(h.lines.empty());
    EXPECT_EQ(h.undoStack.size(), 0u);
    EXPECT_FALSE(h.traceFirstPicked);

    // Nothing under the mouse.
    log.clear();
    room.draw.clickAt(at(5, 3));
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("附近没有任何点!")));
    EXPECT_FALSE(h.traceFirstPicked);
}

TEST(Draw3DEditModes, DeleteVertexSplitAndDeleteLineOrCircle) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();

    const draw3d::Polylines three = {row({1, 2}, 1), row({1, 2, 3}, 2), row({1, 2}, 4)};
    setDrawing(room, three);
    h.setDrawMode(Draw3DHelperHandle::ModeDeleteVertex);
    room.draw.clickAt(at(1, 1)); // a vertex of a two-vertex line: the line goes
    EXPECT_EQ(h.lines, (draw3d::Polylines{three[1], three[2]}));
    h.undo();
    EXPECT_EQ(h.lines, three); // back at its index, the others untouched
    room.draw.clickAt(at(2, 2));
    EXPECT_EQ(h.lines[1], row({1, 3}, 2));
    h.undo();
    EXPECT_EQ(h.lines, three);

    setDrawing(room, {row({1, 2, 3, 4, 5}, 5)});
    h.setDrawMode(Draw3DHelperHandle::ModeSplitLine);
    room.draw.clickAt(at(3, 5));
    EXPECT_EQ(h.lines, (draw3d::Polylines{row({1, 2, 3}, 5), row({3, 4, 5}, 5)}));
    h.undo();
    EXPECT_EQ(h.lines, (draw3d::Polylines{row({1, 2, 3, 4, 5}, 5)}));
    const std::size_t steps = h.undoStack.size();
    room.draw.clickAt(at(1, 5)); // an end vertex: a step that changes nothing
    EXPECT_EQ(h.undoStack.size(), steps + 1);
    EXPECT_EQ(h.lines.size(), 1u);

    // A line vertex and a circle vertex on one spot: one click deletes both, as two steps.
    const draw3d::Polylines lines = {row({6, 7}, 1), row({6, 7}, 2)};
    const draw3d::Polylines circles = {{{7, 2, 1.5}, {8, 2, 1.5}, {8, 3, 1.5}}};
    setDrawing(room, lines, circles);
    h.setDrawMode(Draw3DHelperHandle::ModeDeleteLine);
    room.draw.move(room.draw.widgetPosition(at(7, 2)));
    EXPECT_EQ(h.helperGroup->getNumChildren(), 2u); // marker and highlight
    room.draw.clickAt(at(7, 2));
    EXPECT_EQ(h.lines, draw3d::Polylines{lines[0]});
    EXPECT_TRUE(h.circles.empty());
    h.undo();
    h.undo();
    EXPECT_EQ(h.lines, lines);
    EXPECT_EQ(h.circles, circles);
}

TEST(Draw3DEditModes, MoveAVertexAndCopyALine) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    const draw3d::Polylines lines = {row({1, 2, 3}, 1), row({1, 2, 3}, 2), row({1, 2, 3}, 3),
                                     row({5, 6, 7}, 4)};
    setDrawing(room, lines);

    h.setDrawMode(Draw3DHelperHandle::ModeMoveVertex);
    room.draw.clickAt(at(6, 4));
    ASSERT_TRUE(h.moveVertexSelected);
    EXPECT_EQ(h.moveLineIndex, 3);
    EXPECT_EQ(h.moveVertexIndex, 1);
    room.draw.move(room.draw.widgetPosition(at(6.5, 5)));
    room.draw.clickAt(at(6.5, 5), Qt::RightButton);
    EXPECT_FALSE(h.moveVertexSelected);
    ASSERT_EQ(h.lines[3].size(), 3u);
    EXPECT_NEAR(h.lines[3][1].x(), 6.5, 0.1);
    EXPECT_NEAR(h.lines[3][1].y(), 5.0, 0.1);
    EXPECT_EQ(h.lines[3][0], lines[3][0]);
    h.undo();
    EXPECT_EQ(h.lines, lines);
    // A selection gone stale between the clicks moves nothing and is still dropped.
    room.draw.clickAt(at(6, 4));
    h.lines.pop_back();
    h.refresh();
    const std::size_t steps = h.undoStack.size();
    room.draw.clickAt(at(6.5, 5), Qt::RightButton);
    EXPECT_EQ(h.undoStack.size(), steps);
    EXPECT_EQ(h.moveLineIndex, -1);

    setDrawing(room, lines, {{{8, 1, 1.5}, {9, 1, 1.5}, {9, 2, 1.5}}});
    h.setDrawMode(Draw3DHelperHandle::ModeCopyLine);
    LogCapture log;
    room.draw.clickAt(at(1, 1));
    EXPECT_EQ(h.copySourceIndex, 0);
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("线条名称: \"0\"")) ||
                log.contains(QtInfoMsg, QStringLiteral("线条名称: 0")))
        << log.dump();
    room.draw.clickAt(at(1, 5.5));
    EXPECT_EQ(h.copySourceIndex, -1);
    ASSERT_EQ(h.lines.size(), 5u);
    const Vector3d offset = h.lines[4][0] - lines[0][0];
    EXPECT_NEAR(offset.y(), 4.5, 0.1);
    EXPECT_EQ(h.lines[4][2], lines[0][2] + offset);
    // A circle goes to the circles.
    room.draw.clickAt(at(9, 2));
    EXPECT_EQ(h.copySourceKind, 1);
    room.draw.clickAt(at(9, 5));
    EXPECT_EQ(h.circles.size(), 2u);
    h.undo();
    EXPECT_EQ(h.circles.size(), 1u);
    h.undo();
    EXPECT_EQ(h.lines, lines);
}

// A vertex selected in mode 6 or a copy source chosen in mode 7 names a line by its index: after
// any change of the lines, of the mode or of the tool's activity it is forgotten, and the next click
// moves or copies nothing (before, it moved or copied whatever line had come to that index).
TEST(Draw3DEditModes, PicksOfMoveAndCopyAreForgottenWhenTheDrawingChanges) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    const draw3d::Polyline first = row({1, 2, 3}, 1), second = row({1, 2, 3}, 2);

    const struct {
        const char* change;
        bool undoneSecond; // the second line's drawing is undone before the pick, so it can be redone
        std::function<void()> apply;
    } changes[] = {
        {"undo", false, [&h] { h.undo(); }},
        {"redo", true, [&h] { h.redo(); }},
        {"delete", false, [&h] { h.pushCommand(std::make_unique<draw3d::DeleteLineCommand>(&h, 0)); }},
        {"auto-generate", false,
         [&h] {
             const std::size_t before = h.lines.size();
             h.autoGenerate();
             ASSERT_GT(h.lines.size(), before);
         }},
        {"mode change", false,
         [&h] {
             const int mode = h.drawMode;
             h.setDrawMode(Draw3DHelperHandle::ModePolyline);
             h.setDrawMode(mode);
         }},
        {"switched off and on", false,
         [&h, &room, first, second] {
             h.setActive(false);
             room.switchOn();
             setDrawing(room, {first, second}); // the same lines again, without a command
         }},
    };
    for (int mode : {Draw3DHelperHandle::ModeMoveVertex, Draw3DHelperHandle::ModeCopyLine}) {
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(c.change) + ", mode " + std::to_string(mode));
            h.clearCommands();
            setDrawing(room, {});
            h.pushCommand(std::make_unique<draw3d::DrawLineCommand>(&h, first));
            h.pushCommand(std::make_unique<draw3d::DrawLineCommand>(&h, second));
            if (c.undoneSecond) h.undo();
            h.setDrawMode(mode);

            room.draw.clickAt(at(2, 1)); // the middle vertex of the first line
            if (mode == Draw3DHelperHandle::ModeMoveVertex) {
                ASSERT_TRUE(h.moveVertexSelected);
                ASSERT_EQ(h.moveLineIndex, 0);
            } else {
                ASSERT_EQ(h.copySourceIndex, 0);
            }
            c.apply();
            EXPECT_FALSE(h.moveVertexSelected);
            EXPECT_EQ(h.moveLineIndex, -1);
            EXPECT_EQ(h.moveVertexIndex, -1);
            EXPECT_EQ(h.copySourceIndex, -1);

            // The second click of the edit, on the drawing plane away from every line.
            const draw3d::Polylines lines = h.lines;
            const std::size_t steps = h.undoStack.size();
            room.draw.move(room.draw.widgetPosition(at(2.5, 5)));
            room.draw.clickAt(at(2.5, 5),
                              mode == Draw3DHelperHandle::ModeMoveVertex ? Qt::RightButton : Qt::LeftButton);
            EXPECT_EQ(h.lines, lines);
            EXPECT_EQ(h.undoStack.size(), steps);
        }
    }
}

TEST(Draw3DEditModes, NodeNamesThatAreNoIndexAreNeverUsed) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    const draw3d::Polylines lines = {row({1, 2}, 1), row({1, 2}, 2)};
    setDrawing(room, lines);
    // Nodes among the lines' that name no line of the drawing: a word, an index past the end, a
    // number beyond any integer.
    const std::pair<const char*, double> foreign[] = {{"abc", 1}, {"9", 2}, {"99999999999999999999", 3}};
    for (const auto& [name, y] : foreign) {
        osg::ref_ptr<osg::MatrixTransform> node =
            draw3d::createVertexPointsNode({{8, y, 1.5}}, osg::Vec4f(1, 1, 1, 1), false);
        draw3d::geodeOf(node.get())->setName(name);
        h.linesGroup->addChild(node.get());
    }
    for (int mode : {5, 6, 7, 15, 16}) {
        h.setDrawMode(mode);
        for (const auto& [name, y] : foreign) {
            LogCapture log;
            room.draw.move(room.draw.widgetPosition(at(8, y)));
            EXPECT_EQ(h.helperGroup->getNumChildren(), 0u) << mode << name;
            room.draw.clickAt(at(8, y));
            EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("不是有效的线条序号"))) << mode << name;
            EXPECT_EQ(h.lines, lines) << mode << name;
            EXPECT_TRUE(h.undoStack.empty()) << mode << name;
            EXPECT_FALSE(h.moveVertexSelected);
            EXPECT_EQ(h.copySourceIndex, -1);
        }
    }
}

TEST(Draw3DEditModes, RubberBandDeleteSimplifyAndSmooth) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    // Six vertices at x = 1 .. 6 zig-zagging about y = 3; a circle near vertex 3.
    draw3d::Polyline six;
    for (int i = 0; i < 6; ++i)
        six.push_back({1.0 + i, 3.0 + (i % 2 ? 0.2 : 0.0), 1.5});
    const draw3d::Polylines circles = {{{3.2, 2.8, 1.5}, {3.4, 2.8, 1.5}, {3.3, 2.9, 1.5}}};
    const draw3d::Polylines lines = {six};

    struct Case {
        int mode;
        double fromX, toX; // the band covers x in [fromX, toX], y in [2.5, 3.5]
        draw3d::Polylines lines;
        std::size_t circles;
    } cases[] = {
        {Draw3DHelperHandle::ModeBandDelete, 2.5, 4.5, {{six[0], six[1]}, {six[4], six[5]}}, 0},
        {Draw3DHelperHandle::ModeBandSimplify, 2.5, 4.5, {{six[0], six[1], six[4], six[5]}}, 0},
        {Draw3DHelperHandle::ModeBandSmooth,
         1.5,
         5.5,
         {{six[0], six[1], (six[1] + six[2] + six[3]) / 3.0, (six[2] + six[3] + six[4]) / 3.0, six[4],
           six[5]}},
         1},
    };
    for (const Case& c : cases) {
        setDrawing(room, lines, circles);
        h.setDrawMode(c.mode);
        const QPointF from = room.draw.widgetPosition(at(c.fromX, 3.5));
        const QPointF to = room.draw.widgetPosition(at(c.toX, 2.5));
        // A click without a drag changes nothing and pushes nothing.
        const std::size_t steps = h.undoStack.size();
        room.draw.click(from);
        EXPECT_EQ(h.undoStack.size(), steps);

        LogCapture log;
        room.draw.move(from);
        room.draw.send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent motion(QEvent::MouseMove, to, room.draw.view->mapToGlobal(to.toPoint()), Qt::NoButton,
                           Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(room.draw.view.get(), &motion);
        room.draw.frame();
        ASSERT_EQ(h.screenCamera->getNumChildren(), 1u) << c.mode; // the band while dragging
        EXPECT_EQ(h.screenCamera->getChild(0)->getNodeMask(), 0x80000000u);
        room.draw.send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoModifier);
        EXPECT_EQ(h.screenCamera->getNumChildren(), 0u);
        EXPECT_EQ(h.undoStack.size(), steps + 1) << c.mode;
        EXPECT_EQ(h.lines, c.lines) << c.mode;
        EXPECT_EQ(h.circles.size(), c.circles) << c.mode;
        EXPECT_TRUE(log.contains(
            QtInfoMsg, QStringLiteral("Lines: %1 , Circles: %2").arg(c.lines.size()).arg(c.circles)))
            << log.dump();
        // Undo gives back the vertices exactly; redo the result of the release, even after the
        // camera has moved.
        h.undo();
        EXPECT_EQ(h.lines, lines);
        EXPECT_EQ(h.circles, circles);
        room.draw.lookDown({0, 0, 1.5}, 30);
        h.redo();
        EXPECT_EQ(h.lines, c.lines);
        room.draw.lookDown();
    }
}

TEST(Draw3DEditModes, DoorsAndWindowsFromClicks) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    AppSettings::instance().CircleSides = 40;
    ASSERT_DOUBLE_EQ(h.doorThickness, 0.04);

    h.setDrawMode(Draw3DHelperHandle::ModeSingleDoor);
    room.draw.clickAt(at(2, 2));
    EXPECT_TRUE(h.doorFirstPicked);
    EXPECT_TRUE(h.doorFlip);
    room.draw.move(room.draw.widgetPosition(at(3, 2)));
    EXPECT_EQ(h.helperGroup->getNumChildren(), 3u); // marker, leaf and arc previews
    room.draw.clickAt(at(3, 2));
    ASSERT_EQ(h.lines.size(), 2u);
    ASSERT_EQ(h.lines[0].size(), 5u);
    ASSERT_EQ(h.lines[1].size(), 11u);
    EXPECT_NEAR(h.lines[0][1].y(), 3.0, 0.1); // the leaf stands on the +y side
    EXPECT_NEAR((h.lines[0][3] - h.lines[0][0]).norm(), 0.04, 1e-9);
    EXPECT_NEAR((h.lines[1].back() - h.lines[1].front()).norm(), std::sqrt(2.0), 0.15);
    // A right click while the hinge is set turns the door to the other side.
    room.draw.clickAt(at(5, 2));
    room.draw.clickAt(at(6, 2), Qt::RightButton);
    EXPECT_FALSE(h.doorFlip);
    room.draw.clickAt(at(6, 2));
    ASSERT_EQ(h.lines.size(), 4u);
    EXPECT_NEAR(h.lines[2][1].y(), 1.0, 0.1);

    h.setDrawMode(Draw3DHelperHandle::ModeDoubleDoor);
    room.draw.clickAt(at(2, 4));
    room.draw.clickAt(at(4, 4));
    ASSERT_EQ(h.lines.size(), 8u);
    EXPECT_NEAR(h.lines[4][1].y(), 5.0, 0.1); // both leaves on the same side
    EXPECT_NEAR(h.lines[6][1].y(), 5.0, 0.1);
    h.undo();
    EXPECT_EQ(h.lines.size(), 4u); // the four polylines in one step

    h.setDrawMode(Draw3DHelperHandle::ModeWindow);
    room.draw.clickAt(at(6, 4));
    room.draw.clickAt(at(8, 4));
    room.draw.move(room.draw.widgetPosition(at(8, 4.3)));
    EXPECT_EQ(h.helperGroup->getNumChildren(), 4u); // marker and three previews
    room.draw.clickAt(at(8, 4.3));
    ASSERT_EQ(h.lines.size(), 7u);
    EXPECT_EQ(h.lines[4].size(), 5u);
    EXPECT_NEAR((h.lines[5][0] - h.lines[4][1]).norm(), (h.lines[4][2] - h.lines[4][1]).norm() / 3.0, 1e-9);

    // A half-placed symbol is abandoned by a mode change.
    room.draw.clickAt(at(6, 5));
    h.setDrawMode(Draw3DHelperHandle::ModeSingleDoor);
    EXPECT_FALSE(h.windowFirstPicked);

    // "CircleSides" 3 (the least the settings panel offers): one arc step, no NaN anywhere, also
    // not in the saved sketch.
    AppSettings::instance().CircleSides = 3;
    room.draw.clickAt(at(2, 5));
    room.draw.clickAt(at(3, 5));
    ASSERT_EQ(h.lines.size(), 9u);
    EXPECT_EQ(h.lines[8].size(), 2u);
    h.setDrawMode(Draw3DHelperHandle::ModeDoubleDoor);
    room.draw.clickAt(at(5, 5));
    room.draw.clickAt(at(7, 5));
    AppSettings::instance().CircleSides = 40;
    EXPECT_TRUE(allFinite(h.lines));
    h.saveSketch("门");
    ASSERT_EQ(room.draw.view->sketchGroup->getNumChildren(), 1u);
    for (const morvane::SketchPoints& line : sketchNodeLines(room.draw.view->sketchGroup->getChild(0)))
        for (const Vector3d& v : line)
            EXPECT_TRUE(v.allFinite());
}

} // namespace
