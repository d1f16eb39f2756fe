// The 3D drawing handler: construction, switching, slice loading, event dispatch, picking, the
// nodes of its drawing groups, the panel actions and saving. The constructive draw modes are in
// Draw3DBasicModes.cpp.
#include "Draw3DHelperHandle.h"

#include "app/AppSettings.h"
#include "slicing/CadTransformHandle.h"
#include "Draw3DEvents.h"
#include "Draw3DNodes.h"
#include "DrawCommands.h"
#include "EditCommands.h"
#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "scene/PointPicking.h"
#include "SlicePointPicking.h"
#include "scene/TreeItemRoles.h"

#include "slicing/AiSketch.h"
#include "slicing/AutoSketch.h"
#include "slicing/SliceCloud.h"
#include "slicing/SliceCloudExtraction.h"
#include "slicing/SketchNode.h"
#include "common/Sketch.h"

#include <QStandardItem>
#include <QString>
#include <QtDebug>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osgUtil/LineSegmentIntersector>
#include <osgViewer/View>

#include <exception>
#include <utility>

namespace {

using draw3d::emptyGroup;

draw3d::Polylines toPolylines(const std::vector<slicing::Polyline3d>& polylines) {
    // Range construction converts each slicing polyline to a drawing polyline element by element.
    return draw3d::Polylines(polylines.begin(), polylines.end());
}

// The sketch record of a drawing: "Line_Strip" lines, then "Circle" ones, so its node's origin is
// the first vertex of the first line, or of the first loop without lines.
morvane::Sketch drawnSketch(const draw3d::Polylines& polylines, const draw3d::Polylines& loops,
                            const Eigen::Vector3d& normal, const Eigen::Vector3d& point,
                            const std::string& name, const std::string& sliceKey) {
    morvane::Sketch sketch;
    sketch.name = name;
    sketch.planeNormal = normal;
    sketch.planePoint = point;
    sketch.sourceSliceKey = sliceKey;
    for (const draw3d::Polyline& line : polylines)
        sketch.lines.push_back({morvane::SketchLineKind::LineStrip, line});
    for (const draw3d::Polyline& loop : loops)
        sketch.lines.push_back({morvane::SketchLineKind::Circle, loop});
    return sketch;
}

} // namespace

// Delegates to the main constructor with the global settings record.
Draw3DHelperHandle::Draw3DHelperHandle(OSGViewer* owner)
    : Draw3DHelperHandle(owner, AppSettings::instance()) {}

Draw3DHelperHandle::Draw3DHelperHandle(OSGViewer* owner, AppSettings& settingsRecord)
    : ToolBaseHandle(owner), settings(&settingsRecord), planeGroup(new osg::Group),
      sliceGroup(new osg::Group), drawGroup(new osg::Group), previewGroup(new osg::Group),
      linesGroup(new osg::Group), circlesGroup(new osg::Group), screenGroup(new osg::Group),
      screenCamera(new osg::Camera) {
    // The drawing group holds the in-progress preview, the lines and the circles, in that order.
    drawGroup->addChild(previewGroup.get());
    drawGroup->addChild(linesGroup.get());
    drawGroup->addChild(circlesGroup.get());

    // A window-space overlay drawn after the scene; its projection follows the viewport when a
    // rubber band is drawn.
    screenCamera->setClearMask(GL_DEPTH_BUFFER_BIT);
    // The overlay never takes event focus, so picks and camera manipulation stay with the main
    // camera.
    screenCamera->setAllowEventFocus(false);
    // Drawn after the main camera; only depth is cleared, so the band lies over the scene without
    // hiding it.
    screenCamera->setRenderOrder(osg::Camera::POST_RENDER, 0);
    // An absolute frame with an identity view lets the ortho projection alone map the band's
    // window pixels.
    screenCamera->setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    screenCamera->setViewMatrix(osg::Matrixd::identity());
    screenGroup->addChild(screenCamera.get());
}

Draw3DHelperHandle::~Draw3DHelperHandle() {
    // The commands point back at this model; they go before the lists they act on.
    clearCommands();
}

// ---- switching and loading ----

