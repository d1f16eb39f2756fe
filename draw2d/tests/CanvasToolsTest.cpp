// The canvas tools by synthetic mouse and key events on a shown view: single-point fit, the wall
// chain, the pen with snapping, the circle, single and rectangle delete.
#include "CanvasCommand.h"
#include "CanvasFixture.h"
#include "CanvasDrawingReader.h"
#include "CanvasStyle.h"
#include "MyGraphicsView.h"
#include "MyLineItem.h"
#include "MyMultiPathItem.h"
#include "PointCloudItem.h"

#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace canvasfixture;

TEST(CanvasTools, SinglePointFitAddsTheWallAsOneStep) {
    Canvas c(walls({QLineF(0, 0, 5, 0)}));
    c.view.setMode(2);
    c.click(2.5, 0.0);
    const QList<QGraphicsLineItem*> lines = c.itemsOf<QGraphicsLineItem>();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lineNear(lines[0]->line(), 0, 0, 5, 0, 0.03))
        << lines[0]->line().p1().x() << " " << lines[0]->line().p1().y() << " " << lines[0]->line().p2().x()
        << " " << lines[0]->line().p2().y();
    EXPECT_EQ(c.view.undoCommands().size(), 1u);
    c.view.undo();
    EXPECT_TRUE(c.itemsOf<QGraphicsLineItem>().isEmpty());
    // Far from every point: nothing.
    c.view.setMode(2);
    c.click(2.5, 2000.0 / 60.0 > 9 ? 9.0 : 4.0);
    EXPECT_TRUE(c.itemsOf<QGraphicsLineItem>().isEmpty());
}

TEST(CanvasTools, WallChainJoinsCornersAndReturnMakesOnePath) {
    Canvas c(walls({QLineF(0, 0, 5, 0), QLineF(5, 0, 5, 4)}));
    c.view.setMode(6);
    c.click(2.5, 0.0);
    c.click(5.0, 2.0);
    ASSERT_EQ(c.view.wallChain.size(), 2u);
    c.key(Qt::Key_Return);
    EXPECT_TRUE(c.view.wallChain.empty());
    EXPECT_TRUE(c.itemsOf<QGraphicsLineItem>().isEmpty()); // the green segments went
    const QList<QGraphicsPathItem*> paths = c.itemsOf<QGraphicsPathItem>();
    ASSERT_EQ(paths.size(), 1);
    const QPainterPath path = paths[0]->path();
    ASSERT_EQ(path.elementCount(), 3);
    EXPECT_TRUE(near(path.elementAt(0), 0, 0, 0.1));
    EXPECT_TRUE(near(path.elementAt(1), 5, 0, 0.1));
    EXPECT_TRUE(near(path.elementAt(2), 5, 4, 0.1));
    ASSERT_EQ(c.view.undoCommands().size(), 1u); // one step
    c.view.undo();
    EXPECT_TRUE(c.itemsOf<QGraphicsPathItem>().isEmpty());
}

