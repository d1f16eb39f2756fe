// The editing draw modes of the 3D drawing handler: the two-pick trace on slice points (2), the
// line editing modes (5 delete a line or circle, 6 move a vertex, 7 copy, 15 delete a vertex, 16
// split) and the rubber-band edits (9 delete, 10 simplify, 11 smooth). The geometry is in
// EditGeometry, the undoable changes in EditCommands; here are the picks, the hover feedback and
// the log lines.
//
// Drawn lines and circles are found through their nodes: the point node of line i and the node of
// circle i carry the decimal index i as their name. A name that is no index of the current lists
// (a foreign node, a stale index) is never used to index them.
#include "Draw3DHelperHandle.h"

#include "Draw3DEvents.h"
#include "Draw3DNodes.h"
#include "DrawCommands.h"
#include "EditCommands.h"
#include "EditGeometry.h"
#include "SlicePointPicking.h"

#include <QElapsedTimer>
#include <QString>
#include <QtDebug>

#include <osgViewer/View>

#include <cstdint>

using draw3d::emptyGroup;
using draw3d::isMove;
using draw3d::isPush;
using draw3d::isRelease;
using draw3d::LeftButton;
using draw3d::RightButton;

namespace {

bool hasNaN(const Eigen::Vector3d& v) {
    return v.hasNaN();
}

} // namespace

bool Draw3DHelperHandle::pickIndexed(osgViewer::View* view, osg::Group* group,
                                     const osgGA::GUIEventAdapter& ea, std::size_t count, bool report,
                                     std::int32_t& index, Eigen::Vector3d& point, std::string* name) {
    osg::ref_ptr<osg::Node> node;
    osg::Vec3d hit;
    // A pick that hits nothing, or a hit without a node, fails before any name is read.
    if (!view || !pickPointUnderNode(view, group, ea, node, hit, PickTolerance) || !node) return false;
    // The name is checked against the current list length, so a stale or foreign name yields no
    // index.
    const std::optional<std::size_t> parsed = draw3d::parseIndexName(node->getName(), count);
    // Values above INT32_MAX are refused, so the narrowing cast below can never wrap to a negative
    // index.
    if (!parsed || *parsed > static_cast<std::size_t>(INT32_MAX)) {
        if (report)
            qWarning().noquote() << QStringLiteral("拾取的节点名称不是有效的线条序号: ") +
                                        QString::fromStdString(node->getName());
        return false;
    }
    index = static_cast<std::int32_t>(*parsed);
    point = draw3d::toEigen(hit);
    // The name is copied only when the caller asks for it, as copy mode does for its log line.
    if (name) *name = node->getName();
    return true;
}

bool Draw3DHelperHandle::hoverOver(osgViewer::View* view, osg::Group* group,
                                   const draw3d::Polylines& polylines, const osgGA::GUIEventAdapter& ea) {
    osg::ref_ptr<osg::Node> node;
    osg::Vec3d hit;
    if (!view || !pickPointUnderNode(view, group, ea, node, hit, PickTolerance) || !node) return false;
    // The highlight is built from the hit node's name against the given list. When none is built,
    // false is returned with no cursor marker added, which lets callers fall back to another
    // group.
    osg::ref_ptr<osg::MatrixTransform> highlight = draw3d::createLineHighlight(node->getName(), polylines);
    if (!highlight) return false;
    addCursorMarker(draw3d::toEigen(hit));
    helperGroup->addChild(highlight.get());
    return true;
}

// ---- mode 2: two-pick trace ----

bool Draw3DHelperHandle::handleTwoPickTrace(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    osgViewer::View* view = viewOf(aa);
    // Only a left release without Shift alone counts. Picks are taken from the slice points
    // directly and are not snapped or projected onto the drawing plane.
    if (!view || !isRelease(ea) || recordedButton() != LeftButton || releaseWithShiftOnly()) return false;
    osg::ref_ptr<osg::Node> node;
    osg::Vec3d hit;
    if (!pickPointUnderNode(view, sliceGroup.get(), ea, node, hit, PickTolerance)) {
        qInfo() << "附近没有任何点!";
        return false;
    }
    qInfo() << "选中点" << hit.x() << hit.y() << hit.z();
    // Picks alternate: the first is stored, and the second runs the trace and resets, so a third
    // click starts a new pair.
    if (!traceFirstPicked) {
        traceFirstPick = draw3d::toEigen(hit);
        traceFirstPicked = true;
    } else {
        traceSecondPick = draw3d::toEigen(hit);
        traceBetweenPicks();
        traceFirstPicked = false;
    }
    return false;
}

