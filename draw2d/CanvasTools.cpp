// The drawing tools of the canvas view: single-point fit and the wall chain (modes 2 and 6), the pen
// (mode 1), the circle (mode 5), single delete and rectangle delete (delete modes 1 and 2).
#include "MyGraphicsView.h"

#include "CanvasCommand.h"
#include "CanvasShapes.h"
#include "CanvasStyle.h"
#include "MyLineItem.h"
#include "MyMultiPathItem.h"
#include "PointCloudItem.h"
#include "WallFit.h"

#include <QDebug>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace {

QPointF toPoint(const Eigen::Vector2d& v) {
    return {v.x(), v.y()};
}

double length(const QPointF& v) {
    return std::hypot(v.x(), v.y());
}

} // namespace

bool MyGraphicsView::inScene(const QGraphicsItem* item) const {
    return item && scene() && item->scene() == scene();
}

double MyGraphicsView::pixelsPerUnit() const {
    // The determinant of the view transform is its area scale, so its square root is pixels per
    // unit for a uniform zoom; a 40× zoom gives √1600 = 40. A singular transform falls back to 1,
    // so divisions by the result stay finite.
    const double s = std::sqrt(std::abs(transform().determinant()));
    return s > 0.0 ? s : 1.0;
}

void MyGraphicsView::forgetItem(const QGraphicsItem* item) {
    // Drops every pointer the tools hold to `item` and resets the tool state that depended on it:
    // the circle, the band, drags, the handles and the door placement.
    if (!item) return;
    if (deleteHoverItem == item) deleteHoverItem = nullptr;
    if (rubberLine == item) rubberLine = nullptr;
    if (circleItem == item) {
        circleItem = nullptr;
        circleStarted = false;
    }
    if (bandItem == item) {
        bandItem = nullptr;
        bandActive = false;
    }
    for (LinePlane& record : wallChain)
        if (record.item == item) record.item = nullptr;
    // Connect, adjust, doors and windows.
    if (connectHoverItem == item) connectHoverItem = nullptr;
    if (adjustHoverItem == item) adjustHoverItem = nullptr;
    // The adjust handles name their item: they go with it.
    for (const QGraphicsEllipseItem* handle : {adjustStartHandle, adjustEndHandle, adjustVertexHandle})
        if (handle && handle->data(canvas::HandleItemKey).value<void*>() == static_cast<const void*>(item)) {
            // Handle key 0 holds the item as a void*, hence the void* comparison. One matching
            // handle clears all three.
            clearAdjustHandles();
            break;
        }
    if (draggedLine == item || draggedPath == item) {
        draggedLine = nullptr;
        draggedPath = nullptr;
        draggingStart = draggingEnd = draggingVertex = false;
        draggedVertexIndex = -1;
    }
    if (lastDoor == item) lastDoor = nullptr;
    if (lastWindow == item) lastWindow = nullptr;
    for (WallBreak& wall : wallBreak) {
        if (wall.hover == item) wall.hover = nullptr;
        if (wall.item == item) {
            // The wall goes: the door under way on it goes too.
            wall.item = nullptr;
            cancelDoorPlacement();
        }
    }
}

// ---- single-point fit and wall chain ----

void MyGraphicsView::fitClick(const QPointF& p) {
    if (!cloudItem || !scene()) return;
    // Display points are in the cloud item's local frame, so the click is mapped into it. The
    // fit's endpoints then go into the new line as they are.
    const QPointF local = cloudItem->mapFromScene(p);
    const draw2d::CanvasPointList& points = cloudItem->displayPoints();
    const int index = draw2d::nearestPointIndex(points, local.x(), local.y(), FitPickRadius);
    if (index < 0) return;
    const draw2d::WallFit fit = draw2d::fitWallAtPoint(points, index, false);
    // A failed fit or a zero-length result adds nothing.
    if (!fit.ok || fit.p1 == fit.p2) return;
    auto* line = new MyLineItem(QLineF(toPoint(fit.p1), toPoint(fit.p2)));
    line->setPen(canvas::finishedPen());
    auto* command = new AddLineCommand;
    command->scene = scene();
    command->lineItem = line;
    pushCommand(command);
}

