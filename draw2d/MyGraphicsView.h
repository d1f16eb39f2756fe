#pragma once
// The 2D sketch canvas: a QGraphicsView of the drawing dock's scene showing the flattened slice
// (PointCloudItem) and the lines, circles and paths drawn on it. Scene units are metres of the
// canvas frame (draw2d/CanvasPoints.h). It holds the state of every canvas tool, routes mouse and
// keys to the tool chosen by the tool mode and the delete mode, pans (right button, arrow keys),
// zooms within limits (wheel, +/-), rotates the view (Space, Return) and keeps the unbounded undo and
// redo stacks of canvas commands.
//
// Ownership: the scene owns the items in it; the view owns the commands of both stacks, and every
// item that has left the scene (undone, deleted, replaced) is kept alive by the view while a command
// may refer to it, and freed when the view is destroyed. The view must be destroyed before its scene.
#include <QGraphicsView>
#include <QLineF>
#include <QPainterPath>
#include <QPointF>

#include <unordered_set>
#include <vector>

#include "LinePlane.h"

class CanvasCommand;
class BreakDoorCommand;
class PointCloudItem;
class MyLineItem;
class MyMultiPathItem;
class QGraphicsRectItem;
class QGraphicsEllipseItem;
class QGraphicsLineItem;
class QGraphicsPathItem;

class MyGraphicsView : public QGraphicsView {
    Q_OBJECT
public:
    MyGraphicsView(QWidget* parent, double devicePixelRatio);
    ~MyGraphicsView() override;

    // Tool modes: 0 none, 1 pen, 2 single-point fit, 3 connect, 4 adjust, 5 circle, 6 wall chain,
    // 7 single door, 8 double door, 9 window. Ends pen drawing when leaving mode 1.
    void setMode(int mode);
    int mode() const { return toolMode; }

    // The push rule of every tool: runs the command's redo once (unless the tool already put its
    // item into the scene: `runRedo` false), appends it to the undo stack and clears the redo stack.
    void pushCommand(CanvasCommand* command, bool runRedo = true);
    // Deletes every command of the stack, oldest first, and empties it.
    void clearCommandStack(std::vector<CanvasCommand*>& stack);
    const std::vector<CanvasCommand*>& undoCommands() const { return undoStack; }
    const std::vector<CanvasCommand*>& redoCommands() const { return redoStack; }

    // Takes an item out of the drawing for good, outside the command history: removes it from the
    // scene, then deletes it when no command of either stack refers to it, or keeps it until the
    // view goes when one does (an undo or redo may bring it back).
    void releaseItem(QGraphicsItem* item);
    bool isReferencedByCommand(const QGraphicsItem* item) const;

    // Connect tool (mode 3): handle discs on the hovered line or path, and the snap marker shared
    // with the adjust tool.
    void showLineEndHandles(const QLineF& line);
    void showNearestVertexHandle(QGraphicsPathItem* path, const QPointF& p);
    void clearConnectHandles();
    // Adjust tool (mode 4): handles on the ends of the hovered line or on one vertex of the hovered
    // path; dragging one moves that end or vertex, one undo step per drag.
    void showAdjustLineHandles(QGraphicsLineItem* line);
    void showAdjustVertexHandle(QGraphicsPathItem* path, int index);
    void clearAdjustHandles();
    void showSnapMarker(const QPointF& p);
    void clearSnapMarker();
    // The adjust tool forgets its hovered item (which keeps its highlight); the dock calls this when
    // the tool is switched off, before clearAdjustHandles.
    void forgetAdjustHover() { adjustHoverItem = nullptr; }

    // Doors and windows (modes 7, 8, 9). The door committed last, the target of W and Q; null when
    // none (or it has been freed).
    MyMultiPathItem* lastDoorItem() const { return lastDoor; }
    MyMultiPathItem* lastWindowItem() const { return lastWindow; }
    // Z in mode 7 or 8: doors are set into a picked wall instead of placed freely.
    bool breaksWall(int mode) const { return mode == 8 ? breakWallDouble : breakWallSingle; }
    // Drops a door under way: its preview, ticks and piece previews go, a wall the preview
    // hid shows again and the picked walls are forgotten.
    void cancelDoorPlacement();

    // Wall chain (mode 6): B closes the chain into one closed path, Return makes it one open path,
    // Esc throws it away. Each replaces the chain's segments and their undo steps.
    void closeAllPlanesIntoMultiLine();
    void finishOpenMultiLine();
    void discardWallSegments();
    // The walls of the chain being built, in drawing order; each record holds its segment's item.
    std::vector<LinePlane> wallChain;

