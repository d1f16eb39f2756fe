// Doors and windows on the canvas: mode 7 single door, mode 8 double door, mode 9 window. A symbol
// takes two clicks; between them a blue preview follows the pointer, and the second click commits it
// in red as one undo step, built from the click itself (never from an older preview). W swaps the
// last door's hinge, Q flips it to the other side of the wall, each about that door's own leaf. The
// W and Q flags belong to the view, not to a door: they are kept from door to door, and the flags of
// the current door mode (single: hinge and side; double: side) make the last door's transform.
//
// Z switches a door mode to placement on a wall: pick a line or path of the drawing, then click the
// two ends of the opening (both set onto the picked wall line). The wall is hidden and replaced by
// the pieces either side of the door; door, pieces and the hiding are one BreakDoorCommand. A wall is
// hidden only by that command or, while the second point is being chosen, by the preview; leaving
// the placement (Z, another tool) shows it again.
#include "MyGraphicsView.h"

#include "CanvasCommand.h"
#include "CanvasShapes.h"
#include "CanvasStyle.h"
#include "MyLineItem.h"
#include "MyMultiPathItem.h"

#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QKeyEvent>

#include <cmath>

namespace {

// Door points closer than this are one point: no door between them.
constexpr double DoorPointTolerance = 1e-4;
// Pieces shorter than this (a door at a wall's end) are left out.
constexpr double MinPieceLength = 1e-6;

constexpr double Pi = 3.141592653589793;

QPainterPath doorPath(const draw2d::DoorSymbol& symbol) {
    QPainterPath path;
    for (const std::array<draw2d::Vec2, 4>& leaf : symbol.leaves) {
        path.moveTo(canvas::point(leaf[0]));
        for (int i = 1; i < 4; ++i)
            path.lineTo(canvas::point(leaf[std::size_t(i)]));
        path.closeSubpath();
    }
    for (const draw2d::SymbolArc& arc : symbol.arcs) {
        path.moveTo(canvas::point(arc.start));
        const double r = arc.radius;
        path.arcTo(QRectF(arc.centre.x() - r, arc.centre.y() - r, 2 * r, 2 * r), arc.startAngle, arc.sweep);
    }
    return path;
}

double polylineLength(const draw2d::Polyline2& vertices) {
    double length = 0.0;
    for (std::size_t i = 1; i < vertices.size(); ++i)
        length += (vertices[i] - vertices[i - 1]).norm();
    return length;
}

QGraphicsLineItem* tick(QGraphicsScene* scene, QGraphicsLineItem* existing, const QPointF& at,
                        const QPointF& normal) {
    if (!existing) {
        existing = new QGraphicsLineItem;
        existing->setPen(canvas::pen(Qt::blue, canvas::FinishedWidth));
        canvas::markTransient(existing);
        scene->addItem(existing);
    }
    existing->setLine(QLineF(at - 0.5 * normal, at + 0.5 * normal));
    return existing;
}

// Mirror across the line through `at` with direction angle `degrees`: `sx`, `sy` = (1, -1) mirrors
// across that line, (-1, 1) across the line perpendicular to it.
QTransform mirror(const QPointF& at, double degrees, double sx, double sy) {
    QTransform t;
    t.translate(at.x(), at.y());
    t.rotate(degrees);
    t.scale(sx, sy);
    t.rotate(-degrees);
    t.translate(-at.x(), -at.y());
    return t;
}

} // namespace

// ---- shared ----

bool MyGraphicsView::rebuildDoorPreview(const QPointF& second, bool onWall) {
    removeTransientItem(doorPreview);
    if (!scene() || QLineF(doorFirstPoint, second).length() < DoorPointTolerance) return false;
    const draw2d::Vec2 first = canvas::vec(doorFirstPoint), end = canvas::vec(second);
    const draw2d::DoorSymbol symbol =
        toolMode == 8 ? draw2d::doubleDoorSymbol(first, end,
                                                 onWall ? canvas::vec(wallBreak[1].normal)
                                                        : draw2d::freeLeafDirection(first, end),
                                                 doorThickness)
                      : draw2d::singleDoorSymbol(first, end, doorThickness);
    if (!symbol.valid) return false;
    doorPreview = new MyMultiPathItem(doorPath(symbol));
    doorPreview->setPen(canvas::pen(Qt::blue, canvas::FinishedWidth));
    canvas::markTransient(doorPreview);
    scene()->addItem(doorPreview);
    leafCornerA = canvas::point(symbol.leafA);
    leafCornerC = canvas::point(symbol.leafC);
    return true;
}