void MyGraphicsView::chainClick(const QPointF& p) {
    if (!cloudItem || !scene()) return;
    const QPointF local = cloudItem->mapFromScene(p);
    const draw2d::CanvasPointList& points = cloudItem->displayPoints();
    const int index = draw2d::nearestPointIndex(points, local.x(), local.y(), FitPickRadius);
    if (index < 0) return;
    const draw2d::WallFit fit = draw2d::fitWallAtPoint(points, index, true);
    QPointF q1 = toPoint(fit.p1), q2 = toPoint(fit.p2);
    if (!fit.ok || q1 == q2) return;

    // Segments the user removed since (a delete, an undo elsewhere) are no longer part of the chain.
    wallChain.erase(std::remove_if(wallChain.begin(), wallChain.end(),
                                   [this](const LinePlane& r) { return !r.item || !inScene(r.item); }),
                    wallChain.end());
    if (!wallChain.empty()) {
        LinePlane& previous = wallChain.back();
        // The wall as it is now on the canvas (it may have been dragged).
        QPointF p1 = previous.item->line().p1(), p2 = previous.item->line().p2();
        const QPointF dP = p2 - p1, dN = q2 - q1;
        // The 2D cross product of the two directions. A value near zero means the walls are
        // parallel; they are then not joined, and the new wall keeps its fitted ends.
        const double cross = dP.x() * dN.y() - dN.x() * dP.y();
        if (std::abs(cross) > 1e-12) {
            const QPointF w = q1 - p1;
            // Solves p1 + t·dP = q1 + s·dN for t by Cramer's rule. Example: p1 = (0, 0), p2 = (4,
            // 0), q1 = (5, 1), q2 = (5, 3) give cross = 8 and t = 10 / 8 = 1.25, so x = (5, 0).
            const double t = (w.x() * dN.y() - w.y() * dN.x()) / cross;
            const QPointF x = p1 + t * dP;
            // Only the first wall may be turned: if its p1 is nearer the joint, its ends swap so
            // the wall runs towards x. Later walls already start at the previous joint.
            if (wallChain.size() == 1 && length(x - p2) > length(x - p1)) std::swap(p1, p2);
            // If q2 is the end nearer the previous wall, it takes q1's value, so the new wall
            // keeps its far end. q1 becomes the joint x below.
            if (length(q1 - p2) > length(q2 - p2)) q2 = q1;
            previous.item->setLine(QLineF(p1, x));
            previous.p1 = p1;
            previous.p2 = x;
            // Door cuts in the shortened wall are moved onto its new line before the chain grows.
            followChainDoorCuts(wallChain.size() - 1);
            q1 = x;
        }
    }
    // The new wall starts at the joint, so consecutive walls of the chain share their end points.
    auto* line = new MyLineItem(QLineF(q1, q2));
    line->setPen(canvas::pen(Qt::green, canvas::FinishedWidth));
    auto* command = new AddLinePlaneCommand;
    command->lineItem = line;
    command->scene = scene();
    command->chain = &wallChain;
    command->record.a = fit.a;
    command->record.b = fit.b;
    command->record.c = fit.c;
    command->record.d = fit.d;
    command->record.p1 = q1;
    command->record.p2 = q2;
    command->record.item = line;
    pushCommand(command);
}

