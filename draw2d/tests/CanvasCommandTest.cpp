// The canvas commands on a scene, through the view's stacks.
#include "CanvasCommand.h"
#include "CanvasStyle.h"
#include "MyGraphicsView.h"
#include "MyLineItem.h"
#include "MyMultiPathItem.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// Counts live instances, so a test sees when the view frees an item.
struct CountedLine : MyLineItem {
    static int alive;
    explicit CountedLine(const QLineF& line) : MyLineItem(line) { ++alive; }
    ~CountedLine() override { --alive; }
};
int CountedLine::alive = 0;

AddLineCommand* addLine(QGraphicsScene* scene, QGraphicsLineItem* line) {
    auto* command = new AddLineCommand;
    command->scene = scene;
    command->lineItem = line;
    return command;
}

} // namespace

TEST(CanvasCommands, AddLineOfAnItemAlreadyPlacedKeepsOneCopy) {
    QGraphicsScene scene;
    MyGraphicsView view(nullptr, 1.0);
    view.setScene(&scene);
    auto* line = new MyLineItem(QLineF(0, 0, 1, 0));
    scene.addItem(line);
    view.pushCommand(addLine(&scene, line));
    EXPECT_EQ(scene.items().count(line), 1);
    view.undo();
    EXPECT_FALSE(scene.items().contains(line));
    view.undo(); // empty stack: nothing
    view.redo();
    view.redo();
    EXPECT_EQ(scene.items().count(line), 1);
    EXPECT_EQ(view.undoCommands().size(), 1u);
    EXPECT_TRUE(view.redoCommands().empty());
}

TEST(CanvasCommands, RemoveMultipleRestoresInOrderWithoutDuplicates) {
    QGraphicsScene scene;
    MyGraphicsView view(nullptr, 1.0);
    view.setScene(&scene);
    QList<QGraphicsItem*> items;
    for (int i = 0; i < 3; ++i) {
        auto* line = new MyLineItem(QLineF(i, 0, i, 1));
        scene.addItem(line);
        items << line;
    }
    auto* single = new RemoveItemCommand;
    single->scene = &scene;
    single->item = items[1];
    view.pushCommand(single);
    view.pushCommand(new RemoveMultipleItemsCommand(&scene, items));
    EXPECT_TRUE(scene.items().isEmpty());
    view.undo(); // restores all three
    EXPECT_EQ(scene.items().size(), 3);
    view.undo(); // the single delete's undo finds its item present: nothing doubles
    EXPECT_EQ(scene.items().size(), 3);
    for (QGraphicsItem* item : items)
        EXPECT_EQ(scene.items().count(item), 1);
}

TEST(CanvasCommands, BreakDoorHidesAndShowsTheWall) {
    QGraphicsScene scene;
    MyGraphicsView view(nullptr, 1.0);
    view.setScene(&scene);
    auto* wall = new MyLineItem(QLineF(0, 0, 4, 0));
    scene.addItem(wall);
    auto* command = new BreakDoorCommand;
    command->scene = &scene;
    command->wallItem = wall;
    command->firstPiece = new MyLineItem(QLineF(0, 0, 1, 0));
    command->secondPiece = new MyLineItem(QLineF(2, 0, 4, 0));
    QPainterPath door(QPointF(1, 0));
    door.lineTo(2, 0);
    command->doorItem = new MyMultiPathItem(door);
    view.pushCommand(command);
    EXPECT_FALSE(wall->isVisible());
    EXPECT_EQ(scene.items().size(), 4);
    view.undo();
    EXPECT_TRUE(wall->isVisible());
    EXPECT_EQ(scene.items().size(), 1);
    view.redo();
    EXPECT_FALSE(wall->isVisible());
    EXPECT_EQ(scene.items().size(), 4);
}

TEST(CanvasCommands, NewCommandAfterUndoEmptiesTheRedoStackAndFreesItsItems) {
    CountedLine::alive = 0;
    {
        QGraphicsScene scene;
        MyGraphicsView view(nullptr, 1.0);
        view.setScene(&scene);
        view.pushCommand(addLine(&scene, new CountedLine(QLineF(0, 0, 1, 0))));
        view.pushCommand(addLine(&scene, new CountedLine(QLineF(0, 1, 1, 1))));
        view.undo();
        EXPECT_EQ(view.undoCommands().size(), 1u);
        EXPECT_EQ(view.redoCommands().size(), 1u);
        EXPECT_EQ(CountedLine::alive, 2); // the undone line is out of the scene but alive
        view.pushCommand(addLine(&scene, new CountedLine(QLineF(0, 2, 1, 2))));
        EXPECT_TRUE(view.redoCommands().empty());
        EXPECT_EQ(CountedLine::alive, 2); // no command can bring the undone line back: freed
        view.undo();
        view.undo();
        EXPECT_EQ(CountedLine::alive, 2); // out of the scene, still listed on the redo stack
    }
    EXPECT_EQ(CountedLine::alive, 0); // the view freed what only its commands held
}

TEST(CanvasCommands, ReleasedItemsStayAliveWhileACommandListsThem) {
    CountedLine::alive = 0;
    QGraphicsScene scene;
    {
        MyGraphicsView view(nullptr, 1.0);
        view.setScene(&scene);
        auto* listed = new CountedLine(QLineF(0, 0, 1, 0));
        auto* loose = new CountedLine(QLineF(0, 1, 1, 1));
        scene.addItem(loose);
        view.pushCommand(addLine(&scene, listed));
        view.releaseItem(listed);
        view.releaseItem(loose);
        EXPECT_EQ(CountedLine::alive, 1); // the loose one is gone, the listed one parked
        EXPECT_TRUE(scene.items().isEmpty());
        view.undo();
        view.redo(); // the parked line comes back
        EXPECT_EQ(scene.items().size(), 1);
    }
    EXPECT_EQ(CountedLine::alive, 1); // back in the scene: the scene owns it
    scene.clear();
    EXPECT_EQ(CountedLine::alive, 0);
}