namespace {

// A preview becomes part of the drawing: red, no longer transient.
void commitPreview(MyMultiPathItem* preview) {
    preview->setPen(canvas::finishedPen());
    preview->setData(canvas::TransientKey, QVariant());
}

} // namespace

void MyGraphicsView::adoptDoorPreview() {
    commitPreview(doorPreview);
    lastDoor = doorPreview;
    doorPreview = nullptr;
    lastDoorLeafA = leafCornerA;
    lastDoorLeafC = leafCornerC;
}

void MyGraphicsView::cancelDoorPlacement() {
    removeTransientItem(doorPreview);
    doorStarted = false;
    for (WallBreak& wall : wallBreak) {
        if (wall.hiddenByPreview && wall.item) wall.item->setVisible(true);
        if (wall.hover) canvas::setItemPen(wall.hover, canvas::finishedPen());
        wall = WallBreak();
    }
    removeTransientItem(linePieceBefore);
    removeTransientItem(linePieceAfter);
    removeTransientItem(pathPieceBefore);
    removeTransientItem(pathPieceAfter);
    removeTransientItem(startTick);
    removeTransientItem(endTick);
}

bool MyGraphicsView::doorPress(const QPointF& p) {
    if (!scene()) return false;
    if (breaksWall(toolMode)) return wallBreakPress(p);
    if (!doorStarted) {
        doorStarted = true;
        doorFirstPoint = p;
        removeTransientItem(doorPreview);
        return true;
    }
    doorStarted = false;
    if (!rebuildDoorPreview(p, false)) return true; // the second click on the first: no door
    doorSecondPoint = p;
    adoptDoorPreview();
    auto* command = new AddMultiPathCommand;
    command->scene = scene();
    command->pathItem = lastDoor;
    pushCommand(command);
    return true;
}

bool MyGraphicsView::doorMove(const QPointF& p) {
    if (breaksWall(toolMode)) {
        wallBreakMove(p);
        return true;
    }
    if (!doorStarted) return false;
    rebuildDoorPreview(p, false);
    return true;
}

bool MyGraphicsView::doorKey(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Z) {
        bool& flag = toolMode == 8 ? breakWallDouble : breakWallSingle;
        flag = !flag;
        // A door under way belongs to the placement it was started in.
        cancelDoorPlacement();
        event->accept();
        return true;
    }
    if (!lastDoor) {
        QGraphicsView::keyPressEvent(event);
        return true;
    }
    bool* toggled = nullptr;
    if (toolMode == 7 && key == Qt::Key_W) toggled = &swapHingeSingle;
    if (toolMode == 7 && key == Qt::Key_Q) toggled = &flipSideSingle;
    if (toolMode == 8 && key == Qt::Key_Q) toggled = &flipSideDouble;
    if (!toggled) return false;
    *toggled = !*toggled;
    updateDoorTransform();
    event->accept();
    return true;
}

void MyGraphicsView::updateDoorTransform() {
    if (!lastDoor) return;
    // The flags of the door mode in use count, whichever mode placed the door.
    QTransform t;
    if (toolMode == 7) {
        if (swapHingeSingle) t = hingeSwapTransform(lastDoor);
        if (flipSideSingle) t = sideFlipTransform(lastDoor) * t; // the side flip first, then the swap
    } else if (toolMode == 8 && flipSideDouble) {
        t = sideFlipTransform(lastDoor);
    }
    lastDoor->setTransform(t);
}

QTransform MyGraphicsView::hingeSwapTransform(const QGraphicsItem* door) const {
    // Across the line along the leaf through the door's middle: the hinge goes to the other end.
    const QPointF direction = lastDoorLeafC - lastDoorLeafA;
    const double degrees = std::atan2(direction.y(), direction.x()) * 180.0 / Pi;
    return mirror(door->boundingRect().center(), degrees, 1.0, -1.0);
}

QTransform MyGraphicsView::sideFlipTransform(const QGraphicsItem* /*door*/) const {
    // Across the wall line through the leaf's corner A: the leaf and its arc go to the other side.
    const QPointF direction = lastDoorLeafC - lastDoorLeafA;
    const double degrees = std::atan2(direction.y(), direction.x()) * 180.0 / Pi;
    return mirror(lastDoorLeafA, degrees, -1.0, 1.0);
}

