// The two slicing tools in a real 3D view under Xvfb, driven by mouse input through the view with a
// small synthetic building loaded.
#include "scene/MyCustomedData.h"
#include "scene/PointShader.h"
#include "SliceNodes.h"
#include "SlicingViewSupport.h"

#include <QImage>
#include <QSignalSpy>

#include <osg/Point>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class RecordingHandler : public osgGA::GUIEventHandler {
public:
    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter&) override {
        if (ea.getEventType() == osgGA::GUIEventAdapter::MOVE ||
            ea.getEventType() == osgGA::GUIEventAdapter::DRAG)
            moves.push_back(&ea);
        return false;
    }
    std::vector<osg::ref_ptr<const osgGA::GUIEventAdapter>> moves;
};

osg::Vec3d planeCentre(const osg::Vec3dArray& corners) {
    return (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0;
}

osg::Vec3f uniformVec3(OSGViewer& view, const char* name) {
    osg::Vec3f value;
    view.cloudGroup->getStateSet()->getUniform(name)->get(value);
    return value;
}

float uniformFloat(OSGViewer& view, const char* name) {
    float value = 0.0f;
    view.cloudGroup->getStateSet()->getUniform(name)->get(value);
    return value;
}

bool slabEnabled(OSGViewer& view) {
    bool value = false;
    view.cloudGroup->getStateSet()->getUniform(PointShader::SliceEnabled)->get(value);
    return value;
}

// The points of `cloud` within `h` of the plane, in order.
std::size_t pointsInSlab(osg::Node* cloud, const osg::Vec3d& point, const osg::Vec3d& normal, double h) {
    std::size_t n = 0;
    for (const osg::Vec3d& p : fixtures::worldPoints(cloud))
        if (std::abs((p - point) * normal) <= h) ++n;
    return n;
}

class SlicingToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shown.exposed);
        cloud = fixtures::buildingNode();
        view().cloudGroup->addChild(cloud.get());
        centre = osg::Vec3d(view().cloudGroup->getBound().center());
    }
    OSGViewer& view() { return *shown.view; }
    // From the front (-y), level, looking at the building's centre.
    void lookFromFront() { shown.look(centre + osg::Vec3d(0, -25, 0), centre, {0, 0, 1}); }
    // From above, north (+y) up on screen.
    void lookFromAbove() { shown.look(centre + osg::Vec3d(0, 0, 60), centre, {0, 1, 0}); }

    SlicingView shown;
    osg::ref_ptr<osg::Node> cloud;
    osg::Vec3d centre;
};

} // namespace

TEST(SlicingViewInput, TheViewHandsToolsTheMouseYGrowingUpwards) {
    // What the Qt view delivers to the scene-graph handlers: y counted from the bottom of the view, so a
    // move down the screen lowers y. The tools' drag and picking rely on this.
    SlicingView shown;
    ASSERT_TRUE(shown.exposed);
    osg::ref_ptr<RecordingHandler> recorder = new RecordingHandler;
    shown.view->registerHandler(recorder.get());
    shown.move({120, 50});
    shown.move({120, 200});
    ASSERT_GE(recorder->moves.size(), 2u);
    const osgGA::GUIEventAdapter& upper = *recorder->moves[recorder->moves.size() - 2];
    const osgGA::GUIEventAdapter& lower = *recorder->moves.back();
    EXPECT_EQ(lower.getMouseYOrientation(), osgGA::GUIEventAdapter::Y_INCREASING_UPWARDS);
    EXPECT_FLOAT_EQ(upper.getY(), SlicingView::Size - 1 - 50);
    EXPECT_FLOAT_EQ(lower.getY(), SlicingView::Size - 1 - 200);
    double x = 0, y = 0;
    PlaneCreatorHandle::windowPosition(lower, x, y);
    EXPECT_EQ(x, 120.0);
    EXPECT_EQ(y, SlicingView::Size - 1 - 200.0);

    // An event that counts y downwards is turned the same way.
    osg::ref_ptr<osgGA::GUIEventAdapter> down = new osgGA::GUIEventAdapter(lower);
    down->setMouseYOrientation(osgGA::GUIEventAdapter::Y_INCREASING_DOWNWARDS);
    down->setY(200.0f);
    PlaneCreatorHandle::windowPosition(*down, x, y);
    EXPECT_EQ(y, SlicingView::Size - 1 - 200.0);
}