bool MyGraphicsView::chainKey(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // The walls go with the chain, also the pieces doors left of them; the doors stay.
        removeChainDoorCuts(chainDoorCuts(), true);
        discardWallSegments();
        wallChain.clear();
        toolMode = 0;
        return true;
    case Qt::Key_B:
        // B closes the chain only when it has at least two walls.
        if (wallChain.size() >= 2) closeAllPlanesIntoMultiLine();
        return true;
    case Qt::Key_Return:
        finishOpenMultiLine();
        // Clearing here also drops the records when chainToPath found no wall to build from,
        // because it then returns before discarding them.
        wallChain.clear();
        return true;
    default:
        return false;
    }
}

void MyGraphicsView::chainToPath(bool closed) {
    std::vector<QLineF> walls;
    // Maps each chain record to its index in `walls`. It holds -1 for a closing record or for a
    // wall no longer in the scene, and door cuts use it to find their wall.
    std::vector<int> wallOfRecord(wallChain.size(), -1);
    for (std::size_t i = 0; i < wallChain.size(); ++i) {
        const LinePlane& record = wallChain[i];
        if (record.closing || !record.item || !inScene(record.item)) continue;
        wallOfRecord[i] = int(walls.size());
        walls.push_back(record.item->line());
    }
    if (walls.empty() || !scene()) return;
    QPainterPath path(walls.front().p1());
    // The path runs from the first wall's start through each wall's end. chainClick already set
    // those ends to the joints.
    for (const QLineF& wall : walls)
        path.lineTo(wall.p2());
    if (closed) path.lineTo(walls.front().p1());
    auto* item = new MyMultiPathItem(path);
    item->setPen(canvas::finishedPen());

    // Doors set into the chain's walls keep their openings: their cuts of the green segments leave
    // the history here and come back below as cuts of the finished path. Each opening is set onto
    // its wall as the joins left it.
    std::vector<ChainOpening> openings;
    std::vector<ChainDoorCut> cuts;
    for (const ChainDoorCut& cut : chainDoorCuts()) {
        const int w = wallOfRecord[cut.record];
        if (w < 0) continue;
        const QLineF& wall = walls[std::size_t(w)];
        const auto onWall = [&wall](const QPointF& q) {
            return canvas::point(
                draw2d::projectOntoSegment(canvas::vec(q), canvas::vec(wall.p1()), canvas::vec(wall.p2())));
        };
        // The door item is kept only while it is still in the scene. Both door points are
        // projected onto the wall as it now lies.
        openings.push_back({inScene(cut.command->doorItem) ? cut.command->doorItem : nullptr,
                            onWall(cut.command->doorPoint1), onWall(cut.command->doorPoint2)});
        cuts.push_back(cut);
    }
    // With keepDoors false, the old cut commands leave the history outright, and the pieces they
    // made are released.
    removeChainDoorCuts(cuts, false);
    discardWallSegments();

    scene()->addItem(item);
    auto* command = new AddMultiPathCommand;
    command->scene = scene();
    command->pathItem = item;
    pushCommand(command);
    // The openings are cut into the path only after its add command is on the stack.
    cutChainPath(item, openings);
}

std::vector<MyGraphicsView::ChainDoorCut> MyGraphicsView::chainDoorCuts() const {
    std::vector<ChainDoorCut> cuts;
    std::vector<std::pair<const QGraphicsItem*, std::size_t>> walls; // a wall of the chain: its record
    for (std::size_t i = 0; i < wallChain.size(); ++i)
        if (wallChain[i].item) walls.emplace_back(wallChain[i].item, i);
    // Walks the undo stack in order, so a later cut of a piece made by an earlier cut is also
    // found. Each cut's pieces join the list under the same chain record.
    for (CanvasCommand* command : undoStack) {
        auto* cut = dynamic_cast<BreakDoorCommand*>(command);
        if (!cut || !cut->wallItem) continue;
        const auto wall = std::find_if(walls.begin(), walls.end(),
                                       [cut](const auto& w) { return w.first == cut->wallItem; });
        if (wall == walls.end()) continue;
        const std::size_t record = wall->second;
        cuts.push_back({cut, record});
        for (const QGraphicsItem* piece : {cut->firstPiece, cut->secondPiece})
            if (piece) walls.emplace_back(piece, record);
    }
    return cuts;
}