// ---- windows ----

namespace {

MyMultiPathItem* windowItem(const QPointF& corner1, const QPointF& corner2) {
    if (std::abs(corner2.x() - corner1.x()) < DoorPointTolerance ||
        std::abs(corner2.y() - corner1.y()) < DoorPointTolerance)
        return nullptr; // a window needs an area
    QPainterPath path;
    for (const std::array<double, 4>& strip :
         draw2d::windowStrips(canvas::vec(corner1), canvas::vec(corner2)))
        path.addRect(QRectF(strip[0], strip[1], strip[2], strip[3]));
    auto* item = new MyMultiPathItem(path);
    item->setPen(canvas::pen(Qt::blue, canvas::FinishedWidth));
    canvas::markTransient(item);
    return item;
}

} // namespace

bool MyGraphicsView::windowPress(const QPointF& p) {
    if (!scene()) return false;
    if (!windowStarted) {
        windowStarted = true;
        windowFirstCorner = p;
        removeTransientItem(windowPreview);
        return true;
    }
    windowStarted = false;
    removeTransientItem(windowPreview);
    MyMultiPathItem* window = windowItem(windowFirstCorner, p);
    if (!window) return true;
    commitPreview(window);
    scene()->addItem(window);
    lastWindow = window;
    auto* command = new AddMultiPathCommand;
    command->scene = scene();
    command->pathItem = window;
    pushCommand(command);
    return true;
}

bool MyGraphicsView::windowMove(const QPointF& p) {
    if (!windowStarted || !scene()) return false;
    removeTransientItem(windowPreview);
    windowPreview = windowItem(windowFirstCorner, p);
    if (windowPreview) scene()->addItem(windowPreview);
    return true;
}

// ---- doors on a wall ----

void MyGraphicsView::clearWallBreakHover() {
    for (WallBreak& wall : wallBreak) {
        if (wall.hover) canvas::setItemPen(wall.hover, canvas::finishedPen());
        wall.hover = nullptr;
    }
    removeTransientItem(startTick);
    removeTransientItem(endTick);
}

namespace {

// What a door from d1 to d2 leaves of a line or path wall, from the wall as it is now (scene
// coordinates); a line wall gives two-point pieces.
std::pair<draw2d::Polyline2, draw2d::Polyline2> wallPieces(const QGraphicsItem* wall, int segment,
                                                           const draw2d::Vec2& d1, const draw2d::Vec2& d2) {
    if (auto* line = qgraphicsitem_cast<const QGraphicsLineItem*>(wall)) {
        const QLineF l = canvas::sceneLine(line);
        const auto [before, after] = draw2d::lineWallPieces(canvas::vec(l.p1()), canvas::vec(l.p2()), d1, d2);
        return {{before[0], before[1]}, {after[0], after[1]}};
    }
    const draw2d::Polyline2 vertices =
        canvas::sceneVertices(qgraphicsitem_cast<const QGraphicsPathItem*>(wall));
    return draw2d::polylineWallPieces(vertices, draw2d::doorSegmentIndex(vertices, d1, d2, segment), d1, d2);
}

// A piece as a line item (its first and last point) or a path item.
void setPieceGeometry(QGraphicsItem* item, const draw2d::Polyline2& piece) {
    if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(item))
        line->setLine(piece.empty() ? QLineF()
                                    : QLineF(canvas::point(piece.front()), canvas::point(piece.back())));
    else if (auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(item))
        path->setPath(canvas::polylinePath(piece));
}

// The topmost item of the drawing under `p`, looking through what the tools show while they work.
QGraphicsItem* drawingItemAt(QGraphicsScene* scene, const QPointF& p) {
    for (QGraphicsItem* item : scene->items(p, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
        if (canvas::isTransient(item)) continue;
        return canvas::isDrawingItem(item) ? item : nullptr;
    }
    return nullptr;
}

} // namespace

