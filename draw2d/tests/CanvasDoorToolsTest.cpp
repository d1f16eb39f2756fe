// Doors and windows by synthetic mouse and key events on a shown view: free placement, doors set
// into line and path walls, the W and Q flips, and what the write-back reads afterwards.
#include "CanvasDrawingReader.h"
#include "CanvasFixture.h"
#include "CanvasShapes.h"
#include "CanvasStyle.h"
#include "MyLineItem.h"
#include "MyMultiPathItem.h"

using namespace canvasfixture;

namespace {

// The visible line and path items of the drawing (no previews, no hidden walls).
QList<QGraphicsItem*> drawing(Canvas& c) {
    QList<QGraphicsItem*> out;
    for (QGraphicsItem* item : c.scene.items())
        if (canvas::isDrawingItem(item)) out << item;
    return out;
}

QList<QLineF> visibleLines(Canvas& c) {
    QList<QLineF> lines;
    for (QGraphicsItem* item : drawing(c))
        if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(item)) lines << canvas::sceneLine(line);
    return lines;
}

bool hasLine(const QList<QLineF>& lines, double x0, double y0, double x1, double y1,
             double tolerance = 0.02) {
    for (const QLineF& l : lines)
        if (lineNear(l, x0, y0, x1, y1, tolerance)) return true;
    return false;
}

// The y range of the door's drawn vertices (scene coordinates).
std::pair<double, double> yRange(const QGraphicsPathItem* door) {
    double lo = 1e9, hi = -1e9;
    for (const draw2d::Vec2& v : canvas::sceneVertices(door)) {
        lo = std::min(lo, v.y());
        hi = std::max(hi, v.y());
    }
    return {lo, hi};
}

bool transientLeft(Canvas& c) {
    for (QGraphicsItem* item : c.scene.items())
        if (canvas::isTransient(item)) return true;
    return false;
}

} // namespace

TEST(CanvasDoorTools, ADoorCutIntoALineWallIsOneStepAndFlips) {
    Canvas c;
    MyLineItem* wall = c.addLine(0, 0, 4, 0);
    c.view.setMode(7);
    c.key(Qt::Key_Z);
    EXPECT_TRUE(c.view.breaksWall(7));
    c.move(3.0, 0.02);
    EXPECT_EQ(wall->pen().color(), QColor(Qt::yellow)); // the wall under the pointer
    c.click(3.0, 0.0);                                  // pick the wall
    EXPECT_EQ(wall->pen().color(), QColor(Qt::red));
    c.click(1.0, 0.3); // the first door point, set onto the wall at (1, 0)
    c.move(2.0, 0.2);
    EXPECT_FALSE(wall->isVisible()); // the preview shows the wall cut
    c.click(2.0, 0.0);

    EXPECT_FALSE(wall->isVisible());
    const QList<QLineF> lines = visibleLines(c);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(hasLine(lines, 0, 0, 1, 0));
    EXPECT_TRUE(hasLine(lines, 2, 0, 4, 0));
    MyMultiPathItem* door = c.view.lastDoorItem();
    ASSERT_NE(door, nullptr);
    EXPECT_TRUE(c.scene.items().contains(door));
    EXPECT_EQ(door->pen().color(), QColor(Qt::red));
    EXPECT_FALSE(transientLeft(c)); // no preview, tick or piece preview stays
    ASSERT_EQ(c.view.undoCommands().size(), 1u);

    // The leaf opens to one side of the wall; Q flips it to the other, Q again restores it.
    const auto [lo, hi] = yRange(door);
    EXPECT_LT(lo, -0.9);
    EXPECT_LT(hi, 0.03);
    c.key(Qt::Key_Q);
    EXPECT_GT(yRange(door).second, 0.9);
    EXPECT_GT(yRange(door).first, -0.03);
    c.key(Qt::Key_Q);
    EXPECT_LT(yRange(door).first, -0.9);
    // W swaps the hinge: the leaf moves from x = 1 to x = 2, still in the opening.
    const QRectF before = door->sceneBoundingRect();
    c.key(Qt::Key_W);
    c.key(Qt::Key_Q);
    const QRectF after = door->sceneBoundingRect();
    EXPECT_NEAR(after.left(), before.left(), 0.05);
    EXPECT_NEAR(after.right(), before.right(), 0.05);
    EXPECT_GT(yRange(door).second, 0.9);

    // The write-back reads the pieces and the flipped door, never the hidden wall.
    const draw2d::CanvasDrawing read = readCanvasDrawing(&c.scene);
    ASSERT_EQ(read.open.size(), 3u);
    bool flippedDoor = false;
    for (const draw2d::CanvasPolyline& polyline : read.open) {
        if (polyline.size() == 2)
            EXPECT_FALSE((polyline[1] - polyline[0]).norm() > 3.5); // the whole wall is not there
        else
            flippedDoor = std::all_of(polyline.begin(), polyline.end(),
                                      [](const draw2d::Vec2& v) { return v.y() > -0.03; });
    }
    EXPECT_TRUE(flippedDoor);

    // One undo restores the wall alone; redo cuts it again.
    c.view.undo();
    EXPECT_TRUE(wall->isVisible());
    EXPECT_EQ(drawing(c), QList<QGraphicsItem*>{wall});
    c.view.redo();
    EXPECT_FALSE(wall->isVisible());
    EXPECT_EQ(visibleLines(c).size(), 2);
}

