// The door and window modes of the 3D drawing handler: single door (12), double door (13) and
// window (14), placed from drawing points found by pickDrawPoint (so they follow the snap mode).
// Each symbol becomes one command of plain polylines appended to `lines`, so it is saved, edited
// and exported like any other line. The symbols' geometry is in EditGeometry.
#include "Draw3DHelperHandle.h"

#include "Draw3DEvents.h"
#include "Draw3DNodes.h"
#include "EditCommands.h"
#include "EditGeometry.h"

using draw3d::emptyGroup;
using draw3d::isMove;
using draw3d::isRelease;
using draw3d::LeftButton;
using draw3d::RightButton;

// Both door modes share the click sequence in handleDoor; the kind only selects the builder in
// doorPolylines.
bool Draw3DHelperHandle::handleSingleDoor(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    return handleDoor(ea, aa, DoorKind::Single);
}

bool Draw3DHelperHandle::handleDoubleDoor(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    return handleDoor(ea, aa, DoorKind::Double);
}

// The door spans from doorFirstPoint to `end` on the current drawing plane; both builders take
// identical arguments, so another kind needs only another branch here.
draw3d::Polylines Draw3DHelperHandle::doorPolylines(DoorKind kind, const Eigen::Vector3d& end,
                                                    bool flip) const {
    return kind == DoorKind::Single
               ? draw3d::makeSingleDoor(doorFirstPoint, end, planeNormal, doorThickness, circleSides(), flip)
               : draw3d::makeDoubleDoor(doorFirstPoint, end, planeNormal, doorThickness, circleSides(), flip);
}

// Each polyline gets its own preview node in helperGroup; a polyline for which createPolylineNode
// gives no node is skipped.
void Draw3DHelperHandle::addPreviews(const draw3d::Polylines& polylines) {
    for (const draw3d::Polyline& polyline : polylines)
        if (osg::ref_ptr<osg::MatrixTransform> node =
                draw3d::createPolylineNode(polyline, draw3d::PreviewColour))
            helperGroup->addChild(node.get());
}

bool Draw3DHelperHandle::handleDoor(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa,
                                    DoorKind kind) {
    if (isRelease(ea)) {
        if (releaseWithShiftOnly()) return false;
        const int button = recordedButton();
        Eigen::Vector3d point;
        if (button == LeftButton) {
            if (!pickDrawPoint(ea, aa, point)) return false;
            // The first left release only stores the start point and sets doorFlip back to true,
            // so each new door begins on the same side whatever right clicks chose for the
            // previous one.
            if (!doorFirstPicked) {
                doorFirstPoint = point;
                doorFirstPicked = true;
                doorFlip = true;
                return false;
            }
            draw3d::Polylines door = doorPolylines(kind, point, doorFlip);
            // An empty result records no command, yet the start point is still cleared below, so
            // the next left release begins a new door.
            if (!door.empty()) pushCommand(std::make_unique<draw3d::DrawDoorCommand>(this, std::move(door)));
            doorFirstPicked = false;
            refresh();
        } else if (button == RightButton && doorFirstPicked) {
            doorFlip = !doorFlip;
            emptyGroup(helperGroup.get());
            if (pickDrawPoint(ea, aa, point)) {
                if (kind == DoorKind::Single) addCursorMarker(point);
                addPreviews(doorPolylines(kind, point, doorFlip));
            }
        }
    } else if (isMove(ea)) {
        Eigen::Vector3d point;
        if (!hoverDrawPoint(ea, aa, point)) return false;
        if (doorFirstPicked) addPreviews(doorPolylines(kind, point, doorFlip));
    }
    // Returns false on every path, so the event is never reported as handled here.
    return false;
}

bool Draw3DHelperHandle::handleWindow(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    if (isRelease(ea)) {
        // Only left releases count; a window takes three of them: point A, point B, then the point
        // passed to makeWindow with A and B.
        if (recordedButton() != LeftButton || releaseWithShiftOnly()) return false;
        Eigen::Vector3d point;
        if (!pickDrawPoint(ea, aa, point)) return false;
        if (!windowFirstPicked) {
            windowPointA = point;
            windowFirstPicked = true;
        } else if (!windowSecondPicked) {
            windowPointB = point;
            windowSecondPicked = true;
        } else {
            draw3d::Polylines window = draw3d::makeWindow(windowPointA, windowPointB, point, planeNormal);
            if (!window.empty())
                pushCommand(std::make_unique<draw3d::DrawWindowCommand>(this, std::move(window)));
            // Both flags are cleared even when makeWindow returned nothing, so a failed third
            // click restarts from point A.
            windowFirstPicked = false;
            windowSecondPicked = false;
            refresh();
        }
    } else if (isMove(ea)) {
        Eigen::Vector3d point;
        if (!hoverDrawPoint(ea, aa, point)) return false;
        // Hovering after only point A draws no preview.
        if (windowFirstPicked && windowSecondPicked)
            addPreviews(draw3d::makeWindow(windowPointA, windowPointB, point, planeNormal));
    }
    return false;
}
