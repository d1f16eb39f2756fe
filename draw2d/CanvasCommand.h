#pragma once
// The undoable actions of the 2D sketch canvas. A command refers to its items by pointer and owns
// none of them: deleting a command never deletes an item. An item counts as in the scene when it is
// one of the scene's items; every redo and undo tests that first, so running either twice, or on an
// item another action already removed, changes nothing. The view (MyGraphicsView) owns the commands
// of its two stacks, keeps the items that leave the scene alive while a command may still refer to
// them, and frees them when it goes (see MyGraphicsView::releaseItem).
#include "LinePlane.h"

#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPointF>

#include <vector>

class QGraphicsScene;
class QGraphicsItem;
class QGraphicsLineItem;
class QGraphicsEllipseItem;
class QGraphicsPathItem;

class CanvasCommand {
public:
    virtual ~CanvasCommand();
    virtual void undo() = 0;
    virtual void redo() = 0;
    // Appends every item the command refers to (null ones left out); the view asks this before it
    // frees or parks an item.
    virtual void collectItems(std::vector<QGraphicsItem*>& items) const = 0;

protected:
    static bool inScene(QGraphicsScene* scene, QGraphicsItem* item);
    static void addToScene(QGraphicsScene* scene, QGraphicsItem* item);      // unless it is in the scene
    static void removeFromScene(QGraphicsScene* scene, QGraphicsItem* item); // if it is in the scene
};

class AddLineCommand : public CanvasCommand {
public:
    void undo() override;
    void redo() override;
    void collectItems(std::vector<QGraphicsItem*>& items) const override;
    QGraphicsScene* scene = nullptr;
    QGraphicsLineItem* lineItem = nullptr;
};

class AddCircleCommand : public CanvasCommand {
public:
    void undo() override;
    void redo() override;
    void collectItems(std::vector<QGraphicsItem*>& items) const override;
    QGraphicsScene* scene = nullptr;
    QGraphicsEllipseItem* ellipseItem = nullptr;
};

class AddMultiPathCommand : public CanvasCommand {
public:
    void undo() override;
    void redo() override;
    void collectItems(std::vector<QGraphicsItem*>& items) const override;
    QGraphicsScene* scene = nullptr;
    QGraphicsPathItem* pathItem = nullptr;
};

// One wall of the wall chain: its segment and its record in the view's chain.
class AddLinePlaneCommand : public CanvasCommand {
public:
    void undo() override;
    void redo() override;
    void collectItems(std::vector<QGraphicsItem*>& items) const override;
    QGraphicsLineItem* lineItem = nullptr;
    QGraphicsScene* scene = nullptr;
    std::vector<LinePlane>* chain = nullptr;
    LinePlane record;
};

class RemoveItemCommand : public CanvasCommand {
public:
    void undo() override;
    void redo() override;
    void collectItems(std::vector<QGraphicsItem*>& items) const override;
    QGraphicsScene* scene = nullptr;
    QGraphicsItem* item = nullptr;
};

class RemoveMultipleItemsCommand : public CanvasCommand {
public:
    RemoveMultipleItemsCommand(QGraphicsScene* scene, const QList<QGraphicsItem*>& items);
    void undo() override;
    void redo() override;
    void collectItems(std::vector<QGraphicsItem*>& items) const override;
    QGraphicsScene* scene = nullptr;
    QList<QGraphicsItem*> items;
};

// A door set into a wall: the wall is hidden and replaced by the two pieces either side of the door
// and the door itself.
class BreakDoorCommand : public CanvasCommand {
public:
    void undo() override;
    void redo() override;
    void collectItems(std::vector<QGraphicsItem*>& items) const override;
    QGraphicsScene* scene = nullptr;
    QGraphicsItem* doorItem = nullptr;
    QGraphicsItem* firstPiece = nullptr;
    QGraphicsItem* secondPiece = nullptr;
    QGraphicsItem* wallItem = nullptr;
    // The opening on the wall line (scene coordinates): the two door points as they were set.
    QPointF doorPoint1, doorPoint2;
};

// One drag of the adjust tool: a line end or a path vertex moved. Holds the item's geometry before
// and after the drag; undo and redo set it, whether or not the item is in the scene.
class AdjustItemCommand : public CanvasCommand {
public:
    void undo() override;
    void redo() override;
    void collectItems(std::vector<QGraphicsItem*>& items) const override;
    QGraphicsLineItem* lineItem = nullptr; // either a line ...
    QLineF lineBefore, lineAfter;
    QGraphicsPathItem* pathItem = nullptr; // ... or a path
    QPainterPath pathBefore, pathAfter;
};

// The accepted lines of an automatic sketch, as one step.
class AddMultipleLinesCommand : public CanvasCommand {
public:
    AddMultipleLinesCommand(QGraphicsScene* scene, const QList<QGraphicsItem*>& items);
    ~AddMultipleLinesCommand() override;
    void undo() override;
    void redo() override;
    void collectItems(std::vector<QGraphicsItem*>& items) const override;
    QGraphicsScene* scene = nullptr;
    QList<QGraphicsItem*> items;
};