TEST(CanvasDoorTools, ADoorOnAClosedPathLeavesTwoOpenPaths) {
    Canvas c;
    QPainterPath room(QPointF(0, 0));
    for (const QPointF& p : {QPointF(5, 0), QPointF(5, 4), QPointF(0, 4), QPointF(0, 0)})
        room.lineTo(p);
    auto* wall = new MyMultiPathItem(room);
    wall->setPen(canvas::finishedPen());
    c.scene.addItem(wall);
    c.view.setMode(8);
    c.key(Qt::Key_Z);
    c.click(5.0, 2.0); // the right side
    c.click(5.2, 3.0); // onto the wall at (5, 3)
    c.click(4.9, 1.0); // (5, 1)
    EXPECT_FALSE(wall->isVisible());
    QList<QGraphicsPathItem*> paths;
    for (QGraphicsItem* item : drawing(c))
        if (item != c.view.lastDoorItem()) paths << qgraphicsitem_cast<QGraphicsPathItem*>(item);
    ASSERT_EQ(paths.size(), 2);
    // One runs from the start to the nearer door point, the other from the farther one round.
    const draw2d::Polyline2 first = canvas::sceneVertices(paths[0]), second = canvas::sceneVertices(paths[1]);
    const draw2d::Polyline2& before = first.front().isZero() ? first : second;
    const draw2d::Polyline2& after = first.front().isZero() ? second : first;
    ASSERT_EQ(before.size(), 3u);
    EXPECT_TRUE(near(canvas::point(before.back()), 5, 1, 0.02));
    ASSERT_EQ(after.size(), 4u);
    EXPECT_TRUE(near(canvas::point(after.front()), 5, 3, 0.02));
    EXPECT_TRUE(after.back().isZero());
    // Both leaves of the double door open to the wall normal's side (-x here), whatever the order.
    EXPECT_LT(c.view.lastDoorItem()->sceneBoundingRect().left(), 4.1);
    EXPECT_LT(c.view.lastDoorItem()->sceneBoundingRect().right(), 5.1);
    c.view.undo();
    EXPECT_TRUE(wall->isVisible());
    EXPECT_EQ(drawing(c).size(), 1);
}

TEST(CanvasDoorTools, FaultsOfTheDoorPlacement) {
    Canvas c;
    MyLineItem* wall = c.addLine(0, 0, 4, 0);
    c.view.setMode(7);

    // Z after a free first door point: the free door is dropped, the wall placement starts clean.
    c.click(0.5, 2.0);
    c.key(Qt::Key_Z);
    c.move(1.0, 2.0);
    c.move(3.0, 0.0);
    EXPECT_TRUE(wall->isVisible());
    EXPECT_TRUE(c.view.undoCommands().empty());

    // Z the other way while the preview hides the wall: the wall shows again, nothing half-done stays.
    c.click(3.0, 0.0);
    c.click(1.0, 0.0);
    c.move(2.0, 0.0);
    ASSERT_FALSE(wall->isVisible());
    c.key(Qt::Key_Z);
    EXPECT_TRUE(wall->isVisible());
    EXPECT_FALSE(transientLeft(c));
    EXPECT_TRUE(c.view.undoCommands().empty());
    EXPECT_EQ(drawing(c), QList<QGraphicsItem*>{wall});

    // The same when another tool is chosen.
    c.key(Qt::Key_Z);
    c.click(3.0, 0.0);
    c.click(1.0, 0.0);
    c.move(2.0, 0.0);
    ASSERT_FALSE(wall->isVisible());
    c.view.setMode(0);
    EXPECT_TRUE(wall->isVisible());
    EXPECT_FALSE(transientLeft(c));

    // A free door first; then on the wall a second click on the first door point: no door, and
    // the free door is not swallowed by a wall cut (undo would take it off).
    c.view.setMode(7);
    c.key(Qt::Key_Z); // free placement
    c.click(1.0, 2.0);
    c.click(2.0, 2.0);
    MyMultiPathItem* freeDoor = c.view.lastDoorItem();
    ASSERT_NE(freeDoor, nullptr);
    ASSERT_EQ(c.view.undoCommands().size(), 1u);
    c.key(Qt::Key_Z);
    c.click(3.0, 0.0);
    c.click(1.0, 0.0);
    c.click(1.0, 0.0);
    EXPECT_EQ(c.view.undoCommands().size(), 1u);
    EXPECT_TRUE(wall->isVisible());
    EXPECT_EQ(c.view.lastDoorItem(), freeDoor);
    c.click(2.5, 0.0); // a real second point still completes the door
    EXPECT_EQ(c.view.undoCommands().size(), 2u);
    c.view.undo();
    EXPECT_TRUE(c.scene.items().contains(freeDoor));
    EXPECT_TRUE(wall->isVisible());
}

