// The segment polygon handler and the segment tool's panel on a real 3D view under Xvfb, without
// the main window: polygon collection, the outline, cuts of several clouds, backups, accept and
// cancel. The whole road through the ribbon runs in the main window's tests.
#include "analysis/Dialog_segment_tool.h"
#include "analysis/Segment_Handler.h"

#include "testing/LogCapture.h"

#include "scene/CameraCenterHandler.h"
#include "scene/OSGViewer.h"
#include "scene/PointAttributes.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <osg/Geode>
#include <osg/Geometry>
#include <osgGA/EventQueue>

#include <gtest/gtest.h>

#include <memory>

namespace {

osg::ref_ptr<osgGA::GUIEventAdapter> event(osgGA::GUIEventAdapter::EventType type, float x, float y) {
    osg::ref_ptr<osgGA::GUIEventAdapter> ea = new osgGA::GUIEventAdapter;
    ea->setEventType(type);
    ea->setX(x);
    ea->setY(y);
    return ea;
}

struct NoActions : osgGA::GUIActionAdapter {
    void requestRedraw() override {}
    void requestContinuousUpdate(bool) override {}
    void requestWarpPointer(float, float) override {}
};

// A main window stand-in holding a 3D view with a segment handler registered like the program's.
class ToolWindow {
public:
    ToolWindow() : view(new OSGViewer) {
        window.setCentralWidget(view);
        handler = new Segment_Handler(&view->mouseButton, view);
        view->segmentHandler = handler;
        view->registerHandler(handler, {handler->root.get()});
    }

    // Adds a cloud of the given points (colour red = index / 1000, intensity = index) to the group.
    osg::Geometry* addCloud(const std::vector<osg::Vec3>& points) {
        osg::ref_ptr<osg::Geometry> g = new osg::Geometry;
        osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
        osg::ref_ptr<osg::UIntArray> values = new osg::UIntArray;
        for (std::size_t i = 0; i < points.size(); ++i) {
            colours->push_back(osg::Vec4(float(i) / 1000.f, 0, 0, 1));
            values->push_back(unsigned(i));
        }
        g->setVertexArray(new osg::Vec3Array(points.begin(), points.end()));
        g->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
        g->setVertexAttribArray(PointAttributes::Color, colours.get(), osg::Array::BIND_PER_VERTEX);
        PointAttributes::setIntensity(g.get(), values.get(), 0.f);
        g->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, GLsizei(points.size())));
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(g.get());
        view->cloudGroup->addChild(geode.get());
        return g.get();
    }

    // A fixed camera: the window frame equals the scene's x, y (identity view, projection mapping the
    // viewport one to one), so a polygon given in window coordinates is one in metres too.
    void identityCamera() {
        osg::Camera* camera = view->getCamera();
        camera->setViewport(0, 0, 100, 100);
        camera->setViewMatrix(osg::Matrixd::identity());
        camera->setProjectionMatrixAsOrtho(0, 100, 0, 100, -10, 10);
    }

    void setPolygon(const std::vector<osg::Vec3d>& points) { handler->points = points; }

    QMainWindow window;
    OSGViewer* view; // child of the window
    Segment_Handler* handler;
};

std::size_t pointCount(osg::Geometry* g) {
    return g->getVertexArray()->getNumElements();
}

