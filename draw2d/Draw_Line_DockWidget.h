#pragma once
// The 2D sketch editor: a dock with a tool bar above the sketch canvas (MyGraphicsView) and the
// canvas's scene. It loads the slice selected in the model tree as a flat picture (the slice's
// points seen square-on, in metres), runs the automatic sketch on it, turns the tool bar's actions
// into tool modes of the canvas and writes the drawing back into the 3D scene as a sketch node.
//
// Frames: the canvas shows a slice point p (slice node's local frame) at R·p + t, R the rotation that
// lays the slice plane onto XY and t the slice node's translation; R, t and the projected points
// always come from the same successful load. Everything runs on the GUI thread. The dock lives as
// long as the main window; closing it only hides it.
#include "CanvasPoints.h"

#include <Eigen/Core>

#include <QDockWidget>
#include <QList>

#include <osg/Vec3d>
#include <osg/observer_ptr>

#include <string>

class OSGViewer;
class MyGraphicsView;
class MyLineItem;
class PointCloudItem;
class QAction;
class QActionGroup;
class QDoubleSpinBox;
class QGraphicsItem;
class QGraphicsScene;
class QLabel;
class QPushButton;
class QSlider;
class QToolBar;
class QVBoxLayout;
namespace osg {
class Node;
}

class Draw_Line_DockWidget : public QDockWidget {
    Q_OBJECT
public:
    Draw_Line_DockWidget(QWidget* parent, OSGViewer* viewer);
    ~Draw_Line_DockWidget() override;

    // Loads the slice of the 3D view's current slice item: projects it and shows it on the canvas.
    // Reports through info log lines; a failed load leaves the canvas and its projection as they were.
    void loadSelectedSlice();
    // Loads `slice` (a node of the 3D view's slice group, or any node holding slice points under a
    // translation) the same way; false when the load stopped early.
    bool loadSlice(osg::Node* slice);
    static Eigen::Matrix3d rotationToXY(const Eigen::Vector3d& normal);
    // Replaces the point item (kept below every drawing) and fits the view to the whole drawing.
    void setCanvasCloud(const draw2d::CanvasPointList& displayPoints,
                        const draw2d::CanvasPointList& allPoints);
    // A copy of every kept canvas point of the loaded slice; empty without one.
    draw2d::CanvasPointList cloudPoints() const;

    // Automatic sketch.
    void showSimplifyDialog(bool checked);
    void generateSketch();
    void acceptGeneratedLines();
    void removeGeneratedLines();

    void toggleSingleDoorTool(bool checked);
    void toggleDoubleDoorTool(bool checked);

    // The slice the canvas shows (null when none was loaded or it has left the slice group).
    osg::Node* loadedSlice() const;
    const Eigen::Matrix3d& projectionRotation() const { return rotation; }
    const Eigen::Vector3d& projectionOffset() const { return offset; }

    MyGraphicsView* canvasView() const { return view; }
    QGraphicsScene* canvasScene() const { return scene; }
    PointCloudItem* canvasCloudItem() const { return cloudItem; }
    QToolBar* toolBar() const { return tools; }
    const QList<MyLineItem*>& pendingGeneratedLines() const { return generatedLines; }
    QWidget* simplifyStrip() const { return simplifyWidget; }
    QSlider* simplifySlider() const { return slider; }
    QPushButton* simplifyConfirmButton() const { return confirmButton; }
    QPushButton* simplifyCancelButton() const { return cancelButton; }
    QDoubleSpinBox* doorThicknessBox() const { return doorThicknessSpin; }
    double simplifyEpsilon() const { return epsilon; }

public slots:
    void saveInTree();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void toggleDoorTool(bool checked, int mode);
    osg::Node* liveSlice(const osg::observer_ptr<osg::Node>& slice) const;

    MyGraphicsView* view = nullptr;
    OSGViewer* viewer = nullptr;
    QGraphicsScene* scene = nullptr;
    PointCloudItem* cloudItem = nullptr;
    QList<MyLineItem*> generatedLines; // pending automatic sketch, in the scene, not in the history
    QWidget* content = nullptr;
    QVBoxLayout* layout = nullptr;
    QToolBar* tools = nullptr;
    QAction* penAction = nullptr;
    QAction* generateAction = nullptr;
    double epsilon = 30.0; // polygon simplification, raster pixels
    QSlider* slider = nullptr;
    QPushButton* confirmButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QWidget* simplifyWidget = nullptr;
    QLabel* doorThicknessLabel = nullptr;
    QDoubleSpinBox* doorThicknessSpin = nullptr;
    QWidget* doorThicknessWidget = nullptr;

    // The slice last found by loadSelectedSlice; observed, so a slice deleted since reads as none.
    osg::observer_ptr<osg::Node> currentSlice;
    // What the canvas shows, all from the last successful load: the slice, the projection (R, t) and
    // the slice's plane (its cutting plane, or the fitted one when it has none; scene frame) and key
    // as the write-back records them.
    osg::observer_ptr<osg::Node> projectedSlice;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d offset = Eigen::Vector3d::Zero();
    osg::Vec3d slicePlaneNormal;
    osg::Vec3d slicePlanePoint;
    std::string sliceKey;
};
