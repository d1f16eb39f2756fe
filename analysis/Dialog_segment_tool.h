#pragma once
// The screen-polygon segment tool's floating panel and its cut: while the tool is on, left clicks
// in the 3D view add polygon vertices (Segment_Handler) and this frameless panel sits at the view's
// top-left corner with four buttons: keep the points inside the polygon ("SegmentIn"), keep those
// outside ("SegmentOut"), accept ("确定") and cancel ("取消").
//
// A cut edits the point geometries of every cloud in the cloud group in place (hidden clouds too),
// after taking a backup that cancel restores; accept drops the backup. The polygon stays after a
// cut, so the other button can be applied to it or more vertices added. See GeometryCut.h for what
// a cut does to a geometry's arrays.
//
// Frames: the polygon is in the main camera's window frame (device pixels, origin bottom-left); the
// cut projects each point where the view draws it: its vertex through every transform above its
// geometry (scene coordinates, metres), then view x projection x window matrix of the camera at the
// time of the cut. So a file cloud (a bare Geode) and a converted scene folder (geometries under
// transforms, rotated or nested) are each cut where they are seen. A backup records the translation
// of its geometry's frame.
//
// Threads: GUI thread only (slots, the follow timer, the scene). Lifetime: one panel per main
// window, created on the tool's first use as the window's child.
#include "analysis/Dialog.h"
#include "analysis/GeometryCut.h"
#include "analysis/ScreenPolygonCut.h"

#include "ui_Dialog_segment_tool.h"

#include <QPoint>

#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/Vec4f>

#include <cstdint>
#include <vector>

class QTimer;
namespace osg {
class Node;
}

class Dialog_segment_tool : public dvOsgViewer::Dialog, public Ui::Dialog_segment_tool {
    Q_OBJECT
public:
    // `mainWindow` is the main window (the parent; its 3D view is the one cut).
    explicit Dialog_segment_tool(QWidget* mainWindow);
    ~Dialog_segment_tool() override;

    // Switches the tool's hold on the 3D view: the polygon handler collects on `on`; off it also
    // forgets the polygon. While on, the view keeps the middle button and the wheel from the camera
    // and the camera-centre handler ignores every event.
    static void engageView(OSGViewer* view, bool on);

    // Switching the tool from the ribbon: on shows the panel at the view's corner and starts the
    // follow timer (100 ms); off hides the panel and stops the timer. The backup survives both.
    void switchTool(bool on);
    // One step of the follow timer: moves the panel to the view's top-left corner when it moved.
    void followView();

    // One cut of every cloud with the handler's polygon (nothing without polygon vertices).
    void applySegment(bool keepInside);
    // Cuts every qualifying geometry below `node` where it is drawn: each projected through its own
    // transforms (the point walk's matrix, scene/PointNode.h) and `m` (node masks are not consulted).
    void applySegmentToNode(osg::Node* node, const analysis::ScreenPolygon& polygon, const osg::Matrixd& m,
                            bool keepInside);
    static bool pointInPolygon(double x, double y, const analysis::ScreenPolygon& polygon);
    void clearBackup();
    void restoreSceneData();

    // Forwards to the scene point collection (scene/SceneDataCollection.h).
    static void collectSceneData(osg::Node* node, std::vector<osg::Vec3f>& vertices,
                                 std::vector<osg::Vec4f>& colours, std::vector<std::uint32_t>& values,
                                 osg::Vec3d& offset);

    std::vector<analysis::GeometryBackup> backups;
    bool hasBackup = false;
    QTimer* followTimer = nullptr; // child of the main window
    QPoint lastPosition;           // where the follow step put the panel last (global)

signals:
    // Emitted (with false) when accept or cancel ends the tool.
    void activeCanceled(bool on);

private:
    void acceptCut();
    void cancelCut();
    void endTool();
    void backupNode(osg::Node* node);
    QPoint viewCorner() const;
};