TEST(Segment_Handler, CollectsLeftPressesWhileActiveAndStopsOnARightPress) {
    ToolWindow tool;
    Segment_Handler& h = *tool.handler;
    NoActions aa;
    EXPECT_EQ(h.root->getNumChildren(), 1u);
    EXPECT_EQ(h.hudCamera->getRenderOrder(), osg::Camera::POST_RENDER);
    EXPECT_EQ(h.hudCamera->getReferenceFrame(), osg::Transform::ABSOLUTE_RF);
    EXPECT_EQ(h.hudCamera->getClearMask(), GLbitfield(GL_DEPTH_BUFFER_BIT));
    EXPECT_FALSE(h.hudCamera->getAllowEventFocus());

    tool.view->mouseButton = Qt::LeftButton;
    // Inactive: nothing collected, not consumed.
    EXPECT_FALSE(h.handle(*event(osgGA::GUIEventAdapter::PUSH, 10, 20), aa));
    EXPECT_TRUE(h.points.empty());

    h.setActive(true);
    const std::vector<std::pair<float, float>> clicks = {{10, 20}, {50, 20}, {30, 60}};
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_TRUE(h.handle(*event(osgGA::GUIEventAdapter::PUSH, clicks[i].first, clicks[i].second), aa));
        ASSERT_EQ(h.points.size(), i + 1);
        EXPECT_EQ(h.points.back(), osg::Vec3d(clicks[i].first, clicks[i].second, 0));
        // One outline under the camera: a green line loop through every vertex so far.
        ASSERT_EQ(h.hudCamera->getNumChildren(), 1u);
        ASSERT_EQ(h.hudCamera->getChild(0), h.outline.get());
        auto* g = h.outline->getDrawable(0)->asGeometry();
        ASSERT_TRUE(g);
        EXPECT_EQ(g->getVertexArray()->getNumElements(), i + 1);
        auto* loop = dynamic_cast<osg::DrawArrays*>(g->getPrimitiveSet(0));
        ASSERT_TRUE(loop);
        EXPECT_EQ(loop->getMode(), GLenum(GL_LINE_LOOP));
        EXPECT_EQ(loop->getCount(), GLsizei(i + 1));
        EXPECT_EQ((*static_cast<osg::Vec4Array*>(g->getColorArray()))[0], osg::Vec4(0, 1, 0, 1));
    }
    // Releases, moves and wheel events are not consumed and add nothing.
    for (auto type : {osgGA::GUIEventAdapter::RELEASE, osgGA::GUIEventAdapter::MOVE,
                      osgGA::GUIEventAdapter::DRAG, osgGA::GUIEventAdapter::SCROLL})
        EXPECT_FALSE(h.handle(*event(type, 70, 70), aa));
    EXPECT_EQ(h.points.size(), 3u);
    // The middle button adds nothing either.
    tool.view->mouseButton = Qt::MiddleButton;
    EXPECT_FALSE(h.handle(*event(osgGA::GUIEventAdapter::PUSH, 70, 70), aa));
    EXPECT_EQ(h.points.size(), 3u);

    // A right press pauses: points and outline stay, later left presses add nothing.
    tool.view->mouseButton = Qt::RightButton;
    EXPECT_FALSE(h.handle(*event(osgGA::GUIEventAdapter::PUSH, 70, 70), aa));
    EXPECT_FALSE(h.isActive());
    tool.view->mouseButton = Qt::LeftButton;
    EXPECT_FALSE(h.handle(*event(osgGA::GUIEventAdapter::PUSH, 80, 80), aa));
    EXPECT_EQ(h.points.size(), 3u);
    EXPECT_EQ(h.hudCamera->getNumChildren(), 1u);
    // Activated again, collection resumes on the same polygon.
    h.setActive(true);
    EXPECT_TRUE(h.handle(*event(osgGA::GUIEventAdapter::PUSH, 80, 80), aa));
    EXPECT_EQ(h.points.size(), 4u);
}

TEST(Segment_Handler, OutlineFollowsTheViewportSize) {
    ToolWindow tool;
    tool.view->getCamera()->setViewport(0, 0, 320, 240);
    tool.handler->setActive(true);
    NoActions aa;
    tool.handler->handle(*event(osgGA::GUIEventAdapter::MOVE, 1, 1), aa);
    double left, right, bottom, top, zNear, zFar;
    ASSERT_TRUE(tool.handler->hudCamera->getProjectionMatrixAsOrtho(left, right, bottom, top, zNear, zFar));
    EXPECT_DOUBLE_EQ(left, 0);
    EXPECT_DOUBLE_EQ(right, 320);
    EXPECT_DOUBLE_EQ(bottom, 0);
    EXPECT_DOUBLE_EQ(top, 240);
}