void Draw3DHelperHandle::onActivated(bool on) {
    // Bumping the generation on both activation and deactivation makes any AI result still pending
    // in aiGenerate stale, so it is dropped.
    ++sliceGeneration;
    if (on) {
        qInfo() << "草图绘制(3D)功能开启!";
        emit drawEditButtonGroupDisableChange(true);
        loadSelectedSlice();
        return;
    }
    qInfo() << "草图绘制(3D)功能关闭!";
    // resetToolState also empties the helper group; the drawing and slice groups are emptied next.
    resetToolState();
    for (osg::Group* group :
         {planeGroup.get(), previewGroup.get(), linesGroup.get(), circlesGroup.get(), sliceGroup.get()})
        emptyGroup(group);
    lines.clear();
    circles.clear();
    // With the lists cleared, refresh rebuilds the groups empty.
    refresh();
    emit drawEditButtonGroupDisableChange(false);
    // The undo history is dropped after the lists, since its commands refer to drawings that no
    // longer exist.
    clearCommands();
}

osg::Node* Draw3DHelperHandle::attachSlice(const std::string& key, const Eigen::Vector3d& normal,
                                           const Eigen::Vector3d& point) {
    // Both groups are emptied first, so at most one slice and one plane are shown even when the
    // key is not found.
    emptyGroup(planeGroup.get());
    emptyGroup(sliceGroup.get());
    osg::Node* slice = owner ? findChildByKey(owner->sliceGroup.get(), key) : nullptr;
    if (!slice) return nullptr;
    // The plane is sized from the slice's bounding radius, so it covers the slice at any scale.
    planeGroup->addChild(draw3d::createDrawingPlane(point, normal, slice->getBound().radius()).get());
    // The owner's node itself is added, not a copy, so it is also a child of sliceGroup.
    sliceGroup->addChild(slice);
    return slice;
}

void Draw3DHelperHandle::loadSelectedSlice() {
    ++sliceGeneration;
    QStandardItem* item = owner ? owner->currentSliceItem : nullptr;
    if (!item) {
        qInfo() << "未选中任何切片节点！";
        // Without a selected slice the tool switches itself off.
        setActive(false);
        return;
    }
    const std::string key = treeItemKey(item);
    // An empty key leaves the plane, slice groups and cloud as they were.
    if (key.empty()) return;

    osg::Node* slice = nullptr;
    if (const Pellacord_Utils::MyCustomedData* data =
            Pellacord_Utils::customDataOf(owner ? findChildByKey(owner->sliceGroup.get(), key) : nullptr)) {
        planeNormal = draw3d::toEigen(data->planeNormal);
        planePoint = draw3d::toEigen(data->planePoint);
        sliceKey = data->key;
        // Only a slice that carries custom data sets the drawing plane and slice key; otherwise
        // the groups are emptied and a null slice goes to extraction.
        slice = attachSlice(key, planeNormal, planePoint);
    } else {
        emptyGroup(planeGroup.get());
        emptyGroup(sliceGroup.get());
    }

    auto cloud = std::make_shared<slicing::SliceCloud>();
    // The new cloud replaces the old one before extraction, so sliceCloud is a fresh object even
    // when extraction throws. A shared copy held by aiGenerate keeps the old points alive.
    sliceCloud = cloud;
    try {
        slicing::extractSliceCloud(slice, *cloud);
        qInfo() << "当前选中切片点数量:" << cloud->points.size();
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("提取点云数据失败:") + QString::fromUtf8(error.what());
        setActive(false);
    }
    qInfo() << "当前选中切片点数量:" << cloud->points.size();
}

void Draw3DHelperHandle::restoreSlice(const std::string& key, const Eigen::Vector3d& normal,
                                      const Eigen::Vector3d& point,
                                      std::shared_ptr<const slicing::SliceCloud> cloud) {
    // The generation is bumped because restoring switches the slice, which invalidates pending AI
    // results like a fresh load does.
    ++sliceGeneration;
    DrawingModel::restoreSlice(key, normal, point, std::move(cloud));
    attachSlice(key, normal, point);
}

// ---- events ----