bool MyGraphicsView::wallBreakPress(const QPointF& p) {
    WallBreak& wall = currentWallBreak();
    if (wall.picked && !inScene(wall.item)) cancelDoorPlacement(); // the wall left the drawing
    const auto project = [&wall](const QPointF& q) {
        return canvas::point(draw2d::projectOntoSegment(canvas::vec(q), canvas::vec(wall.line.p1()),
                                                        canvas::vec(wall.line.p2())));
    };

    if (doorStarted && wall.picked) {
        const QPointF second = project(p);
        // A door is built from this click or not at all: never from an older preview or door.
        if (QLineF(doorFirstPoint, second).length() < DoorPointTolerance) return true;
        if (!rebuildDoorPreview(second, true)) return true;
        doorSecondPoint = second;
        adoptDoorPreview();

        // The pieces from the wall as it is now.
        QGraphicsItem* before = nullptr;
        QGraphicsItem* after = nullptr;
        const bool lineWall = wall.item->type() == QGraphicsLineItem::Type;
        const auto pieces =
            wallPieces(wall.item, wall.segment, canvas::vec(doorFirstPoint), canvas::vec(doorSecondPoint));
        for (const auto& [piece, slot] :
             {std::pair{pieces.first, &before}, std::pair{pieces.second, &after}}) {
            if (piece.size() < 2 || polylineLength(piece) < MinPieceLength) continue;
            *slot =
                lineWall ? static_cast<QGraphicsItem*>(new MyLineItem) : new MyMultiPathItem(QPainterPath());
            setPieceGeometry(*slot, piece);
            canvas::setItemPen(*slot, canvas::finishedPen());
        }
        removeTransientItem(linePieceBefore);
        removeTransientItem(linePieceAfter);
        removeTransientItem(pathPieceBefore);
        removeTransientItem(pathPieceAfter);

        auto* command = new BreakDoorCommand;
        command->scene = scene();
        command->doorItem = lastDoor;
        command->firstPiece = before;
        command->secondPiece = after;
        command->wallItem = wall.item;
        command->doorPoint1 = doorFirstPoint;
        command->doorPoint2 = doorSecondPoint;
        pushCommand(command); // hides the wall, adds the pieces
        wall = WallBreak();
        doorStarted = false;
        removeTransientItem(startTick);
        removeTransientItem(endTick);
        return true;
    }
    doorStarted = false;

    if (wall.picked) {
        doorFirstPoint = project(p);
        doorStarted = true;
        startTick = tick(scene(), startTick, doorFirstPoint, wall.normal);
        return true;
    }

    QGraphicsItem* under = drawingItemAt(scene(), p);
    if (!under) return false;
    QLineF line;
    int segment = -1;
    if (auto* lineItem = qgraphicsitem_cast<QGraphicsLineItem*>(under)) {
        line = canvas::sceneLine(lineItem);
    } else {
        const draw2d::Polyline2 vertices =
            canvas::sceneVertices(qgraphicsitem_cast<QGraphicsPathItem*>(under));
        segment = draw2d::nearestSegmentIndex(canvas::vec(p), vertices);
        if (segment < 0) return false; // a path of one point is no wall
        line = QLineF(canvas::point(vertices[std::size_t(segment)]),
                      canvas::point(vertices[std::size_t(segment + 1)]));
    }
    if (wall.hover) canvas::setItemPen(wall.hover, canvas::finishedPen());
    wall = WallBreak();
    wall.picked = true;
    wall.item = under;
    wall.line = line;
    wall.segment = segment;
    wall.normal = canvas::point(draw2d::lineNormal(canvas::vec(line.p1()), canvas::vec(line.p2())));
    return true;
}

