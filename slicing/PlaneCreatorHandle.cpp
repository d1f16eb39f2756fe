/*
 * Horizontal slicing tool. On activation it places a translucent yellow square, centred on the
 * cloud's bounding sphere and as wide as its diameter, in planeGroup, with the square's world
 * corners kept in cornerArrays at the same index. Left-dragging moves the square along z and
 * refreshes the slab uniforms. Hovering outlines the square in helperGroup. Releasing the right
 * button cuts slices at the square's centre with the current thickness. Only the first square and
 * first corner array are moved, measured or cut; the node name "0" ties a picked square to its
 * corner array.
 */
#include "PlaneCreatorHandle.h"

#include "scene/OSGViewer.h"
#include "SliceNodes.h"

#include <QtDebug>

#include <osg/BlendFunc>
#include <osg/Depth>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osgUtil/LineSegmentIntersector>
#include <osgViewer/View>

#include <cmath>

PlaneCreatorHandle::PlaneCreatorHandle(OSGViewer* view) : ToolBaseHandle(view), planeGroup(new osg::Group) {}

PlaneCreatorHandle::~PlaneCreatorHandle() = default;

void PlaneCreatorHandle::setThickness(const QString& text) {
    // toInt gives 0 for empty or non-numeric text. The value is stored even while the tool is off
    // and reaches the slab at the next activation.
    thickness = text.toInt();
    if (!active) return;
    qDebug() << "厚度值更新为:" << thickness;
    updateSlab();
}

void PlaneCreatorHandle::onActivated(bool on) {
    if (on) {
        qInfo().noquote() << QStringLiteral("请在平面上左键按下后上下移动,调整平面位置后鼠标右键切割");
        // Switching the tool on again while it is on keeps the square where the user left it: a
        // second square would stay behind at the start height while only the first one moves.
        if (planeGroup->getNumChildren() == 0 || cornerArrays.empty()) createPlane();
        if (owner) slicing::setSlabEnabled(*owner, true);
        updateSlab();
        return;
    }
    // Switching off drops the square and its corners together, keeping planeGroup and cornerArrays
    // in step, and ends any drag.
    planeGroup->removeChildren(0, planeGroup->getNumChildren());
    cornerArrays.clear();
    dragging = false;
}

void PlaneCreatorHandle::cloudSphere(const OSGViewer* view, osg::Vec3d& centre, double& radius) {
    centre = osg::Vec3d();
    // A radius of -1 marks "no cloud". createPlane then builds a square at the origin with corners
    // at ±1.
    radius = -1.0;
    if (!view || !view->cloudGroup) return;
    const osg::BoundingSphere& bound = view->cloudGroup->getBound();
    if (!bound.valid()) return;
    centre = osg::Vec3d(bound.center());
    radius = bound.radius();
}

osg::ref_ptr<osg::MatrixTransform>
PlaneCreatorHandle::createPlaneNode(const osg::Vec3d& centre, const osg::Vec3d& u, const osg::Vec3d& v,
                                    osg::ref_ptr<osg::Vec3dArray>& corners) {
    osg::ref_ptr<osg::Vec3Array> quad = new osg::Vec3Array;
    // Corners run -u-v, u-v, u+v, -u+v around the square. They are offsets from the centre, which
    // the transform supplies, so the float vertices stay small.
    for (const osg::Vec3d& corner : {-u - v, u - v, u + v, -u + v})
        quad->push_back(osg::Vec3(corner));
    osg::ref_ptr<osg::Vec4Array> colour = new osg::Vec4Array;
    colour->push_back(osg::Vec4(1.0f, 1.0f, 0.0f, 0.3f));

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(quad.get());
    geometry->setColorArray(colour.get(), osg::Array::BIND_OVERALL);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    osg::StateSet* state = geode->getOrCreateStateSet();
    state->setMode(GL_BLEND, osg::StateAttribute::ON);
    state->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    // Depth writes are off, so the translucent square does not hide cloud points drawn after it.
    state->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 1.0, false), osg::StateAttribute::ON);

    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(osg::Matrixd::translate(centre));
    // handleEvent parses this name as the index into cornerArrays.
    transform->setName("0");
    transform->addChild(geode.get());

    corners = new osg::Vec3dArray;
    // World corners in double: each local offset plus the centre.
    for (const osg::Vec3& corner : *quad)
        corners->push_back(osg::Vec3d(corner) + centre);
    return transform;
}

