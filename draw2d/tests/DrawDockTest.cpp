// The drawing dock: its tool bar, loading a slice onto the canvas, the automatic sketch.
#include "testing/DockFixture.h"

#include "MyGraphicsView.h"
#include "MyLineItem.h"
#include "PointCloudItem.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QGraphicsScene>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

using dockfixture::action;
using dockfixture::DockWithView;

namespace {

QList<QGraphicsItem*> linesOf(QGraphicsScene* scene) {
    QList<QGraphicsItem*> lines;
    for (QGraphicsItem* item : scene->items())
        if (item->type() == QGraphicsLineItem::Type) lines << item;
    return lines;
}

fixtures::Room roomAt(double z0, double z1, bool floor) {
    fixtures::Room room = fixtures::roomSlab(z0, z1, 600);
    if (!floor) room.floorDensity = 0.0;
    return room;
}

std::vector<Eigen::Vector3f> pointsOf(const fixtures::Room& room) {
    return fixtures::localPoints(fixtures::room(room));
}

} // namespace

TEST(DrawDock, ToolBarActionsSelectTheirModes) {
    DockWithView f;
    Draw_Line_DockWidget& dock = *f.dock;
    EXPECT_EQ(dock.maximumWidth(), f.viewer->width() / 2);
    const char* texts[] = {"画笔工具",
                           "单点拟合",
                           "单点拟合（闭合模式）",
                           "单个删除",
                           "矩形删除",
                           "连接",
                           "调整",
                           "生成草图",
                           "绘制圆",
                           "绘制单扇门",
                           "绘制双扇门",
                           "绘制窗户",
                           "保存草图",
                           "逆时针旋转90度",
                           "顺时针旋转90度",
                           "撤销",
                           "前进"};
    const QList<QAction*> actions = dock.toolBar()->actions();
    ASSERT_EQ(actions.size(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(texts[i]));

    MyGraphicsView* view = dock.canvasView();
    struct Case {
        const char* text;
        int mode, deleteMode;
    };
    const Case cases[] = {{"画笔工具", 1, 0},   {"单点拟合", 2, 0}, {"单点拟合（闭合模式）", 6, 0},
                          {"单个删除", 0, 1},   {"矩形删除", 0, 2}, {"连接", 3, 0},
                          {"调整", 4, 0},       {"绘制圆", 5, 0},   {"绘制单扇门", 7, 0},
                          {"绘制双扇门", 8, 0}, {"绘制窗户", 9, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QAction* a = action(dock, c.text);
        a->trigger();
        EXPECT_TRUE(a->isChecked());
        EXPECT_EQ(view->mode(), c.mode);
        EXPECT_EQ(view->deleteMode, c.deleteMode);
        a->trigger(); // a second click on the checked tool switches it off
        EXPECT_FALSE(a->isChecked());
        EXPECT_EQ(view->mode(), 0);
        EXPECT_EQ(view->deleteMode, 0);
    }
    // Choosing another tool switches the first off; saving keeps the pen checked.
    action(dock, "画笔工具")->trigger();
    action(dock, "单个删除")->trigger();
    EXPECT_FALSE(action(dock, "画笔工具")->isChecked());
    EXPECT_EQ(view->deleteMode, 1);
    action(dock, "画笔工具")->trigger();
    EXPECT_EQ(view->deleteMode, 0);
    action(dock, "保存草图")->trigger(); // no slice loaded: nothing to save, no dialog
    EXPECT_TRUE(action(dock, "画笔工具")->isChecked());

    // The rotations turn the view only.
    const QTransform before = view->transform();
    action(dock, "顺时针旋转90度")->trigger();
    EXPECT_NEAR(view->transform().m12(), before.m11(), 1e-9);
    action(dock, "逆时针旋转90度")->trigger();
    EXPECT_TRUE(qFuzzyCompare(view->transform().m11(), before.m11()));
}

TEST(DrawDock, DoorToolsShareOneThicknessBox) {
    DockWithView f;
    Draw_Line_DockWidget& dock = *f.dock;
    action(dock, "绘制单扇门")->trigger();
    QDoubleSpinBox* box = dock.doorThicknessBox();
    ASSERT_NE(box, nullptr);
    EXPECT_DOUBLE_EQ(box->value(), 0.04);
    box->setValue(0.12);
    EXPECT_DOUBLE_EQ(dock.canvasView()->doorThickness, 0.12);
    action(dock, "绘制双扇门")->trigger();
    EXPECT_EQ(dock.doorThicknessBox(), box);
    EXPECT_TRUE(box->isVisibleTo(&dock));
    EXPECT_DOUBLE_EQ(box->value(), 0.12);
    EXPECT_EQ(dock.canvasView()->mode(), 8);
    action(dock, "绘制双扇门")->trigger();
    EXPECT_FALSE(box->isVisibleTo(&dock));
    // The strip created later sits directly below the tool bar.
    action(dock, "生成草图")->trigger();
    auto* layout = qobject_cast<QVBoxLayout*>(dock.widget()->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->itemAt(1)->widget(), dock.simplifyStrip());
    EXPECT_EQ(layout->itemAt(2)->widget(), box->parentWidget());
}

TEST(DrawDock, WheelOverTheToolBarZoomsBeyondTheLimits) {
    DockWithView f;
    MyGraphicsView* view = f.dock->canvasView();
    view->setTransform(QTransform::fromScale(99, 99));
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.dock.get(), &up);
    EXPECT_NEAR(view->transform().m11(), 99 * 1.15, 1e-9);
    QWheelEvent flat(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 0), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.dock.get(), &flat);
    EXPECT_NEAR(view->transform().m11(), 99, 1e-9);
}

