// The editing tools of the canvas view: connect (mode 3) draws a line between two existing ends,
// adjust (mode 4) drags a line end or a path vertex to a new place. Both show small discs on the
// line or path under the pointer and snap to the ends of the other drawn lines and the vertices of
// the drawn paths. Geometry is read and written in scene coordinates: a path that carries a transform
// (a flipped door) has its vertices mapped to the scene for the handles and snapping, and a dragged
// vertex mapped back into the item.
#include "MyGraphicsView.h"

#include "CanvasCommand.h"
#include "CanvasShapes.h"
#include "CanvasStyle.h"
#include "MyLineItem.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsScene>

namespace {

// Nearer than this to a line or path, the connect tool highlights it.
constexpr double ConnectHoverDistance = 0.8;
// A path's vertex nearer than this gets the connect tool's vertex handle.
constexpr double ConnectVertexDistance = 1.0;
// Nearer than this to a line, path or vertex, the adjust tool highlights it.
constexpr double AdjustHoverDistance = 0.1;

// The discs' outline pens are see-through and hairline: a disc is picked where it is drawn.
QPen clearPen() {
    return QPen(QColor(255, 255, 255, 0), 0.0);
}

// Distance of a line or path item of the drawing from `p`; for a path also the last vertex within
// `vertexRadius` (-1 when none). Paths are measured on their segments, and on their vertices when
// `vertexRadius` is above 0.
double distanceToItem(const QGraphicsItem* item, const QPointF& p, double vertexRadius, int& vertex) {
    vertex = -1;
    const draw2d::Vec2 q = canvas::vec(p);
    if (auto* line = qgraphicsitem_cast<const QGraphicsLineItem*>(item)) {
        const QLineF l = canvas::sceneLine(line);
        return draw2d::distancePointToSegment(q, canvas::vec(l.p1()), canvas::vec(l.p2()));
    }
    auto* path = qgraphicsitem_cast<const QGraphicsPathItem*>(item);
    if (!path) return 1e12;
    const draw2d::Polyline2 vertices = canvas::sceneVertices(path);
    double best = draw2d::distancePointToPolyline(q, vertices);
    if (vertexRadius > 0.0)
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const double d = (vertices[i] - q).norm();
            if (d < vertexRadius) vertex = int(i);
            best = std::min(best, d);
        }
    return best;
}

struct NearestItem {
    QGraphicsItem* item = nullptr;
    double distance = 1e12;
    int vertex = -1;
};

// The drawing item strictly nearest to `p`, the first of equally near ones in stacking order.
NearestItem nearestDrawingItem(const QGraphicsScene* scene, const QPointF& p, double vertexRadius) {
    NearestItem best;
    for (QGraphicsItem* item : scene->items()) {
        if (!canvas::isDrawingItem(item)) continue;
        int vertex = -1;
        const double d = distanceToItem(item, p, vertexRadius, vertex);
        if (d < best.distance) best = {item, d, vertex};
    }
    return best;
}

// Moves a hover highlight to `item` (null: to none). The item left gets back the finished pen and
// loses its handles (`clearHandles`); with no item the handles go too.
template <typename ClearHandles>
void moveHighlight(QGraphicsItem*& hover, QGraphicsItem* item, Qt::GlobalColor colour,
                   ClearHandles clearHandles) {
    if (hover && hover != item) {
        canvas::setItemPen(hover, canvas::finishedPen());
        clearHandles();
    }
    hover = item;
    if (item)
        canvas::setItemPen(item, canvas::pen(colour, canvas::FinishedWidth));
    else
        clearHandles();
}

QGraphicsEllipseItem* handleDisc(QGraphicsScene* scene, const QPointF& at, const QBrush& brush,
                                 const QPen& pen) {
    QGraphicsEllipseItem* disc = canvas::newDisc(at, brush, pen);
    scene->addItem(disc);
    return disc;
}

