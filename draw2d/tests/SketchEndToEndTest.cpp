// One surveyor's run through the drawing dock, by its tool bar actions and synthetic mouse and key
// events on the canvas: a horizontal slice of a synthetic room is loaded, its four walls are chained
// and closed, a door is cut into one wall and flipped, and the drawing is written back as sketches.
#include "testing/DockFixture.h"

#include "MyGraphicsView.h"
#include "MyLineItem.h"
#include "MyMultiPathItem.h"
#include "PointCloudItem.h"
#include "SliceProjection.h"

#include "slicing/SketchNode.h"
#include "testing/DialogAnswerer.h"
#include "testing/Fixtures.h"

#include <QGraphicsScene>
#include <QInputDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct RoomRun {
    dockfixture::DockWithView f;
    Draw_Line_DockWidget& dock = *f.dock;
    MyGraphicsView* view = f.dock->canvasView();

    // The canvas point of a world x/y on the slice (at the slab's height).
    QPoint at(double x, double y) const {
        const Eigen::Vector3d c = draw2d::sceneToCanvas(dock.projectionRotation(), dock.projectionOffset(),
                                                        Eigen::Vector3d(x, y, 0.05));
        return view->mapFromScene(QPointF(c.x(), c.y()));
    }
    void click(double x, double y) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(x, y));
    }
    void move(double x, double y) {
        QMouseEvent event(QEvent::MouseMove, at(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    void key(Qt::Key k) { QTest::keyClick(view, k); }

    // A horizontal slab through the foot of a box room (inner faces on [0, 10] x [0, 6], walls 0.2 m
    // thick), floor included, as the slicing tool cuts it, stored relative to the slice's offset, is
    // selected and loaded into the canvas.
    void loadRoom() {
        const fixtures::PointList world =
            fixtures::slab(fixtures::room(), Eigen::Vector3d::UnitZ(), Eigen::Vector3d(0, 0, 0.05), 0.1);
        const osg::Vec3d offset(4.0, 2.0, 0.0);
        const std::vector<Eigen::Vector3f> local =
            fixtures::localPoints(world, Eigen::Vector3d(offset.x(), offset.y(), offset.z()));
        f.addAndSelect(dockfixture::sliceNode(local, offset, {0, 0, 1}));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f.dock.get()));
        dock.loadSelectedSlice();
    }

    // Saves the canvas as a sketch named `name`; the sketch read back from the new node.
    morvane::Sketch save(const QString& name) {
        const unsigned before = f.viewer->sketchGroup->getNumChildren();
        auto watch = answerNextDialog<QInputDialog>([name](QInputDialog* d, DialogWatch&) {
            d->setTextValue(name);
            d->accept();
        });
        dockfixture::action(dock, "保存草图")->trigger();
        EXPECT_TRUE(watch->answered);
        morvane::Sketch sketch;
        if (f.viewer->sketchGroup->getNumChildren() != before + 1) {
            ADD_FAILURE() << "no sketch node added";
            return sketch;
        }
        EXPECT_TRUE(readSketchNode(f.viewer->sketchGroup->getChild(before), sketch));
        return sketch;
    }
};

double segmentDistance(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    const Eigen::Vector2d d = (b - a).head<2>(), w = (p - a).head<2>();
    const double t = d.squaredNorm() > 0 ? std::clamp(w.dot(d) / d.squaredNorm(), 0.0, 1.0) : 0.0;
    return (w - t * d).norm();
}

// Does any segment of the line pass within `tolerance` of (x, y)?
bool passesNear(const morvane::SketchLine& line, double x, double y, double tolerance) {
    const Eigen::Vector3d p(x, y, 0);
    for (std::size_t i = 1; i < line.points.size(); ++i)
        if (segmentDistance(p, line.points[i - 1], line.points[i]) < tolerance) return true;
    return false;
}

// The door is the line that stays near its opening (x 4 to 5 on y = 0); the pieces reach the corners.
bool isDoor(const morvane::SketchLine& line) {
    for (const Eigen::Vector3d& p : line.points)
        if (std::hypot(p.x() - 4.5, p.y()) > 1.5) return false;
    return !line.points.empty();
}

double meanY(const morvane::SketchLine& line) {
    double sum = 0;
    for (const Eigen::Vector3d& p : line.points)
        sum += p.y();
    return line.points.empty() ? 0.0 : sum / double(line.points.size());
}

} // namespace

