// The screen-polygon segment tool end to end in the main window under Xvfb: "点云裁剪" from the
// ribbon, a triangle clicked into a top orthographic view of a 100 x 100 m grid, the cuts, cancel
// and accept, and what the tool does to the view's mouse handling while it is on.
#include "ImportTestSupport.h"

#include "scene/CameraCenterHandler.h"
#include "scene/PointAttributes.h"
#include "cloud/PointCloudGeometry.h"
#include "analysis/Dialog_segment_tool.h"
#include "analysis/Segment_Handler.h"

#include <QAction>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <osg/Viewport>

#include <set>

namespace {

QAction* segmentAction(Window& window) {
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == QStringLiteral("点云裁剪")) return action;
    return nullptr;
}

// 101 x 101 points at 1 m spacing on z = 0, coloured and with intensities, as a loaded cloud.
osg::ref_ptr<osg::Geode> grid() {
    PointCloud cloud;
    for (int i = 0; i <= 100; ++i)
        for (int j = 0; j <= 100; ++j) {
            cloud.x.push_back(float(i));
            cloud.y.push_back(float(j));
            cloud.z.push_back(0.f);
            cloud.r.push_back(std::uint8_t(i * 2));
            cloud.g.push_back(std::uint8_t(j * 2));
            cloud.b.push_back(200);
            cloud.intensity.push_back(float(i * 101 + j));
        }
    cloud.pointCount = cloud.x.size();
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("grid");
    geode->addDrawable(cloud::buildPointCloudGeometry(std::move(cloud)).get());
    return geode;
}

double cross(const osg::Vec2d& a, const osg::Vec2d& b, const osg::Vec2d& p) {
    return (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
}

class SegmentToolWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window->resize(1000, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window.get()));
        view = window->viewer;
        ASSERT_TRUE(view->segmentHandler);
        view->cloudGroup->addChild(grid().get());
        geometry = view->cloudGroup->getChild(0)->asGeode()->getDrawable(0)->asGeometry();
        view->setProjection(view->getCamera(), false);
        view->setViewDirection(osg::Vec3d(0, 0, 1));
        frame();
        action = segmentAction(*window);
        ASSERT_TRUE(action);
    }

    void frame() { view->grabFramebuffer(); }

    osg::Matrixd windowMatrix() const {
        osg::Camera* camera = view->getCamera();
        return camera->getViewMatrix() * camera->getProjectionMatrix() *
               camera->getViewport()->computeWindowMatrix();
    }

    // Left clicks at the widget positions of the world points, then a frame to hand them over.
    void clickPolygon(const std::vector<osg::Vec3d>& world) {
        const osg::Matrixd m = windowMatrix();
        const int heightPx = view->getCamera()->getViewport()->height();
        for (const osg::Vec3d& p : world) {
            const osg::Vec3d w = p * m;
            const QPoint at(qRound(w.x() / view->devicePixelRatio),
                            qRound((heightPx - w.y()) / view->devicePixelRatio));
            QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        }
        frame();
    }

    // The grid indices whose window position lies strictly inside the triangle the handler holds,
    // by the sign test (independent of the tool's crossing test); none may lie on an edge.
    std::set<unsigned> insideTriangle() {
        const auto& h = view->segmentHandler->points;
        EXPECT_EQ(h.size(), 3u);
        const osg::Vec2d a(h[0].x(), h[0].y()), b(h[1].x(), h[1].y()), c(h[2].x(), h[2].y());
        const osg::Matrixd m = windowMatrix();
        std::set<unsigned> inside;
        for (unsigned k = 0; k < originalVertices.size(); ++k) {
            const osg::Vec3d w = osg::Vec3d(originalVertices[k]) * m;
            const osg::Vec2d p(w.x(), w.y());
            const double d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
            EXPECT_GT(std::min({std::abs(d1), std::abs(d2), std::abs(d3)}), 1e-6)
                << "grid point " << k << " on an edge";
            if ((d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0)) inside.insert(k);
        }
        return inside;
    }

    // The grid points the geometry holds now (by their position) and checks that its colour and
    // intensity arrays still belong to them.
    std::set<unsigned> heldPoints() {
        auto* vertices = static_cast<osg::Vec3Array*>(geometry->getVertexArray());
        auto* colours = static_cast<osg::Vec4Array*>(geometry->getVertexAttribArray(PointAttributes::Color));
        osg::UIntArray* values = PointAttributes::intensityOf(geometry);
        EXPECT_EQ(colours->size(), vertices->size());
        EXPECT_EQ(geometry->getColorArray(), colours);
        EXPECT_TRUE(values && values->size() == vertices->size());
        std::set<unsigned> held;
        for (std::size_t k = 0; k < vertices->size(); ++k) {
            const unsigned index = unsigned((*vertices)[k].x()) * 101 + unsigned((*vertices)[k].y());
            held.insert(index);
            if (values && k < values->size()) {
                EXPECT_EQ((*values)[k], index);
            }
            EXPECT_EQ((*colours)[k], originalColours[index]);
        }
        return held;
    }

    void remember() {
        auto* vertices = static_cast<osg::Vec3Array*>(geometry->getVertexArray());
        originalVertices.assign(vertices->begin(), vertices->end());
        auto* colours = static_cast<osg::Vec4Array*>(geometry->getVertexAttribArray(PointAttributes::Color));
        originalColours.assign(colours->begin(), colours->end());
    }

    double orthoWidth() const {
        double l, r, b, t, n, f;
        EXPECT_TRUE(view->getCamera()->getProjectionMatrixAsOrtho(l, r, b, t, n, f));
        return r - l;
    }

    void wheel(int delta) {
        QWheelEvent event(QPointF(50, 50), view->mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }

    WindowUnderTest window;
    OSGViewer* view = nullptr;
    osg::Geometry* geometry = nullptr;
    QAction* action = nullptr;
    std::vector<osg::Vec3f> originalVertices;
    std::vector<osg::Vec4f> originalColours;
};