void PlaneCreatorHandle::createPlane() {
    osg::Vec3d centre;
    double radius = -1.0;
    cloudSphere(owner, centre, radius);
    osg::ref_ptr<osg::Vec3dArray> corners;
    osg::ref_ptr<osg::MatrixTransform> plane =
        createPlaneNode(centre, osg::Vec3d(radius, 0.0, 0.0), osg::Vec3d(0.0, radius, 0.0), corners);
    cornerArrays.push_back(corners);
    planeGroup->addChild(plane.get());
}

void PlaneCreatorHandle::addPlaneOutline(osg::Group* helper, const osg::Vec3dArray& corners) {
    if (!helper || corners.empty()) return;
    const osg::Vec3d first = corners.front();
    osg::ref_ptr<osg::Vec3Array> outline = new osg::Vec3Array;
    for (const osg::Vec3d& corner : corners)
        outline->push_back(osg::Vec3(corner - first));
    // A zero offset returns to the first corner and closes the loop: 4 corners give 5 vertices.
    outline->push_back(osg::Vec3());
    osg::ref_ptr<osg::Vec4Array> colour = new osg::Vec4Array;
    colour->push_back(osg::Vec4(1.0f, 1.0f, 1.0f, 0.0f));

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(outline.get());
    geometry->setColorArray(colour.get(), osg::Array::BIND_OVERALL);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(outline->size())));
    geometry->getOrCreateStateSet()->setAttributeAndModes(new osg::LineWidth(10.0f), osg::StateAttribute::ON);

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    geode->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(osg::Matrixd::translate(first));
    transform->addChild(geode.get());
    helper->addChild(transform.get());
}

bool PlaneCreatorHandle::pickPlane(osgViewer::View* view, osg::Group* group, const osgGA::GUIEventAdapter& ea,
                                   osg::ref_ptr<osg::Node>& plane) {
    if (!view || !group || group->getNumChildren() == 0) return false;
    osg::NodePath path;
    const osg::NodePathList paths = group->getParentalNodePaths();
    // The group's path from the root carries its parents' transforms into the intersection; with
    // no parents the group alone is used.
    if (!paths.empty()) path = paths.front();
    if (path.empty()) path.push_back(group);

    double x = 0.0, y = 0.0;
    windowPosition(ea, x, y);
    osgUtil::LineSegmentIntersector::Intersections hits;
    if (!view->computeIntersections(view->getCamera(), osgUtil::Intersector::WINDOW, static_cast<float>(x),
                                    static_cast<float>(y), path, hits, 0xFFFFFFFF))
        return false;
    for (const auto& hit : hits) {
        const osg::NodePath& hitPath = hit.nodePath;
        // For the first hit whose path passes through the group, the first non-null node below it
        // (the square's transform) is returned.
        for (std::size_t i = 0; i < hitPath.size(); ++i) {
            if (hitPath[i] != group) continue;
            for (std::size_t j = i + 1; j < hitPath.size(); ++j)
                if (hitPath[j]) {
                    plane = hitPath[j];
                    return true;
                }
        }
    }
    return false;
}

void PlaneCreatorHandle::windowPosition(const osgGA::GUIEventAdapter& ea, double& x, double& y) {
    x = ea.getX();
    y = ea.getY();
    // Flips y to origin-at-bottom: with Ymin 0 and Ymax 600, y = 100 becomes 500.
    if (ea.getMouseYOrientation() == osgGA::GUIEventAdapter::Y_INCREASING_DOWNWARDS)
        y = ea.getYmax() - ea.getY() + ea.getYmin();
}

double PlaneCreatorHandle::dragDistance(const osgGA::GUIEventAdapter& ea, float lastX, float lastY,
                                        const osg::Camera* camera, const osg::Vec3d& normal) {
    // Pointer motion in window pixels, y up.
    double dx = ea.getX() - lastX;
    double dy = ea.getY() - lastY;
    if (ea.getMouseYOrientation() == osgGA::GUIEventAdapter::Y_INCREASING_DOWNWARDS) dy = -dy;

    // Direction of the normal on screen: its eye-space x and y (eye space has x right, y up).
    double sx = 0.0, sy = 1.0;
    if (camera) {
        // Only rotation applies, since the normal is a direction, not a point.
        const osg::Vec3d eye = osg::Matrixd::transform3x3(normal, camera->getViewMatrix());
        const double onScreen = std::hypot(eye.x(), eye.y());
        const double length = eye.length();
        // Below about 11 degrees off the line of sight the screen direction is too unsteady to follow.
        if (length > 0.0 && onScreen > 0.2 * length) {
            sx = eye.x() / onScreen;
            sy = eye.y() / onScreen;
        }
    }
    // Screen motion is projected on the normal's screen direction. With the normal pointing
    // straight up on screen, a 10-pixel upward move gives 10 × DragMetresPerPixel. The fallback
    // (0, 1) follows vertical motion.
    return DragMetresPerPixel * (dx * sx + dy * sy);
}

