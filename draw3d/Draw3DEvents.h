#pragma once
// Small helpers shared by the draw-mode handlers of Draw3DHelperHandle (internal to draw3d).
//
// The view queues left and right presses without a scene-graph button, so the handlers read the
// button and modifiers the view recorded at the last press or release; motion with the left or
// right button held arrives as MOVE.
#include <Qt>

#include <osg/Group>
#include <osg/Vec4f>
#include <osgGA/GUIEventAdapter>

namespace draw3d {

constexpr int LeftButton = Qt::LeftButton;
constexpr int RightButton = Qt::RightButton;
// What a click would create, drawn while the mouse moves.
const osg::Vec4f PreviewColour(0.0f, 1.0f, 0.0f, 1.0f);

inline bool isRelease(const osgGA::GUIEventAdapter& ea) {
    return ea.getEventType() == osgGA::GUIEventAdapter::RELEASE;
}
inline bool isPush(const osgGA::GUIEventAdapter& ea) {
    return ea.getEventType() == osgGA::GUIEventAdapter::PUSH;
}
inline bool isMove(const osgGA::GUIEventAdapter& ea) {
    return ea.getEventType() == osgGA::GUIEventAdapter::MOVE;
}

inline void emptyGroup(osg::Group* group) {
    if (group && group->getNumChildren() > 0) group->removeChildren(0, group->getNumChildren());
}

} // namespace draw3d
