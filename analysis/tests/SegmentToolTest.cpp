// The segment polygon handler and the segment tool's panel on a real 3D view under Xvfb, without
// the main window: polygon collection, the outline, cuts of several clouds, backups, accept and
// cancel. The whole road through the ribbon runs in the main window's tests.
#include "analysis/Dialog_segment_tool.h"
#include "analysis/Segment_Handler.h"

#include "testing/LogCapture.h"

#include "scene/CameraCenterHandler.h"
#include "scene/OSGViewer.h"
#include "scene/PointAttributes.h"
#include "scene/PointNode.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osgGA/EventQueue>

#include <gtest/gtest.h>

#include <algorithm>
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

// A file cloud (a bare Geode) beside a converted scene folder whose cloud hangs under a rotated
// transform nested in a translated one: each cloud is cut where the view draws it, vertex x its own
// transforms x view x projection x window.
class TwoFrames {
public:
    TwoFrames() {
        tool.view->getCamera()->setViewport(0, 0, 400, 300);
        tool.view->getCamera()->setViewMatrixAsLookAt({32, -25, 60}, {32, 12, 0}, {0, 1, 0});
        tool.view->getCamera()->setProjectionMatrixAsPerspective(45.0, 400.0 / 300.0, 1.0, 500.0);

        // The file cloud: a 21 x 21 grid of 1 m in the scene frame.
        file = grid(0.0f);
        PointNodeIdentity identity;
        identity.name = "file";
        tool.view->cloudGroup->addChild(buildCloudNode(file.get(), identity, osg::Vec3d()).get());
        // The converted folder: the same grid turned by 30 degrees about z and moved east, inside a
        // folder transform that moves it north.
        turned = grid(0.25f);
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(turned.get());
        osg::ref_ptr<osg::MatrixTransform> inner =
            new osg::MatrixTransform(osg::Matrixd::rotate(osg::DegreesToRadians(30.0), osg::Vec3d(0, 0, 1)) *
                                     osg::Matrixd::translate(38.5, 0.25, 0));
        inner->addChild(geode.get());
        osg::ref_ptr<osg::MatrixTransform> folder =
            new osg::MatrixTransform(osg::Matrixd::translate(0, 4, 0));
        folder->addChild(inner.get());
        osg::ref_ptr<osg::Group> scene = new osg::Group;
        scene->addChild(folder.get());
        tool.view->cloudGroup->addChild(scene.get());
        turnedMatrix = inner->getMatrix() * folder->getMatrix();

        // A triangle over the east part of the file grid and the west part of the turned one, given
        // by scene points and drawn where the view shows them.
        for (const osg::Vec3d& corner :
             {osg::Vec3d(12.3, -6.1, 0), osg::Vec3d(47.7, 9.4, 0), osg::Vec3d(14.9, 33.2, 0)}) {
            const osg::Vec3d window = corner * windowMatrix();
            polygon.push_back({window.x(), window.y(), 0});
        }
    }

    osg::Matrixd windowMatrix() const {
        const osg::Camera* camera = tool.view->getCamera();
        return camera->getViewMatrix() * camera->getProjectionMatrix() *
               camera->getViewport()->computeWindowMatrix();
    }

    // The indices of `vertices` whose drawn window position under `matrix` is inside the polygon.
    std::vector<unsigned> inside(const osg::Array& array, const osg::Matrixd& matrix) const {
        const auto& vertices = static_cast<const osg::Vec3Array&>(array);
        analysis::ScreenPolygon window;
        for (const osg::Vec3d& p : polygon)
            window.push_back({p.x(), p.y()});
        std::vector<unsigned> indices;
        for (unsigned i = 0; i < vertices.size(); ++i) {
            const osg::Vec3d drawn = osg::Vec3d(vertices[i]) * matrix * windowMatrix();
            // Well off every edge, so that no rounding of the projection can move a point across.
            for (std::size_t e = 0; e < window.size(); ++e) {
                const osg::Vec2d a(window[e].x, window[e].y);
                const osg::Vec2d b(window[(e + 1) % window.size()].x, window[(e + 1) % window.size()].y);
                const osg::Vec2d d = b - a, q = osg::Vec2d(drawn.x(), drawn.y()) - a;
                const double along = std::clamp((q * d) / (d * d), 0.0, 1.0);
                EXPECT_GT((q - d * along).length(), 1e-3) << "point " << i << " lies on edge " << e;
            }
            if (Dialog_segment_tool::pointInPolygon(drawn.x(), drawn.y(), window)) indices.push_back(i);
        }
        return indices;
    }

    ToolWindow tool;
    osg::ref_ptr<osg::Geometry> file, turned;
    osg::Matrixd turnedMatrix;
    std::vector<osg::Vec3d> polygon;

private:
    // A 21 x 21 grid with colours and intensities (point i: red i / 1000, intensity i) laid out as a
    // display-converted cloud; vertices at z.
    static osg::ref_ptr<osg::Geometry> grid(float z) {
        PointGeometryArrays arrays;
        arrays.vertices = new osg::Vec3Array;
        arrays.colours = new osg::Vec4Array;
        arrays.intensities = new osg::UIntArray;
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                arrays.vertices->push_back(osg::Vec3(float(i), float(j), z));
                arrays.colours->push_back(osg::Vec4(float(arrays.colours->size()) / 1000.f, 0, 0, 1));
                arrays.intensities->push_back(unsigned(arrays.intensities->size()));
            }
        return buildPointGeometry(arrays);
    }
};