TEST(CanvasDoorTools, FreeDoorsAndWindows) {
    Canvas c;
    // A free single door from (0, 0) to (1, 0): hinge at (0, 0), leaf towards (0, -1).
    c.view.setMode(7);
    c.click(0.0, 0.0);
    c.move(0.5, 0.0);
    c.click(1.0, 0.0);
    MyMultiPathItem* door = c.view.lastDoorItem();
    ASSERT_NE(door, nullptr);
    EXPECT_NEAR(door->path().boundingRect().top(), -1.0, 0.03);
    EXPECT_NEAR(door->path().boundingRect().left(), -0.02, 0.02);
    EXPECT_EQ(c.view.undoCommands().size(), 1u);
    // A second click on the first point commits nothing.
    c.click(3.0, 3.0);
    c.click(3.0, 3.0);
    EXPECT_EQ(c.view.undoCommands().size(), 1u);
    EXPECT_FALSE(transientLeft(c));

    // Q turns the door just committed about its own wall line, also while the next door, at another
    // angle, is being previewed.
    c.click(5.0, 0.0);
    c.move(5.0, 2.0);
    c.key(Qt::Key_Q);
    EXPECT_NEAR(yRange(door).first, 0.0, 1e-9);
    EXPECT_NEAR(yRange(door).second, 1.0, 0.03);
    EXPECT_NEAR(door->sceneBoundingRect().left(), door->boundingRect().left(), 1e-9); // not shifted along
    c.view.setMode(0);
    c.view.setMode(7);
    c.click(5.0, 2.0); // ends the door under way
    EXPECT_EQ(c.view.undoCommands().size(), 2u);

    // Windows: three strips across the longer side, one step each.
    struct Case {
        const char* name;
        QPointF a, b;
        bool stacked; // strips one above the other
    };
    const Case cases[] = {{"wide", {0, 2}, {3, 3}, true},
                          {"square", {0, 2}, {1.5, 3.5}, true},
                          {"tall", {4, 0}, {4.5, 3}, false}};
    c.view.setMode(9);
    for (const Case& w : cases) {
        SCOPED_TRACE(w.name);
        const std::size_t steps = c.view.undoCommands().size();
        c.click(w.a.x(), w.a.y());
        c.move((w.a.x() + w.b.x()) / 2, (w.a.y() + w.b.y()) / 2);
        c.click(w.b.x(), w.b.y());
        ASSERT_EQ(c.view.undoCommands().size(), steps + 1);
        MyMultiPathItem* window = c.view.lastWindowItem();
        ASSERT_NE(window, nullptr);
        const QList<QPolygonF> strips = window->path().toSubpathPolygons();
        ASSERT_EQ(strips.size(), 3);
        const QRectF middle = strips[1].boundingRect();
        const QRectF whole = window->path().boundingRect();
        if (w.stacked) {
            EXPECT_NEAR(middle.width(), whole.width(), 1e-9);
            EXPECT_NEAR(middle.height(), whole.height() / 3, 1e-9);
        } else {
            EXPECT_NEAR(middle.height(), whole.height(), 1e-9);
            EXPECT_NEAR(middle.width(), whole.width() / 3, 1e-9);
        }
    }
    c.view.undo();
    EXPECT_FALSE(c.scene.items().contains(c.view.lastWindowItem()));
}

TEST(CanvasDoorTools, DoorPointsStayOnThePickedWall) {
    Canvas c;
    MyLineItem* wall = c.addLine(0, 0, 4, 0);
    c.view.setMode(7);
    c.key(Qt::Key_Z);
    c.click(2.0, 0.0);
    c.click(-1.0, 0.5); // beyond the wall's start: the door starts at (0, 0)
    c.click(1.0, -0.5);
    EXPECT_FALSE(wall->isVisible());
    // Nothing is left of the wall before the door; after it, (1, 0) to (4, 0).
    const QList<QLineF> lines = visibleLines(c);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(hasLine(lines, 1, 0, 4, 0));
    EXPECT_NEAR(c.view.lastDoorItem()->path().boundingRect().left(), -0.02, 0.02);
}