    // End-point snapping radius of the connect and adjust tools, scene units.
    double snapRadius = 0.5;

    // Snapping radius of the pen, in pixels on screen.
    static constexpr double PenSnapPixels = 8.0;
    // Radius (scene units) within which a fitting click picks a slice point.
    static constexpr double FitPickRadius = 8.0;

    PointCloudItem* cloudItem = nullptr; // the projected slice; not owned
    int deleteMode = 0;                  // 0 none, 1 single delete, 2 rectangle delete
    double doorThickness = 0.04;         // metres
    bool snapToCloud = true;             // the pen snaps to slice points; toggled by O
    double zoomStep = 0.1;
    Qt::MouseButton panButton = Qt::RightButton;

public slots:
    void zoomIn();
    void zoomOut();
    void zoom(float scaleFactor);
    // Pans by `delta` pixels: a positive delta moves the drawing right and down; (0, 0) re-centres
    // the view on the scene point under the middle of the viewport.
    void translate(QPointF delta);
    // Replaces the view transform by the current one translated by `delta`.
    void translate_2(QPointF delta);
    void undo();
    void redo();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Tools; each returns true when it took the event.
    void fitClick(const QPointF& p);   // mode 2
    void chainClick(const QPointF& p); // mode 6
    bool chainKey(QKeyEvent* event);   // mode 6
    void penPress(QPointF p);          // mode 1
    void penMove(QPointF p);
    QPointF penSnap(QPointF p, bool move);
    void circlePress(const QPointF& p); // mode 5
    void circleMove(const QPointF& p);
    void singleDeletePress(); // delete mode 1
    void singleDeleteMove(const QPointF& p);
    void bandPress(const QPointF& p); // delete mode 2
    void bandMove(const QPointF& p);
    void bandRelease();
    bool connectPress(const QPointF& p); // mode 3; false when no disc or circle is under the press
    void connectMove(const QPointF& p);
    bool adjustPress(const QPointF& p); // mode 4; false when no adjust handle is under the press
    void adjustMove(const QPointF& p);
    void adjustRelease();
    // Nearest end of a line or vertex of a path within the snap radius of `p`, leaving out `skip`.
    bool snapToEnds(const QPointF& p, const QGraphicsItem* skip, QPointF& snapped) const;
    // Doors and windows: each returns true when it took the event.
    bool doorPress(const QPointF& p);
    bool doorMove(const QPointF& p);
    bool doorKey(QKeyEvent* event);
    bool windowPress(const QPointF& p);
    bool windowMove(const QPointF& p);
    bool wallBreakPress(const QPointF& p);
    void wallBreakMove(const QPointF& p);
    void clearWallBreakHover();
    // The door symbol of the current door mode from the first door point to `second` (blue), as the
    // new door preview; false (and no preview) when the two points coincide.
    bool rebuildDoorPreview(const QPointF& second, bool onWall);
    // The preview becomes the last door: red, part of the drawing, W and Q mirror it about its own
    // leaf. It starts unturned; the W and Q flags stay as they were.
    void adoptDoorPreview();
    void updateDoorTransform();
    QTransform hingeSwapTransform(const QGraphicsItem* door) const;
    QTransform sideFlipTransform(const QGraphicsItem* door) const;
    void removeTransient(QGraphicsItem*& item);
    template <typename T> void removeTransientItem(T*& item) {
        QGraphicsItem* base = item;
        removeTransient(base);
        item = nullptr;
    }
    // Makes the chain's path item from its records (plus a closing line) and pushes it as one step;
    // the doors set into the chain's walls stay open in it (cutChainPath).
    void chainToPath(bool closed);
    // A door set into a wall of the open chain, directly or into a piece an earlier such door left:
    // its command and the chain record whose wall it cut.
    struct ChainDoorCut {
        BreakDoorCommand* command = nullptr;
        std::size_t record = 0;
    };
    // The door cuts on the undo stack that cut the open chain's walls, oldest first.
    std::vector<ChainDoorCut> chainDoorCuts() const;
    // Takes these door cuts out of the history and frees the pieces they left; with `keepDoors` each
    // is replaced in place by a step that adds its door alone (the chain is thrown away, the doors
    // stay).
    void removeChainDoorCuts(const std::vector<ChainDoorCut>& cuts, bool keepDoors);
    // A join moved the end of chain record `record`'s wall: the pieces its doors left follow it.
    void followChainDoorCuts(std::size_t record);
    // An opening a door left in a chain wall: the door (null when the user has since deleted it)
    // and its two points on the finished wall.
    struct ChainOpening {
        QGraphicsItem* door = nullptr;
        QPointF point1, point2;
    };
    // Cuts the finished chain path `path` at each opening in turn, each cut one step of its own
    // after the path's: the door's BreakDoorCommand, now on the path or on a piece of it.
    void cutChainPath(MyMultiPathItem* path, const std::vector<ChainOpening>& openings);
    // Forgets every tool pointer to `item`, before it is deleted.
    void forgetItem(const QGraphicsItem* item);
    bool inScene(const QGraphicsItem* item) const;
    double pixelsPerUnit() const;

