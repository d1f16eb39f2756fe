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

// The middle of the (first) leaf's free end, D and C, where the door is drawn (scene coordinates).
QPointF leafTip(const QGraphicsPathItem* door) {
    const draw2d::Polyline2 vertices = canvas::sceneVertices(door);
    if (vertices.size() < 4) return {};
    return canvas::point((vertices[2] + vertices[3]) / 2.0);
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

// The W and Q flags belong to the view: a new door keeps them, so its first W or Q applies all the
// flags of its mode; and the flags of the mode in use turn the last door, whichever mode placed it
// (in mode 7 the hinge and side flags, in mode 8 the side flag alone; W does nothing in mode 8).
TEST(CanvasDoorTools, WAndQKeepTheirFlagsAndFollowTheCurrentMode) {
    Canvas c;
    auto freeDoor = [&c](double x0, double x1) {
        c.click(x0, 0.0);
        c.move((x0 + x1) / 2, 0.0);
        c.click(x1, 0.0);
        return c.view.lastDoorItem();
    };
    // Single doors from (x, 0) to (x + 1, 0): hinge at x, the leaf's tip at (x, -1).
    c.view.setMode(7);
    MyMultiPathItem* first = freeDoor(0.0, 1.0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(near(leafTip(first), 0.0, -1.0, 0.03));
    c.key(Qt::Key_Q); // side flag on: the leaf to the other side of the wall
    EXPECT_TRUE(near(leafTip(first), 0.0, 1.0, 0.03));

    // A new door starts unturned; its first W swaps the hinge with the side flag still on: the leaf
    // stands at the other end of the opening, on the other side.
    MyMultiPathItem* second = freeDoor(3.0, 4.0);
    ASSERT_NE(second, first);
    EXPECT_TRUE(near(leafTip(second), 3.0, -1.0, 0.03));
    c.key(Qt::Key_W);
    EXPECT_TRUE(near(leafTip(second), 4.0, 1.0, 0.05)) << leafTip(second).x() << " " << leafTip(second).y();
    EXPECT_TRUE(near(leafTip(first), 0.0, 1.0, 0.03)); // the earlier door stays as it was

    // In mode 8 W is no door key, and Q turns the same single door by the double door's side flag
    // alone: back at its hinge, on the other side.
    c.view.setMode(8);
    c.key(Qt::Key_W);
    EXPECT_TRUE(near(leafTip(second), 4.0, 1.0, 0.05));
    c.key(Qt::Key_Q);
    EXPECT_TRUE(near(leafTip(second), 3.0, 1.0, 0.05)) << leafTip(second).x() << " " << leafTip(second).y();

    // A double door from (6, 0) to (8, 0), first leaf hinged at (6, 0); in mode 7 W turns it by the
    // single door's flags: the hinge flag goes off, the side flag (still on) flips it.
    MyMultiPathItem* twin = freeDoor(6.0, 8.0);
    ASSERT_NE(twin, second);
    EXPECT_TRUE(near(leafTip(twin), 6.0, -1.0, 0.03));
    c.view.setMode(7);
    c.key(Qt::Key_W);
    EXPECT_TRUE(near(leafTip(twin), 6.0, 1.0, 0.05)) << leafTip(twin).x() << " " << leafTip(twin).y();
    EXPECT_TRUE(near(leafTip(second), 3.0, 1.0, 0.05));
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

namespace {

double polylineLength(const draw2d::Polyline2& vertices) {
    double length = 0.0;
    for (std::size_t i = 1; i < vertices.size(); ++i)
        length += (vertices[i] - vertices[i - 1]).norm();
    return length;
}

// What the write-back reads of the walls (every polyline but the door's): none may pass the
// opening's middle, and together they are the chain less the opening.
void expectWallsOpenAt(Canvas& c, const QGraphicsPathItem* door, const QPointF& d1, const QPointF& d2,
                       double wallLength, int wallPolylines) {
    const draw2d::Polyline2 doorVertices = canvas::sceneVertices(door);
    const draw2d::Vec2 middle = canvas::vec((d1 + d2) / 2.0);
    double length = 0.0;
    int count = 0;
    for (const draw2d::CanvasPolyline& polyline : readCanvasDrawing(&c.scene, c.cloud).open) {
        if (polyline.size() == doorVertices.size() &&
            std::equal(polyline.begin(), polyline.end(), doorVertices.begin(),
                       [](const draw2d::Vec2& a, const draw2d::Vec2& b) { return (a - b).norm() < 1e-9; }))
            continue;
        EXPECT_GT(draw2d::distancePointToPolyline(middle, polyline), 0.1) << "a wall runs across the opening";
        length += polylineLength(polyline);
        ++count;
    }
    EXPECT_EQ(count, wallPolylines);
    EXPECT_NEAR(length, wallLength - QLineF(d1, d2).length(), 0.1);
}

} // namespace

namespace {

// Zooms to 120 pixels a metre, so a click on a fitted wall lands on its pen, and starts a chain.
void startChain(Canvas& c) {
    c.view.setTransform(QTransform::fromScale(120, 120));
    c.view.centerOn(2.6, 2.0);
    c.view.setMode(6);
}

// Single door mode set into a wall (Z): picks the line `wall` in its middle, sets the opening from
// d1 to d2 into it and returns to the chain; the new door.
MyMultiPathItem* setDoorInto(Canvas& c, const QGraphicsLineItem* wall, const QPointF& d1, const QPointF& d2) {
    c.view.setMode(7);
    if (!c.view.breaksWall(7)) c.key(Qt::Key_Z);
    const QPointF pick = wall->line().center();
    c.click(pick.x(), pick.y());
    c.click(d1.x(), d1.y());
    c.move(d2.x(), d2.y());
    c.click(d2.x(), d2.y());
    c.view.setMode(6);
    return c.view.lastDoorItem();
}

} // namespace

// A door set into a wall of a chain still being built keeps its opening when Return or B finishes
// the chain: the finished path is cut there, the chain is one undo step and the door one of its own.
TEST(CanvasDoorTools, ADoorInAnOpenWallChainStaysOpenInTheFinishedPath) {
    // A room whose first wall runs 0.3 m past its corner: the join trims it back to x = 5.
    const std::vector<QLineF> room = {QLineF(0, 0, 5.3, 0), QLineF(5, 0, 5, 4), QLineF(5, 4, 0, 4),
                                      QLineF(0, 4, 0, 0)};
    const QPointF wallClicks[] = {{2.5, 0}, {5, 2}, {2.5, 4}, {0, 2}};
    constexpr double ChainLength = 18.0; // 5 + 4 + 5 + 4, the closing line of B being near zero
    const struct {
        const char* name;
        Qt::Key finish;
        int doorAfterWall; // the door is set once this many walls are chained
        QPointF d1, d2;
        int wallsLeft; // path pieces after the cut
    } cases[] = {
        {"Return, mid-wall, before the corner is joined", Qt::Key_Return, 1, {2.0, 0}, {3.0, 0}, 2},
        {"Return, near a corner, after the join", Qt::Key_Return, 2, {5, 0.2}, {5, 1.0}, 2},
        {"Return, near the trimmed corner, before the join", Qt::Key_Return, 1, {4.1, 0}, {4.8, 0}, 2},
        {"B, near the trimmed corner, before the join", Qt::Key_B, 1, {4.8, 0}, {4.1, 0}, 2},
        {"B, mid-wall, clicked backwards", Qt::Key_B, 3, {3.0, 4}, {2.0, 4}, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(walls(room));
        startChain(c);
        for (int i = 0; i < 4; ++i) {
            c.click(wallClicks[i].x(), wallClicks[i].y());
            ASSERT_EQ(c.view.wallChain.size(), std::size_t(i + 1));
            if (i + 1 != k.doorAfterWall) continue;
            MyLineItem* segment = c.view.wallChain.back().item; // the green segment
            ASSERT_NE(setDoorInto(c, segment, k.d1, k.d2), nullptr);
            ASSERT_FALSE(segment->isVisible());
        }
        MyMultiPathItem* door = c.view.lastDoorItem();
        // While the chain is open the door's pieces follow the joins: the opening is already there.
        expectWallsOpenAt(c, door, k.d1, k.d2, ChainLength, 3 + 2); // three segments, two pieces

        const std::size_t stepsBefore = c.view.undoCommands().size(); // four walls and the door
        ASSERT_EQ(stepsBefore, 5u);
        c.key(k.finish);
        EXPECT_TRUE(c.view.wallChain.empty());
        EXPECT_TRUE(c.itemsOf<QGraphicsLineItem>().isEmpty()); // segments and line pieces are gone
        EXPECT_TRUE(c.scene.items().contains(door));
        EXPECT_TRUE(door->isVisible());
        expectWallsOpenAt(c, door, k.d1, k.d2, ChainLength, k.wallsLeft);
        ASSERT_EQ(c.view.undoCommands().size(), 2u); // the path, then the door
        EXPECT_TRUE(c.view.redoCommands().empty());

        // Undo takes the door off and the whole wall shows; undo again takes the chain off.
        c.view.undo();
        EXPECT_FALSE(c.scene.items().contains(door));
        const QList<QGraphicsItem*> whole = drawing(c);
        ASSERT_EQ(whole.size(), 1);
        const draw2d::Polyline2 path =
            canvas::sceneVertices(qgraphicsitem_cast<QGraphicsPathItem*>(whole[0]));
        EXPECT_EQ(path.size(), k.finish == Qt::Key_B ? 6u : 5u);
        EXPECT_NEAR(polylineLength(path), ChainLength, 0.1);
        c.view.undo();
        EXPECT_TRUE(drawing(c).isEmpty());
        c.view.redo();
        c.view.redo();
        EXPECT_TRUE(c.scene.items().contains(door));
        expectWallsOpenAt(c, door, k.d1, k.d2, ChainLength, k.wallsLeft);
    }
}

// Esc throws the chain away with the pieces its doors left of its walls; the doors stay, each one
// undo step of its own.
TEST(CanvasDoorTools, EscThrowsAChainAwayWithItsDoorPiecesButKeepsTheDoors) {
    Canvas c(walls({QLineF(0, 0, 5, 0), QLineF(5, 0, 5, 4)}));
    startChain(c);
    c.click(2.5, 0);
    MyMultiPathItem* door = setDoorInto(c, c.view.wallChain.back().item, {2.0, 0}, {3.0, 0});
    ASSERT_NE(door, nullptr);
    c.click(5, 2);
    ASSERT_EQ(c.view.undoCommands().size(), 3u);
    c.key(Qt::Key_Escape);
    EXPECT_TRUE(c.view.wallChain.empty());
    EXPECT_EQ(drawing(c), QList<QGraphicsItem*>{door});
    ASSERT_EQ(c.view.undoCommands().size(), 1u);
    c.view.undo();
    EXPECT_TRUE(drawing(c).isEmpty());
    c.view.redo();
    EXPECT_EQ(drawing(c), QList<QGraphicsItem*>{door});
}

// Two doors in one chain wall, the second cut into a piece the first left: both openings stay open,
// and each door is undone on its own, the newer first.
TEST(CanvasDoorTools, TwoDoorsInOneChainWallBothStayOpen) {
    Canvas c(walls({QLineF(0, 0, 5, 0), QLineF(5, 0, 5, 4)}));
    startChain(c);
    c.click(2.5, 0);
    MyMultiPathItem* doors[2] = {};
    const double openings[2][2] = {{1.0, 1.8}, {3.0, 3.9}};
    for (int i = 0; i < 2; ++i) {
        // The wall under x = 3.5 is the chain segment at first, then the piece the first door left.
        QGraphicsLineItem* wall = nullptr;
        for (QGraphicsItem* item : drawing(c))
            if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(item))
                if (std::min(line->line().x1(), line->line().x2()) < 3.5 &&
                    std::max(line->line().x1(), line->line().x2()) > 3.5)
                    wall = line;
        ASSERT_NE(wall, nullptr);
        doors[i] = setDoorInto(c, wall, {openings[i][0], 0}, {openings[i][1], 0});
        ASSERT_NE(doors[i], nullptr);
    }
    EXPECT_NE(doors[0], doors[1]);
    c.click(5, 2);
    c.key(Qt::Key_Return);
    ASSERT_EQ(c.view.undoCommands().size(), 3u); // the path and the two doors
    std::vector<draw2d::CanvasPolyline> wallsLeft;
    for (const draw2d::CanvasPolyline& polyline : readCanvasDrawing(&c.scene, c.cloud).open)
        if (polyline.size() < 6) wallsLeft.push_back(polyline); // the doors have their arcs' points
    ASSERT_EQ(wallsLeft.size(), 3u);
    for (const auto& polyline : wallsLeft) {
        EXPECT_GT(draw2d::distancePointToPolyline({1.4, 0}, polyline), 0.1);
        EXPECT_GT(draw2d::distancePointToPolyline({3.45, 0}, polyline), 0.1);
    }
    c.view.undo(); // the second door: its opening closes, the first stays open
    EXPECT_FALSE(c.scene.items().contains(doors[1]));
    EXPECT_TRUE(c.scene.items().contains(doors[0]));
    int across = 0;
    for (const draw2d::CanvasPolyline& polyline : readCanvasDrawing(&c.scene, c.cloud).open) {
        EXPECT_GT(draw2d::distancePointToPolyline({1.4, 0}, polyline), 0.1);
        across += draw2d::distancePointToPolyline({3.45, 0}, polyline) < 0.01;
    }
    EXPECT_EQ(across, 1);
    c.view.redo();
    EXPECT_TRUE(c.scene.items().contains(doors[1]));
}