TEST_F(SlicingToolTest, SwitchingOnShowsOneSquareThroughTheCloudsCentre) {
    LogCapture log;
    PlaneCreatorHandle& tool = shown.horizontal();
    tool.setActive(true);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("请在平面上左键按下后上下移动")), 1);
    ASSERT_EQ(tool.planeGroup->getNumChildren(), 1u);
    auto* plane = dynamic_cast<osg::MatrixTransform*>(tool.planeGroup->getChild(0));
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->getName(), "0");
    EXPECT_LT((plane->getMatrix().getTrans() - centre).length(), 1e-6);
    ASSERT_EQ(tool.cornerArrays.size(), 1u);
    const double r = view().cloudGroup->getBound().radius();
    const osg::Vec3dArray& corners = *tool.cornerArrays[0];
    EXPECT_LT((corners[0] - (centre + osg::Vec3d(-r, -r, 0))).length(), 1e-4);
    EXPECT_LT((corners[2] - (centre + osg::Vec3d(r, r, 0))).length(), 1e-4);
    // The shader's slab is where the square is from the start.
    EXPECT_TRUE(slabEnabled(view()));
    EXPECT_LT((osg::Vec3d(uniformVec3(view(), PointShader::SlicePoint)) - centre).length(), 1e-4);
    EXPECT_EQ(uniformVec3(view(), PointShader::SliceNormal), osg::Vec3f(0, 0, 1));

    // Switching on again keeps the one square; switching off removes it.
    tool.setActive(true);
    EXPECT_EQ(tool.planeGroup->getNumChildren(), 1u);
    EXPECT_EQ(tool.cornerArrays.size(), 1u);
    tool.setActive(false);
    EXPECT_EQ(tool.planeGroup->getNumChildren(), 0u);
    EXPECT_TRUE(tool.cornerArrays.empty());
}