TEST(Dialog_segment_tool, PanelFormAndViewHold) {
    ToolWindow tool;
    Dialog_segment_tool panel(&tool.window);
    EXPECT_EQ(panel.viewer, tool.view);
    EXPECT_EQ(panel.objectName(), QStringLiteral("Dialog_segment_tool"));
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel.windowFlags() & Qt::Tool);
    EXPECT_EQ(panel.width(), 250);
    EXPECT_EQ(panel.btnIn->toolTip(), QStringLiteral("SegmentIn"));
    EXPECT_EQ(panel.btnOut->toolTip(), QStringLiteral("SegmentOut"));
    EXPECT_EQ(panel.btnOK->toolTip(), QStringLiteral("确定"));
    EXPECT_EQ(panel.btnCancel->toolTip(), QStringLiteral("取消"));
    EXPECT_EQ(panel.btnOut->maximumWidth(), 23);

    CameraCenterHandler* centre = new CameraCenterHandler(tool.view);
    tool.view->cameraCenterHandler = centre;
    tool.view->registerHandler(centre);
    panel.switchTool(true);
    EXPECT_TRUE(tool.handler->isActive());
    EXPECT_TRUE(tool.view->segmentToolActive);
    EXPECT_FALSE(centre->enabled);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.followTimer->isActive());
    EXPECT_EQ(panel.followTimer->interval(), 100);
    tool.setPolygon({{1, 1, 0}, {2, 1, 0}, {2, 2, 0}});

    panel.switchTool(false);
    EXPECT_FALSE(tool.handler->isActive());
    EXPECT_TRUE(tool.handler->points.empty());
    EXPECT_EQ(tool.handler->hudCamera->getNumChildren(), 0u);
    EXPECT_FALSE(tool.view->segmentToolActive);
    EXPECT_TRUE(centre->enabled);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.followTimer->isActive());
}

TEST(Dialog_segment_tool, FollowStepMovesThePanelToTheViewCorner) {
    ToolWindow tool;
    tool.window.move(40, 30);
    tool.window.resize(400, 300);
    tool.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool.window));
    Dialog_segment_tool panel(&tool.window);
    panel.switchTool(true);
    tool.window.move(140, 90);
    panel.followView();
    EXPECT_EQ(panel.pos(), tool.view->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(panel.lastPosition, panel.pos());
}

