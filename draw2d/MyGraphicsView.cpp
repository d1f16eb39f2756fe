/*
 * Implements the canvas's undo and redo stacks, the item lifetimes that go with them, zoom and
 * pan, and the routing of mouse, wheel and key events to the tool of the current mode. Commands
 * enter through pushCommand and move between the two stacks on undo and redo. When a stack is
 * cleared, the items that only its commands held are freed, while releaseItem parks an item that
 * has left the scene for as long as any command still lists it. Presses are tried in a fixed order
 * (delete modes, fit, connect, pan, then the other tools), and anything unclaimed goes to
 * QGraphicsView.
 */
#include "MyGraphicsView.h"

#include "CanvasCommand.h"
#include "CanvasFit.h"
#include "MyLineItem.h"
#include "PointCloudItem.h"

#include <QDebug>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

MyGraphicsView::MyGraphicsView(QWidget* parent, double /*devicePixelRatio*/) : QGraphicsView(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCursor(Qt::ArrowCursor);
    setRenderHint(QPainter::Antialiasing, true);
    setCacheMode(QGraphicsView::CacheBackground);
    setTransformationAnchor(QGraphicsView::AnchorViewCenter);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    // A huge fixed scene rectangle around the origin keeps centerOn from being clamped to the
    // items' bounds, so panning can reach any point.
    setSceneRect(-1073741824.0, -1073741824.0, 2147483647.0, 2147483647.0);
    centerOn(0.0, 0.0);
    // The tools follow the mouse without a button held (pen preview, delete hover, circle radius).
    viewport()->setMouseTracking(true);
}

MyGraphicsView::~MyGraphicsView() {
    // Clearing the stacks frees the items only their commands kept alive (out of the scene); what is
    // left parked belongs to no one else. The scene must still exist to tell which items are its own.
    clearCommandStack(redoStack);
    // Redo goes first: an item listed by commands of both stacks survives the redo clear (the undo
    // commands still refer to it) and is freed here.
    clearCommandStack(undoStack);
    // Both stacks are empty now, so no parked item is referred to any more; those back in the
    // scene or under a parent belong to it.
    for (QGraphicsItem* item : parkedItems)
        if (!item->scene() && !item->parentItem()) delete item;
    parkedItems.clear();
    // A rubber line still in the scene is left for the scene to delete.
    if (rubberLine && !rubberLine->scene()) delete rubberLine;
}

void MyGraphicsView::setMode(int mode) {
    // A door being set into a wall ends with its mode: the wall it hid shows again.
    if (mode != toolMode && (wallBreak[0].picked || wallBreak[1].picked)) cancelDoorPlacement();
    toolMode = mode;
    if (mode != 1 && penDrawing) endPenDrawing();
    setCursor(mode == 1 ? Qt::CrossCursor : Qt::ArrowCursor);
}

void MyGraphicsView::endPenDrawing() {
    penDrawing = false;
    if (rubberLine && scene()) {
        if (rubberLine->scene()) rubberLine->scene()->removeItem(rubberLine);
        delete rubberLine;
        rubberLine = nullptr;
    }
}

void MyGraphicsView::pushCommand(CanvasCommand* command, bool runRedo) {
    if (!command) return;
    if (runRedo) command->redo();
    undoStack.push_back(command);
    // A new step makes the undone branch unreachable; clearing it also frees the items only that
    // branch held.
    clearCommandStack(redoStack);
}

void MyGraphicsView::clearCommandStack(std::vector<CanvasCommand*>& stack) {
    // Items that only these commands kept alive (out of the scene, listed by no other command) go
    // with them.
    std::vector<QGraphicsItem*> items;
    // Items are gathered while the commands still exist to report them.
    for (const CanvasCommand* command : stack)
        command->collectItems(items);
    std::vector<CanvasCommand*> doomed;
    // The stack is emptied before the deletes, so isReferencedByCommand below no longer counts
    // these commands.
    doomed.swap(stack);
    for (CanvasCommand* command : doomed)
        delete command;
    // Sorting and unique make an item listed by two commands appear once: [X, X] becomes [X], so X
    // is deleted only once.
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    for (QGraphicsItem* item : items) {
        // Skipped: items back in the scene, owned by a parent, or still listed by a command of the
        // other stack.
        if (item->scene() || item->parentItem() || isReferencedByCommand(item)) continue;
        parkedItems.erase(item);
        // Tool pointers are dropped first so that no hover or drag state is left pointing at freed
        // memory.
        forgetItem(item);
        delete item;
    }
}

