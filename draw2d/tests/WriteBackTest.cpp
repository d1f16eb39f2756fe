// Writing the canvas back: the drawing becomes a sketch node at the slice's place and height, read
// like any other sketch by the sketch reader and the DXF export.
#include "testing/DockFixture.h"

#include "CanvasStyle.h"
#include "MyGraphicsView.h"
#include "MyLineItem.h"
#include "MyMultiPathItem.h"
#include "PointCloudItem.h"
#include "SliceProjection.h"
#include "WallFit.h"

#include "common/SceneShift.h"
#include "slicing/DxfWriter.h"
#include "slicing/SketchNode.h"
#include "slicing/SliceNodes.h"
#include "slicing/ToolCadCloud.h"
#include "testing/DialogAnswerer.h"
#include "testing/EzdxfReadBack.h"
#include "testing/LogCapture.h"
#include "testing/TempDir.h"
#include "testing/TreeAndScene.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/MatrixTransform>

#include <algorithm>
#include <cmath>

TEST(DrawDockWriteBack, TheCanvasBecomesASketchNodeAtTheSlice) {
    dockfixture::DockWithView f;
    Draw_Line_DockWidget& dock = *f.dock;
    const std::vector<Eigen::Vector3f> local =
        fixtures::localPoints(fixtures::room(fixtures::roomSlab(0.0, 0.2, 600)));
    const osg::Vec3d offset(30.0, 40.0, 2.0);
    osg::Node* slice = f.addAndSelect(dockfixture::sliceNode(local, offset, {0, 0, 1}));
    dock.loadSelectedSlice();
    ASSERT_NE(dock.canvasCloudItem(), nullptr);
    // The height the sketch must have: the mean z of the slice's points left after the floor went,
    // which is within the slab.
    const double meanZ = draw2d::meanHeight(dock.cloudPoints());

    dock.generateSketch();
    const QList<MyLineItem*> drawn = dock.pendingGeneratedLines();
    ASSERT_GE(drawn.size(), 4);
    dock.acceptGeneratedLines();
    // What is no part of the drawing: a hidden wall and a tool's preview.
    auto* hidden = new MyLineItem(QLineF(31, 41, 33, 41));
    hidden->setVisible(false);
    dock.canvasScene()->addItem(hidden);
    auto* preview = new MyLineItem(QLineF(31, 42, 33, 42));
    canvas::markTransient(preview);
    dock.canvasScene()->addItem(preview);
    auto* circle = new QGraphicsEllipseItem(QRectF(34, 42, 1, 1));
    dock.canvasScene()->addItem(circle);

    // Cancelled: nothing is added.
    {
        auto watch = answerNextDialog<QInputDialog>([](QInputDialog* d, DialogWatch&) { d->reject(); });
        dock.saveInTree();
        EXPECT_TRUE(watch->answered);
    }
    EXPECT_EQ(f.viewer->sketchGroup->getNumChildren(), 0u);

    auto watch = answerNextDialog<QInputDialog>([](QInputDialog* d, DialogWatch&) {
        d->setTextValue(QStringLiteral("墙体"));
        d->accept();
    });
    dock.saveInTree();
    ASSERT_TRUE(watch->answered);
    EXPECT_EQ(watch->title, QStringLiteral("保存草图"));
    ASSERT_EQ(f.viewer->sketchGroup->getNumChildren(), 1u);
    // Drawn over the slice: no lighting, no depth test, no depth writes.
    {
        const auto* node = dynamic_cast<const osg::MatrixTransform*>(f.viewer->sketchGroup->getChild(0));
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->getNumChildren(), 1u);
        EXPECT_TRUE(drawnOverEverything(node->getChild(0)));
    }

    morvane::Sketch sketch;
    ASSERT_TRUE(readSketchNode(f.viewer->sketchGroup->getChild(0), sketch));
    EXPECT_EQ(sketch.name, "墙体");
    EXPECT_EQ(sketch.sourceSliceKey, dockfixture::keyOf(slice));
    std::size_t open = 0, closed = 0;
    for (const morvane::SketchLine& line : sketch.lines) {
        (line.closed() ? closed : open) += 1;
        bool onHiddenOrPreview = !line.closed();
        for (const Eigen::Vector3d& p : line.points) {
            EXPECT_NEAR(p.z(), meanZ, 0.02);
            onHiddenOrPreview &= std::abs(p.y() - 41.0) < 1e-6 || std::abs(p.y() - 42.0) < 1e-6;
        }
        EXPECT_FALSE(onHiddenOrPreview);
    }
    EXPECT_EQ(open, std::size_t(drawn.size()));
    EXPECT_EQ(closed, 1u);
    // Every drawn line end is in the sketch within 3 cm, in world x/y.
    for (MyLineItem* line : drawn) {
        bool found = false;
        for (const morvane::SketchLine& s : sketch.lines)
            for (const Eigen::Vector3d& p : s.points)
                found |= std::hypot(p.x() - line->line().x1(), p.y() - line->line().y1()) < 0.03;
        EXPECT_TRUE(found);
    }

    // Its 3D drawing passes an independent audit with those points.
    TempDir folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.file("sketch.dxf");
    const slicing::DxfWriteResult written = slicing::writeDxfFile(
        path, {sketch}, slicing::DxfOptions(slicing::DxfDrawing::World3D, slicing::DxfLayers::AllOnLayer0));
    ASSERT_TRUE(written.ok()) << written.message;
    const ezdxfcheck::ReadBack back = ezdxfcheck::readBack(path, folder.path());
    ASSERT_TRUE(back.ok) << back.output;
    EXPECT_EQ(back.auditErrors, 0);
    ASSERT_EQ(back.polylines.size(), sketch.lines.size());
    for (const ezdxfcheck::Polyline& polyline : back.polylines)
        for (const auto& v : polyline.vertices)
            EXPECT_NEAR(v[2], meanZ, 0.02);
}

