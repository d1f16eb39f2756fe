// The 3D drawing handler in a real view under Xvfb: switching and slice loading, the snap modes,
// the polyline, circle and half-circle modes driven by synthetic mouse input (recorded buttons,
// y up, device pixel ratio 1 and 2), the undo limit, the slice switch and its undo, "自动生成" and
// saving.
#include "DrawViewSupport.h"

#include "app/AppSettings.h"
#include "Draw3DNodes.h"
#include "DrawCommands.h"
#include "slicing/SketchNode.h"
#include "slicing/SliceCloud.h"
#include "testing/LogCapture.h"
#include "testing/TreeAndScene.h"

#include <QSignalSpy>

#include <osg/Geode>
#include <osg/Geometry>

#include <gtest/gtest.h>

#include <cmath>

using drawtest::DrawView;
using Eigen::Vector3d;

namespace {

using drawtest::RoomView;
using drawtest::SlicePoint;
using drawtest::Up;

double distanceToPlane(const Vector3d& v) {
    return std::abs(v.z() - 1.5);
}

TEST(Draw3DHandler, SwitchingOnWithoutASliceSwitchesItselfOff) {
    DrawView draw;
    ASSERT_TRUE(draw.exposed);
    QSignalSpy panel(draw.handler.get(), &Draw3DHelperHandle::drawEditButtonGroupDisableChange);
    QSignalSpy activeChange(draw.handler.get(), &ToolBaseHandle::onActiveChange);
    LogCapture log;
    draw.handler->setActive(true);
    EXPECT_FALSE(draw.handler->isActive());
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("未选中任何切片节点！"))) << log.dump();
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("草图绘制(3D)功能关闭!")));
    ASSERT_EQ(panel.count(), 2);
    EXPECT_TRUE(panel.at(0).at(0).toBool());
    EXPECT_FALSE(panel.at(1).at(0).toBool());
    ASSERT_EQ(activeChange.count(), 1);
    EXPECT_FALSE(activeChange.at(0).at(0).toBool());
}

TEST(Draw3DHandler, LoadingASliceSetsPlanePickTargetAndPoints) {
    RoomView room;
    ASSERT_TRUE(room.draw.exposed);
    LogCapture log;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    ASSERT_TRUE(h.isActive());
    EXPECT_EQ(h.sliceKey, drawtest::keyOf(room.slice.get()));
    EXPECT_EQ(h.planeNormal, Vector3d(0, 0, 1));
    EXPECT_EQ(h.planePoint, Vector3d(0, 0, 1.5));
    ASSERT_TRUE(h.sliceCloud);
    const std::size_t count = drawtest::roomSlicePoints().size();
    EXPECT_EQ(h.sliceCloud->points.size(), count);
    EXPECT_EQ(h.sliceCloud->offset, Vector3d(5, 3, 0));
    ASSERT_EQ(h.planeGroup->getNumChildren(), 1u);
    EXPECT_EQ(h.planeGroup->getChild(0)->getName(), "0");
    ASSERT_EQ(h.sliceGroup->getNumChildren(), 1u);
    EXPECT_EQ(h.sliceGroup->getChild(0), room.slice.get());
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("当前选中切片点数量: %1").arg(count)), 2) << log.dump();

    // A key no slice carries: the tool stays on without plane, pick target or points.
    room.item->setData(QStringLiteral("no-such-key"), ItemKeyRole);
    log.clear();
    h.setActive(true);
    EXPECT_TRUE(h.isActive());
    EXPECT_EQ(h.planeGroup->getNumChildren(), 0u);
    EXPECT_EQ(h.sliceGroup->getNumChildren(), 0u);
    EXPECT_TRUE(h.sliceCloud->points.empty());
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("当前选中切片点数量: 0")), 2);
}