void moveDisc(QGraphicsEllipseItem* disc, const QPointF& centre) {
    if (disc) disc->setRect(QRectF(centre.x() - 0.1, centre.y() - 0.1, 0.2, 0.2));
}

} // namespace

void MyGraphicsView::removeTransient(QGraphicsItem*& item) {
    if (!item) return;
    if (item->scene()) item->scene()->removeItem(item);
    delete item;
    item = nullptr;
}

bool MyGraphicsView::snapToEnds(const QPointF& p, const QGraphicsItem* skip, QPointF& snapped) const {
    if (!scene()) return false;
    float best = float(snapRadius);
    bool found = false;
    auto consider = [&](const QPointF& candidate) {
        const float d = float(QLineF(p, candidate).length());
        if (d < best) {
            best = d;
            snapped = candidate;
            found = true;
        }
    };
    for (const QGraphicsItem* item : scene()->items()) {
        if (item == skip || !canvas::isDrawingItem(item)) continue;
        if (auto* line = qgraphicsitem_cast<const QGraphicsLineItem*>(item)) {
            const QLineF l = canvas::sceneLine(line);
            consider(l.p1());
            consider(l.p2());
        } else if (auto* path = qgraphicsitem_cast<const QGraphicsPathItem*>(item)) {
            for (const draw2d::Vec2& v : canvas::sceneVertices(path))
                consider(canvas::point(v));
        }
    }
    return found;
}

// ---- discs ----

void MyGraphicsView::showLineEndHandles(const QLineF& line) {
    clearConnectHandles();
    if (!scene()) return;
    for (QGraphicsEllipseItem** handle : {&connectHandle1, &connectHandle2}) {
        const QPointF at = handle == &connectHandle1 ? line.p1() : line.p2();
        *handle = handleDisc(scene(), at, QBrush(Qt::cyan, Qt::SolidPattern), clearPen());
        (*handle)->setAcceptedMouseButtons(Qt::NoButton);
        (*handle)->setAcceptHoverEvents(false);
    }
}

void MyGraphicsView::showNearestVertexHandle(QGraphicsPathItem* path, const QPointF& p) {
    clearConnectHandles();
    if (!scene() || !path) return;
    const draw2d::Polyline2 vertices = canvas::sceneVertices(path);
    const int i = draw2d::nearestVertexIndex(canvas::vec(p), vertices);
    if (i < 0 || (vertices[std::size_t(i)] - canvas::vec(p)).norm() >= ConnectVertexDistance) return;
    connectHandle1 = handleDisc(scene(), canvas::point(vertices[std::size_t(i)]),
                                QBrush(Qt::cyan, Qt::SolidPattern), Qt::NoPen);
}

void MyGraphicsView::clearConnectHandles() {
    removeTransientItem(connectHandle1);
    removeTransientItem(connectHandle2);
}

void MyGraphicsView::showAdjustLineHandles(QGraphicsLineItem* line) {
    clearAdjustHandles();
    if (!scene() || !line) return;
    const QLineF l = canvas::sceneLine(line);
    for (QGraphicsEllipseItem** handle : {&adjustStartHandle, &adjustEndHandle}) {
        const QPointF at = handle == &adjustStartHandle ? l.p1() : l.p2();
        *handle = handleDisc(scene(), at, QBrush(Qt::darkYellow, Qt::SolidPattern), clearPen());
        (*handle)->setData(canvas::HandleItemKey, QVariant::fromValue(static_cast<void*>(line)));
    }
}

void MyGraphicsView::showAdjustVertexHandle(QGraphicsPathItem* path, int index) {
    removeTransientItem(adjustVertexHandle);
    if (!scene() || !path || index < 0 || index >= path->path().elementCount()) return;
    const QPointF at = path->mapToScene(QPointF(path->path().elementAt(index)));
    adjustVertexHandle = handleDisc(scene(), at, QBrush(Qt::darkYellow, Qt::SolidPattern), Qt::NoPen);
    adjustVertexHandle->setData(canvas::HandleItemKey, QVariant::fromValue(static_cast<void*>(path)));
    adjustVertexHandle->setData(canvas::HandleVertexKey, index);
}