const std::vector<osg::Vec3d> Triangle = {{12.3, 18.6, 0}, {86.2, 31.4, 0}, {41.7, 91.1, 0}};

TEST_F(SegmentToolWindowTest, TriangleCutsInsideAndOutsideCancelRestoresAcceptEnds) {
    remember();
    std::set<unsigned> all;
    for (unsigned k = 0; k < originalVertices.size(); ++k)
        all.insert(k);
    ASSERT_EQ(all.size(), 10201u);

    action->trigger();
    ASSERT_TRUE(action->isChecked());
    Dialog_segment_tool* tool = window->segmentTool;
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->isVisible());
    EXPECT_EQ(tool->pos(), view->mapToGlobal(QPoint(0, 0)));
    EXPECT_TRUE(tool->followTimer->isActive());

    clickPolygon(Triangle);
    ASSERT_EQ(view->segmentHandler->points.size(), 3u);
    // The handler's vertices are where the world corners project (within the click's rounding).
    for (std::size_t i = 0; i < 3; ++i) {
        const osg::Vec3d w = Triangle[i] * windowMatrix();
        EXPECT_NEAR(view->segmentHandler->points[i].x(), w.x(), 1.5) << i;
        EXPECT_NEAR(view->segmentHandler->points[i].y(), w.y(), 1.5) << i;
    }
    EXPECT_EQ(view->segmentHandler->hudCamera->getNumChildren(), 1u);
    // The outline is drawn green over the scene: look around the middle of the first edge.
    {
        const QImage image = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        const auto& h = view->segmentHandler->points;
        const int mx = int((h[0].x() + h[1].x()) / 2),
                  my = image.height() - 1 - int((h[0].y() + h[1].y()) / 2);
        bool green = false;
        for (int dx = -2; dx <= 2 && !green; ++dx)
            for (int dy = -2; dy <= 2 && !green; ++dy) {
                const QColor c = image.pixelColor(mx + dx, my + dy);
                green = c.green() > 200 && c.red() < 60 && c.blue() < 60;
            }
        EXPECT_TRUE(green) << "no outline near " << mx << "," << my;
    }
    const std::set<unsigned> inside = insideTriangle();
    ASSERT_GT(inside.size(), 2000u);
    ASSERT_LT(inside.size(), 4000u);

    tool->btnIn->click();
    EXPECT_EQ(heldPoints(), inside);
    frame(); // the cut cloud draws

    window.clearLog();
    tool->btnCancel->click();
    EXPECT_EQ(heldPoints(), all);
    EXPECT_FALSE(action->isChecked());
    EXPECT_TRUE(window.logged(QStringLiteral("[restoreSceneData] Scene data restored.")));
    EXPECT_TRUE(window.loggedStart(QStringLiteral("[restoreSceneData] offset in backup:")));

    // Again, keeping the outside.
    action->trigger();
    ASSERT_TRUE(action->isChecked());
    clickPolygon(Triangle);
    tool->btnOut->click();
    std::set<unsigned> outside;
    for (unsigned k : all)
        if (!inside.count(k)) outside.insert(k);
    EXPECT_EQ(heldPoints(), outside);

    // Accept: the cut stays, the tool ends, the outline goes, the wheel zooms again.
    window.clearLog();
    const double before = orthoWidth();
    wheel(120);
    EXPECT_DOUBLE_EQ(orthoWidth(), before); // ignored while the tool is on
    tool->btnOK->click();
    EXPECT_TRUE(window.logged(QStringLiteral("[clearBackup] Cleared geometry backups.")));
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(tool->isVisible());
    EXPECT_EQ(view->segmentHandler->hudCamera->getNumChildren(), 0u);
    EXPECT_TRUE(view->segmentHandler->points.empty());
    EXPECT_FALSE(view->segmentToolActive);
    EXPECT_TRUE(view->cameraCenterHandler->enabled);
    EXPECT_EQ(heldPoints(), outside);
    wheel(120);
    EXPECT_LT(orthoWidth(), before);
}