bool MyGraphicsView::isReferencedByCommand(const QGraphicsItem* item) const {
    if (!item) return false;
    std::vector<QGraphicsItem*> items;
    // Every command of both stacks is asked in turn, so the cost grows with the length of the
    // history.
    for (const auto* stack : {&undoStack, &redoStack})
        for (const CanvasCommand* command : *stack) {
            items.clear();
            command->collectItems(items);
            if (std::find(items.begin(), items.end(), item) != items.end()) return true;
        }
    return false;
}

void MyGraphicsView::releaseItem(QGraphicsItem* item) {
    if (!item) return;
    if (item->scene()) item->scene()->removeItem(item);
    // A command that may re-add the item keeps it parked; otherwise nothing can bring it back, and
    // it is deleted.
    if (isReferencedByCommand(item))
        parkedItems.insert(item);
    else {
        parkedItems.erase(item);
        forgetItem(item);
        delete item;
    }
}

// ---- zoom and pan ----

bool MyGraphicsView::zoomAllowed(double factor) const {
    // transform() returns a copy, so the trial scale leaves the view untouched.
    const QTransform trial = transform().scale(factor, factor);
    // Scene units are metres, so the mapped width of a unit square is pixels per metre, e.g. 100
    // px/m times 1.1 gives 110, which is then checked against the limits.
    const double width = trial.mapRect(QRectF(0.0, 0.0, 1.0, 1.0)).width();
    return width >= draw2d::MinPixelsPerMetre && width <= draw2d::MaxPixelsPerMetre;
}

void MyGraphicsView::zoomIn() {
    // With zoomStep 0.1 the factors are 1.1 and 0.9, which are not inverses: zooming in and then
    // out leaves 0.99 of the scale.
    zoom(float(1.0 + zoomStep));
}
void MyGraphicsView::zoomOut() {
    zoom(float(1.0 - zoomStep));
}

void MyGraphicsView::zoom(float scaleFactor) {
    if (!zoomAllowed(scaleFactor)) return;
    scale(scaleFactor, scaleFactor);
}

void MyGraphicsView::translate(QPointF delta) {
    const int halfWidth = viewport()->width() / 2;
    const int halfHeight = viewport()->height() / 2;
    // Centring on the scene point at (half − delta) shifts the drawing by delta: with an 800×600
    // viewport and delta (10, 0), the point at (390, 300) becomes the centre, so the drawing moves
    // 10 pixels right. int() drops fractions.
    const QPoint target(int(double(halfWidth) - delta.x()), int(double(halfHeight) - delta.y()));
    centerOn(mapToScene(target));
    setTransformationAnchor(QGraphicsView::AnchorViewCenter);
}

void MyGraphicsView::translate_2(QPointF delta) {
    setTransform(transform().translate(delta.x(), delta.y()));
}

void MyGraphicsView::undo() {
    if (undoStack.empty()) return;
    CanvasCommand* command = undoStack.back();
    undoStack.pop_back();
    command->undo();
    // The undone command's items stay alive through it on the redo stack.
    redoStack.push_back(command);
}

void MyGraphicsView::redo() {
    if (redoStack.empty()) return;
    CanvasCommand* command = redoStack.back();
    redoStack.pop_back();
    command->redo();
    undoStack.push_back(command);
}

// ---- input ----