TEST(Draw3DHandler, SpaceTogglesSnappingInEveryMode) {
    RoomView room;
    room.switchOn();
    for (int mode : {0, 3, 4, 8}) {
        room.handler().setDrawMode(mode);
        LogCapture log;
        const int before = room.handler().snapMode;
        room.draw.key(Qt::Key_Space);
        EXPECT_NE(room.handler().snapMode, before) << mode;
        EXPECT_EQ(log.count(QtInfoMsg), 1) << log.dump();
        EXPECT_TRUE(log.texts(QtInfoMsg).first() ==
                    (before == 1 ? QStringLiteral("点云吸附模式") : QStringLiteral("平面自由绘制模式")));
        room.draw.key(Qt::Key_A); // other keys are not the handler's
        EXPECT_EQ(log.count(QtInfoMsg), 1);
    }
}

// The polyline through synthetic clicks at device pixel ratio 1 and 2: free drawing on the plane,
// Shift-only releases ignored, a right click ends it as one command.
class PolylineAtRatio : public ::testing::TestWithParam<double> {};

TEST_P(PolylineAtRatio, ClicksOnThePlaneMakeOnePolyline) {
    RoomView room(GetParam());
    ASSERT_TRUE(room.draw.exposed);
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    h.setDrawMode(Draw3DHelperHandle::ModePolyline);
    const std::vector<osg::Vec3d> targets = {{2, 2, 1.5}, {6, 2, 1.5}, {6, 4, 1.5}};
    for (const osg::Vec3d& target : targets)
        room.draw.clickAt(target);
    // Shift alone: the view's rotation-centre pick, not a point.
    room.draw.clickAt({3, 4, 1.5}, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(h.currentPolyline.size(), 3u);
    // The preview: points named by their count, then the green line.
    ASSERT_EQ(h.previewGroup->getNumChildren(), 2u);
    EXPECT_EQ(h.previewGroup->getChild(0)->getName(), "线形-1-3");

    room.draw.clickAt({3, 4, 1.5}, Qt::RightButton);
    EXPECT_TRUE(h.currentPolyline.empty());
    ASSERT_EQ(h.lines.size(), 1u);
    ASSERT_EQ(h.lines[0].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // One pixel is about 4 cm here (8 cm at ratio 2 in logical pixels).
        EXPECT_NEAR(h.lines[0][i].x(), targets[i].x(), 0.1);
        EXPECT_NEAR(h.lines[0][i].y(), targets[i].y(), 0.1);
        EXPECT_LT(distanceToPlane(h.lines[0][i]), 1e-4);
    }
    EXPECT_EQ(h.undoStack.size(), 1u);
    EXPECT_EQ(h.linesGroup->getNumChildren(), 2u);

    // A cursor marker follows the mouse over the plane.
    room.draw.move(room.draw.widgetPosition({5, 3, 1.5}));
    EXPECT_EQ(h.helperGroup->getNumChildren(), 1u);

    h.undo();
    EXPECT_TRUE(h.lines.empty());
    EXPECT_EQ(h.linesGroup->getNumChildren(), 0u);

    // A single point and a right click: discarded, no command.
    room.draw.clickAt({2, 2, 1.5});
    room.draw.clickAt({2, 2, 1.5}, Qt::RightButton);
    EXPECT_TRUE(h.lines.empty());
    EXPECT_TRUE(h.undoStack.empty());
}

INSTANTIATE_TEST_SUITE_P(DevicePixelRatio, PolylineAtRatio, ::testing::Values(1.0, 2.0));

TEST(Draw3DHandler, SnappingTakesSlicePointsAndNothingAwayFromThem) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    h.setDrawMode(Draw3DHelperHandle::ModePolyline);
    room.draw.key(Qt::Key_Space);
    ASSERT_EQ(h.snapMode, 2);
    // Inner corner of the room: a slice point within 0.1 m of the ray, projected onto z = 1.5.
    room.draw.clickAt({0.21, 0.21, 1.5});
    ASSERT_EQ(h.currentPolyline.size(), 1u);
    EXPECT_NEAR(h.currentPolyline[0].x(), 0.2, 0.1);
    EXPECT_NEAR(h.currentPolyline[0].y(), 0.2, 0.1);
    EXPECT_DOUBLE_EQ(h.currentPolyline[0].z(), 1.5);
    // The middle of the room holds no point: nothing is placed, no marker shown.
    room.draw.clickAt({5, 3, 1.5});
    EXPECT_EQ(h.currentPolyline.size(), 1u);
    room.draw.move(room.draw.widgetPosition({5, 3, 1.5}));
    EXPECT_EQ(h.helperGroup->getNumChildren(), 0u);
}