void MyGraphicsView::removeChainDoorCuts(const std::vector<ChainDoorCut>& cuts, bool keepDoors) {
    std::vector<QGraphicsItem*> pieces;
    for (const ChainDoorCut& cut : cuts) {
        BreakDoorCommand* old = cut.command;
        const auto at = std::find(undoStack.begin(), undoStack.end(), static_cast<CanvasCommand*>(old));
        // A cut that is no longer on the undo stack is skipped and not deleted.
        if (at == undoStack.end()) continue;
        auto* door = qgraphicsitem_cast<QGraphicsPathItem*>(old->doorItem);
        // To keep the door, the cut command is replaced in place by a plain add of the door path,
        // so the door stays in the history at the same position.
        if (keepDoors && door) {
            auto* add = new AddMultiPathCommand;
            add->scene = scene();
            add->pathItem = door;
            *at = add;
        } else {
            undoStack.erase(at);
        }
        for (QGraphicsItem* piece : {old->firstPiece, old->secondPiece})
            if (piece) pieces.push_back(piece);
        delete old;
    }
    // Pieces are released only after every cut command has been handled.
    for (QGraphicsItem* piece : pieces)
        releaseItem(piece);
}

void MyGraphicsView::followChainDoorCuts(std::size_t record) {
    for (const ChainDoorCut& cut : chainDoorCuts()) {
        if (cut.record != record) continue;
        const auto* wall = qgraphicsitem_cast<const QGraphicsLineItem*>(cut.command->wallItem);
        if (!wall) continue;
        const draw2d::Vec2 a = canvas::vec(wall->line().p1()), b = canvas::vec(wall->line().p2());
        // The door points are projected onto the wall as it now lies, since the wall may have
        // moved after the cut was made.
        const auto [before, after] = draw2d::lineWallPieces(
            a, b, draw2d::projectOntoSegment(canvas::vec(cut.command->doorPoint1), a, b),
            draw2d::projectOntoSegment(canvas::vec(cut.command->doorPoint2), a, b));
        QLineF lines[2] = {QLineF(canvas::point(before[0]), canvas::point(before[1])),
                           QLineF(canvas::point(after[0]), canvas::point(after[1]))};
        auto* first = qgraphicsitem_cast<QGraphicsLineItem*>(cut.command->firstPiece);
        auto* second = qgraphicsitem_cast<QGraphicsLineItem*>(cut.command->secondPiece);
        // Each piece keeps its side of the door, also when the first wall of the chain was turned.
        const QGraphicsLineItem* sided = first ? first : second;
        if (sided) {
            const QPointF middle = sided->line().center();
            // Compares an existing piece's middle with the middles of both new pieces to see which
            // side it was on.
            const bool turned =
                QLineF(middle, lines[0].center()).length() > QLineF(middle, lines[1].center()).length();
            // The pair swaps when the first piece lies nearer lines[1], or when the second piece
            // lies nearer lines[0]; in both cases turned equals (sided == first).
            if (turned == (sided == first)) std::swap(lines[0], lines[1]);
        }
        if (first) first->setLine(lines[0]);
        if (second) second->setLine(lines[1]);
    }
}

void MyGraphicsView::closeAllPlanesIntoMultiLine() {
    if (wallChain.size() < 2) {
        qInfo().noquote() << "[closeAllPlanesIntoMultiLine] not enough lines to close!";
        return;
    }
    chainToPath(true);
}

void MyGraphicsView::finishOpenMultiLine() {
    if (wallChain.empty()) return;
    chainToPath(false);
}

