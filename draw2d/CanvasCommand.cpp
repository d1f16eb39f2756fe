/*
 * Each undoable canvas action is carried out by adding items to the scene or taking them out, and
 * every step is guarded so a repeated or out-of-order call changes nothing. The add commands take
 * their items out on undo and the remove commands put theirs back, while BreakDoorCommand trades a
 * wall for a door and two pieces by hiding and showing the wall. AdjustItemCommand only sets
 * stored geometry, and AddLinePlaneCommand also keeps the view's wall chain in step with its
 * segment. collectItems reports every non-null item a command holds, so the view knows which items
 * a command may still need.
 */
#include "CanvasCommand.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsScene>

CanvasCommand::~CanvasCommand() = default;

// The item's own scene link answers the same question as a scan of the scene's item list, in
// constant time.
bool CanvasCommand::inScene(QGraphicsScene* scene, QGraphicsItem* item) {
    // A null scene or item counts as not in the scene.
    return scene && item && item->scene() == scene;
}

void CanvasCommand::addToScene(QGraphicsScene* scene, QGraphicsItem* item) {
    if (scene && item && !inScene(scene, item)) scene->addItem(item);
}

void CanvasCommand::removeFromScene(QGraphicsScene* scene, QGraphicsItem* item) {
    if (inScene(scene, item)) scene->removeItem(item);
}

namespace {
// Null slots are skipped, such as a door piece too short to be made.
void append(std::vector<QGraphicsItem*>& items, QGraphicsItem* item) {
    if (item) items.push_back(item);
}
} // namespace

void AddLineCommand::undo() {
    removeFromScene(scene, lineItem);
}
void AddLineCommand::redo() {
    addToScene(scene, lineItem);
}
void AddLineCommand::collectItems(std::vector<QGraphicsItem*>& items) const {
    append(items, lineItem);
}

void AddCircleCommand::undo() {
    removeFromScene(scene, ellipseItem);
}
void AddCircleCommand::redo() {
    addToScene(scene, ellipseItem);
}
void AddCircleCommand::collectItems(std::vector<QGraphicsItem*>& items) const {
    append(items, ellipseItem);
}

void AddMultiPathCommand::undo() {
    removeFromScene(scene, pathItem);
}
void AddMultiPathCommand::redo() {
    addToScene(scene, pathItem);
}
void AddMultiPathCommand::collectItems(std::vector<QGraphicsItem*>& items) const {
    append(items, pathItem);
}

void AddLinePlaneCommand::undo() {
    removeFromScene(scene, lineItem);
    // Without a chain, or with an empty one, only the segment leaves the scene.
    if (!chain || chain->empty()) return;
    // The chain's record of this segment goes (the newest one, as the chain is built newest last).
    for (auto it = chain->rbegin(); it != chain->rend(); ++it)
        if (it->item && it->item == record.item) {
            chain->erase(std::next(it).base());
            return;
        }
}

void AddLinePlaneCommand::redo() {
    addToScene(scene, lineItem);
    // Redo appends the record again, so undo followed by redo puts it at the chain's end.
    if (chain) chain->push_back(record);
}

void AddLinePlaneCommand::collectItems(std::vector<QGraphicsItem*>& items) const {
    append(items, lineItem);
}

void RemoveItemCommand::undo() {
    addToScene(scene, item);
}
void RemoveItemCommand::redo() {
    removeFromScene(scene, item);
}
void RemoveItemCommand::collectItems(std::vector<QGraphicsItem*>& items) const {
    append(items, item);
}

RemoveMultipleItemsCommand::RemoveMultipleItemsCommand(QGraphicsScene* scene,
                                                       const QList<QGraphicsItem*>& items)
    : scene(scene), items(items) {}

void RemoveMultipleItemsCommand::undo() {
    for (QGraphicsItem* item : items)
        addToScene(scene, item);
}

void RemoveMultipleItemsCommand::redo() {
    for (QGraphicsItem* item : items)
        removeFromScene(scene, item);
}

void RemoveMultipleItemsCommand::collectItems(std::vector<QGraphicsItem*>& out) const {
    for (QGraphicsItem* item : items)
        append(out, item);
}

// Door and pieces go first, then the wall shows again; the wall was only hidden and never left the
// scene.
void BreakDoorCommand::undo() {
    removeFromScene(scene, doorItem);
    removeFromScene(scene, firstPiece);
    removeFromScene(scene, secondPiece);
    if (wallItem) wallItem->setVisible(true);
}

void BreakDoorCommand::redo() {
    if (wallItem) wallItem->setVisible(false);
    addToScene(scene, doorItem);
    addToScene(scene, firstPiece);
    addToScene(scene, secondPiece);
}

void BreakDoorCommand::collectItems(std::vector<QGraphicsItem*>& items) const {
    append(items, doorItem);
    append(items, firstPiece);
    append(items, secondPiece);
    // The wall is reported too: it stays in the scene hidden, and undo shows it again.
    append(items, wallItem);
}

void AdjustItemCommand::undo() {
    // Geometry is set without any scene test, so an item outside the scene is updated as well.
    if (lineItem) lineItem->setLine(lineBefore);
    if (pathItem) pathItem->setPath(pathBefore);
}

void AdjustItemCommand::redo() {
    if (lineItem) lineItem->setLine(lineAfter);
    if (pathItem) pathItem->setPath(pathAfter);
}

void AdjustItemCommand::collectItems(std::vector<QGraphicsItem*>& items) const {
    append(items, lineItem);
    append(items, pathItem);
}

AddMultipleLinesCommand::AddMultipleLinesCommand(QGraphicsScene* scene, const QList<QGraphicsItem*>& items)
    : scene(scene), items(items) {}

AddMultipleLinesCommand::~AddMultipleLinesCommand() = default;

// This is the mirror of RemoveMultipleItemsCommand: undo takes the items out and redo puts them
// back.
void AddMultipleLinesCommand::undo() {
    for (QGraphicsItem* item : items)
        removeFromScene(scene, item);
}

void AddMultipleLinesCommand::redo() {
    for (QGraphicsItem* item : items)
        addToScene(scene, item);
}

void AddMultipleLinesCommand::collectItems(std::vector<QGraphicsItem*>& out) const {
    for (QGraphicsItem* item : items)
        append(out, item);
}