void MyGraphicsView::clearAdjustHandles() {
    removeTransientItem(adjustStartHandle);
    removeTransientItem(adjustEndHandle);
    removeTransientItem(adjustVertexHandle);
}

void MyGraphicsView::showSnapMarker(const QPointF& p) {
    clearSnapMarker();
    if (!scene()) return;
    snapMarker = handleDisc(scene(), p, QBrush(Qt::magenta, Qt::SolidPattern), clearPen());
    snapMarker->setAcceptedMouseButtons(Qt::NoButton);
    snapMarker->setAcceptHoverEvents(false);
}

void MyGraphicsView::clearSnapMarker() {
    removeTransientItem(snapMarker);
}

// ---- connect ----

void MyGraphicsView::connectMove(const QPointF& p) {
    if (!scene()) return;
    if (connectHoverItem && !inScene(connectHoverItem)) connectHoverItem = nullptr;
    if (connectStarted) {
        if (!connectPreviewItem) {
            connectPreviewItem = new MyLineItem(QLineF(connectStartPoint, p));
            connectPreviewItem->setPen(canvas::pen(Qt::green, canvas::FinishedWidth));
            connectPreviewItem->setZValue(-0.5); // below the drawing: a press reaches the circle under it
            canvas::markTransient(connectPreviewItem);
            scene()->addItem(connectPreviewItem);
        }
        QPointF end = p;
        if (snapToEnds(p, connectPreviewItem, end))
            showSnapMarker(end);
        else
            clearSnapMarker();
        connectPreviewItem->setLine(QLineF(connectStartPoint, end));
        return;
    }

    const NearestItem nearest = nearestDrawingItem(scene(), p, 0.0);
    QGraphicsItem* hovered = nearest.distance < ConnectHoverDistance ? nearest.item : nullptr;
    moveHighlight(connectHoverItem, hovered, Qt::green, [this] { clearConnectHandles(); });
    if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(hovered))
        showLineEndHandles(canvas::sceneLine(line));
    else if (auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(hovered))
        showNearestVertexHandle(path, p);
}