TEST(DrawDock, LoadsTheSelectedSliceSquareOn) {
    DockWithView f;
    Draw_Line_DockWidget& dock = *f.dock;
    dock.loadSelectedSlice(); // nothing selected: nothing happens
    EXPECT_EQ(dock.canvasCloudItem(), nullptr);

    const osg::Vec3d offset(120.0, 40.0, 3.0);
    osg::Node* slice =
        f.addAndSelect(dockfixture::sliceNode(pointsOf(roomAt(0.0, 0.2, true)), offset, {0, 0, 1}));
    dock.loadSelectedSlice();
    PointCloudItem* cloud = dock.canvasCloudItem();
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(dock.loadedSlice(), slice);
    EXPECT_EQ(dock.canvasView()->cloudItem, cloud);
    // Square-on: the canvas shows the room's outline (10.4 x 6.4 m) at the slice's place.
    const QRectF bounds = cloud->boundingRect();
    EXPECT_NEAR(bounds.width(), 10.4, 0.05);
    EXPECT_NEAR(bounds.height(), 6.4, 0.05);
    EXPECT_NEAR(bounds.left(), offset.x() - 0.2, 0.05);
    EXPECT_NEAR(bounds.top(), offset.y() - 0.2, 0.05);

    // Loading again builds a new point item in place of the old one (the old one is freed, so its
    // address may come back: the old item is told apart by a mark it carries, not by its address).
    // A line drawn inside the cloud stays above the point item.
    constexpr int MarkKey = 0x4d4b;
    cloud->setData(MarkKey, QStringLiteral("first load"));
    auto* line = new MyLineItem(QLineF(offset.x() + 1, offset.y(), offset.x() + 3, offset.y()));
    dock.canvasScene()->addItem(line);
    dock.loadSelectedSlice();
    cloud = dock.canvasCloudItem();
    ASSERT_NE(cloud, nullptr);
    EXPECT_FALSE(cloud->data(MarkKey).isValid());
    EXPECT_EQ(dock.canvasView()->cloudItem, cloud);
    int pointItems = 0;
    for (QGraphicsItem* item : dock.canvasScene()->items()) {
        pointItems += dynamic_cast<PointCloudItem*>(item) != nullptr;
        EXPECT_FALSE(item->data(MarkKey).isValid());
    }
    EXPECT_EQ(pointItems, 1);
    EXPECT_NEAR(cloud->boundingRect().width(), 10.4, 0.05);
    const QList<QGraphicsItem*> hits = dock.canvasScene()->items(QPointF(offset.x() + 2, offset.y()));
    ASSERT_FALSE(hits.isEmpty());
    EXPECT_EQ(hits.front(), line);
    EXPECT_TRUE(dock.canvasScene()->items().contains(line));
}

TEST(DrawDock, ASliceWithoutFloorStillProjectsSquareOn) {
    DockWithView f;
    const osg::Vec3d offset(0.0, 0.0, 0.0);
    f.addAndSelect(dockfixture::sliceNode(pointsOf(roomAt(1.4, 1.6, false)), offset, {0, 0, 1}));
    f.dock->loadSelectedSlice();
    ASSERT_NE(f.dock->canvasCloudItem(), nullptr);
    // Square-on: the plane laid flat is within a degree of the cut (a near-horizontal plane through
    // the slab, or the cutting plane itself when a wall wins the fit).
    EXPECT_GT((f.dock->projectionRotation() * Eigen::Vector3d::UnitZ()).z(), std::cos(M_PI / 180.0));
    const QRectF bounds = f.dock->canvasCloudItem()->boundingRect();
    EXPECT_NEAR(bounds.width(), 10.4, 0.05);
    EXPECT_NEAR(bounds.height(), 6.4, 0.05);
}