void Draw3DHelperHandle::traceBetweenPicks() {
    QElapsedTimer timer;
    timer.start();
    if (!sliceCloud) {
        qInfo() << "未找到附近任何点";
        return;
    }
    // Both picks are taken into the cloud's local frame by subtracting its offset, then rounded
    // through float before the slab is built.
    const Eigen::Vector3d offset = sliceCloud->offset;
    const Eigen::Vector3d a = (traceFirstPick - offset).cast<float>().cast<double>();
    const Eigen::Vector3d b = (traceSecondPick - offset).cast<float>().cast<double>();
    // Without a direction across the picks the slab would hold every point of the slice.
    if (!draw3d::slabDirection(a, b, planeNormal)) {
        qInfo() << "两次拾取的点重合或沿切片法向排列,无法拟合,请重新选择";
        return;
    }
    const slicing::SliceCloud slab =
        draw3d::collectSlabPoints(*sliceCloud, a, b, planeNormal, true, draw3d::TraceSlabHalfThickness);
    if (slab.points.empty()) {
        qInfo() << "未找到附近任何点";
        return;
    }
    // The slab points are brought onto the drawing plane, then chained outward from the first
    // pick; neighbours farther apart than TraceChainGap are not joined.
    const std::vector<Eigen::Vector3f> onPlane = draw3d::slabOnDrawingPlane(slab, planeNormal, planePoint);
    draw3d::Polyline segment = draw3d::chainTracedPoints(onPlane, traceFirstPick, draw3d::TraceChainGap);
    // Only a result of exactly two finite points becomes a line; any other count or a non-finite
    // coordinate is reported as nothing found.
    if (segment.size() != 2 || !segment[0].allFinite() || !segment[1].allFinite()) {
        qInfo() << "未找到附近任何点";
        return;
    }
    pushCommand(std::make_unique<draw3d::DrawLineCommand>(this, std::move(segment)));
    refresh();
    // nsecsElapsed is in nanoseconds, so dividing by 1e9 logs seconds; for example 250000000 ns
    // prints 0.25.
    qInfo() << ""
            << "执行时间: " << static_cast<double>(timer.nsecsElapsed()) / 1e9 << "秒";
}

// ---- mode 5: delete a line or a circle ----

bool Draw3DHelperHandle::handleDeleteLine(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    osgViewer::View* view = viewOf(aa);
    if (!view) return false;
    if (isRelease(ea)) {
        if (recordedButton() != LeftButton || releaseWithShiftOnly()) return false;
        std::int32_t index = -1;
        Eigen::Vector3d point;
        // Lines and circles are picked independently with the same index variable, so one click
        // that hits both groups pushes two deletions.
        if (pickIndexed(view, linesGroup.get(), ea, lines.size(), true, index, point))
            pushCommand(std::make_unique<draw3d::DeleteLineCommand>(this, index));
        if (pickIndexed(view, circlesGroup.get(), ea, circles.size(), true, index, point))
            pushCommand(std::make_unique<draw3d::DeleteCircleCommand>(this, index));
    } else if (isMove(ea)) {
        emptyGroup(helperGroup.get());
        // Lines take precedence for the highlight; circles are tried only when no line highlight
        // was built.
        if (!hoverOver(view, linesGroup.get(), lines, ea)) hoverOver(view, circlesGroup.get(), circles, ea);
    }
    return false;
}

// ---- mode 6: move a vertex ----