bool MyGraphicsView::connectPress(const QPointF& p) {
    if (!scene()) return false;
    // The topmost disc or circle under the press; previews (the connection's own line ends under the
    // pointer) are looked through.
    QGraphicsItem* under = nullptr;
    for (QGraphicsItem* item : scene()->items(p, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
        if (canvas::isTransient(item) && item->type() != QGraphicsEllipseItem::Type) continue;
        under = item;
        break;
    }
    if (!under || under->type() != QGraphicsEllipseItem::Type) return false;
    const QPointF c = under->mapToScene(under->boundingRect().center());
    if (!connectStarted) {
        connectStarted = true;
        connectStartPoint = c;
        removeTransientItem(connectPreviewItem);
        connectPreviewItem = new MyLineItem(QLineF(c, c));
        connectPreviewItem->setPen(canvas::pen(Qt::green, canvas::FinishedWidth));
        connectPreviewItem->setZValue(-0.5);
        canvas::markTransient(connectPreviewItem);
        scene()->addItem(connectPreviewItem);
        return true;
    }
    auto* line = new MyLineItem(QLineF(connectStartPoint, c));
    line->setPen(canvas::finishedPen());
    scene()->addItem(line);
    auto* command = new AddLineCommand;
    command->scene = scene();
    command->lineItem = line;
    pushCommand(command, false);
    connectStarted = false;
    removeTransientItem(connectPreviewItem);
    clearSnapMarker();
    return true;
}

// ---- adjust ----

bool MyGraphicsView::adjustPress(const QPointF& p) {
    if (!scene()) return false;
    QGraphicsItem* under = scene()->itemAt(p, QTransform());
    if (!under) return false;
    if (under == adjustStartHandle || under == adjustEndHandle) {
        auto* line = static_cast<QGraphicsLineItem*>(under->data(canvas::HandleItemKey).value<void*>());
        if (!inScene(line)) return false;
        draggedLine = line;
        dragLineBefore = line->line();
        draggingStart = under == adjustStartHandle;
        draggingEnd = !draggingStart;
        return true;
    }
    if (under == adjustVertexHandle) {
        auto* path = static_cast<QGraphicsPathItem*>(under->data(canvas::HandleItemKey).value<void*>());
        if (!inScene(path)) return false;
        draggedPath = path;
        dragPathBefore = path->path();
        draggedVertexIndex = under->data(canvas::HandleVertexKey).toInt();
        draggingVertex = true;
        return true;
    }
    return false;
}

void MyGraphicsView::adjustMove(const QPointF& p) {
    if (!scene()) return;
    if ((draggingStart || draggingEnd) && inScene(draggedLine)) {
        QPointF end = p;
        if (snapToEnds(p, draggedLine, end))
            showSnapMarker(end);
        else
            clearSnapMarker();
        const QLineF line = draggedLine->line();
        const QPointF local = draggedLine->mapFromScene(end);
        draggedLine->setLine(draggingStart ? QLineF(local, line.p2()) : QLineF(line.p1(), local));
        moveDisc(draggingStart ? adjustStartHandle : adjustEndHandle, end);
        return;
    }
    if (draggingVertex && inScene(draggedPath)) {
        const QPainterPath path = draggedPath->path();
        if (draggedVertexIndex < 0 || draggedVertexIndex >= path.elementCount()) return;
        QPointF target = p;
        if (snapToEnds(p, draggedPath, target))
            showSnapMarker(target);
        else
            clearSnapMarker();
        // The path's own coordinates: a mirrored door takes the vertex where the pointer is.
        draw2d::Polyline2 vertices;
        for (int i = 0; i < path.elementCount(); ++i)
            vertices.push_back(canvas::vec(QPointF(path.elementAt(i))));
        vertices[std::size_t(draggedVertexIndex)] = canvas::vec(draggedPath->mapFromScene(target));
        draggedPath->setPath(canvas::polylinePath(vertices));
        moveDisc(adjustVertexHandle, target);
        return;
    }
    if (draggingStart || draggingEnd || draggingVertex) return; // the dragged item left the scene

    if (adjustHoverItem && !inScene(adjustHoverItem)) adjustHoverItem = nullptr;
    const NearestItem nearest = nearestDrawingItem(scene(), p, AdjustHoverDistance);
    QGraphicsItem* hovered = nearest.distance < AdjustHoverDistance ? nearest.item : nullptr;
    moveHighlight(adjustHoverItem, hovered, Qt::blue, [this] { clearAdjustHandles(); });
    if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(hovered))
        showAdjustLineHandles(line);
    else if (auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(hovered); path && nearest.vertex >= 0)
        showAdjustVertexHandle(path, nearest.vertex); // off a vertex, a path keeps the handle it has
}

void MyGraphicsView::adjustRelease() {
    // One drag, one step: undo puts the end or vertex back where the drag found it.
    AdjustItemCommand* command = nullptr;
    if ((draggingStart || draggingEnd) && draggedLine && draggedLine->line() != dragLineBefore) {
        command = new AdjustItemCommand;
        command->lineItem = draggedLine;
        command->lineBefore = dragLineBefore;
        command->lineAfter = draggedLine->line();
    } else if (draggingVertex && draggedPath && draggedPath->path() != dragPathBefore) {
        command = new AdjustItemCommand;
        command->pathItem = draggedPath;
        command->pathBefore = dragPathBefore;
        command->pathAfter = draggedPath->path();
    }
    if (command) pushCommand(command, false);
    draggingStart = draggingEnd = draggingVertex = false;
    draggedLine = nullptr;
    draggedPath = nullptr;
    draggedVertexIndex = -1;
    clearSnapMarker();
}