TEST(CanvasTools, WallChainClosesARoomAndEscDiscards) {
    const std::vector<QLineF> room = {QLineF(0, 0, 5, 0), QLineF(5, 0, 5, 4), QLineF(5, 4, 0, 4),
                                      QLineF(0, 4, 0, 0)};
    Canvas c(walls(room));
    c.view.setMode(6);
    c.click(2.5, 0.0);
    c.click(5.0, 2.0);
    c.click(2.5, 4.0);
    c.click(0.0, 2.0);
    c.key(Qt::Key_B);
    const QList<QGraphicsPathItem*> paths = c.itemsOf<QGraphicsPathItem>();
    ASSERT_EQ(paths.size(), 1);
    // Five vertices: the first wall's free end, three corners, the last wall's free end; then back.
    ASSERT_EQ(paths[0]->path().elementCount(), 6);
    EXPECT_EQ(QPointF(paths[0]->path().elementAt(0)), QPointF(paths[0]->path().elementAt(5)));
    EXPECT_TRUE(near(paths[0]->path().elementAt(1), 5, 0, 0.1));
    EXPECT_TRUE(near(paths[0]->path().elementAt(2), 5, 4, 0.1));
    EXPECT_TRUE(near(paths[0]->path().elementAt(3), 0, 4, 0.1));

    // Esc throws a chain away with its undo steps; a user's own line at the same place stays.
    auto* own = new MyLineItem(QLineF(0, 0, 5, 0));
    c.scene.addItem(own);
    c.view.setMode(6);
    c.click(2.5, 0.0);
    c.click(5.0, 2.0);
    const std::size_t steps = c.view.undoCommands().size();
    c.key(Qt::Key_Escape);
    EXPECT_EQ(c.view.mode(), 0);
    EXPECT_TRUE(c.view.wallChain.empty());
    EXPECT_EQ(c.view.undoCommands().size(), steps - 2);
    EXPECT_TRUE(c.view.redoCommands().empty());
    EXPECT_EQ(c.itemsOf<QGraphicsLineItem>(), QList<QGraphicsLineItem*>{own});
}

TEST(CanvasTools, WallChainFollowsUndoAndDrags) {
    Canvas c(walls({QLineF(0, 0, 5, 0), QLineF(5, 0, 5, 4), QLineF(5, 4, 0, 4)}));
    c.view.setMode(6);
    c.click(2.5, 0.0);
    c.click(5.0, 2.0);
    c.view.undo(); // the second wall leaves, its record too
    ASSERT_EQ(c.view.wallChain.size(), 1u);
    c.view.redo();
    ASSERT_EQ(c.view.wallChain.size(), 2u);
    // The user drags the second wall's free end; the next wall joins where the wall now is.
    MyLineItem* second = c.view.wallChain.back().item;
    second->setLine(QLineF(second->line().p1(), QPointF(5.0, 3.0)));
    c.click(2.5, 4.0);
    ASSERT_EQ(c.view.wallChain.size(), 3u);
    EXPECT_TRUE(near(c.view.wallChain[1].item->line().p2(), 5, 4, 0.1));
    c.key(Qt::Key_Return);
    const QPainterPath path = c.itemsOf<QGraphicsPathItem>().value(0)->path();
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_TRUE(near(path.elementAt(2), 5, 4, 0.1));
    EXPECT_TRUE(near(path.elementAt(3), 0, 4, 0.1));
}

TEST(CanvasTools, PenSnapsAndFixesOneSegmentPerClick) {
    Canvas c(draw2d::CanvasPointList{{1.0f, 1.0f, 0.0f}, {3.0f, 1.0f, 0.0f}});
    c.view.setMode(1);
    // 5 pixels from a point at 60 px per metre: snapped onto it, and the point is ringed.
    c.click(1.0 + 5.0 / 60.0, 1.0);
    EXPECT_EQ(c.cloud->highlightIndex(), 0);
    c.move(2.0, 2.0);
    c.click(3.0, 1.0 + 12.0 / 60.0); // 12 pixels away: not snapped
    EXPECT_EQ(c.cloud->highlightIndex(), -1);
    c.click(3.0, 3.0);
    c.key(Qt::Key_Return);
    ASSERT_EQ(c.view.undoCommands().size(), 2u);
    QList<QGraphicsLineItem*> lines = c.itemsOf<QGraphicsLineItem>();
    ASSERT_EQ(lines.size(), 2); // the rubber line went with Return
    bool snapped = false;
    for (QGraphicsLineItem* l : lines)
        snapped |= l->line().p1() == QPointF(1.0, 1.0);
    EXPECT_TRUE(snapped);
    c.view.undo(); // the second segment only
    EXPECT_EQ(c.itemsOf<QGraphicsLineItem>().size(), 1);

    // O switches snapping off: the click lands where it is.
    c.key(Qt::Key_O);
    c.click(1.0 + 5.0 / 60.0, 1.0);
    c.click(2.0, 2.0);
    c.key(Qt::Key_Return);
    lines = c.itemsOf<QGraphicsLineItem>();
    bool free = false;
    for (QGraphicsLineItem* l : lines)
        free |= std::abs(l->line().p1().x() - (1.0 + 5.0 / 60.0)) < 0.02;
    EXPECT_TRUE(free);
}

