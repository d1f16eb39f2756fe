// Writing the canvas back: the drawing becomes a sketch node at the slice's place and height, read
// like any other sketch by the sketch reader and the DXF export.
#include "DockFixture.h"

#include "CanvasStyle.h"
#include "MyGraphicsView.h"
#include "MyLineItem.h"
#include "PointCloudItem.h"

#include "slicing/DxfWriter.h"
#include "slicing/SketchNode.h"
#include "testing/DialogAnswerer.h"
#include "testing/EzdxfReadBack.h"
#include "testing/TempDir.h"

#include <QAction>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>

TEST(DrawDockWriteBack, TheCanvasBecomesASketchNodeAtTheSlice) {
    dockfixture::DockWithView f;
    Draw_Line_DockWidget& dock = *f.dock;
    roomslice::Options room;
    room.wallDensity = 600;
    room.floorDensity = 600;
    const std::vector<Eigen::Vector3f> local = roomslice::room(room);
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