TEST(Draw3DHandler, CircleAndHalfCircleModes) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    AppSettings::instance().CircleSides = 40;

    h.setDrawMode(Draw3DHelperHandle::ModeCircle);
    room.draw.clickAt({4, 3, 1.5});
    EXPECT_TRUE(h.firstPointSet);
    room.draw.move(room.draw.widgetPosition({5, 3, 1.5}));
    EXPECT_EQ(h.helperGroup->getNumChildren(), 2u); // marker and preview circle
    room.draw.clickAt({5, 3, 1.5});
    EXPECT_FALSE(h.firstPointSet);
    ASSERT_EQ(h.circles.size(), 1u);
    ASSERT_EQ(h.circles[0].size(), 40u);
    Vector3d centre = Vector3d::Zero();
    for (const Vector3d& v : h.circles[0])
        centre += v / 40.0;
    EXPECT_NEAR(centre.x(), 4.0, 0.1);
    EXPECT_NEAR(centre.y(), 3.0, 0.1);
    // The first vertex lies at C + (r, 0, 0), r the distance of the second click.
    EXPECT_NEAR(h.circles[0][0].y(), centre.y(), 1e-9);
    EXPECT_NEAR(h.circles[0][0].x() - centre.x(), 1.0, 0.1);
    for (const Vector3d& v : h.circles[0])
        EXPECT_LT(distanceToPlane(v), 1e-4);
    ASSERT_EQ(h.circlesGroup->getNumChildren(), 1u);
    EXPECT_EQ(h.circlesGroup->getChild(0)->getName(), "0");

    // Half circle: right clicks before the first point change nothing; after it they flip.
    h.setDrawMode(Draw3DHelperHandle::ModeSemicircle);
    room.draw.clickAt({6, 2, 1.5}, Qt::RightButton);
    EXPECT_TRUE(h.semicircleFlip);
    room.draw.clickAt({2, 2, 1.5});
    room.draw.clickAt({4, 2, 1.5}, Qt::RightButton);
    EXPECT_FALSE(h.semicircleFlip);
    room.draw.clickAt({4, 2, 1.5});
    ASSERT_EQ(h.lines.size(), 1u);
    ASSERT_EQ(h.lines[0].size(), 21u);
    EXPECT_NEAR(h.lines[0][10].y(), 3.0, 0.1); // unflipped: bulges to +y for a diameter along +x
    EXPECT_NEAR(h.lines[0][10].x(), 3.0, 0.1);
    EXPECT_TRUE(dynamic_cast<draw3d::DrawSemCircleCommand*>(h.undoStack.back().get()));

    // "CircleSides" below the panel's range: no NaN, a straight diameter at worst.
    AppSettings::instance().CircleSides = 1;
    room.draw.clickAt({2, 4, 1.5});
    room.draw.clickAt({4, 4, 1.5});
    ASSERT_EQ(h.lines.size(), 2u);
    for (const Vector3d& v : h.lines[1])
        EXPECT_TRUE(v.allFinite());
    AppSettings::instance().CircleSides = 40;

    // Changing the mode discards a first point.
    room.draw.clickAt({2, 4, 1.5});
    EXPECT_TRUE(h.firstPointSet);
    h.setDrawMode(Draw3DHelperHandle::ModeCircle);
    EXPECT_FALSE(h.firstPointSet);
}

