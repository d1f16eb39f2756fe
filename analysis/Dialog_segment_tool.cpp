/*
 * Runs a frameless polygon-cut panel that a 100 ms timer keeps on the 3D view's top-left corner
 * while the tool is on. switchTool hands input to the view's segment handler and turns off
 * camera-centre handling. A cut first backs up every cuttable point geometry under the cloud
 * group. It then cuts each geometry by the screen polygon through the view, projection and window
 * matrices. OK keeps the cut and drops the backups, and cancel restores them; both end the tool
 * and emit activeCanceled(false).
 */
#include "analysis/Dialog_segment_tool.h"

#include "analysis/Segment_Handler.h"

#include "scene/CameraCenterHandler.h"
#include "scene/OSGViewer.h"
#include "scene/PointNode.h"
#include "scene/SceneDataCollection.h"

#include <QDebug>
#include <QTimer>

#include <osg/Viewport>

namespace {
constexpr int FollowInterval = 100; // milliseconds
}

Dialog_segment_tool::Dialog_segment_tool(QWidget* mainWindow) : dvOsgViewer::Dialog(mainWindow) {
    setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    connect(btnIn, &QToolButton::clicked, this, [this] { applySegment(true); });
    connect(btnOut, &QToolButton::clicked, this, [this] { applySegment(false); });
    connect(btnOK, &QToolButton::clicked, this, &Dialog_segment_tool::acceptCut);
    connect(btnCancel, &QToolButton::clicked, this, &Dialog_segment_tool::cancelCut);

    // The timer is parented to the main window when there is one, otherwise to the panel.
    followTimer = new QTimer(mainWindow ? static_cast<QObject*>(mainWindow) : this);
    connect(followTimer, &QTimer::timeout, this, &Dialog_segment_tool::followView);
    // The fixed width keeps the panel 250 wide; the height grows with the desktop's ratio.
    const int ratio = viewer ? std::max(1, int(viewer->devicePixelRatio)) : 1;
    resize(size() * ratio);
    // The panel opens at the view's corner in global screen coordinates.
    move(viewCorner());
}

Dialog_segment_tool::~Dialog_segment_tool() = default;

// Turning off also clears the drawn polygon. Camera-centre handling is disabled while the tool is
// on and enabled again when it is off.
void Dialog_segment_tool::engageView(OSGViewer* view, bool on) {
    if (!view) return;
    if (view->segmentHandler) {
        view->segmentHandler->setActive(on);
        if (!on) view->segmentHandler->clearPolygon();
    }
    view->segmentToolActive = on;
    if (view->cameraCenterHandler) view->cameraCenterHandler->enabled = !on;
}

void Dialog_segment_tool::switchTool(bool on) {
    engageView(viewer, on);
    if (on) {
        show();
        followTimer->start(FollowInterval);
    } else {
        hide();
        followTimer->stop();
    }
}

QPoint Dialog_segment_tool::viewCorner() const {
    return viewer ? viewer->mapToGlobal(QPoint(0, 0)) : QPoint();
}

void Dialog_segment_tool::followView() {
    const QPoint corner = viewCorner();
    // Moves only when the view's corner has changed since the last tick.
    if (corner == lastPosition) return;
    move(corner);
    lastPosition = corner;
}

void Dialog_segment_tool::applySegment(bool keepInside) {
    if (!viewer || !viewer->segmentHandler || viewer->segmentHandler->points.empty()) return;
    osg::Group* clouds = viewer->cloudGroup.get();
    analysis::ScreenPolygon polygon;
    // The polygon takes the handler's points as screen x and y; z is dropped.
    for (const osg::Vec3d& p : viewer->segmentHandler->points)
        polygon.push_back({p.x(), p.y()});

    osg::Camera* camera = viewer->viewer ? viewer->getCamera() : nullptr;
    if (!camera || !camera->getViewport()) {
        qWarning() << "[applySegment] Camera is null";
        return;
    }
    // OSG's row-vector order: world to eye, to clip, to window pixels.
    const osg::Matrixd m = camera->getViewMatrix() * camera->getProjectionMatrix() *
                           camera->getViewport()->computeWindowMatrix();

    // Backups are taken afresh at each apply. After two applies, cancel restores the state from
    // before the second one.
    backups.clear();
    hasBackup = false;
    backupNode(clouds);
    hasBackup = !backups.empty();
    applySegmentToNode(clouds, polygon, m, keepInside);
}

// Every geometry is backed up before any is cut: a geometry drawn at two places is cut at each, and
// its first backup holds it as it was.
void Dialog_segment_tool::backupNode(osg::Node* node) {
    forEachPointGeometry(node, [this](const PointGeometryView& view) {
        if (analysis::isCuttablePointGeometry(*view.geometry))
            backups.push_back(analysis::backupGeometry(*view.geometry, view.matrix.getTrans()));
    });
}

void Dialog_segment_tool::applySegmentToNode(osg::Node* node, const analysis::ScreenPolygon& polygon,
                                             const osg::Matrixd& m, bool keepInside) {
    forEachPointGeometry(node, [&](const PointGeometryView& view) {
        // The frame combines the geometry's own accumulated matrix with the world-to-window
        // matrix.
        const analysis::CutFrame frame = analysis::cutFrame(view.matrix, m);
        analysis::cutGeometry(*view.geometry, polygon, frame.matrix, frame.offset, keepInside);
    });
}

bool Dialog_segment_tool::pointInPolygon(double x, double y, const analysis::ScreenPolygon& polygon) {
    return analysis::pointInPolygon(x, y, polygon);
}

void Dialog_segment_tool::clearBackup() {
    backups.clear();
    hasBackup = false;
    qInfo() << "[clearBackup] Cleared geometry backups.";
}

void Dialog_segment_tool::restoreSceneData() {
    if (!hasBackup || backups.empty()) {
        qWarning() << "[restoreSceneData] No backup to restore!";
        return;
    }
    // A backup that fails to restore is skipped, and the rest are still restored.
    for (const analysis::GeometryBackup& backup : backups) {
        if (!analysis::restoreGeometry(backup)) continue; // replaced since, by preprocessing for example
        // Logged in file coordinates, like every coordinate the program reports.
        const osg::Vec3d offset = viewer ? viewer->sceneShift.toWorld(backup.offset) : backup.offset;
        qInfo() << "[restoreSceneData] offset in backup: " << offset.x() << offset.y() << offset.z();
    }
    backups.clear();
    hasBackup = false;
    qInfo() << "[restoreSceneData] Scene data restored.";
}

void Dialog_segment_tool::collectSceneData(osg::Node* node, std::vector<osg::Vec3f>& vertices,
                                           std::vector<osg::Vec4f>& colours,
                                           std::vector<std::uint32_t>& values, osg::Vec3d& offset) {
    ::collectSceneData(node, vertices, colours, values, offset);
}

void Dialog_segment_tool::acceptCut() {
    hide();
    // The backups are dropped, so the cut stays.
    clearBackup();
    endTool();
}

void Dialog_segment_tool::cancelCut() {
    hide();
    // Restores only when a backup was taken; otherwise the tool just ends.
    if (hasBackup) {
        restoreSceneData();
        clearBackup();
    }
    endTool();
}

// The follow timer keeps running (moving only the hidden panel) until the user unchecks the tool.
void Dialog_segment_tool::endTool() {
    // Releases the view first, then tells listeners the tool is off.
    engageView(viewer, false);
    emit activeCanceled(false);
}