bool Draw3DHelperHandle::handleEvent(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    using ModeHandler = bool (Draw3DHelperHandle::*)(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&);
    // Built once; each draw mode maps to one member handler. Modes missing from the table, such as
    // ModeNone, dispatch nothing.
    static const std::pair<int, ModeHandler> modeHandlers[] = {
        {ModeTrace, &Draw3DHelperHandle::handleTwoPickTrace},
        {ModePolyline, &Draw3DHelperHandle::handlePolyline},
        {ModeCircle, &Draw3DHelperHandle::handleCircle},
        {ModeDeleteLine, &Draw3DHelperHandle::handleDeleteLine},
        {ModeMoveVertex, &Draw3DHelperHandle::handleMoveVertex},
        {ModeCopyLine, &Draw3DHelperHandle::handleCopy},
        {ModeSemicircle, &Draw3DHelperHandle::handleSemicircle},
        {ModeBandDelete, &Draw3DHelperHandle::handleRectDelete},
        {ModeBandSimplify, &Draw3DHelperHandle::handleRectSimplify},
        {ModeBandSmooth, &Draw3DHelperHandle::handleRectSmooth},
        {ModeSingleDoor, &Draw3DHelperHandle::handleSingleDoor},
        {ModeDoubleDoor, &Draw3DHelperHandle::handleDoubleDoor},
        {ModeWindow, &Draw3DHelperHandle::handleWindow},
        {ModeDeleteVertex, &Draw3DHelperHandle::handleDeleteVertex},
        {ModeSplitLine, &Draw3DHelperHandle::handleSplitLine},
    };
    // With no mode the helper group is emptied on every event, so no stale marker or preview
    // remains.
    if (drawMode == ModeNone) emptyGroup(helperGroup.get());
    for (const auto& [mode, modeHandler] : modeHandlers)
        if (mode == drawMode) (this->*modeHandler)(ea, aa);
    // Space toggles between snapping to points and free picking on the scene, whatever the draw
    // mode.
    if (ea.getEventType() == osgGA::GUIEventAdapter::KEYDOWN && ea.getKey() == SpaceKey) {
        if (snapMode == SnapPoints) {
            snapMode = SnapFree;
            qInfo() << "平面自由绘制模式";
        } else {
            snapMode = SnapPoints;
            qInfo() << "点云吸附模式";
        }
    }
    return false;
}

void Draw3DHelperHandle::setDrawMode(int mode) {
    // Choosing the mode already active keeps its half-finished picks; only a real switch resets
    // them.
    if (mode == drawMode) return;
    resetToolState();
    drawMode = mode;
}

void Draw3DHelperHandle::resetToolState() {
    // True matches the side a new semicircle starts on after its first pick.
    semicircleFlip = true;
    firstPointSet = false;
    firstPoint.setZero();
    traceFirstPicked = false;
    traceFirstPick.setZero();
    traceSecondPick.setZero();
    doorFirstPicked = false;
    doorFlip = false;
    doorFirstPoint.setZero();
    windowFirstPicked = false;
    windowSecondPicked = false;
    windowPointA.setZero();
    windowPointB.setZero();
    currentPolyline.clear();
    // Line and vertex picks are cleared together with the other pick state, and the helper group
    // is emptied last.
    forgetLinePicks();
    emptyGroup(helperGroup.get());
}

void Draw3DHelperHandle::forgetLinePicks() {
    moveVertexSelected = false;
    moveLineIndex = -1;
    moveVertexIndex = -1;
    copySourceIndex = -1;
    copySourceKind = draw3d::CopyLineCommand::LineKind;
    copySourcePoint.setZero();
    copyTargetPoint.setZero();
}

void Draw3DHelperHandle::drawingChanged() {
    // Picked indices may no longer name the same line once the lists change, so move and copy
    // selections are dropped.
    forgetLinePicks();
}

osgViewer::View* Draw3DHelperHandle::viewOf(osgGA::GUIActionAdapter& aa) const {
    // A null result, for an adapter that is not a view, makes the handlers ignore the event.
    return dynamic_cast<osgViewer::View*>(&aa);
}

int Draw3DHelperHandle::recordedButton() const {
    // 0 without an owner matches neither LeftButton nor RightButton.
    return owner ? owner->mouseButton : 0;
}

bool Draw3DHelperHandle::releaseWithShiftOnly() const {
    // An exact comparison: Shift combined with another modifier does not count as Shift alone.
    return owner && owner->mouseModifiers == static_cast<int>(Qt::ShiftModifier);
}

int Draw3DHelperHandle::circleSides() const {
    // 40 sides when no settings record is present.
    return settings ? settings->CircleSides : 40;
}