TEST(DrawDock, ADeletedOrFailedSliceLeavesTheLoadedProjection) {
    DockWithView f;
    Draw_Line_DockWidget& dock = *f.dock;
    osg::Node* first =
        f.addAndSelect(dockfixture::sliceNode(pointsOf(roomAt(0.0, 0.2, true)), {5, 5, 0}, {0, 0, 1}));
    dock.loadSelectedSlice();
    PointCloudItem* cloud = dock.canvasCloudItem();
    ASSERT_NE(cloud, nullptr);
    const Eigen::Vector3d offset = dock.projectionOffset();

    // A floor-only slice: every point is a ground point, the load stops and nothing changes.
    fixtures::Room floorOnly = roomAt(0.0, 0.2, true);
    floorOnly.pointsPerMetre = 0.0;
    floorOnly.density = 0.0;
    f.addAndSelect(dockfixture::sliceNode(pointsOf(floorOnly), {50, 50, 9}, {0, 0, 1}));
    dock.loadSelectedSlice();
    EXPECT_EQ(dock.canvasCloudItem(), cloud);
    EXPECT_EQ(dock.projectionOffset(), offset);
    EXPECT_EQ(dock.loadedSlice(), first);

    // The first slice is deleted; a selection matching nothing must not reload it.
    f.viewer->sliceGroup->removeChild(first);
    EXPECT_EQ(dock.loadedSlice(), nullptr);
    f.sliceItem.setData(QStringLiteral("no-such-key"), ItemKeyRole);
    dock.loadSelectedSlice();
    EXPECT_EQ(dock.canvasCloudItem(), cloud);
}

TEST(DrawDock, AutomaticSketchAcceptUndoRedoAndRegenerate) {
    DockWithView f;
    Draw_Line_DockWidget& dock = *f.dock;
    f.addAndSelect(dockfixture::sliceNode(pointsOf(roomAt(0.0, 0.2, true)), {0, 0, 0}, {0, 0, 1}));
    dock.loadSelectedSlice();
    ASSERT_NE(dock.canvasCloudItem(), nullptr);
    QGraphicsScene* scene = dock.canvasScene();
    MyGraphicsView* view = dock.canvasView();

    QAction* generate = action(dock, "生成草图");
    generate->trigger();
    ASSERT_NE(dock.simplifyStrip(), nullptr);
    EXPECT_TRUE(dock.simplifyStrip()->isVisible());
    const QList<MyLineItem*> generated = dock.pendingGeneratedLines();
    ASSERT_GE(generated.size(), 4);
    int alongWalls = 0;
    for (MyLineItem* line : generated) {
        EXPECT_EQ(line->data(0).toString(), QStringLiteral("SketchLine"));
        if (line->line().length() > 5.0) ++alongWalls;
    }
    EXPECT_GE(alongWalls, 4);

    // The slider regenerates: the new lines replace the old.
    dock.simplifySlider()->setValue(20);
    EXPECT_EQ(linesOf(scene).size(), dock.pendingGeneratedLines().size());

    // A line of the user's own is never touched by a generation.
    auto* own = new MyLineItem(QLineF(1, 1, 2, 2));
    scene->addItem(own);

    QTest::mouseClick(dock.simplifyConfirmButton(), Qt::LeftButton);
    EXPECT_FALSE(generate->isChecked());
    EXPECT_FALSE(dock.simplifyStrip()->isVisible());
    EXPECT_TRUE(dock.pendingGeneratedLines().isEmpty());
    const QList<QGraphicsItem*> accepted = linesOf(scene);
    const int acceptedCount = accepted.size() - 1;
    ASSERT_GE(acceptedCount, 4);

    view->undo();
    EXPECT_EQ(linesOf(scene).size(), 1); // every accepted line leaves in one step
    view->redo();
    EXPECT_EQ(linesOf(scene).size(), acceptedCount + 1);

    // Regenerate, then undo and redo: the accepted lines stay valid and leave and come back.
    generate->trigger();
    const int pending = dock.pendingGeneratedLines().size();
    EXPECT_GE(pending, 4);
    EXPECT_EQ(linesOf(scene).size(), acceptedCount + 1 + pending);
    view->undo();
    EXPECT_EQ(linesOf(scene).size(), 1 + pending);
    view->redo();
    EXPECT_EQ(linesOf(scene).size(), acceptedCount + 1 + pending);
    for (QGraphicsItem* item : accepted)
        EXPECT_TRUE(scene->items().contains(item));

    // "取消" removes the pending lines only and switches the action off.
    QTest::mouseClick(dock.simplifyCancelButton(), Qt::LeftButton);
    EXPECT_FALSE(generate->isChecked());
    EXPECT_EQ(linesOf(scene).size(), acceptedCount + 1);
    view->undo();
    view->redo();
    EXPECT_EQ(linesOf(scene).size(), acceptedCount + 1);
}
