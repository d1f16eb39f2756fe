// Figures of the 2D sketch editor, printed as JSON lines: opening a slice of about one million points
// in the drawing dock (collection, projection, thinning, the point item and the view fit), and one
// repaint of the canvas after a zoom step. Runs under a display (scripts/xrun.sh).
#include "testing/DockFixture.h"

#include "MyGraphicsView.h"
#include "PointCloudItem.h"
#include "SliceProjection.h"
#include "WallFit.h"

#include "scene/SceneDataCollection.h"

#include "pointio/bench/ProcessFigures.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

// Milliseconds of the best of `runs` calls.
double bestOf(int runs, const std::function<void()>& work) {
    return 1000.0 * pointio::bench::bestOf(runs, work);
}

int main(int argc, char** argv) {
    OSGViewer::setDefaultSurfaceFormat();
    QApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    fixtures::Room room = fixtures::roomSlab(0.0, 0.2, 10000.0);
    room.floorDensity = 6000.0;
    const std::vector<Eigen::Vector3f> points = fixtures::localPoints(fixtures::room(room));

    dockfixture::DockWithView f;
    f.dock->resize(800, 900);
    if (!QTest::qWaitForWindowExposed(f.dock.get())) return 1;
    f.addAndSelect(dockfixture::sliceNode(points, {1000.0, 2000.0, 10.0}, {0, 0, 1}));

    const double openMs = bestOf(3, [&] { f.dock->loadSelectedSlice(); });
    PointCloudItem* cloud = f.dock->canvasCloudItem();
    if (!cloud) return 1;
    std::printf("{\"bench\":\"draw2d_open_slice\",\"points\":%zu,\"display_points\":%zu,\"ms\":%.1f,\"goal_"
                "ms\":2000}\n",
                points.size(), cloud->displayPoints().size(), openMs);

    {
        // The stages of one open: collecting the slice's points, the projection (normals, plane,
        // ground removal, rotation and thinning) and the point item with the view fit.
        osg::Node* slice = f.dock->loadedSlice();
        std::vector<osg::Vec3f> vertices;
        std::vector<osg::Vec4f> colours;
        std::vector<std::uint32_t> values;
        osg::Vec3d translation;
        const double collectMs = bestOf(3, [&] {
            vertices.clear();
            colours.clear();
            values.clear();
            collectSceneData(slice, vertices, colours, values, translation);
        });
        draw2d::SliceProjection p;
        const double projectMs = bestOf(3, [&] {
            p = draw2d::projectSlice(points, {1000.0, 2000.0, 10.0}, {0, 0, 1});
        });
        const double showMs = bestOf(3, [&] { f.dock->setCanvasCloud(p.displayPoints, p.allPoints); });
        std::printf(
            "{\"bench\":\"draw2d_open_stages\",\"points\":%zu,\"collect_ms\":%.1f,\"project_ms\":%.1f,"
            "\"normals_ms\":%.1f,\"plane_ms\":%.1f,\"thinning_ms\":%.1f,\"show_ms\":%.1f}\n",
            points.size(), collectMs, projectMs, p.normalsMs, p.planeMs, p.thinningMs, showMs);
    }
    cloud = f.dock->canvasCloudItem(); // the stages above replaced the point item
    MyGraphicsView* view = f.dock->canvasView();
    view->viewport()->repaint();
    bool in = true;
    const double repaintMs = bestOf(10, [&] {
        if (in)
            view->zoomIn();
        else
            view->zoomOut();
        in = !in;
        view->viewport()->repaint();
    });
    std::printf(
        "{\"bench\":\"draw2d_repaint_after_zoom\",\"display_points\":%zu,\"ms\":%.2f,\"goal_ms\":50}\n",
        cloud->displayPoints().size(), repaintMs);

    // One wall-fit click on the wall y = 0 of the loaded slice (the canvas points of the single-point
    // fit: pick, neighbourhood plane, wall points, pieces, farthest pair on the hull).
    const QPointF click(1000.0 + 5.0, 2000.0);
    draw2d::WallFit fit;
    const double fitMs = bestOf(5, [&] {
        const int index = draw2d::nearestPointIndex(cloud->displayPoints(), click.x(), click.y(), 8.0);
        fit = draw2d::fitWallAtPoint(cloud->displayPoints(), index, false);
    });
    std::printf("{\"bench\":\"draw2d_wall_fit_click\",\"display_points\":%zu,\"ok\":%s,\"length_m\":%.3f,"
                "\"ms\":%.2f,\"goal_ms\":50}\n",
                cloud->displayPoints().size(), fit.ok ? "true" : "false", (fit.p2 - fit.p1).norm(), fitMs);
    return 0;
}