TEST_F(SlicingToolTest, TheShaderColoursTheSlabAroundThePlane) {
    view().cloudGroup->getOrCreateStateSet()->setAttributeAndModes(
        new osg::Point(5.0f), osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    shown.horizontal().setActive(true);
    lookFromFront();
    // The plane at the centre's height (1.5 m), 20 cm thick: a wall point on it sits in the middle of
    // the rainbow (green to cyan), one a metre higher keeps its grey.
    const QImage image = shown.view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QColor onPlane = image.pixelColor(shown.widgetPosition({5, 0, 1.5}));
    const QColor above = image.pixelColor(shown.widgetPosition({5, 0, 2.5}));
    EXPECT_LT(onPlane.red(), 10);
    EXPECT_GT(onPlane.green(), 245);
    EXPECT_NEAR(onPlane.blue(), 128, 10);
    EXPECT_NEAR(above.red(), 153, 4);
    EXPECT_NEAR(above.green(), 153, 4);
    EXPECT_NEAR(above.blue(), 153, 4);
}

TEST_F(SlicingToolTest, DraggingMovesThePlaneTheWayTheMouseMoves) {
    PlaneCreatorHandle& tool = shown.horizontal();
    tool.setActive(true);
    lookFromFront();
    // Up the screen by 100 pixels raises the plane by 1 m; down by 50 lowers it by 0.5 m.
    shown.drag({150, 200}, {150, 100});
    EXPECT_NEAR(planeCentre(*tool.cornerArrays[0]).z(), centre.z() + 1.0, 1e-6);
    auto* plane = static_cast<osg::MatrixTransform*>(tool.planeGroup->getChild(0));
    EXPECT_NEAR(plane->getMatrix().getTrans().z(), centre.z() + 1.0, 1e-6);
    EXPECT_NEAR(uniformVec3(view(), PointShader::SlicePoint).z(), centre.z() + 1.0, 1e-5);
    EXPECT_FLOAT_EQ(uniformFloat(view(), PointShader::SliceThickness), 0.2f);
    shown.drag({150, 100}, {150, 150});
    EXPECT_NEAR(planeCentre(*tool.cornerArrays[0]).z(), centre.z() + 0.5, 1e-6);
    EXPECT_FALSE(tool.dragging);

    // Seen from straight above the normal points at the eye: up the screen still raises the plane.
    lookFromAbove();
    shown.drag({150, 200}, {150, 100});
    EXPECT_NEAR(planeCentre(*tool.cornerArrays[0]).z(), centre.z() + 1.5, 1e-6);
    // Pointer motion without a left press does not move it.
    shown.move({10, 10});
    shown.move({10, 290});
    EXPECT_NEAR(planeCentre(*tool.cornerArrays[0]).z(), centre.z() + 1.5, 1e-6);
}

TEST_F(SlicingToolTest, ARightReleaseCutsAHorizontalSliceAtThePlane) {
    PlaneCreatorHandle& tool = shown.horizontal();
    tool.setActive(true);
    tool.setThickness(QStringLiteral("30"));
    lookFromFront();
    shown.drag({150, 150}, {150, 180}); // 0.3 m down: the plane at 1.2 m
    const double height = centre.z() - 0.3;
    QSignalSpy updates(shown.view.get(), &OSGViewer::onUpdateModelList);
    shown.click(Qt::RightButton, {5, 5}); // anywhere in the view
    ASSERT_EQ(view().sliceGroup->getNumChildren(), 1u);
    EXPECT_EQ(updates.count(), 1);
    osg::Node* slice = view().sliceGroup->getChild(0);
    EXPECT_EQ(slice->getName(), "平面切片");
    const std::vector<osg::Vec3d> points = fixtures::worldPoints(slice);
    EXPECT_EQ(points.size(), pointsInSlab(cloud.get(), {0, 0, height}, {0, 0, 1}, 0.15));
    EXPECT_GT(points.size(), 100u);
    for (const osg::Vec3d& p : points)
        EXPECT_LE(std::abs(p.z() - height), 0.15);
    const auto* data = Pellacord_Utils::customDataOf(slice);
    ASSERT_NE(data, nullptr);
    EXPECT_NEAR(data->planePoint.z(), height, 1e-9);
    EXPECT_EQ(data->planeNormal, osg::Vec3d(0, 0, 1));
    // The plane stays after a cut; the cloud is unchanged.
    EXPECT_EQ(tool.planeGroup->getNumChildren(), 1u);
    EXPECT_EQ(fixtures::worldPoints(cloud.get()).size(), fixtures::Building().points.size());
}

TEST_F(SlicingToolTest, HoveringOverThePlaneOutlinesIt) {
    PlaneCreatorHandle& tool = shown.horizontal();
    tool.setActive(true);
    lookFromAbove();
    shown.move(shown.widgetPosition(centre));
    ASSERT_EQ(tool.helperGroup->getNumChildren(), 1u);
    auto* outline = dynamic_cast<osg::MatrixTransform*>(tool.helperGroup->getChild(0));
    ASSERT_NE(outline, nullptr);
    EXPECT_LT((outline->getMatrix().getTrans() - (*tool.cornerArrays[0])[0]).length(), 1e-6);
    shown.move({3, 3}); // beside the square
    EXPECT_EQ(tool.helperGroup->getNumChildren(), 0u);
}

TEST_F(SlicingToolTest, ThicknessTextsAndTheirLogLines) {
    PlaneCreatorHandle& tool = shown.horizontal();
    LogCapture log;
    tool.setThickness(QStringLiteral("150"));
    EXPECT_EQ(tool.thickness, 150);
    EXPECT_EQ(log.count(QtDebugMsg, QStringLiteral("厚度值更新为:")), 0); // off: silent
    tool.setActive(true);
    tool.setThickness(QStringLiteral("15"));
    EXPECT_EQ(log.count(QtDebugMsg, QStringLiteral("厚度值更新为: 15")), 1);
    EXPECT_FLOAT_EQ(uniformFloat(view(), PointShader::SliceThickness), 0.15f);
    tool.setThickness(QString());
    EXPECT_EQ(tool.thickness, 0);
    tool.setThickness(QStringLiteral("abc"));
    EXPECT_EQ(tool.thickness, 0);
}

TEST(SlicingWithoutCloud, DraggingAndCuttingWithNoCloudLoadedIsHarmless) {
    SlicingView shown;
    ASSERT_TRUE(shown.exposed);
    PlaneCreatorHandle& tool = shown.horizontal();
    tool.setActive(true);
    // A 2 x 2 square at the origin.
    const osg::Vec3dArray& corners = *tool.cornerArrays[0];
    EXPECT_EQ(corners[0], osg::Vec3d(1, 1, 0));
    EXPECT_EQ(corners[1], osg::Vec3d(-1, 1, 0));
    EXPECT_EQ(corners[2], osg::Vec3d(-1, -1, 0));
    EXPECT_EQ(corners[3], osg::Vec3d(1, -1, 0));
    shown.look({0, -10, 0}, {0, 0, 0}, {0, 0, 1});
    shown.drag({150, 150}, {150, 50});
    EXPECT_NEAR(planeCentre(*tool.cornerArrays[0]).z(), 1.0, 1e-6);
    EXPECT_FLOAT_EQ(uniformFloat(*shown.view, PointShader::SliceThickness), 0.2f);
    // An empty first cloud node has no child to take the frame from.
    shown.view->cloudGroup->addChild(new osg::Group);
    shown.drag({150, 150}, {150, 100});
    shown.click(Qt::RightButton, {150, 150});
    EXPECT_EQ(shown.view->sliceGroup->getNumChildren(), 0u);
}

TEST_F(SlicingToolTest, ThreePicksOnAWallGiveAVerticalPlaneThatDragsAndCuts) {
    PlaneCreatorThreeHandle& tool = shown.vertical();
    LogCapture log;
    tool.setActive(true);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("请在点云中点击三个点用来定位平面")), 1);
    EXPECT_EQ(tool.planeGroup->getNumChildren(), 0u);
    EXPECT_FALSE(slabEnabled(view())); // no plane yet, no slab shown

    lookFromFront();
    for (const osg::Vec3d& p : {osg::Vec3d(2, 0, 1), osg::Vec3d(5, 0, 2.5), osg::Vec3d(8, 0, 1.5)})
        shown.click(Qt::LeftButton, shown.widgetPosition(p));
    ASSERT_EQ(tool.picks.size(), 3u);
    EXPECT_LT((tool.picks[1] - osg::Vec3d(5, 0, 2.5)).length(), 1e-5);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("已选择点")), 3);
    // Picked points are logged to the millimetre in fixed notation.
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral("已选择点  2 : ( 5.000 ,")));
    EXPECT_TRUE(log.contains(QtInfoMsg, QStringLiteral(",  2.500 )")));
    EXPECT_EQ(tool.helperGroup->getNumChildren(), 1u); // the last pick's marker
    ASSERT_TRUE(tool.ready);
    EXPECT_NEAR(std::abs(tool.normal.y()), 1.0, 1e-9);
    EXPECT_NEAR(tool.normal.z(), 0.0, 1e-12);
    EXPECT_TRUE(slabEnabled(view()));

    // The square stands vertical, facing y, through the clouds' centre (not through the picks).
    ASSERT_EQ(tool.cornerArrays.size(), 1u);
    const osg::Vec3dArray& corners = *tool.cornerArrays[0];
    for (const osg::Vec3d& corner : corners)
        EXPECT_NEAR(corner.y(), centre.y(), 1e-4);
    EXPECT_LT((planeCentre(corners) - centre).length(), 1e-4);
    EXPECT_GT(std::abs(corners[2].z() - corners[0].z()), 1.0);

    // A move clears the marker; the picks stay.
    shown.move({5, 5});
    EXPECT_EQ(tool.helperGroup->getNumChildren(), 0u);
    EXPECT_EQ(tool.picks.size(), 3u);

    // Seen from above, +y is up the screen: dragging up 100 pixels moves the square 1 m north.
    lookFromAbove();
    shown.drag({150, 200}, {150, 100});
    const osg::Vec3d moved = planeCentre(*tool.cornerArrays[0]);
    EXPECT_NEAR(moved.y(), centre.y() + 1.0, 1e-6);
    EXPECT_NEAR(uniformFloat(view(), PointShader::SliceThickness), 0.2f, 1e-7);
    // A fourth left release while ready picks nothing.
    EXPECT_EQ(tool.picks.size(), 3u);

    shown.click(Qt::RightButton, {5, 5});
    ASSERT_EQ(view().sliceGroup->getNumChildren(), 1u);
    osg::Node* slice = view().sliceGroup->getChild(0);
    EXPECT_EQ(slice->getName(), "立面切片");
    const std::vector<osg::Vec3d> points = fixtures::worldPoints(slice);
    EXPECT_EQ(points.size(), pointsInSlab(cloud.get(), moved, tool.normal, 0.1));
    EXPECT_GT(points.size(), 20u);
    for (const osg::Vec3d& p : points)
        EXPECT_LE(std::abs(p.y() - moved.y()), 0.1);
    EXPECT_EQ(Pellacord_Utils::customDataOf(slice)->planeNormal, tool.normal);
}