// On a vertical slice (a cross-section through a room, cut with the normal +x) the drawing returns
// into the slice's vertical plane, where the canvas showed the points; and the save's other cases:
// no slice loaded, nothing drawn, an empty name, circles only, saving twice.
TEST(DrawDockWriteBack, AVerticalSliceAndTheSavesOtherCases) {
    dockfixture::DockWithView f;
    Draw_Line_DockWidget& dock = *f.dock;
    auto acceptName = [](const QString& name) {
        return answerNextDialog<QInputDialog>([name](QInputDialog* d, DialogWatch&) {
            d->setTextValue(name);
            d->accept();
        });
    };

    // No slice loaded yet: no dialog, nothing added.
    {
        auto watch = acceptName(QStringLiteral("x"));
        dock.saveInTree();
        EXPECT_FALSE(watch->answered);
        EXPECT_EQ(f.viewer->sketchGroup->getNumChildren(), 0u);
    }

    // The room's walls cut lengthwise: a slab 0.2 m thick along x, the room's outline in y and z.
    fixtures::Room room = fixtures::roomSlab(0.0, 0.2, 2000);
    room.floorDensity = 0.0;
    std::vector<Eigen::Vector3f> local;
    for (const Eigen::Vector3f& p : fixtures::localPoints(fixtures::room(room)))
        local.emplace_back(p.z(), p.x(), p.y());
    const osg::Vec3d offset(500.0, 20.0, 3.0);
    osg::Node* slice = f.addAndSelect(dockfixture::sliceNode(local, offset, {1, 0, 0}));
    dock.loadSelectedSlice();
    ASSERT_NE(dock.canvasCloudItem(), nullptr);
    const Eigen::Matrix3d R = dock.projectionRotation();
    const Eigen::Vector3d t = dock.projectionOffset();
    EXPECT_GT(std::abs((R * Eigen::Vector3d::UnitX()).z()), 0.999); // the cut's normal is the canvas's
    const double planeX = offset.x() + 0.1;                         // the middle of the slab

    // Nothing drawn: the name is asked, then nothing to save.
    {
        LogCapture log;
        auto watch = acceptName(QStringLiteral("空"));
        dock.saveInTree();
        EXPECT_TRUE(watch->answered);
        EXPECT_TRUE(log.texts().contains(QStringLiteral("No lines or circles to save!")));
        EXPECT_EQ(f.viewer->sketchGroup->getNumChildren(), 0u);
    }

    // Circles only, under an empty name: the sketch is "草图" and starts at the first circle's point
    // at angle 0, (x + width, y + height / 2) on the canvas.
    const Eigen::Vector3d corner(offset.x() + 0.1, offset.y(), offset.z()); // a corner of the room
    const Eigen::Vector3d c = draw2d::sceneToCanvas(R, t, corner);
    auto* circle = new QGraphicsEllipseItem(QRectF(c.x() - 0.5, c.y() - 0.25, 1.0, 0.5));
    dock.canvasScene()->addItem(circle);
    auto watch = acceptName(QString());
    dock.saveInTree();
    ASSERT_TRUE(watch->answered);
    ASSERT_EQ(f.viewer->sketchGroup->getNumChildren(), 1u);
    morvane::Sketch circles;
    ASSERT_TRUE(readSketchNode(f.viewer->sketchGroup->getChild(0), circles));
    EXPECT_EQ(circles.name, "草图");
    ASSERT_EQ(circles.lines.size(), 1u);
    EXPECT_TRUE(circles.lines[0].closed());
    const double h = draw2d::meanHeight(dock.cloudPoints());
    const Eigen::Vector3d firstVertex = draw2d::canvasToScene(R, t, {c.x() + 0.5, c.y(), h});
    EXPECT_LT((circles.origin - firstVertex).norm(), 1e-4);
    dock.canvasScene()->removeItem(circle);
    delete circle;

    // A line between two corners of the room as the canvas shows them: the canvas has points there,
    // and the sketch puts the line back at those corners, in the slab's middle plane.
    const Eigen::Vector3d farCorner(offset.x() + 0.1, offset.y() + 10.0, offset.z() + 6.0);
    const Eigen::Vector3d a = draw2d::sceneToCanvas(R, t, corner), b = draw2d::sceneToCanvas(R, t, farCorner);
    for (const Eigen::Vector3d& end : {a, b}) {
        const int near =
            draw2d::nearestPointIndex(dock.canvasCloudItem()->displayPoints(), end.x(), end.y(), 0.1);
        EXPECT_GE(near, 0) << "no slice point at the canvas corner " << end.transpose();
    }
    dock.canvasScene()->addItem(new MyLineItem(QLineF(a.x(), a.y(), b.x(), b.y())));
    for (const QString& name : {QStringLiteral("剖面"), QStringLiteral("剖面")}) {
        auto named = acceptName(name);
        dock.saveInTree();
        ASSERT_TRUE(named->answered);
    }
    ASSERT_EQ(f.viewer->sketchGroup->getNumChildren(), 3u);
    morvane::Sketch first, second;
    ASSERT_TRUE(readSketchNode(f.viewer->sketchGroup->getChild(1), first));
    ASSERT_TRUE(readSketchNode(f.viewer->sketchGroup->getChild(2), second));
    EXPECT_NE(first.key, second.key);
    EXPECT_EQ(first.sourceSliceKey, dockfixture::keyOf(slice));
    EXPECT_EQ(second.sourceSliceKey, dockfixture::keyOf(slice));
    EXPECT_TRUE(first.planeNormal.isApprox(Eigen::Vector3d::UnitX()));
    ASSERT_EQ(first.lines.size(), 1u);
    ASSERT_EQ(first.lines[0].points.size(), 2u);
    const Eigen::Vector3d& p0 = first.lines[0].points[0];
    const Eigen::Vector3d& p1 = first.lines[0].points[1];
    // The plane laid flat is the slice's cutting plane: the line is parallel to it, at the mean depth
    // of the slab's points (its middle), and where it was drawn to a centimetre.
    EXPECT_NEAR(p0.x(), p1.x(), 1e-6);
    for (const Eigen::Vector3d& p : {p0, p1})
        EXPECT_NEAR(p.x(), planeX, 0.005);
    EXPECT_LT((p0.tail<2>() - corner.tail<2>()).norm(), 0.01);
    EXPECT_LT((p1.tail<2>() - farCorner.tail<2>()).norm(), 0.01);
}