TEST(CanvasTools, CircleAndDeletesAreOneStepEach) {
    Canvas c;
    c.view.setMode(5);
    c.click(1.0, 1.0);
    c.move(2.0, 1.0);
    c.click(2.0, 1.0);
    QList<QGraphicsEllipseItem*> circles = c.itemsOf<QGraphicsEllipseItem>();
    ASSERT_EQ(circles.size(), 1);
    EXPECT_NEAR(circles[0]->rect().width(), 2.0, 0.05)
        << circles[0]->rect().x() << " " << circles[0]->rect().y();
    EXPECT_EQ(c.view.undoCommands().size(), 1u);
    c.view.undo();
    EXPECT_TRUE(c.itemsOf<QGraphicsEllipseItem>().isEmpty());
    c.view.redo();
    c.view.setMode(0);

    auto* a = new MyLineItem(QLineF(0, 3, 2, 3));
    auto* b = new MyLineItem(QLineF(3, 3, 4, 3));
    a->setPen(QPen(Qt::red, 0.02));
    c.scene.addItem(a);
    c.scene.addItem(b);
    // Single delete: hover highlights yellow, a click removes it.
    c.view.deleteMode = 1;
    c.move(1.0, 3.0);
    EXPECT_EQ(a->pen().color(), QColor(Qt::yellow));
    c.click(1.0, 3.0);
    EXPECT_FALSE(c.scene.items().contains(a));
    c.view.undo();
    EXPECT_TRUE(c.scene.items().contains(a));
    c.view.redo();

    // Rectangle delete: lines and paths inside the band go in one step; the circle stays.
    c.view.deleteMode = 2;
    QTest::mousePress(c.view.viewport(), Qt::LeftButton, Qt::NoModifier, c.at(-1, -1));
    c.move(5, 5);
    QTest::mouseRelease(c.view.viewport(), Qt::LeftButton, Qt::NoModifier, c.at(5, 5));
    EXPECT_FALSE(c.scene.items().contains(b));
    EXPECT_EQ(c.itemsOf<QGraphicsEllipseItem>().size(), 1);
    EXPECT_TRUE(c.itemsOf<QGraphicsRectItem>().isEmpty()); // the band went
    c.view.undo();
    EXPECT_TRUE(c.scene.items().contains(b));
    EXPECT_FALSE(c.scene.items().contains(a)); // deleted before, stays deleted
}

TEST(CanvasTools, TheWriteBackReadsOnlyTheDrawing) {
    Canvas c;
    auto* wall = new MyLineItem(QLineF(0, 0, 4, 0));
    auto* hidden = new MyLineItem(QLineF(0, 1, 4, 1));
    hidden->setVisible(false);
    QPainterPath doorPath(QPointF(1, 0));
    doorPath.lineTo(1, 1);
    doorPath.lineTo(2, 0);
    auto* door = new MyMultiPathItem(doorPath);
    door->setTransform(QTransform::fromScale(1, -1)); // flipped
    auto* preview = new MyLineItem(QLineF(9, 9, 10, 10));
    canvas::markTransient(preview);
    for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{wall, hidden, door, preview})
        c.scene.addItem(item);
    const draw2d::CanvasDrawing drawing = readCanvasDrawing(&c.scene);
    ASSERT_EQ(drawing.open.size(), 2u);
    ASSERT_TRUE(drawing.closed.empty());
    bool flipped = false;
    for (const draw2d::CanvasPolyline& line : drawing.open)
        if (line.size() == 3) flipped = std::abs(line[1].y() + 1.0) < 1e-9;
    EXPECT_TRUE(flipped);
}
