#pragma once
// The 3D drawing tool: draws and edits a sketch in the 3D view, on the plane of one slice. The
// view creates it once (through the application's tool installer), registers it as its last event
// handler with its helper, plane, drawing and screen groups, and keeps it for its whole life. The
// ribbon action "3D绘制" switches it on and off; its panel "3D绘制工具" shows while it is on.
//
// While on it receives every event of the view, hands it to the handler of the current draw mode
// (2 to 16), toggles snapping on Space and owns the sketch being drawn (the DrawingModel part:
// `lines`, `circles`, the drawing plane, the slice's points and the undo history). Nothing of it
// is saved until saveSketch() writes a sketch node.
//
// Frames: everything in world (scene) coordinates, metres; event positions in window pixels of
// the main camera (device pixels, origin bottom left, y up). Threads: GUI thread only. Ownership:
// the handler owns its groups, the slice's points and the commands; the slice node is shared with
// the view's slice group.
#include "DrawingModel.h"
#include "scene/ToolBaseHandle.h"

#include "slicing/SketchNode.h"

#include <osg/Camera>
#include <osg/Group>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <Eigen/Core>

#include <cstddef>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AppSettings;
class OSGViewer;

namespace osgViewer {
class View;
}

class Draw3DHelperHandle : public ToolBaseHandle, public draw3d::DrawingModel {
    Q_OBJECT
public:
    // Modes of the panel buttons (0: no tool).
    enum DrawModeId {
        ModeNone = 0,
        ModeTrace = 2,
        ModePolyline = 3,
        ModeCircle = 4,
        ModeDeleteLine = 5,
        ModeMoveVertex = 6,
        ModeCopyLine = 7,
        ModeSemicircle = 8,
        ModeBandDelete = 9,
        ModeBandSimplify = 10,
        ModeBandSmooth = 11,
        ModeSingleDoor = 12,
        ModeDoubleDoor = 13,
        ModeWindow = 14,
        ModeDeleteVertex = 15,
        ModeSplitLine = 16,
    };
    enum SnapModeId { SnapFree = 1, SnapPoints = 2 };

    static constexpr float PickTolerance = 0.1f; // metres, snapping to slice points and drawn vertices
    static constexpr int SpaceKey = 0x1FF30;     // the view's code for Space

    // `settings` is read at each use ("CircleSides", the sketch parameters); it must outlive the
    // handler. The first form takes the shared record.
    explicit Draw3DHelperHandle(OSGViewer* owner);
    Draw3DHelperHandle(OSGViewer* owner, AppSettings& settings);