    // True when scaling the current transform by `factor` keeps one metre between the zoom limits.
    bool zoomAllowed(double factor) const;
    void endPenDrawing();

    std::vector<CanvasCommand*> undoStack; // newest last
    std::vector<CanvasCommand*> redoStack;
    std::unordered_set<QGraphicsItem*> parkedItems; // out of the scene, still listed by a command

    bool panning = false;
    QPoint lastMousePos;
    int toolMode = 0;

    // Pen tool.
    bool penDrawing = false;
    QPointF penSegmentStart;
    MyLineItem* rubberLine = nullptr;
    // Single delete.
    QGraphicsItem* deleteHoverItem = nullptr;
    // Rectangle delete.
    bool bandActive = false;
    QPointF bandOrigin;
    QGraphicsRectItem* bandItem = nullptr;
    // Circle.
    bool circleStarted = false;
    QPointF circleCentre;
    QGraphicsEllipseItem* circleItem = nullptr;

    // Connect.
    QGraphicsItem* connectHoverItem = nullptr;
    QGraphicsEllipseItem* connectHandle1 = nullptr; // first end of a line, or the vertex of a path
    QGraphicsEllipseItem* connectHandle2 = nullptr;
    bool connectStarted = false;
    QPointF connectStartPoint;
    MyLineItem* connectPreviewItem = nullptr;
    QGraphicsEllipseItem* snapMarker = nullptr;
    // Adjust.
    QGraphicsItem* adjustHoverItem = nullptr;
    QGraphicsEllipseItem* adjustStartHandle = nullptr;
    QGraphicsEllipseItem* adjustEndHandle = nullptr;
    QGraphicsEllipseItem* adjustVertexHandle = nullptr;
    QGraphicsLineItem* draggedLine = nullptr;
    QGraphicsPathItem* draggedPath = nullptr;
    bool draggingStart = false, draggingEnd = false, draggingVertex = false;
    int draggedVertexIndex = -1;
    QLineF dragLineBefore; // the dragged geometry as it was when the drag began
    QPainterPath dragPathBefore;

    // Doors (modes 7 and 8, free and on a wall) and windows (mode 9).
    bool doorStarted = false;
    QPointF doorFirstPoint, doorSecondPoint;
    QPointF leafCornerA, leafCornerC; // of the most recent preview
    MyMultiPathItem* doorPreview = nullptr;
    MyMultiPathItem* lastDoor = nullptr;
    QPointF lastDoorLeafA, lastDoorLeafC; // of the door committed last: its mirror lines
    // Toggled by W and Q in mode 7 and by Q in mode 8; never reset, so the first W or Q on a new door
    // applies what the flags of that mode hold by then.
    bool swapHingeSingle = false, flipSideSingle = false, flipSideDouble = false;
    bool breakWallSingle = false, breakWallDouble = false;
    bool windowStarted = false;
    QPointF windowFirstCorner;
    MyMultiPathItem* windowPreview = nullptr;
    MyMultiPathItem* lastWindow = nullptr;
    // A door set into a wall: one set for each door mode (index 0 mode 7, 1 mode 8).
    struct WallBreak {
        bool picked = false;
        QLineF line;      // the wall line, or the picked segment of a path (scene coordinates)
        QPointF normal;   // unit normal of that line
        int segment = -1; // the picked segment of a path wall
        QGraphicsItem* item = nullptr;
        QGraphicsItem* hover = nullptr;
        bool hiddenByPreview = false; // the preview hid the wall; no command has yet
    };
    WallBreak wallBreak[2];
    WallBreak& currentWallBreak() { return wallBreak[toolMode == 8 ? 1 : 0]; }
    QGraphicsLineItem* startTick = nullptr;
    QGraphicsLineItem* endTick = nullptr;
    MyLineItem* linePieceBefore = nullptr;
    MyLineItem* linePieceAfter = nullptr;
    MyMultiPathItem* pathPieceBefore = nullptr;
    MyMultiPathItem* pathPieceAfter = nullptr;
};