bool Draw3DHelperHandle::pickDrawPoint(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa,
                                       Eigen::Vector3d& point) {
    osgViewer::View* view = viewOf(aa);
    if (!view) return false;
    if (snapMode == SnapPoints) {
        osg::ref_ptr<osg::Node> node;
        osg::Vec3d hit;
        // In snap mode the drawn lines are tried before the slice points, so existing vertices
        // take precedence.
        if (!pickPointUnderNode(view, linesGroup.get(), ea, node, hit, PickTolerance) &&
            !pickPointUnderNode(view, sliceGroup.get(), ea, node, hit, PickTolerance))
            return false;
        // Snapped hits are projected onto the drawing plane, so a slice point off the plane still
        // yields a point on it.
        point = draw3d::projectOntoPlane(draw3d::toEigen(hit), planeNormal, planePoint);
        return true;
    }
    osg::ref_ptr<osgUtil::LineSegmentIntersector> intersector =
        new osgUtil::LineSegmentIntersector(osgUtil::Intersector::WINDOW, ea.getX(), ea.getY());
    osgUtil::IntersectionVisitor visitor(intersector.get());
    visitor.setTraversalMask(PickTraversalMask);
    view->getCamera()->accept(visitor);
    if (!intersector->containsIntersections()) return false;
    // The nearest intersection is used as it is, with no projection onto the drawing plane.
    point = draw3d::toEigen(intersector->getFirstIntersection().getWorldIntersectPoint());
    return true;
}

void Draw3DHelperHandle::addCursorMarker(const Eigen::Vector3d& point) {
    helperGroup->addChild(
        createPointMarker(draw3d::toOsg(point), true, osg::Vec4f(0.0f, 1.0f, 0.0f, 0.5f), 20.0f));
}

bool Draw3DHelperHandle::hoverDrawPoint(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa,
                                        Eigen::Vector3d& point) {
    // The group is emptied even when the pick fails, so the marker disappears when the cursor
    // leaves anything pickable.
    emptyGroup(helperGroup.get());
    if (!pickDrawPoint(ea, aa, point)) return false;
    addCursorMarker(point);
    return true;
}

// ---- nodes ----

void Draw3DHelperHandle::refresh() {
    // All three groups are rebuilt from the lists on every call; no node survives a refresh.
    rebuildPreview();
    rebuildLines();
    rebuildCircles();
}

void Draw3DHelperHandle::rebuildPreview() {
    emptyGroup(previewGroup.get());
    if (currentPolyline.empty()) return;
    osg::ref_ptr<osg::MatrixTransform> points =
        draw3d::createVertexPointsNode(currentPolyline, osg::Vec4f(1.0f, 1.0f, 1.0f, 1.0f), true);
    // The geode is named -1, which is not a list index, so the in-progress points are never taken
    // for a drawn line.
    points->setName("线形-1-" + std::to_string(currentPolyline.size()));
    draw3d::geodeOf(points.get())->setName("-1");
    previewGroup->addChild(points.get());
    // A stroke needs two points, so a single point shows only its vertex marker.
    if (currentPolyline.size() > 1)
        previewGroup->addChild(
            draw3d::createPolylineNode(currentPolyline, osg::Vec4f(0.0f, 1.0f, 0.0f, 1.0f)).get());
}

void Draw3DHelperHandle::rebuildLines() {
    emptyGroup(linesGroup.get());
    // The first loop adds one named point node per line, so child i of the group is line i's point
    // node. For 3 lines, children 0 to 2 are the named point nodes and children 3 to 5 the unnamed
    // strokes.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        osg::ref_ptr<osg::MatrixTransform> points =
            draw3d::createVertexPointsNode(lines[i], osg::Vec4f(1.0f, 1.0f, 1.0f, 0.5f), false);
        points->setName(std::to_string(i));
        draw3d::geodeOf(points.get())->setName(std::to_string(i));
        linesGroup->addChild(points.get());
    }
    // The second loop appends the coloured strokes after all point nodes, unnamed, each coloured
    // by its line index.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // An empty line still gets its (empty) node, so the line nodes follow the list one to one.
        osg::ref_ptr<osg::MatrixTransform> node =
            lines[i].empty()
                ? draw3d::createVertexPointsNode(lines[i], draw3d::toOsg(draw3d::lineColour(i)), true)
                : draw3d::createPolylineNode(lines[i], draw3d::toOsg(draw3d::lineColour(i)));
        linesGroup->addChild(node.get());
    }
}