void PlaneCreatorHandle::dragStep(const osgGA::GUIEventAdapter& ea) {
    const osg::Vec3d normal(0.0, 0.0, 1.0);
    const double step = dragDistance(ea, lastX, lastY, owner ? owner->getCamera() : nullptr, normal);
    // The last position is updated at every step, so each step measures only the motion since the
    // previous event.
    lastX = ea.getX();
    lastY = ea.getY();
    if (moveSquare(planeGroup.get(), cornerArrays, normal * step)) updateSlab();
}

bool PlaneCreatorHandle::moveSquare(osg::Group* planeGroup,
                                    std::vector<osg::ref_ptr<osg::Vec3dArray>>& cornerArrays,
                                    const osg::Vec3d& move) {
    if (!planeGroup || planeGroup->getNumChildren() == 0) return false;
    auto* transform = dynamic_cast<osg::MatrixTransform*>(planeGroup->getChild(0));
    if (!transform) return false;
    // The transform and the first corner array are shifted by the same amount, so the drawn square
    // and the corners used for slicing stay together.
    osg::Matrixd matrix = transform->getMatrix();
    matrix.setTrans(matrix.getTrans() + move);
    transform->setMatrix(matrix);
    if (cornerArrays.empty()) return false;
    for (osg::Vec3d& corner : *cornerArrays.front())
        corner += move;
    return true;
}

void PlaneCreatorHandle::updateSlab() {
    if (!owner || cornerArrays.empty() || cornerArrays.front()->size() < 4) return;
    const osg::Vec3dArray& corners = *cornerArrays.front();
    // The slab centre is the mean of the four corners, with the normal fixed to +z.
    const osg::Vec3d centre = (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0;
    slicing::setSlabUniforms(*owner, centre, osg::Vec3d(0.0, 0.0, 1.0), thickness);
}

void PlaneCreatorHandle::cut() {
    if (!owner || cornerArrays.empty() || cornerArrays.front()->size() < 4) return;
    const osg::Vec3dArray& corners = *cornerArrays.front();
    const osg::Vec3d centre = (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0;
    // Uses the same centre and normal as the slab preview, so the cut matches what the user saw.
    slicing::cutSlices(*owner, centre, osg::Vec3d(0.0, 0.0, 1.0), thickness, slicing::HorizontalSliceName);
}

bool PlaneCreatorHandle::handleEvent(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    // Buttons come from the viewer's mouseButton, compared with Qt button values, not from the
    // event.
    const int button = owner ? owner->mouseButton : 0;
    switch (ea.getEventType()) {
    case osgGA::GUIEventAdapter::PUSH:
        if (button == Qt::LeftButton) {
            dragging = true;
            lastX = ea.getX();
            lastY = ea.getY();
        }
        break;
    case osgGA::GUIEventAdapter::MOVE:
    case osgGA::GUIEventAdapter::DRAG:
        // The outline is cleared on every move, so it shows only for the square under the pointer
        // and disappears while dragging.
        helperGroup->removeChildren(0, helperGroup->getNumChildren());
        if (dragging) {
            dragStep(ea);
        } else if (auto* view = dynamic_cast<osgViewer::View*>(&aa)) {
            osg::ref_ptr<osg::Node> plane;
            if (pickPlane(view, planeGroup.get(), ea, plane) && helperGroup->getNumChildren() == 0) {
                bool numeric = false;
                // The node name must parse as an index into cornerArrays; otherwise no outline is
                // drawn.
                const int index = QString::fromStdString(plane->getName()).toInt(&numeric);
                if (numeric && index >= 0 && static_cast<std::size_t>(index) < cornerArrays.size())
                    addPlaneOutline(helperGroup.get(), *cornerArrays[index]);
            }
        }
        break;
    case osgGA::GUIEventAdapter::RELEASE:
        if (button == Qt::RightButton) cut();
        if (button == Qt::LeftButton) dragging = false;
        break;
    default:
        break;
    }
    // Returns false, so the event is never consumed and other handlers still receive it.
    return false;
}