TEST(SketchEndToEnd, ARoomIsChainedADoorCutAndTheSketchWrittenBack) {
    RoomRun run;
    run.loadRoom();
    ASSERT_NE(run.dock.canvasCloudItem(), nullptr);

    // Four clicks on the inner faces chain the walls; B closes the room.
    dockfixture::action(run.dock, "单点拟合（闭合模式）")->trigger();
    ASSERT_EQ(run.view->mode(), 6);
    run.click(5.0, 0.0);
    run.click(10.0, 3.0);
    run.click(5.0, 6.0);
    run.click(0.0, 3.0);
    ASSERT_EQ(run.view->wallChain.size(), 4u);
    run.key(Qt::Key_B);
    ASSERT_EQ(run.view->undoCommands().size(), 1u);
    MyMultiPathItem* roomPath = nullptr;
    for (QGraphicsItem* item : run.dock.canvasScene()->items())
        if (item->type() == QGraphicsPathItem::Type) roomPath = static_cast<MyMultiPathItem*>(item);
    ASSERT_NE(roomPath, nullptr);
    EXPECT_EQ(roomPath->path().elementCount(), 6);

    // A single door between x = 4 and x = 5 of the wall y = 0, cut into the closed path.
    dockfixture::action(run.dock, "绘制单扇门")->trigger();
    ASSERT_EQ(run.view->mode(), 7);
    run.key(Qt::Key_Z);
    run.move(5.0, 0.0);
    run.click(5.0, 0.0);
    run.click(4.0, 0.0);
    run.move(4.5, 0.0);
    run.click(5.0, 0.0);
    EXPECT_FALSE(roomPath->isVisible());
    ASSERT_NE(run.view->lastDoorItem(), nullptr);
    ASSERT_EQ(run.view->undoCommands().size(), 2u);

    const morvane::Sketch first = run.save(QStringLiteral("门"));
    run.key(Qt::Key_Q);
    const morvane::Sketch flipped = run.save(QStringLiteral("门翻转"));

    // Each sketch: the two pieces of the room left by the door, and the door; no line runs through
    // the opening, so the hidden room outline is not written.
    for (const morvane::Sketch* sketch : {&first, &flipped}) {
        ASSERT_EQ(sketch->lines.size(), 3u);
        int pieces = 0;
        for (const morvane::SketchLine& line : sketch->lines) {
            EXPECT_FALSE(line.closed());
            for (const Eigen::Vector3d& p : line.points)
                EXPECT_NEAR(p.z(), 0.05, 0.1);
            if (!isDoor(line)) {
                ++pieces;
                EXPECT_FALSE(passesNear(line, 4.5, 0.0, 0.2));
            }
        }
        EXPECT_EQ(pieces, 2);
    }
    // Q put the door on the other side of the wall.
    auto door = [](const morvane::Sketch& s) {
        for (const morvane::SketchLine& line : s.lines)
            if (isDoor(line)) return line;
        return morvane::SketchLine();
    };
    const double before = meanY(door(first)), after = meanY(door(flipped));
    EXPECT_GT(std::abs(before), 0.2);
    EXPECT_LT(before * after, 0.0) << before << " " << after;

    // One undo brings the closed room back.
    dockfixture::action(run.dock, "撤销")->trigger();
    EXPECT_TRUE(roomPath->isVisible());
    EXPECT_FALSE(run.dock.canvasScene()->items().contains(run.view->lastDoorItem()));
}

// A door cut into the first wall while the chain is still open: when B closes the room the written
// sketch keeps the opening (two open pieces and the door, nothing across the opening).
TEST(SketchEndToEnd, ADoorCutIntoTheOpenChainIsWrittenBackOpen) {
    RoomRun run;
    run.loadRoom();
    ASSERT_NE(run.dock.canvasCloudItem(), nullptr);
    dockfixture::action(run.dock, "单点拟合（闭合模式）")->trigger();
    run.click(5.0, 0.0);
    ASSERT_EQ(run.view->wallChain.size(), 1u);
    dockfixture::action(run.dock, "绘制单扇门")->trigger();
    run.key(Qt::Key_Z);
    // The green segment, picked on its line (a line is picked on its pen's width).
    const QPointF segment = run.view->wallChain.front().item->line().center();
    QTest::mouseClick(run.view->viewport(), Qt::LeftButton, Qt::NoModifier, run.view->mapFromScene(segment));
    run.click(4.0, 0.0);
    run.move(4.5, 0.0);
    run.click(5.0, 0.0);
    ASSERT_EQ(run.view->undoCommands().size(), 2u);
    dockfixture::action(run.dock, "单点拟合（闭合模式）")->trigger();
    run.click(10.0, 3.0);
    run.click(5.0, 6.0);
    run.click(0.0, 3.0);
    ASSERT_EQ(run.view->wallChain.size(), 4u);
    run.key(Qt::Key_B);
    EXPECT_EQ(run.view->undoCommands().size(), 2u); // the room, then the door

    const morvane::Sketch sketch = run.save(QStringLiteral("门"));
    ASSERT_EQ(sketch.lines.size(), 3u);
    int pieces = 0;
    for (const morvane::SketchLine& line : sketch.lines) {
        if (isDoor(line)) continue;
        ++pieces;
        EXPECT_FALSE(line.closed());
        EXPECT_FALSE(passesNear(line, 4.5, 0.0, 0.2));
        EXPECT_TRUE(passesNear(line, 10.0, 3.0, 0.2) || passesNear(line, 2.0, 0.0, 0.2));
    }
    EXPECT_EQ(pieces, 2);
}