bool Draw3DHelperHandle::handleMoveVertex(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    osgViewer::View* view = viewOf(aa);
    if (!view) return false;
    if (isRelease(ea)) {
        const int button = recordedButton();
        if (button == LeftButton) {
            std::int32_t index = -1;
            Eigen::Vector3d point;
            // Shift is not checked here. pickIndexed has already bounded index by lines.size(), so
            // indexing lines below is in range.
            if (pickIndexed(view, linesGroup.get(), ea, lines.size(), true, index, point)) {
                // The pick point also seeds the target, so a right click with no move in between
                // commits the point where the vertex was picked.
                currentPickPoint = point;
                moveLineIndex = index;
                // The vertex moved is the one nearest the hit on the picked line, not the hit
                // itself.
                moveVertexIndex = draw3d::nearestVertexIndex(lines[static_cast<std::size_t>(index)], point);
                moveVertexSelected = true;
            }
        } else if (button == RightButton) {
            // The selection may have gone stale (an undo between the two clicks): then nothing moves.
            const bool lineValid =
                moveLineIndex >= 0 && static_cast<std::size_t>(moveLineIndex) < lines.size();
            const bool vertexValid = lineValid && moveVertexIndex >= 0 &&
                                     static_cast<std::size_t>(moveVertexIndex) <
                                         lines[static_cast<std::size_t>(moveLineIndex)].size();
            // The target is currentPickPoint, which the last hover updated; the right release's
            // own position is not picked.
            if (moveVertexSelected && vertexValid &&
                !hasNaN(lines[static_cast<std::size_t>(moveLineIndex)]
                             [static_cast<std::size_t>(moveVertexIndex)]))
                pushCommand(std::make_unique<draw3d::MoveLinePointCommand>(
                    this, moveLineIndex, moveVertexIndex, currentPickPoint));
            // Every right release clears the selection, whether or not a command was pushed.
            moveVertexSelected = false;
            moveLineIndex = -1;
            moveVertexIndex = -1;
            emptyGroup(helperGroup.get());
            refresh();
        }
    } else if (isMove(ea)) {
        emptyGroup(helperGroup.get());
        if (!moveVertexSelected) {
            hoverOver(view, linesGroup.get(), lines, ea);
        } else if (pickDrawPoint(ea, aa, currentPickPoint)) {
            addCursorMarker(currentPickPoint);
        }
    }
    return false;
}

// ---- mode 7: copy ----

bool Draw3DHelperHandle::handleCopy(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    osgViewer::View* view = viewOf(aa);
    if (!view) return false;
    if (isRelease(ea)) {
        if (recordedButton() != LeftButton) return false;
        // -1 means no source yet, so the first left release picks the source and the second places
        // the copy.
        if (copySourceIndex == -1) {
            std::int32_t index = -1;
            Eigen::Vector3d point;
            std::string name;
            if (pickIndexed(view, linesGroup.get(), ea, lines.size(), true, index, point, &name)) {
                qInfo() << "线条名称:" << QString::fromStdString(name);
                copySourceIndex = index;
                copySourcePoint = point;
                copySourceKind = draw3d::CopyLineCommand::LineKind;
            }
            // The circle pick runs after the line pick, so when one click hits both groups the
            // circle becomes the source.
            if (pickIndexed(view, circlesGroup.get(), ea, circles.size(), true, index, point, &name)) {
                qInfo() << "线条名称:" << QString::fromStdString(name);
                copySourceIndex = index;
                copySourcePoint = point;
                copySourceKind = draw3d::CopyLineCommand::CircleKind;
            }
        } else {
            Eigen::Vector3d point;
            // A failed placement pick keeps the source selected and waits for another click.
            if (!pickDrawPoint(ea, aa, point)) return false;
            qInfo() << point.x() << "," << point.y() << "," << point.z();
            copyTargetPoint = point;
            // The copy is shifted by target minus source. For example, a source picked at (1,0,0)
            // and a target at (3,2,0) move the copy by (2,2,0).
            pushCommand(std::make_unique<draw3d::CopyLineCommand>(
                this, copySourceIndex, copyTargetPoint - copySourcePoint, copySourceKind));
            refresh();
            copySourceIndex = -1;
        }
    } else if (isMove(ea)) {
        emptyGroup(helperGroup.get());
        if (copySourceIndex == -1) {
            if (!hoverOver(view, linesGroup.get(), lines, ea))
                hoverOver(view, circlesGroup.get(), circles, ea);
        } else if (pickDrawPoint(ea, aa, currentPickPoint)) {
            addCursorMarker(currentPickPoint);
        }
    }
    return false;
}

// ---- modes 15 and 16: delete a vertex, split a line ----

bool Draw3DHelperHandle::handleDeleteVertex(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    // The lambda receives the picked line index and hit point and builds the undoable step;
    // handleLineVertexPick does the picking.
    return handleLineVertexPick(ea, aa, [this](std::int32_t line, const Eigen::Vector3d& picked) {
        return std::make_unique<draw3d::DeleteLineSinglePointCommand>(this, line, picked);
    });
}