TEST(Draw3DHandler, ModeChangesAndSwitchingKeepOrDiscardState) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    h.setDrawMode(Draw3DHelperHandle::ModePolyline);
    room.draw.clickAt({2, 2, 1.5});
    h.setDrawMode(Draw3DHelperHandle::ModePolyline); // the same mode again keeps it
    EXPECT_EQ(h.currentPolyline.size(), 1u);
    h.setDrawMode(Draw3DHelperHandle::ModeCircle);
    EXPECT_TRUE(h.currentPolyline.empty());

    h.setDrawMode(Draw3DHelperHandle::ModePolyline);
    room.draw.clickAt({2, 2, 1.5});
    room.draw.clickAt({3, 2, 1.5});
    room.draw.clickAt({3, 2, 1.5}, Qt::RightButton);
    room.draw.key(Qt::Key_Space);
    ASSERT_EQ(h.lines.size(), 1u);

    h.setActive(false);
    EXPECT_TRUE(h.lines.empty());
    EXPECT_TRUE(h.undoStack.empty());
    EXPECT_EQ(h.linesGroup->getNumChildren(), 0u);
    EXPECT_EQ(h.planeGroup->getNumChildren(), 0u);
    h.undo(); // inactive: nothing
    room.switchOn();
    EXPECT_TRUE(h.lines.empty());
    EXPECT_EQ(h.drawMode, Draw3DHelperHandle::ModePolyline);
    EXPECT_EQ(h.snapMode, 2);
}

TEST(Draw3DHandler, TwentyUndoStepsOfTwentyFivePolylines) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    for (int i = 0; i < 25; ++i)
        h.pushCommand(std::make_unique<draw3d::DrawLineCommand>(
            &h, draw3d::Polyline{{0.1 * i, 1, 1.5}, {0.1 * i, 2, 1.5}}));
    for (int i = 0; i < 25; ++i)
        h.undo();
    EXPECT_EQ(h.lines.size(), 5u);
    for (int i = 0; i < 25; ++i)
        h.redo();
    EXPECT_EQ(h.lines.size(), 25u);
    h.undo();
    h.pushCommand(std::make_unique<draw3d::DrawLineCommand>(&h, draw3d::Polyline{{0, 0, 1.5}, {1, 0, 1.5}}));
    EXPECT_TRUE(h.redoStack.empty());
}

TEST(Draw3DHandler, SliceSwitchAndItsUndoRestoreTheSlice) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    h.pushCommand(std::make_unique<draw3d::DrawLineCommand>(&h, draw3d::Polyline{{1, 1, 1.5}, {2, 1, 1.4}}));
    const auto oldCloud = h.sliceCloud;
    const std::string oldKey = h.sliceKey;

    // A vertical slice at x = 3 with a handful of points.
    std::vector<osg::Vec3> wall;
    for (int i = 0; i < 10; ++i)
        wall.push_back({3.0f, 0.5f * i, 1.0f});
    osg::ref_ptr<osg::MatrixTransform> vertical =
        drawtest::sliceNode(wall, osg::Vec3d(1, 0, 0), osg::Vec3d(3, 0, 0));
    room.draw.select(room.draw.addSlice(vertical.get()));

    ASSERT_TRUE(h.changeSlice());
    EXPECT_EQ(h.sliceKey, drawtest::keyOf(vertical.get()));
    EXPECT_EQ(h.sliceCloud->points.size(), 10u);
    for (const Vector3d& v : h.lines[0])
        EXPECT_DOUBLE_EQ(v.x(), 3.0);
    EXPECT_EQ(h.sliceGroup->getChild(0), vertical.get());

    h.undo();
    EXPECT_EQ(h.sliceKey, oldKey);
    EXPECT_EQ(h.planeNormal, Vector3d(0, 0, 1));
    // The old slice's points come back with its key and plane.
    EXPECT_EQ(h.sliceCloud, oldCloud);
    EXPECT_EQ(h.lines[0][1], Vector3d(2, 1, 1.4));
    ASSERT_EQ(h.sliceGroup->getNumChildren(), 1u);
    EXPECT_EQ(h.sliceGroup->getChild(0), room.slice.get());
    EXPECT_EQ(h.planeGroup->getNumChildren(), 1u);

    // Switched off: no switch.
    h.setActive(false);
    EXPECT_FALSE(h.changeSlice());
}