void MyGraphicsView::discardWallSegments() {
    // The chain is copied and then emptied, so the history edits and the releases below work from
    // the copy.
    const std::vector<LinePlane> chain = wallChain;
    wallChain.clear();
    for (const LinePlane& record : chain) {
        if (!record.item) continue;
        // The segment's own steps leave the history with it.
        for (auto it = undoStack.begin(); it != undoStack.end();) {
            auto* add = dynamic_cast<AddLinePlaneCommand*>(*it);
            if (add && add->lineItem == record.item) {
                delete add;
                it = undoStack.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The redo stack is emptied along with the segments' add steps.
    clearCommandStack(redoStack);
    // Deleted, unless another command still lists the segment (a delete of it, say): then parked.
    for (const LinePlane& record : chain)
        if (record.item) releaseItem(record.item);
}

// ---- pen ----

QPointF MyGraphicsView::penSnap(QPointF p, bool move) {
    if (!cloudItem) return p;
    if (snapToCloud) {
        const QPointF local = cloudItem->mapFromScene(p);
        const int i = draw2d::nearestPointIndex(cloudItem->displayPoints(), local.x(), local.y(),
                                                PenSnapPixels / pixelsPerUnit());
        if (i >= 0) {
            const draw2d::CanvasPoint& point = cloudItem->displayPoints()[std::size_t(i)];
            cloudItem->setHighlightIndex(i);
            // The snapped point is highlighted and mapped back to scene coordinates. With no point
            // in reach, the highlight is cleared and p is returned unchanged.
            return cloudItem->mapToScene(QPointF(point.x(), point.y()));
        }
        cloudItem->setHighlightIndex(-1);
    } else if (move) {
        cloudItem->setHighlightIndex(-1);
    }
    return p;
}

void MyGraphicsView::penPress(QPointF p) {
    if (!scene()) return;
    p = penSnap(p, false);
    if (!penDrawing) {
        penDrawing = true;
        penSegmentStart = p;
        // A rubber line left from an earlier stroke is removed and deleted before the new stroke
        // starts.
        if (rubberLine) {
            if (rubberLine->scene()) rubberLine->scene()->removeItem(rubberLine);
            delete rubberLine;
        }
    } else if (rubberLine) {
        rubberLine->setLine(QLineF(penSegmentStart, p));
        auto* command = new AddLineCommand;
        command->scene = scene();
        command->lineItem = rubberLine;
        rubberLine->setData(canvas::TransientKey, QVariant()); // fixed: part of the drawing now
        pushCommand(command, false);
        // Each later press fixes the rubber line as a segment and starts the next one at the same
        // point, so pen segments join end to end.
        penSegmentStart = p;
    }
    // Every press ends with a fresh zero-length rubber line at p for penMove to stretch.
    rubberLine = new MyLineItem(QLineF(p, p));
    rubberLine->setPen(canvas::pen(Qt::red, 0.03));
    canvas::markTransient(rubberLine);
    scene()->addItem(rubberLine);
}

void MyGraphicsView::penMove(QPointF p) {
    p = penSnap(p, true);
    if (!penDrawing || !rubberLine || !scene()) return;
    scene()->removeItem(rubberLine);
    delete rubberLine;
    rubberLine = new MyLineItem(QLineF(penSegmentStart, p));
    // After the first move, the preview switches from the 0.03 press pen to the finished pen.
    rubberLine->setPen(canvas::finishedPen());
    canvas::markTransient(rubberLine);
    scene()->addItem(rubberLine);
}

// ---- circle ----

void MyGraphicsView::circlePress(const QPointF& p) {
    if (!scene()) return;
    // The first press, or one after the circle item went away, sets the centre with a zero-size
    // ellipse. The next press fixes the radius that circleMove set.
    if (!circleStarted || !circleItem) {
        circleStarted = true;
        circleCentre = p;
        circleItem = new QGraphicsEllipseItem(QRectF(p.x(), p.y(), 0, 0));
        circleItem->setPen(canvas::pen(Qt::green, canvas::FinishedWidth));
        canvas::markTransient(circleItem);
        scene()->addItem(circleItem);
        return;
    }
    circleStarted = false;
    circleItem->setPen(canvas::finishedPen());
    circleItem->setData(canvas::TransientKey, QVariant());
    auto* command = new AddCircleCommand;
    command->scene = scene();
    command->ellipseItem = circleItem;
    pushCommand(command, false);
    circleItem = nullptr;
}

void MyGraphicsView::circleMove(const QPointF& p) {
    if (!circleItem) return;
    // The radius is the distance from the centre, and the ellipse rectangle spans the centre ± r
    // on both axes.
    const double r = length(p - circleCentre);
    circleItem->setRect(QRectF(circleCentre.x() - r, circleCentre.y() - r, 2 * r, 2 * r));
}

// ---- single and rectangle delete ----

void MyGraphicsView::singleDeleteMove(const QPointF& p) {
    if (!scene()) return;
    // A stale hover pointer is cleared before its pen would be restored.
    if (deleteHoverItem && !inScene(deleteHoverItem)) deleteHoverItem = nullptr;
    // itemAt returns only the topmost item. If that item is transient or not a line or path,
    // nothing is hovered, even over a drawing item beneath it.
    QGraphicsItem* under = scene()->itemAt(p, QTransform());
    if (under && under->type() != QGraphicsLineItem::Type && under->type() != QGraphicsPathItem::Type)
        under = nullptr;
    if (under && canvas::isTransient(under)) under = nullptr;
    // The previous hover item is given the finished pen, whatever pen it had before.
    if (deleteHoverItem && deleteHoverItem != under)
        canvas::setItemPen(deleteHoverItem, canvas::finishedPen());
    deleteHoverItem = under;
    if (under) canvas::setItemPen(under, canvas::pen(Qt::yellow, canvas::FinishedWidth));
}

void MyGraphicsView::singleDeletePress() {
    if (deleteHoverItem && !inScene(deleteHoverItem)) deleteHoverItem = nullptr;
    if (!deleteHoverItem || !scene()) return;
    auto* command = new RemoveItemCommand;
    command->scene = scene();
    command->item = deleteHoverItem;
    pushCommand(command);
    // Cleared after the push, so the next move starts with no hover item.
    deleteHoverItem = nullptr;
}

void MyGraphicsView::bandPress(const QPointF& p) {
    if (!scene()) return;
    bandActive = true;
    bandOrigin = p;
    bandItem = new QGraphicsRectItem(QRectF(p, QSizeF(0, 0)));
    bandItem->setPen(canvas::pen(Qt::blue, 0.03));
    bandItem->setBrush(QBrush(QColor(173, 216, 230, 127), Qt::SolidPattern));
    canvas::markTransient(bandItem);
    scene()->addItem(bandItem);
}

void MyGraphicsView::bandMove(const QPointF& p) {
    // Normalised, so dragging up or to the left still gives a positive size.
    if (bandItem) bandItem->setRect(QRectF(bandOrigin, p).normalized());
}

void MyGraphicsView::bandRelease() {
    if (bandItem && scene()) {
        QList<QGraphicsItem*> doomed;
        for (QGraphicsItem* item : scene()->items()) {
            if (item->type() != QGraphicsLineItem::Type && item->type() != QGraphicsPathItem::Type) continue;
            if (canvas::isTransient(item)) continue;
            // Collision uses each item's shape, which for MyLineItem is its 0.1-wide stroke.
            if (item->collidesWithItem(bandItem, Qt::IntersectsItemShape)) doomed << item;
        }
        // All hit items are removed in a single command.
        if (!doomed.isEmpty()) pushCommand(new RemoveMultipleItemsCommand(scene(), doomed));
        scene()->removeItem(bandItem);
        delete bandItem;
    }
    // The band pointer and flag are reset even when there was no band or scene.
    bandItem = nullptr;
    bandActive = false;
}