// The arrays of a point geometry as they were before any cut: the objects and a copy of the vertices.
struct Original {
    explicit Original(osg::Geometry* g)
        : vertex(g->getVertexArray()), colour(g->getColorArray()), attributes(g->getVertexAttribArrayList()),
          vertices(static_cast<const osg::Vec3Array&>(*vertex).asVector()),
          colours(static_cast<const osg::Vec4Array&>(*attributes[PointAttributes::Color]).asVector()) {}
    osg::ref_ptr<osg::Array> vertex, colour;
    osg::Geometry::ArrayList attributes;
    std::vector<osg::Vec3> vertices;
    std::vector<osg::Vec4> colours;
};

// Every per-point array of `g` holds the points `kept` of `original`.
void expectHolds(osg::Geometry* g, const Original& original, const std::vector<unsigned>& kept,
                 const char* name) {
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(g->getVertexArray());
    const auto* colours =
        dynamic_cast<const osg::Vec4Array*>(g->getVertexAttribArray(PointAttributes::Color));
    const osg::UIntArray* values = PointAttributes::intensityOf(g);
    ASSERT_TRUE(vertices && colours && values) << name;
    ASSERT_EQ(vertices->size(), kept.size()) << name;
    ASSERT_EQ(colours->size(), kept.size()) << name;
    ASSERT_EQ(values->size(), kept.size()) << name;
    EXPECT_EQ(g->getColorArray(), colours) << name;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ((*vertices)[k], original.vertices[kept[k]]) << name << " point " << k;
        EXPECT_EQ((*colours)[k], original.colours[kept[k]]) << name << " point " << k;
        EXPECT_EQ((*values)[k], kept[k]) << name << " point " << k;
    }
}

// `g` holds the very array objects of `original` again, unchanged, all drawn.
void expectRestored(osg::Geometry* g, const Original& original, const char* name) {
    EXPECT_EQ(g->getVertexArray(), original.vertex.get()) << name;
    EXPECT_EQ(g->getColorArray(), original.colour.get()) << name;
    EXPECT_TRUE(g->getVertexAttribArrayList() == original.attributes) << name;
    const auto& vertices = static_cast<const osg::Vec3Array&>(*g->getVertexArray());
    EXPECT_TRUE(vertices.asVector() == original.vertices) << name;
    EXPECT_TRUE(static_cast<const osg::Vec4Array&>(*g->getColorArray()).asVector() == original.colours)
        << name;
    ASSERT_EQ(g->getNumPrimitiveSets(), 1u) << name;
    EXPECT_EQ(g->getPrimitiveSet(0)->getNumIndices(), original.vertices.size()) << name;
}

TEST(Dialog_segment_tool, EachCloudIsCutWhereItIsDrawnUnderItsOwnTransforms) {
    TwoFrames scene;
    const Original file(scene.file.get()), turned(scene.turned.get());
    const std::vector<unsigned> fileInside = scene.inside(*scene.file->getVertexArray(), osg::Matrixd());
    const std::vector<unsigned> turnedInside =
        scene.inside(*scene.turned->getVertexArray(), scene.turnedMatrix);
    // The triangle lies over a part of each cloud.
    ASSERT_GT(fileInside.size(), 20u);
    ASSERT_LT(fileInside.size(), file.vertices.size() - 20);
    ASSERT_GT(turnedInside.size(), 20u);
    ASSERT_LT(turnedInside.size(), turned.vertices.size() - 20);
    const auto outside = [](const std::vector<unsigned>& in, std::size_t count) {
        std::vector<unsigned> out;
        for (unsigned i = 0; i < count; ++i)
            if (!std::binary_search(in.begin(), in.end(), i)) out.push_back(i);
        return out;
    };

    Dialog_segment_tool panel(&scene.tool.window);
    LogCapture log;
    for (const bool keepInside : {true, false}) {
        panel.switchTool(true);
        scene.tool.setPolygon(scene.polygon);
        (keepInside ? panel.btnIn : panel.btnOut)->click();
        const char* name = keepInside ? "SegmentIn" : "SegmentOut";
        expectHolds(scene.file.get(), file,
                    keepInside ? fileInside : outside(fileInside, file.vertices.size()), name);
        expectHolds(scene.turned.get(), turned,
                    keepInside ? turnedInside : outside(turnedInside, turned.vertices.size()), name);
        // Each backup keeps its own geometry's frame.
        ASSERT_EQ(panel.backups.size(), 2u);
        EXPECT_EQ(panel.backups[0].offset, osg::Vec3d());
        EXPECT_EQ(panel.backups[1].offset, scene.turnedMatrix.getTrans());

        panel.btnCancel->click();
        expectRestored(scene.file.get(), file, name);
        expectRestored(scene.turned.get(), turned, name);
    }
    EXPECT_EQ(log.count(QStringLiteral("[restoreSceneData] offset in backup:")), 4);
    EXPECT_EQ(log.count(QStringLiteral("[restoreSceneData] Scene data restored.")), 2);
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