TEST(Draw3DHandler, AutoGenerateIsOneUndoStep) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    h.pushCommand(std::make_unique<draw3d::DrawLineCommand>(&h, draw3d::Polyline{{1, 1, 1.5}, {2, 1, 1.5}}));
    h.autoGenerate();
    ASSERT_GT(h.lines.size(), 1u);
    EXPECT_EQ(h.undoStack.size(), 2u);
    for (std::size_t i = 1; i < h.lines.size(); ++i)
        for (const Vector3d& v : h.lines[i])
            EXPECT_LT(distanceToPlane(v), 1e-4);
    h.undo();
    EXPECT_EQ(h.lines.size(), 1u);

    // Two points are not enough.
    std::vector<osg::Vec3> two = {{1, 1, 1.5f}, {2, 1, 1.5f}};
    osg::ref_ptr<osg::MatrixTransform> tiny = drawtest::sliceNode(two, Up, SlicePoint);
    room.draw.select(room.draw.addSlice(tiny.get()));
    h.setActive(true);
    const std::size_t steps = h.undoStack.size();
    LogCapture log;
    h.autoGenerate();
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("点云点数不足")));
    EXPECT_EQ(h.undoStack.size(), steps);
}

TEST(Draw3DHandler, SavedSketchHoldsLinesThenCirclesAroundTheFirstVertex) {
    RoomView room;
    room.switchOn();
    Draw3DHelperHandle& h = room.handler();
    QSignalSpy updates(room.draw.view.get(), &OSGViewer::onUpdateModelList);

    LogCapture log;
    h.saveSketch("空");
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("当前场景中没有绘制的草图,保存失败!")));
    EXPECT_EQ(room.draw.view->sketchGroup->getNumChildren(), 0u);

    h.lines = {{{0, 0, 0}, {1, 0, 0}}};
    h.circles = {{{2, 2, 0}, {3, 2, 0}, {2, 3, 0}}};
    h.saveSketch("T1");
    h.saveSketch("T1");
    ASSERT_EQ(room.draw.view->sketchGroup->getNumChildren(), 2u);
    EXPECT_EQ(updates.count(), 2);
    auto* first = dynamic_cast<osg::MatrixTransform*>(room.draw.view->sketchGroup->getChild(0));
    auto* second = dynamic_cast<osg::MatrixTransform*>(room.draw.view->sketchGroup->getChild(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getName(), "T1");
    EXPECT_EQ(first->getMatrix().getTrans(), osg::Vec3d(0, 0, 0));
    const auto* data = Pellacord_Utils::customDataOf(first);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->type, 4);
    EXPECT_EQ(data->sliceKey, h.sliceKey);
    EXPECT_EQ(data->planeNormal, Up);
    EXPECT_NE(data->key, Pellacord_Utils::customDataOf(second)->key);
    osg::Geode* geode = first->getChild(0)->asGeode();
    ASSERT_TRUE(geode);
    EXPECT_TRUE(drawnOverEverything(geode));
    ASSERT_EQ(geode->getNumDrawables(), 2u);
    EXPECT_EQ(geode->getDrawable(0)->getName(), "Line_Strip");
    EXPECT_EQ(geode->getDrawable(1)->getName(), "Circle");

    const std::vector<morvane::SketchPoints> loops = sketchNodeLines(first, morvane::SketchLineKind::Circle);
    ASSERT_EQ(loops.size(), 1u);
    ASSERT_EQ(loops[0].size(), 3u);
    EXPECT_EQ(loops[0][1], Eigen::Vector3d(3, 2, 0));

    // Only circles: the origin is the first circle's first vertex.
    h.lines.clear();
    h.saveSketch("C");
    auto* circlesOnly = dynamic_cast<osg::MatrixTransform*>(room.draw.view->sketchGroup->getChild(2));
    ASSERT_TRUE(circlesOnly);
    EXPECT_EQ(circlesOnly->getMatrix().getTrans(), osg::Vec3d(2, 2, 0));
    EXPECT_EQ(circlesOnly->getChild(0)->asGeode()->getNumDrawables(), 1u);

    // Drawing goes on after a save.
    EXPECT_TRUE(h.isActive());
    EXPECT_EQ(h.circles.size(), 1u);
}

} // namespace