TEST(Dialog_segment_tool, CutsEveryCloudHiddenOnesTooAndCancelRestoresTheLastCutOnly) {
    ToolWindow tool;
    tool.identityCamera();
    osg::Geometry* a = tool.addCloud({{10, 10, 0}, {30, 30, 0}, {60, 60, 0}, {90, 10, 0}});
    osg::Geometry* b = tool.addCloud({{20, 20, 0}, {80, 80, 0}});
    tool.view->cloudGroup->getChild(1)->setNodeMask(0); // hidden in the tree
    Dialog_segment_tool panel(&tool.window);
    LogCapture log;

    // No polygon: no cut, no backup.
    panel.btnIn->click();
    EXPECT_FALSE(panel.hasBackup);
    EXPECT_EQ(pointCount(a), 4u);

    tool.setPolygon({{0, 0, 0}, {50, 0, 0}, {50, 50, 0}, {0, 50, 0}});
    panel.btnIn->click();
    EXPECT_TRUE(panel.hasBackup);
    EXPECT_EQ(panel.backups.size(), 2u);
    EXPECT_EQ(pointCount(a), 2u);
    EXPECT_EQ(pointCount(b), 1u);
    EXPECT_EQ(PointAttributes::intensityOf(a)->size(), 2u);
    // The same polygon again, keeping the outside: nothing of the first result is outside.
    panel.btnOut->click();
    EXPECT_EQ(pointCount(a), 0u);
    EXPECT_EQ(pointCount(b), 0u);
    EXPECT_EQ(tool.handler->points.size(), 4u); // the polygon stays after a cut

    // Cancel restores the state before the second cut only, and ends the tool.
    QSignalSpy ended(&panel, &Dialog_segment_tool::activeCanceled);
    panel.btnCancel->click();
    EXPECT_EQ(pointCount(a), 2u);
    EXPECT_EQ(pointCount(b), 1u);
    EXPECT_EQ(PointAttributes::intensityOf(a)->size(), 2u);
    EXPECT_EQ((*PointAttributes::intensityOf(a))[1], 1u);
    EXPECT_FALSE(panel.hasBackup);
    ASSERT_EQ(ended.count(), 1);
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    EXPECT_TRUE(tool.handler->points.empty());
    EXPECT_FALSE(tool.view->segmentToolActive);
    EXPECT_EQ(log.count(QStringLiteral("[restoreSceneData] offset in backup:")), 2);
    EXPECT_EQ(log.count(QStringLiteral("[restoreSceneData] Scene data restored.")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[clearBackup] Cleared geometry backups.")), 1);

    // A cancel without a cut since: no restore, no message.
    panel.btnCancel->click();
    EXPECT_EQ(log.count(QStringLiteral("[restoreSceneData]")), 3);
    EXPECT_EQ(ended.count(), 2);
}

TEST(Dialog_segment_tool, BackupSurvivesSwitchingOffAndAcceptDropsIt) {
    ToolWindow tool;
    tool.identityCamera();
    osg::Geometry* a = tool.addCloud({{20, 10, 0}, {60, 60, 0}});
    Dialog_segment_tool panel(&tool.window);
    LogCapture log;
    panel.switchTool(true);
    tool.setPolygon({{0, 0, 0}, {50, 0, 0}, {50, 50, 0}});
    panel.btnOut->click();
    EXPECT_EQ(pointCount(a), 1u);
    panel.switchTool(false);
    panel.switchTool(true);
    EXPECT_TRUE(panel.hasBackup);
    panel.btnCancel->click(); // restores the cut made before the tool went off
    EXPECT_EQ(pointCount(a), 2u);

    panel.switchTool(true);
    tool.setPolygon({{0, 0, 0}, {50, 0, 0}, {50, 50, 0}});
    panel.btnIn->click();
    EXPECT_EQ(pointCount(a), 1u);
    panel.btnOK->click();
    EXPECT_FALSE(panel.hasBackup);
    EXPECT_EQ(pointCount(a), 1u);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(tool.handler->isActive());
    EXPECT_EQ(tool.handler->hudCamera->getNumChildren(), 0u);
    EXPECT_EQ(log.count(QStringLiteral("[clearBackup] Cleared geometry backups.")), 2);
    // Nothing left to restore.
    panel.restoreSceneData();
    EXPECT_EQ(log.count(QStringLiteral("[restoreSceneData] No backup to restore!")), 1);
}

TEST(Dialog_segment_tool, ARestoreSkipsCloudsReplacedSinceTheCut) {
    ToolWindow tool;
    tool.identityCamera();
    tool.addCloud({{10, 10, 0}, {60, 60, 0}});
    osg::Geometry* kept = tool.addCloud({{20, 20, 0}, {70, 70, 0}, {75, 75, 0}});
    Dialog_segment_tool panel(&tool.window);
    tool.setPolygon({{0, 0, 0}, {50, 0, 0}, {50, 50, 0}, {0, 50, 0}});
    panel.btnIn->click();
    tool.view->cloudGroup->removeChild(0u); // replaced by preprocessing, say
    LogCapture log;
    panel.restoreSceneData();
    EXPECT_EQ(pointCount(kept), 3u);
    EXPECT_EQ(log.count(QStringLiteral("[restoreSceneData] offset in backup:")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[restoreSceneData] Scene data restored.")), 1);
}

TEST(Dialog_segment_tool, CollectSceneDataForwardsToTheSceneWalker) {
    ToolWindow tool;
    tool.addCloud({{1, 2, 3}, {4, 5, 6}});
    std::vector<osg::Vec3f> vertices;
    std::vector<osg::Vec4f> colours;
    std::vector<std::uint32_t> values;
    osg::Vec3d offset;
    Dialog_segment_tool::collectSceneData(tool.view->cloudGroup.get(), vertices, colours, values, offset);
    EXPECT_EQ(vertices.size(), 2u);
    EXPECT_EQ(colours.size(), 2u);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{0, 1}));
}

} // namespace
