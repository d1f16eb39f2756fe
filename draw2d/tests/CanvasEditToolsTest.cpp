// The connect and adjust tools by synthetic mouse events on a shown view.
#include "CanvasFixture.h"
#include "CanvasShapes.h"
#include "CanvasStyle.h"
#include "MyLineItem.h"
#include "MyMultiPathItem.h"

#include <QGraphicsEllipseItem>

using namespace canvasfixture;

namespace {

QList<QGraphicsEllipseItem*> discs(Canvas& c, Qt::GlobalColor colour) {
    QList<QGraphicsEllipseItem*> out;
    for (QGraphicsEllipseItem* e : c.itemsOf<QGraphicsEllipseItem>())
        if (e->brush().color() == QColor(colour)) out << e;
    return out;
}

} // namespace

TEST(CanvasEditTools, ConnectJoinsTwoEndsExactlyAsOneStep) {
    Canvas c;
    MyLineItem* a = c.addLine(0, 0, 2, 0);
    MyLineItem* b = c.addLine(3, 1, 5, 1);
    c.view.setMode(3);

    // Hovering a line shows its two ends.
    c.move(1.0, 0.3);
    EXPECT_EQ(a->pen().color(), QColor(Qt::green));
    ASSERT_EQ(discs(c, Qt::cyan).size(), 2);
    c.move(4.0, 1.3); // the other line takes the highlight over
    EXPECT_EQ(a->pen().color(), QColor(Qt::red));
    EXPECT_EQ(b->pen().color(), QColor(Qt::green));
    c.move(1.0, 0.3);

    c.click(2.0, 0.0); // on the end handle: the connection starts there
    // Near b's start the preview snaps onto it and the marker shows where.
    c.move(3.2, 1.15);
    ASSERT_EQ(discs(c, Qt::magenta).size(), 1);
    EXPECT_EQ(discs(c, Qt::magenta)[0]->rect().center(), QPointF(3, 1));
    // A press beside the marker, on no disc, does not finish the connection.
    const std::size_t steps = c.view.undoCommands().size();
    c.click(4.0, 3.0);
    EXPECT_EQ(c.view.undoCommands().size(), steps);
    c.move(3.2, 1.15);
    c.click(3.0, 1.0); // on the marker
    ASSERT_EQ(c.view.undoCommands().size(), steps + 1);
    QList<QGraphicsLineItem*> lines;
    for (QGraphicsLineItem* l : c.itemsOf<QGraphicsLineItem>())
        if (l != a && l != b && !canvas::isTransient(l)) lines << l;
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0]->line(), QLineF(2, 0, 3, 1));
    EXPECT_TRUE(discs(c, Qt::magenta).isEmpty());
    c.view.undo();
    EXPECT_FALSE(c.scene.items().contains(lines[0]));

    // A press inside a drawn circle takes its centre.
    auto* circle = new QGraphicsEllipseItem(QRectF(6, -1, 2, 2));
    c.scene.addItem(circle);
    c.move(1.0, 0.3);
    c.click(0.0, 0.0);
    c.move(7.3, 0.2);
    c.click(7.3, 0.2);
    bool joined = false;
    for (QGraphicsLineItem* l : c.itemsOf<QGraphicsLineItem>())
        joined |= l->line() == QLineF(0, 0, 7, 0);
    EXPECT_TRUE(joined);
}

TEST(CanvasEditTools, AdjustDragsALineEndOntoAnotherAndUndoPutsItBack) {
    Canvas c;
    MyLineItem* a = c.addLine(0, 0, 2, 0);
    c.addLine(3, 1, 5, 1);
    c.view.setMode(4);
    c.move(1.0, 0.05);
    EXPECT_EQ(a->pen().color(), QColor(Qt::blue));
    ASSERT_EQ(discs(c, Qt::darkYellow).size(), 2);
    c.move(2.0, 0.0);
    // Dragged to within the snap radius of the other line's start: the ends meet exactly.
    c.drag({{2.0, 0.0}, {2.5, 0.5}, {2.8, 0.9}});
    EXPECT_EQ(a->line(), QLineF(0, 0, 3, 1));
    EXPECT_TRUE(discs(c, Qt::magenta).isEmpty()); // the marker goes with the release
    ASSERT_EQ(c.view.undoCommands().size(), 1u);
    c.view.undo();
    EXPECT_EQ(a->line(), QLineF(0, 0, 2, 0));
    c.view.redo();
    EXPECT_EQ(a->line(), QLineF(0, 0, 3, 1));

    // The start handle, away from everything: no snapping.
    c.move(1.0, 0.5);
    c.move(0.0, 0.0);
    c.drag({{0.0, 0.0}, {-1.0, -1.0}});
    EXPECT_TRUE(near(a->line().p1(), -1, -1, 0.03));
    EXPECT_EQ(a->line().p2(), QPointF(3, 1));
    EXPECT_EQ(c.view.undoCommands().size(), 2u);

    // Switching the tool off through the dock's reset clears the handles.
    c.view.forgetAdjustHover();
    c.view.clearAdjustHandles();
    EXPECT_TRUE(discs(c, Qt::darkYellow).isEmpty());
}

TEST(CanvasEditTools, AVertexOfAMirroredPathLandsUnderThePointer) {
    // A door flipped by Q carries a mirror transform: its vertex (1, 1) shows at (1, -1).
    Canvas c;
    QPainterPath path(QPointF(0, 0));
    path.lineTo(1, 1);
    path.lineTo(2, 0);
    auto* door = new MyMultiPathItem(path);
    door->setPen(canvas::finishedPen());
    door->setTransform(QTransform::fromScale(1, -1));
    c.scene.addItem(door);
    c.view.setMode(4);
    c.move(1.0, -1.0);
    ASSERT_EQ(discs(c, Qt::darkYellow).size(), 1);
    EXPECT_EQ(discs(c, Qt::darkYellow)[0]->rect().center(), QPointF(1, -1)); // on the drawn vertex
    c.drag({{1.0, -1.0}, {1.5, -1.5}});
    const draw2d::Polyline2 shown = canvas::sceneVertices(door);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(near(canvas::point(shown[1]), 1.5, -1.5, 0.03)); // where the pointer let go
    EXPECT_TRUE(near(canvas::point(shown[2]), 2.0, 0.0, 1e-9));
    ASSERT_EQ(c.view.undoCommands().size(), 1u);
    c.view.undo();
    EXPECT_EQ(door->path(), path);
}

TEST(CanvasEditTools, HandlesGoWithTheirItem) {
    // The adjust handles of a wall chain segment go when Esc throws the chain away, so a later press
    // there finds no handle of a freed line.
    Canvas c(walls({QLineF(0, 0, 5, 0)}));
    c.view.setMode(6);
    c.click(2.5, 0.0);
    ASSERT_EQ(c.view.wallChain.size(), 1u);
    const QLineF segment = c.view.wallChain[0].item->line();
    c.view.setMode(4);
    c.move(2.5, 0.0);
    ASSERT_EQ(discs(c, Qt::darkYellow).size(), 2);
    c.view.setMode(6);
    c.key(Qt::Key_Escape);
    EXPECT_TRUE(discs(c, Qt::darkYellow).isEmpty());
    c.view.setMode(4);
    c.drag({segment.p2(), QPointF(6, 1)});
    EXPECT_TRUE(c.view.undoCommands().empty());
}
