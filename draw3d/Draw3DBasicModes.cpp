// The constructive draw modes of the 3D drawing handler: polyline (3), circle (4) and half circle
// (8). Points come from pickDrawPoint, so they follow the snap mode; finished figures become
// commands; mouse-move feedback (cursor marker, previews) goes into the helper group.
//
// A release with Shift alone belongs to the view (its rotation-centre pick) and is ignored here.
#include "Draw3DHelperHandle.h"

#include "Draw3DEvents.h"
#include "Draw3DNodes.h"
#include "DrawCommands.h"

#include <osgGA/GUIEventAdapter>

using draw3d::emptyGroup;
using draw3d::isMove;
using draw3d::isRelease;
using draw3d::LeftButton;
using draw3d::PreviewColour;
using draw3d::RightButton;

bool Draw3DHelperHandle::handlePolyline(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    // Only releases create geometry. The button is the one the view recorded, because the event
    // itself carries none.
    if (isRelease(ea)) {
        if (releaseWithShiftOnly()) return false;
        const int button = recordedButton();
        if (button == LeftButton) {
            Eigen::Vector3d point;
            // A failed pick adds no point, but refresh still runs, so the vertex points and the
            // green stroke show the polyline as it stands.
            if (pickDrawPoint(ea, aa, point)) currentPolyline.push_back(point);
            refresh();
        } else if (button == RightButton) {
            // Fewer than two points make no command. Either way the list is cleared, so the next
            // left click starts a new polyline.
            if (currentPolyline.size() >= 2)
                pushCommand(std::make_unique<draw3d::DrawLineCommand>(this, currentPolyline));
            currentPolyline.clear();
            refresh();
        }
    } else if (isMove(ea)) {
        Eigen::Vector3d point;
        // The picked point is not used here: hovering only replaces the cursor marker.
        hoverDrawPoint(ea, aa, point);
    }
    return false;
}

bool Draw3DHelperHandle::handleCircle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    if (isRelease(ea)) {
        if (releaseWithShiftOnly()) return false;
        Eigen::Vector3d point;
        // A right release only refreshes, so a started circle keeps its first pick until a mode
        // switch or deactivation resets the tool state.
        if (recordedButton() == LeftButton && pickDrawPoint(ea, aa, point)) {
            if (!firstPointSet) {
                firstPoint = point;
                firstPointSet = true;
            } else {
                draw3d::Polyline circle =
                    draw3d::makeCircleVertices(firstPoint, point, circleSides(), planeNormal);
                // An empty vertex list pushes no command, but the first pick is still cleared, so
                // the next click starts a new circle.
                if (!circle.empty())
                    pushCommand(std::make_unique<draw3d::DrawCircleCommand>(this, std::move(circle)));
                firstPointSet = false;
            }
        }
        refresh();
    } else if (isMove(ea)) {
        Eigen::Vector3d point;
        // hoverDrawPoint has already emptied the helper group, so each move replaces the previous
        // preview instead of stacking another one on it.
        if (!hoverDrawPoint(ea, aa, point)) return false;
        if (firstPointSet) {
            const draw3d::Polyline circle =
                draw3d::makeCircleVertices(firstPoint, point, circleSides(), planeNormal);
            if (osg::ref_ptr<osg::MatrixTransform> preview = draw3d::createCircleNode(circle, PreviewColour))
                helperGroup->addChild(preview.get());
        }
    }
    return false;
}

bool Draw3DHelperHandle::handleSemicircle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    auto addPreview = [this](const Eigen::Vector3d& end) {
        const draw3d::Polyline half =
            draw3d::makeSemicircle(firstPoint, end, circleSides(), planeNormal, semicircleFlip);
        if (osg::ref_ptr<osg::MatrixTransform> preview = draw3d::createPolylineNode(half, PreviewColour))
            helperGroup->addChild(preview.get());
    };
    if (isRelease(ea)) {
        if (releaseWithShiftOnly()) return false;
        const int button = recordedButton();
        Eigen::Vector3d point;
        if (button == LeftButton && pickDrawPoint(ea, aa, point)) {
            if (!firstPointSet) {
                firstPoint = point;
                firstPointSet = true;
                // Every new semicircle starts on the same side; right clicks before the second
                // pick flip it.
                semicircleFlip = true;
            } else {
                draw3d::Polyline half =
                    draw3d::makeSemicircle(firstPoint, point, circleSides(), planeNormal, semicircleFlip);
                if (!half.empty())
                    pushCommand(std::make_unique<draw3d::DrawSemCircleCommand>(this, std::move(half)));
                firstPointSet = false;
                refresh();
            }
        } else if (button == RightButton && firstPointSet) {
            // A release is not a move, so the stale preview is cleared here and redrawn at the
            // click's own position, without a cursor marker.
            semicircleFlip = !semicircleFlip;
            emptyGroup(helperGroup.get());
            if (pickDrawPoint(ea, aa, point)) addPreview(point);
        }
    } else if (isMove(ea)) {
        Eigen::Vector3d point;
        if (!hoverDrawPoint(ea, aa, point)) return false;
        if (firstPointSet) addPreview(point);
    }
    return false;
}