// A slice that does not know the plane it was cut with (its record's normal is zero), here a room
// with its floor on a tilted slab: the canvas lays the fitted plane (the floor) flat, and the sketch
// saved from it records that plane's normal, so "导出2D" writes it, at the lengths drawn on the canvas,
// and every vertex lies on the plane the record names.
TEST(DrawDockWriteBack, ASliceWithoutItsCutRecordsTheFittedPlane) {
    dockfixture::DockWithView f;
    Draw_Line_DockWidget& dock = *f.dock;
    const Eigen::Matrix3d tilt =
        Eigen::AngleAxisd(25.0 * M_PI / 180.0, Eigen::Vector3d(1, 0.3, 0).normalized()).toRotationMatrix();
    const Eigen::Vector3d floorNormal = tilt * Eigen::Vector3d::UnitZ();
    std::vector<Eigen::Vector3f> local =
        fixtures::localPoints(fixtures::room(fixtures::roomSlab(0.0, 0.2, 600)));
    for (Eigen::Vector3f& p : local)
        p = (tilt * p.cast<double>()).cast<float>();
    const osg::Vec3d offset(250.0, -80.0, 12.0);
    f.addAndSelect(dockfixture::sliceNode(local, offset, osg::Vec3d()));
    dock.loadSelectedSlice();
    ASSERT_NE(dock.canvasCloudItem(), nullptr);
    const Eigen::Matrix3d R = dock.projectionRotation();
    const Eigen::Vector3d t = dock.projectionOffset();

    // A line along the long inner wall, from corner to corner, where the canvas shows it.
    const Eigen::Vector3d origin(offset.x(), offset.y(), offset.z());
    const Eigen::Vector3d a = draw2d::sceneToCanvas(R, t, origin + tilt * Eigen::Vector3d(0.0, 0.0, 0.1));
    const Eigen::Vector3d b = draw2d::sceneToCanvas(R, t, origin + tilt * Eigen::Vector3d(10.0, 0.0, 0.1));
    const QLineF drawn(a.x(), a.y(), b.x(), b.y());
    dock.canvasScene()->addItem(new MyLineItem(drawn));
    auto watch = answerNextDialog<QInputDialog>([](QInputDialog* d, DialogWatch&) {
        d->setTextValue(QStringLiteral("斜面"));
        d->accept();
    });
    dock.saveInTree();
    ASSERT_TRUE(watch->answered);
    ASSERT_EQ(f.viewer->sketchGroup->getNumChildren(), 1u);
    osg::Node* node = f.viewer->sketchGroup->getChild(0);
    morvane::Sketch sketch;
    ASSERT_TRUE(readSketchNode(node, sketch));

    // The fitted plane: the tilted floor within a degree, and exactly the plane the canvas laid flat.
    const Eigen::Vector3d& n = sketch.planeNormal;
    EXPECT_NEAR(n.norm(), 1.0, 1e-9);
    EXPECT_GT(std::abs(n.dot(floorNormal)), std::cos(M_PI / 180.0)) << n.transpose();
    EXPECT_TRUE(n.isApprox(R.row(2).transpose(), 1e-9)) << n.transpose() << " / " << R.row(2);
    ASSERT_EQ(sketch.lines.size(), 1u);
    for (const Eigen::Vector3d& v : sketch.lines[0].points)
        EXPECT_LT(std::abs(n.dot(v - sketch.planePoint)), 1e-4) << "a vertex off the recorded plane";

    TempDir folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.file("flat.dxf");
    const slicing::DxfWriteResult written = ToolCadCloud::exportGeodeToDXF(node, path);
    ASSERT_TRUE(written.ok()) << written.message;
    const ezdxfcheck::ReadBack back = ezdxfcheck::readBack(path, folder.path());
    ASSERT_TRUE(back.ok) << back.output;
    EXPECT_EQ(back.auditErrors, 0);
    ASSERT_EQ(back.polylines.size(), 1u);
    const auto& vertices = back.polylines[0].vertices;
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_NEAR(std::hypot(vertices[1][0] - vertices[0][0], vertices[1][1] - vertices[0][1]), drawn.length(),
                1e-4);
}