void MyGraphicsView::wallBreakMove(const QPointF& p) {
    if (!scene()) return;
    WallBreak& wall = currentWallBreak();
    if (wall.picked && !inScene(wall.item)) cancelDoorPlacement();
    if (wall.hover && !inScene(wall.hover)) wall.hover = nullptr;

    if (!wall.picked) {
        QGraphicsItem* under = drawingItemAt(scene(), p);
        if (wall.hover && wall.hover != under) canvas::setItemPen(wall.hover, canvas::finishedPen());
        wall.hover = under;
        if (under) canvas::setItemPen(under, canvas::pen(Qt::yellow, canvas::FinishedWidth));
        removeTransientItem(startTick);
        return;
    }
    const QPointF onWall = canvas::point(
        draw2d::projectOntoSegment(canvas::vec(p), canvas::vec(wall.line.p1()), canvas::vec(wall.line.p2())));
    if (!doorStarted) {
        startTick = tick(scene(), startTick, onWall, wall.normal);
        return;
    }
    doorSecondPoint = onWall;
    if (QLineF(doorFirstPoint, doorSecondPoint).length() < DoorPointTolerance)
        return; // the last preview stays
    if (!rebuildDoorPreview(doorSecondPoint, true)) return;
    wall.item->setVisible(false);
    wall.hiddenByPreview = true;
    const auto pieces =
        wallPieces(wall.item, wall.segment, canvas::vec(doorFirstPoint), canvas::vec(doorSecondPoint));
    const bool lineWall = wall.item->type() == QGraphicsLineItem::Type;
    QGraphicsItem* previews[2] = {lineWall ? static_cast<QGraphicsItem*>(linePieceBefore) : pathPieceBefore,
                                  lineWall ? static_cast<QGraphicsItem*>(linePieceAfter) : pathPieceAfter};
    for (int i = 0; i < 2; ++i) {
        QGraphicsItem*& preview = previews[i];
        if (!preview) {
            preview =
                lineWall ? static_cast<QGraphicsItem*>(new MyLineItem) : new MyMultiPathItem(QPainterPath());
            canvas::setItemPen(preview, canvas::finishedPen());
            canvas::markTransient(preview);
            scene()->addItem(preview);
        }
        setPieceGeometry(preview, i == 0 ? pieces.first : pieces.second);
    }
    if (lineWall) {
        linePieceBefore = static_cast<MyLineItem*>(previews[0]);
        linePieceAfter = static_cast<MyLineItem*>(previews[1]);
    } else {
        pathPieceBefore = static_cast<MyMultiPathItem*>(previews[0]);
        pathPieceAfter = static_cast<MyMultiPathItem*>(previews[1]);
    }
    endTick = tick(scene(), endTick, doorSecondPoint, wall.normal);
}

// ---- doors of a finished wall chain ----

void MyGraphicsView::cutChainPath(MyMultiPathItem* path, const std::vector<ChainOpening>& openings) {
    if (!path || !scene()) return;
    // The wall as it is cut so far: the items shown and their vertices.
    std::vector<QGraphicsItem*> walls{path};
    std::vector<draw2d::Polyline2> vertices{canvas::sceneVertices(path)};
    for (const ChainOpening& opening : openings) {
        const draw2d::Vec2 d1 = canvas::vec(opening.point1), d2 = canvas::vec(opening.point2);
        const int k = draw2d::pieceHoldingOpening(vertices, d1, d2);
        if (k < 0) {
            // Earlier doors left nothing of the wall: the door stays, as a step of its own.
            if (auto* door = qgraphicsitem_cast<QGraphicsPathItem*>(opening.door)) {
                auto* command = new AddMultiPathCommand;
                command->scene = scene();
                command->pathItem = door;
                pushCommand(command, false);
            }
            continue;
        }
        const draw2d::Polyline2 wall = vertices[std::size_t(k)];
        const int segment =
            draw2d::doorSegmentIndex(wall, d1, d2, draw2d::nearestSegmentIndex((d1 + d2) / 2.0, wall));
        const auto pieces = draw2d::polylineWallPieces(wall, segment, d1, d2);
        auto* command = new BreakDoorCommand;
        command->scene = scene();
        command->doorItem = opening.door;
        command->wallItem = walls[std::size_t(k)];
        command->doorPoint1 = opening.point1;
        command->doorPoint2 = opening.point2;
        walls.erase(walls.begin() + k);
        vertices.erase(vertices.begin() + k);
        for (const auto& [piece, slot] : {std::pair{&pieces.first, &command->firstPiece},
                                          std::pair{&pieces.second, &command->secondPiece}}) {
            if (piece->size() < 2 || polylineLength(*piece) < MinPieceLength) continue;
            auto* item = new MyMultiPathItem(canvas::polylinePath(*piece));
            item->setPen(canvas::finishedPen());
            *slot = item;
            walls.push_back(item);
            vertices.push_back(*piece);
        }
        // The door is where it was: only the wall changes (a door the user deleted stays deleted).
        command->wallItem->setVisible(false);
        for (QGraphicsItem* piece : {command->firstPiece, command->secondPiece})
            if (piece) scene()->addItem(piece);
        pushCommand(command, false);
    }
}