bool Draw3DHelperHandle::handleSplitLine(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    return handleLineVertexPick(ea, aa, [this](std::int32_t line, const Eigen::Vector3d& picked) {
        return std::make_unique<draw3d::SplitLineCommand>(this, line, picked);
    });
}

bool Draw3DHelperHandle::handleLineVertexPick(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa,
                                              const VertexCommandFactory& make) {
    osgViewer::View* view = viewOf(aa);
    if (!view) return false;
    if (isRelease(ea)) {
        if (recordedButton() != LeftButton || releaseWithShiftOnly()) return false;
        std::int32_t index = -1;
        Eigen::Vector3d point;
        // Pushed even when no vertex matches: a step that changes nothing, as the user clicked.
        if (pickIndexed(view, linesGroup.get(), ea, lines.size(), true, index, point))
            pushCommand(make(index, point));
    } else if (isMove(ea)) {
        emptyGroup(helperGroup.get());
        hoverOver(view, linesGroup.get(), lines, ea);
    }
    return false;
}

// ---- modes 9, 10 and 11: rubber band ----

bool Draw3DHelperHandle::handleRectDelete(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    return handleRubberBand(ea, aa, BandEdit::Delete);
}

bool Draw3DHelperHandle::handleRectSimplify(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    return handleRubberBand(ea, aa, BandEdit::Simplify);
}

bool Draw3DHelperHandle::handleRectSmooth(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    return handleRubberBand(ea, aa, BandEdit::Smooth);
}

bool Draw3DHelperHandle::handleRubberBand(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa,
                                          BandEdit edit) {
    osgViewer::View* view = viewOf(aa);
    // Without a view, a camera or a viewport, the event is ignored and no band state changes.
    osg::Camera* camera = view ? view->getCamera() : nullptr;
    if (!camera || !camera->getViewport()) return false;
    // The band is drawn in window pixels of the main camera's viewport.
    const osg::Viewport* viewport = camera->getViewport();
    // The overlay projection is reset on every event, so it follows viewport resizes between
    // drags.
    screenCamera->setProjectionMatrixAsOrtho2D(0.0, viewport->width(), 0.0, viewport->height());

    // Window coordinates from the event, in the same pixel space as the ortho projection above.
    const Eigen::Vector2f at(ea.getX(), ea.getY());
    // A band starts only on a left push without Shift alone; the start and end coincide until the
    // first move.
    if (isPush(ea)) {
        if (recordedButton() != LeftButton || releaseWithShiftOnly()) return false;
        bandStart = bandEnd = at;
        bandDragging = true;
    } else if (isMove(ea)) {
        if (recordedButton() != LeftButton || !bandDragging) return false;
        // Each drag move replaces the previous rectangle with one from the fixed start to the
        // current position.
        emptyGroup(screenCamera.get());
        bandEnd = at;
        screenCamera->addChild(
            draw3d::createRubberBand(bandStart.x(), bandStart.y(), bandEnd.x(), bandEnd.y()).get());
    } else if (isRelease(ea)) {
        if (recordedButton() != LeftButton || !bandDragging) return false;
        emptyGroup(screenCamera.get());
        bandDragging = false;
        // To the last position seen while dragging; the release's own position is not used.
        const draw3d::BandRect rect =
            draw3d::BandRect::spanning(bandStart.x(), bandStart.y(), bandEnd.x(), bandEnd.y());
        // A click without a drag spans no area, so it makes no edit.
        if (rect.isPoint()) return false;
        // View, projection and window matrices together map world points to window pixels, the
        // same space as rect, so the commands can test vertices against the band.
        const Eigen::Matrix4d matrix = draw3d::toEigen(
            camera->getViewMatrix() * camera->getProjectionMatrix() * viewport->computeWindowMatrix());
        std::unique_ptr<draw3d::Command> command;
        switch (edit) {
        case BandEdit::Delete:
            command = std::make_unique<draw3d::DrawRectDeleteCommand>(this, rect, matrix);
            break;
        case BandEdit::Simplify:
            command = std::make_unique<draw3d::DrawRectSimpleCommand>(this, rect, matrix);
            break;
        case BandEdit::Smooth:
            command = std::make_unique<draw3d::DrawRectSmoothCommand>(this, rect, matrix);
            break;
        }
        pushCommand(std::move(command));
        // The counts are logged after the command has been pushed.
        qInfo() << "Lines:" << lines.size() << ", Circles:" << circles.size();
    }
    return false;
}