namespace {

// A 10 x 6 m building with a gable roof, two columns and the ground around it, standing at
// georeferenced coordinates (its foot at z = 50), loaded as the loader lays a large cloud out: the
// scene shift taken from its bounds, a transform holding an offset near its middle and single-precision
// points relative to that. Returns the shift.
Eigen::Vector3d addGeoreferencedBuilding(OSGViewer& viewer) {
    const Eigen::Vector3d site(500000.0, 4400000.0, 50.0);
    const fixtures::GableHouse house; // 2000 points per m²
    fixtures::PointList world = fixtures::gableHouse(house);
    for (double x : {3.0, 7.0}) {
        const fixtures::PointList column =
            fixtures::column(x, 3.0, 0.2, 0.0, house.wallHeight, house.density);
        world.insert(world.end(), column.begin(), column.end());
    }
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(1e300), hi = -lo;
    for (Eigen::Vector3d& p : world) {
        p += site;
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    const Eigen::Vector3d shift = morvane::shiftForBounds(lo, hi).value_or(Eigen::Vector3d::Zero());
    const Eigen::Vector3d offset = (0.5 * (lo + hi) + shift).array().round();
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(fixtures::pointGeometry(fixtures::localPoints(world, offset - shift)).get());
    osg::ref_ptr<osg::MatrixTransform> cloud =
        new osg::MatrixTransform(osg::Matrixd::translate(offset.x(), offset.y(), offset.z()));
    cloud->addChild(geode.get());
    viewer.cloudGroup->addChild(cloud.get());
    viewer.sceneShift.publish(osg::Vec3d(shift.x(), shift.y(), shift.z()));
    return shift;
}

} // namespace

// The slice's own cut is the plane the drawing returns to: a floor plan cut at 1.5 m through a
// building at georeferenced coordinates lies level at the cut's height, and a section cut with the
// three-point tool lies in its vertical cutting plane. (A plane fitted to a slab a few centimetres
// thick leans by a fraction of a degree, which over the building's 10 m tilts the plan by millimetres
// to centimetres.)
TEST(DrawDockWriteBack, ADrawingReturnsIntoTheSlicesOwnCuttingPlane) {
    struct Case {
        const char* name;
        bool vertical;
        double tolerance; // of every vertex's distance to the cutting plane, metres
        // Where the single-point fit is clicked: on the long wall y = 0, at this height above the
        // building's foot (and at x = 5 m on the level cut).
        double wallHeight;
    };
    const Case cases[] = {
        {"floor plan cut at 1.5 m", false, 0.01, 1.5},
        {"three-point vertical section", true, 0.001, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dockfixture::DockWithView f;
        Draw_Line_DockWidget& dock = *f.dock;
        const Eigen::Vector3d shift = addGeoreferencedBuilding(*f.viewer);
        const Eigen::Vector3d site = Eigen::Vector3d(500000.0, 4400000.0, 50.0) + shift; // scene frame

        // The cut, as the slicing tools make it (scene frame): level through the site's height + 1.5 m,
        // or vertical through the middle of the clouds with the normal of three picks on a plane across
        // the building at 80 degrees to its long walls; 5 cm thick.
        slicing::SlicePlane plane;
        if (c.vertical) {
            const Eigen::Vector3d along(std::cos(80.0 * M_PI / 180.0), std::sin(80.0 * M_PI / 180.0), 0.0);
            const Eigen::Vector3d pick = site + Eigen::Vector3d(4.0, 1.0, 0.5);
            const osg::Vec3d centre = f.viewer->cloudGroup->getBound().center();
            plane = slicing::verticalPlaneFromThreePoints(pick, pick + 2.0 * along,
                                                          pick + along + Eigen::Vector3d(0.0, 0.0, 2.0),
                                                          {centre.x(), centre.y(), centre.z()});
        } else {
            plane.point = site + Eigen::Vector3d(5.0, 3.0, 1.5);
            plane.normal = Eigen::Vector3d::UnitZ();
        }
        const osg::Vec3d normal(plane.normal.x(), plane.normal.y(), plane.normal.z());
        const osg::Vec3d point(plane.point.x(), plane.point.y(), plane.point.z());
        ASSERT_EQ(slicing::cutSlices(*f.viewer, point, normal, 5,
                                     c.vertical ? slicing::VerticalSliceName : slicing::HorizontalSliceName),
                  1);
        f.select(f.viewer->sliceGroup->getChild(0));
        dock.loadSelectedSlice();
        ASSERT_NE(dock.canvasCloudItem(), nullptr);

        // The single-point fit on the long wall y = 0 where it crosses the cut.
        Eigen::Vector3d onWall = site + Eigen::Vector3d(5.0, 0.0, c.wallHeight);
        if (c.vertical) {
            const Eigen::Vector3d along = Eigen::Vector3d::UnitZ().cross(plane.normal);
            onWall = plane.point + (site.y() - plane.point.y()) / along.y() * along;
            onWall.z() = site.z() + c.wallHeight;
        }
        const Eigen::Vector3d canvasPoint =
            draw2d::sceneToCanvas(dock.projectionRotation(), dock.projectionOffset(), onWall);
        dockfixture::action(dock, "单点拟合")->trigger();
        MyGraphicsView* view = dock.canvasView();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        view->centerOn(canvasPoint.x(), canvasPoint.y());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->mapFromScene(QPointF(canvasPoint.x(), canvasPoint.y())));
        ASSERT_EQ(view->undoCommands().size(), 1u) << "no wall fitted";

        auto watch = answerNextDialog<QInputDialog>([](QInputDialog* d, DialogWatch&) {
            d->setTextValue(QStringLiteral("墙"));
            d->accept();
        });
        dockfixture::action(dock, "保存草图")->trigger();
        ASSERT_TRUE(watch->answered);
        ASSERT_EQ(f.viewer->sketchGroup->getNumChildren(), 1u);
        morvane::Sketch sketch;
        ASSERT_TRUE(readSketchNode(f.viewer->sketchGroup->getChild(0), sketch));
        ASSERT_EQ(sketch.lines.size(), 1u);
        const std::vector<Eigen::Vector3d>& wall = sketch.lines[0].points;
        ASSERT_EQ(wall.size(), 2u);
        EXPECT_GT((wall[1] - wall[0]).norm(), 3.0) << "the wall is the whole wall on the cut";

        double nearest = 1e9, farthest = -1e9;
        for (const Eigen::Vector3d& v : wall) {
            const double d = plane.normal.dot(v - plane.point);
            nearest = std::min(nearest, d);
            farthest = std::max(farthest, d);
        }
        EXPECT_LT(std::max(std::abs(nearest), std::abs(farthest)), c.tolerance)
            << "vertices from " << nearest << " to " << farthest << " m off the cutting plane";
        EXPECT_LT(farthest - nearest, 1e-3) << "the drawing is not parallel to the cut";
    }
}

// The adjust tool's handle on a path vertex is a disc the tool shows, never a circle of the drawing:
// saved while it shows, on the path's first vertex or another, the sketch holds the path alone. The
// handle still drags the vertex it was shown on.
TEST(DrawDockWriteBack, AnAdjustHandleIsNoCircleOfTheDrawing) {
    dockfixture::DockWithView f;
    Draw_Line_DockWidget& dock = *f.dock;
    const std::vector<Eigen::Vector3f> local =
        fixtures::localPoints(fixtures::room(fixtures::roomSlab(0.0, 0.2, 600)));
    f.addAndSelect(dockfixture::sliceNode(local, {30.0, 40.0, 2.0}, {0, 0, 1}));
    dock.loadSelectedSlice();
    ASSERT_NE(dock.canvasCloudItem(), nullptr);
    MyGraphicsView* view = dock.canvasView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));

    const QPointF vertices[] = {{32.0, 42.0}, {35.0, 42.0}, {35.0, 44.0}};
    QPainterPath path(vertices[0]);
    path.lineTo(vertices[1]);
    path.lineTo(vertices[2]);
    auto* wall = new MyMultiPathItem(path);
    wall->setPen(canvas::finishedPen());
    dock.canvasScene()->addItem(wall);
    dockfixture::action(dock, "调整")->trigger();
    ASSERT_EQ(view->mode(), 4);
    // A mouse event at a scene point; `held` are the buttons down during and after it.
    auto send = [view](QEvent::Type type, const QPointF& at, Qt::MouseButtons held) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, view->mapFromScene(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    };
    auto handles = [&dock]() {
        QList<QGraphicsEllipseItem*> out;
        for (QGraphicsItem* item : dock.canvasScene()->items())
            if (auto* disc = qgraphicsitem_cast<QGraphicsEllipseItem*>(item)) out << disc;
        return out;
    };

    for (int vertex : {0, 2}) {
        SCOPED_TRACE(vertex);
        send(QEvent::MouseMove, vertices[vertex], Qt::NoButton);
        const QList<QGraphicsEllipseItem*> shown = handles();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_LT(QLineF(shown[0]->rect().center(), vertices[vertex]).length(), 1e-9);

        const unsigned before = f.viewer->sketchGroup->getNumChildren();
        auto watch = answerNextDialog<QInputDialog>([](QInputDialog* d, DialogWatch&) {
            d->setTextValue(QStringLiteral("墙"));
            d->accept();
        });
        dockfixture::action(dock, "保存草图")->trigger();
        ASSERT_TRUE(watch->answered);
        ASSERT_EQ(f.viewer->sketchGroup->getNumChildren(), before + 1);
        morvane::Sketch sketch;
        ASSERT_TRUE(readSketchNode(f.viewer->sketchGroup->getChild(before), sketch));
        ASSERT_EQ(sketch.lines.size(), 1u) << "the handle was written back";
        EXPECT_FALSE(sketch.lines[0].closed());
        EXPECT_EQ(sketch.lines[0].points.size(), 3u);
    }

    // A drag from the handle on the first vertex moves that vertex.
    send(QEvent::MouseMove, vertices[0], Qt::NoButton);
    send(QEvent::MouseButtonPress, vertices[0], Qt::LeftButton);
    send(QEvent::MouseMove, QPointF(31.0, 41.0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPointF(31.0, 41.0), Qt::NoButton);
    ASSERT_EQ(wall->path().elementCount(), 3);
    EXPECT_LT(QLineF(QPointF(wall->path().elementAt(0)), QPointF(31.0, 41.0)).length(), 0.03);
    EXPECT_EQ(QPointF(wall->path().elementAt(2)), vertices[2]);
}