TEST_F(SlicingToolTest, PicksOnOneLineOrAtOneHeightAreRefusedAndCutNothing) {
    PlaneCreatorThreeHandle& tool = shown.vertical();
    tool.setActive(true);
    LogCapture log;

    lookFromFront();
    for (const osg::Vec3d& p : {osg::Vec3d(2, 0, 1), osg::Vec3d(4, 0, 1), osg::Vec3d(6, 0, 1)})
        shown.click(Qt::LeftButton, shown.widgetPosition(p));
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("共线")), 1);
    EXPECT_FALSE(tool.ready);
    EXPECT_TRUE(tool.picks.empty());
    EXPECT_EQ(tool.planeGroup->getNumChildren(), 0u);
    EXPECT_EQ(tool.helperGroup->getNumChildren(), 0u);
    shown.click(Qt::RightButton, {150, 150});
    EXPECT_EQ(view().sliceGroup->getNumChildren(), 0u);

    // Three floor points: level, so no horizontal direction.
    lookFromAbove();
    for (const osg::Vec3d& p : {osg::Vec3d(2, 1, 0), osg::Vec3d(4, 2, 0), osg::Vec3d(6, 1.5, 0)})
        shown.click(Qt::LeftButton, shown.widgetPosition(p));
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("同一水平面")), 1);
    EXPECT_FALSE(tool.ready);
    shown.click(Qt::RightButton, {150, 150});
    EXPECT_EQ(view().sliceGroup->getNumChildren(), 0u);

    // A new set of three picks works after a refusal.
    lookFromFront();
    for (const osg::Vec3d& p : {osg::Vec3d(2, 0, 1), osg::Vec3d(5, 0, 2.5), osg::Vec3d(8, 0, 1.5)})
        shown.click(Qt::LeftButton, shown.widgetPosition(p));
    EXPECT_TRUE(tool.ready);
}