void Draw3DHelperHandle::rebuildCircles() {
    emptyGroup(circlesGroup.get());
    for (std::size_t i = 0; i < circles.size(); ++i) {
        osg::ref_ptr<osg::MatrixTransform> node =
            draw3d::createCircleNode(circles[i], osg::Vec4f(1.0f, 0.0f, 0.0f, 1.0f));
        if (!node) continue; // a loop always has a vertex; an empty one has nothing to show
        // Both the transform and its geode carry the index, so a pick that reports either node
        // resolves to circle i.
        node->setName(std::to_string(i));
        draw3d::geodeOf(node.get())->setName(std::to_string(i));
        circlesGroup->addChild(node.get());
    }
}

// ---- panel actions ----

bool Draw3DHelperHandle::changeSlice() {
    // Refused while the tool is inactive; otherwise the slice change runs as an undoable command.
    if (!active) return false;
    pushCommand(std::make_unique<draw3d::ChangeDrawPanelSpliceCommand>(this));
    return true;
}

void Draw3DHelperHandle::pushGenerated(draw3d::Polylines polylines) {
    // An empty result pushes no command, so no empty step enters the undo history.
    if (polylines.empty()) return;
    pushCommand(std::make_unique<draw3d::DrawAutoGenerateCommand>(this, std::move(polylines)));
}

void Draw3DHelperHandle::autoGenerate() {
    if (!sliceCloud) {
        qInfo() << "未选中任何切片节点！";
        return;
    }
    // Fewer than three points are refused before generation runs.
    if (sliceCloud->points.size() < 3) {
        qInfo() << "点云点数不足";
        return;
    }
    std::vector<slicing::Polyline3d> polylines;
    try {
        // Generation runs on the current cloud with the drawing plane and the cloud offset, using
        // sketch parameters built from the settings; its log lines are forwarded to the debug log.
        polylines = slicing::autoGenerateSketch(
            *sliceCloud, planeNormal, planePoint, sliceCloud->offset,
            CadTransformHandle::sketchParametersOf(*settings),
            [](const std::string& line) { qInfo().noquote() << QString::fromStdString(line); });
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("自动生成失败: ") + QString::fromUtf8(error.what());
        return;
    }
    pushGenerated(toPolylines(polylines));
}

void Draw3DHelperHandle::aiGenerate() {
    // The preview waits in a nested event loop: the tool may be switched off, or the slice changed,
    // before it returns. The points stay alive through the wait; a result for a drawing that has
    // moved on is dropped.
    const std::shared_ptr<const slicing::SliceCloud> cloud = sliceCloud;
    // The generation is captured before the wait; onActivated, loadSelectedSlice and restoreSlice
    // all bump it.
    const std::uint64_t generation = sliceGeneration;
    std::vector<slicing::Polyline3d> polylines;
    try {
        polylines = slicing::aiGenerateForDrawing(cloud.get(), planeNormal, planePoint);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("AI分割失败: ") + QString::fromUtf8(error.what());
        return;
    }
    if (polylines.empty()) return;
    // An inactive tool or a changed generation means the result was computed for an earlier
    // drawing.
    if (!active || generation != sliceGeneration) {
        qInfo() << "绘制已关闭或切片已更换,AI分割结果未添加";
        return;
    }
    pushGenerated(toPolylines(polylines));
}

// ---- sketches ----

void Draw3DHelperHandle::showSketch(const morvane::Sketch& sketch) {
    // The reverse of drawnSketch: "Circle" lines are loops, every other kind an open line.
    lines.clear();
    circles.clear();
    for (const morvane::SketchLine& line : sketch.lines)
        (line.closed() ? circles : lines).push_back(line.points);
    // The loaded lists replace the old ones, so any earlier picks are dropped before the nodes are
    // rebuilt.
    forgetLinePicks();
    refresh();
}

void Draw3DHelperHandle::saveSketch(const std::string& name) {
    if (lines.empty() && circles.empty()) {
        qInfo() << "当前场景中没有绘制的草图,保存失败!";
        return;
    }
    // Lines and circles are saved with the current plane and slice key. Nothing is saved without
    // an owner.
    if (owner) addDrawnSketch(*owner, drawnSketch(lines, circles, planeNormal, planePoint, name, sliceKey));
}