    // Event dispatch; always false, so the camera and the other handlers see every event too.
    bool handleEvent(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;
    // Switch-on: shows the panel and loads the selected slice. Switch-off: discards the drawing,
    // its nodes and the history, hides the panel.
    void onActivated(bool on) override;

    // Makes the slice selected in the model tree the drawing slice; switches the tool off when no
    // slice is selected.
    void loadSelectedSlice() override;
    void restoreSlice(const std::string& key, const Eigen::Vector3d& normal, const Eigen::Vector3d& point,
                      std::shared_ptr<const slicing::SliceCloud> cloud) override;
    // Rebuilds the nodes of the drawing groups from currentPolyline, lines and circles.
    void refresh() override;
    bool historyEnabled() const override { return active; }
    // The lines may have changed under a pick of mode 6 or 7: it is forgotten.
    void drawingChanged() override;

    void setDrawMode(int mode);
    // Clears the interaction state of the draw modes, the picks of modes 6 and 7 included (the
    // rubber band is left as it is), and empties the helper group.
    void resetToolState();
    // The drawing point under the mouse: in free drawing the first scene intersection, in point
    // snapping a drawn vertex or else a slice point within PickTolerance of the ray, projected onto
    // the drawing plane.
    bool pickDrawPoint(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa, Eigen::Vector3d& point);

    // Panel actions. changeSlice: false while the tool is off.
    bool changeSlice();
    void autoGenerate();
    void aiGenerate();
    // Writes lines and circles as a sketch node named `name` (UTF-8) into the view's sketch group.
    void saveSketch(const std::string& name);
    // Re-editing: replaces lines and circles by a saved sketch's open lines and loops (world points,
    // in the record's order) and redraws.
    void showSketch(const morvane::Sketch& sketch);

    void rebuildPreview();
    void rebuildLines();
    void rebuildCircles();

    // Mode handlers; each returns false.
    bool handlePolyline(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    bool handleCircle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    bool handleSemicircle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    // Mode 2: two picks on slice points; the second traces the wall between them.
    bool handleTwoPickTrace(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    // The straight segment through the slice points in a thin slab across the drawing plane
    // through both stored picks, pushed as one line. Picks that give the slab no direction (equal,
    // along the plane normal, no normal) are refused with a log line.
    void traceBetweenPicks();
    // Modes 5, 6, 7, 15 and 16: editing drawn lines and circles.
    bool handleDeleteLine(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    bool handleMoveVertex(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    bool handleCopy(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    bool handleDeleteVertex(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    bool handleSplitLine(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    // Modes 9, 10 and 11: a rectangle dragged with the left button deletes, simplifies or smooths
    // what it covers on screen.
    bool handleRectDelete(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    bool handleRectSimplify(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    bool handleRectSmooth(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    // Modes 12, 13 and 14: door and window symbols from clicked drawing points.
    bool handleSingleDoor(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    bool handleDoubleDoor(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    bool handleWindow(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);

    AppSettings* settings;
    osg::ref_ptr<osg::Group> planeGroup;   // the translucent drawing plane; child of the scene root
    osg::ref_ptr<osg::Group> sliceGroup;   // the slice node, as pick target only; never in the scene
    osg::ref_ptr<osg::Group> drawGroup;    // previewGroup, linesGroup, circlesGroup; child of the scene root
    osg::ref_ptr<osg::Group> previewGroup; // the polyline being drawn
    osg::ref_ptr<osg::Group> linesGroup;   // point nodes of the lines, then their line nodes
    osg::ref_ptr<osg::Group> circlesGroup;
    osg::ref_ptr<osg::Group> screenGroup; // holds screenCamera; child of the scene root

    int drawMode = ModeNone;
    double doorThickness = 0.04; // metres
    int snapMode = SnapFree;

    // Mode 3: the points placed so far.
    draw3d::Polyline currentPolyline;
    // Modes 4 and 8: the centre, or the first end of the diameter; mode 8: the side of the bulge.
    bool firstPointSet = false;
    Eigen::Vector3d firstPoint = Eigen::Vector3d::Zero();
    bool semicircleFlip = true;

    // Mode 2: the first pick is taken; both picks (world).
    bool traceFirstPicked = false;
    Eigen::Vector3d traceFirstPick = Eigen::Vector3d::Zero();
    Eigen::Vector3d traceSecondPick = Eigen::Vector3d::Zero();
    // The picks of modes 6 and 7 index `lines` or `circles`: they are forgotten whenever the mode,
    // the activity or the lists change, so a later click never acts on another line than the one
    // picked.
    // Mode 6: the selected vertex (line and vertex index, -1 when none) and the point it would move
    // to (first the picked vertex, then the drawing point under the mouse).
    bool moveVertexSelected = false;
    std::int32_t moveLineIndex = -1;
    std::int32_t moveVertexIndex = -1;
    Eigen::Vector3d currentPickPoint = Eigen::Vector3d::Zero();
    // Mode 7: the chosen source (-1: none; kind 0 line, 1 circle), its picked vertex and the target.
    std::int32_t copySourceIndex = -1;
    std::int32_t copySourceKind = 0;
    Eigen::Vector3d copySourcePoint = Eigen::Vector3d::Zero();
    Eigen::Vector3d copyTargetPoint = Eigen::Vector3d::Zero();
    // Modes 12 and 13: the hinge (or first end) and the side the leaves open to.
    bool doorFirstPicked = false;
    Eigen::Vector3d doorFirstPoint = Eigen::Vector3d::Zero();
    bool doorFlip = false;
    // Mode 14: the two points along the wall.
    bool windowFirstPicked = false;
    bool windowSecondPicked = false;
    Eigen::Vector3d windowPointA = Eigen::Vector3d::Zero();
    Eigen::Vector3d windowPointB = Eigen::Vector3d::Zero();

    // Window-space overlay (rubber band) and the band's corners (window pixels, y up).
    osg::ref_ptr<osg::Camera> screenCamera;
    Eigen::Vector2f bandStart = Eigen::Vector2f::Zero();
    Eigen::Vector2f bandEnd = Eigen::Vector2f::Zero();
    bool bandDragging = false;

    // Counts slice loads and switches; a result that comes back from a wait (the service-assisted
    // sketch) is dropped when the tool was switched or the slice changed meanwhile.
    std::uint64_t sliceGeneration = 0;

signals:
    void drawEditButtonGroupDisableChange(bool enable);

protected:
    ~Draw3DHelperHandle() override;

private:
    osgViewer::View* viewOf(osgGA::GUIActionAdapter& aa) const;
    // The Qt button and modifiers the view recorded at the last press or release.
    int recordedButton() const;
    bool releaseWithShiftOnly() const;
    int circleSides() const;
    void addCursorMarker(const Eigen::Vector3d& point);
    void forgetLinePicks();
    // Finds the slice node of `key` in the view's slice group and makes it the pick target, with
    // its drawing-plane square; returns it (null when no slice carries the key).
    osg::Node* attachSlice(const std::string& key, const Eigen::Vector3d& normal,
                           const Eigen::Vector3d& point);
    void pushGenerated(draw3d::Polylines polylines);

    // The index of the drawn line (or circle) whose node lies under the mouse among `group`'s:
    // the picked Geode's name read as an index below `count`. A hit on a node whose name is no such
    // index is no hit; with `report` it is logged.
    bool pickIndexed(osgViewer::View* view, osg::Group* group, const osgGA::GUIEventAdapter& ea,
                     std::size_t count, bool report, std::int32_t& index, Eigen::Vector3d& point,
                     std::string* name = nullptr);
    // Hover feedback over `group` (linesGroup or circlesGroup): marker at the vertex and the white
    // highlight of its polyline. True when something was shown.
    bool hoverOver(osgViewer::View* view, osg::Group* group, const draw3d::Polylines& polylines,
                   const osgGA::GUIEventAdapter& ea);
    // Modes 15 and 16: a left release on a line vertex pushes the command `make` gives for the
    // line's index and the picked vertex; motion highlights the line under the mouse.
    using VertexCommandFactory =
        std::function<std::unique_ptr<draw3d::Command>(std::int32_t line, const Eigen::Vector3d& picked)>;
    bool handleLineVertexPick(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa,
                              const VertexCommandFactory& make);
    // Empties the helper group and, when a drawing point lies under the mouse, marks it there.
    bool hoverDrawPoint(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa,
                        Eigen::Vector3d& point);
    enum class BandEdit { Delete, Simplify, Smooth };
    bool handleRubberBand(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa, BandEdit edit);
    enum class DoorKind { Single, Double };
    bool handleDoor(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa, DoorKind kind);
    draw3d::Polylines doorPolylines(DoorKind kind, const Eigen::Vector3d& end, bool flip) const;
    void addPreviews(const draw3d::Polylines& polylines);
};