TEST_F(SlicingToolTest, ShiftAloneLeavesTheClickToTheCameraCentre) {
    PlaneCreatorThreeHandle& tool = shown.vertical();
    tool.setActive(true);
    lookFromFront();
    const QPoint wall = shown.widgetPosition({5, 0, 2.5});
    shown.click(Qt::LeftButton, wall, Qt::ShiftModifier);
    EXPECT_TRUE(tool.picks.empty());
    shown.click(Qt::LeftButton, wall, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(tool.picks.size(), 1u);
    // A click beside the building picks nothing and logs nothing.
    LogCapture log;
    shown.click(Qt::LeftButton, {2, 2});
    EXPECT_EQ(tool.picks.size(), 1u);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("已选择点")), 0);
}

TEST_F(SlicingToolTest, ResetAndSwitchingOffStartThePickingAgain) {
    PlaneCreatorThreeHandle& tool = shown.vertical();
    tool.setActive(true);
    lookFromFront();
    for (const osg::Vec3d& p : {osg::Vec3d(2, 0, 1), osg::Vec3d(5, 0, 2.5), osg::Vec3d(8, 0, 1.5)})
        shown.click(Qt::LeftButton, shown.widgetPosition(p));
    ASSERT_TRUE(tool.ready);
    tool.reset();
    EXPECT_FALSE(tool.ready);
    EXPECT_FALSE(tool.dragging);
    EXPECT_TRUE(tool.picks.empty());
    EXPECT_TRUE(tool.cornerArrays.empty());
    EXPECT_EQ(tool.planeGroup->getNumChildren(), 0u);
    EXPECT_EQ(tool.normal, osg::Vec3d(0, 0, 1));
    EXPECT_FALSE(slabEnabled(view()));

    shown.click(Qt::LeftButton, shown.widgetPosition({2, 0, 1}));
    EXPECT_EQ(tool.picks.size(), 1u);
    tool.setActive(false);
    tool.setActive(true);
    EXPECT_TRUE(tool.picks.empty());
}