void MyGraphicsView::mousePressEvent(QMouseEvent* event) {
    const QPointF p = mapToScene(event->pos());
    const bool left = event->button() == Qt::LeftButton;
    // Delete modes are checked before any tool mode, so while one is on, left presses never reach
    // the tools.
    if (deleteMode == 1 && left) {
        singleDeletePress();
        event->accept();
        return;
    }
    if (deleteMode == 2 && !bandActive && left) {
        bandPress(p);
        event->accept();
        return;
    }
    if (toolMode == 2 && left) {
        fitClick(p);
        event->accept();
        return;
    }
    // Connect takes the press only when connectPress accepts it; otherwise the press falls through
    // to panning and the base view.
    if (toolMode == 3 && left && connectPress(p)) {
        event->accept();
        return;
    }
    // Panning starts without returning, so if panButton is the left button the tools below also
    // get the press.
    if (event->button() == panButton) {
        panning = true;
        lastMousePos = event->pos();
        setCursor(Qt::ClosedHandCursor);
    }
    if (toolMode == 1 && left) {
        penPress(p);
        event->accept();
        return;
    }
    if (toolMode == 4 && left && adjustPress(p)) {
        event->accept();
        return;
    }
    if (toolMode == 5 && left) {
        circlePress(p);
        event->accept();
        return;
    }
    if (toolMode == 6 && left) {
        chainClick(p);
        event->accept();
        return;
    }
    // Doors and windows claim the press only when their handler takes it.
    if (left && (((toolMode == 7 || toolMode == 8) && doorPress(p)) || (toolMode == 9 && windowPress(p)))) {
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void MyGraphicsView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = mapToScene(event->pos());
    if (panning) {
        const QPoint d = event->pos() - lastMousePos;
        translate(QPointF(d.x(), d.y()));
    }
    lastMousePos = event->pos();
    // On move, the connect and pen tools come before the delete modes, unlike on press.
    if (toolMode == 3) {
        connectMove(p);
    } else if (toolMode == 1) {
        penMove(p);
    } else if (deleteMode == 1) {
        singleDeleteMove(p);
    } else if (deleteMode == 2 && bandActive) {
        bandMove(p);
    } else if (toolMode == 4) {
        adjustMove(p);
    } else if (toolMode == 5 && circleStarted) {
        circleMove(p);
    } else if (((toolMode == 7 || toolMode == 8) && doorMove(p)) || (toolMode == 9 && windowMove(p))) {
    } else {
        clearWallBreakHover();
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    event->accept();
}

void MyGraphicsView::mouseReleaseEvent(QMouseEvent* event) {
    // Ending the pan does not return, so a band or adjust drag still gets its release.
    if (event->button() == panButton) {
        panning = false;
        setCursor(Qt::ArrowCursor);
    }
    if (deleteMode == 2 && bandActive) {
        bandRelease();
        event->accept();
        return;
    }
    if (toolMode == 4 && event->button() == Qt::LeftButton &&
        (draggingStart || draggingEnd || draggingVertex)) {
        adjustRelease();
        event->accept();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void MyGraphicsView::wheelEvent(QWheelEvent* event) {
    // Only the sign of the vertical delta counts, one step per event; a zero vertical delta zooms
    // out.
    const double factor = event->angleDelta().y() > 0 ? 1.0 + zoomStep : 1.0 - zoomStep;
    const QPoint cursor = event->position().toPoint();
    const QPointF anchor = mapToScene(cursor);
    if (zoomAllowed(factor)) {
        scale(factor, factor);
        const QPoint moved = mapFromScene(anchor);
        // After the scale, the scene point under the cursor has moved to `moved`; panning by the
        // difference puts it back under the cursor, e.g. cursor (500, 300) and moved (520, 310)
        // give a delta of (−20, −10).
        translate(QPointF(cursor.x() - moved.x(), cursor.y() - moved.y()));
    }
    // Accepted even when a zoom limit blocks the step, so the wheel does not propagate to the
    // parent widgets.
    event->accept();
}

void MyGraphicsView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_O) {
        snapToCloud = !snapToCloud;
        if (snapToCloud)
            qInfo().noquote() << QStringLiteral("已启用点云吸附模式");
        else
            qInfo().noquote() << QStringLiteral("已切换到自由模式(不吸附点云)");
        event->accept();
        return;
    }
    // Handled before the switch, so while the pen is drawing, Return ends the stroke instead of
    // rotating the view.
    if (toolMode == 1 && penDrawing && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        endPenDrawing();
        event->accept();
        return;
    }
    if ((toolMode == 7 || toolMode == 8) && doorKey(event)) return;
    if (toolMode == 6 && chainKey(event)) {
        event->accept();
        return;
    }
    switch (key) {
    case Qt::Key_Space:
        // Space turns the view 5° one way and Return 5° the other, about the view centre.
        rotate(-5.0);
        break;
    case Qt::Key_Plus:
        zoom(float(1.0 + zoomStep));
        break;
    case Qt::Key_Minus:
        zoom(float(1.0 - zoomStep));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        rotate(5.0);
        break;
    case Qt::Key_Left:
        // The arrow keys pan by 2 pixels through translate, moving the drawing in the arrow's
        // direction.
        translate(QPointF(-2.0, 0.0));
        break;
    case Qt::Key_Up:
        translate(QPointF(0.0, -2.0));
        break;
    case Qt::Key_Right:
        translate(QPointF(2.0, 0.0));
        break;
    case Qt::Key_Down:
        translate(QPointF(0.0, 2.0));
        break;
    default:
        QGraphicsView::keyPressEvent(event);
        return;
    }
    event->accept();
}