TEST_F(SegmentToolWindowTest, WhileOnTheMiddleButtonNeitherRotatesNorPansAndUncheckingEnds) {
    action->trigger();
    ASSERT_TRUE(view->segmentToolActive);
    EXPECT_FALSE(view->cameraCenterHandler->enabled);
    const osg::Matrixd viewMatrix = view->getCamera()->getViewMatrix();
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        QTest::mousePress(view, Qt::MiddleButton, modifiers, {300, 300});
        frame();
        QMouseEvent move(QEvent::MouseMove, QPointF(420, 360), Qt::NoButton, Qt::MiddleButton, modifiers);
        QApplication::sendEvent(view, &move);
        frame();
        QTest::mouseRelease(view, Qt::MiddleButton, modifiers, {420, 360});
        frame();
    }
    EXPECT_EQ(view->getCamera()->getViewMatrix(), viewMatrix);
    EXPECT_TRUE(view->segmentHandler->points.empty()); // the middle button adds no vertex

    // Unchecking by hand: the tool lets the view go, the polygon is forgotten, the panel hides.
    clickPolygon(Triangle);
    EXPECT_EQ(view->segmentHandler->points.size(), 3u);
    action->trigger();
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(view->segmentToolActive);
    EXPECT_TRUE(view->cameraCenterHandler->enabled);
    EXPECT_FALSE(view->segmentHandler->isActive());
    EXPECT_TRUE(view->segmentHandler->points.empty());
    EXPECT_FALSE(window->segmentTool->isVisible());
    EXPECT_FALSE(window->segmentTool->followTimer->isActive());
}

} // namespace
