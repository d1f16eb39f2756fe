#include "PlaneCreatorThreeHandle.h"

#include "scene/OSGViewer.h"
#include "PlaneCreatorHandle.h"
#include "scene/PointPicking.h"
#include "SlabFilter.h"
#include "SliceNodes.h"

#include <QtDebug>

#include <osg/MatrixTransform>
#include <osg/Quat>
#include <osgViewer/View>

#include <cmath>

PlaneCreatorThreeHandle::PlaneCreatorThreeHandle(OSGViewer* view)
    : ToolBaseHandle(view), planeGroup(new osg::Group) {}

PlaneCreatorThreeHandle::~PlaneCreatorThreeHandle() = default;

void PlaneCreatorThreeHandle::setThickness(const QString& text) {
    thickness = text.toInt();
    if (!active) return;
    qDebug() << "厚度值更新为:" << thickness;
    updateSlab();
}

void PlaneCreatorThreeHandle::reset() {
    planeGroup->removeChildren(0, planeGroup->getNumChildren());
    helperGroup->removeChildren(0, helperGroup->getNumChildren());
    cornerArrays.clear();
    picks.clear();
    normal = osg::Vec3d(0.0, 0.0, 1.0);
    ready = false;
    dragging = false;
    lastX = 0.0f;
    lastY = 0.0f;
    // While the tool is on and has no plane, the slab colouring would show a plane that is not there.
    if (active && owner) slicing::setSlabEnabled(*owner, false);
}

void PlaneCreatorThreeHandle::onActivated(bool on) {
    if (on) {
        qInfo().noquote() << QStringLiteral("请在点云中点击三个点用来定位平面,调整位置后鼠标右键切割");
        if (owner) slicing::setSlabEnabled(*owner, ready);
        if (ready) updateSlab();
        return;
    }
    reset();
}

void PlaneCreatorThreeHandle::createPlane() {
    osg::Vec3d centre;
    double radius = -1.0;
    PlaneCreatorHandle::cloudSphere(owner, centre, radius);
    osg::Vec3d u(radius, 0.0, 0.0), v(0.0, radius, 0.0);
    if (!std::isnan(normal.x()) && !std::isnan(normal.y()) && !std::isnan(normal.z()) &&
        normal.length() > 1e-6) {
        osg::Quat turn;
        turn.makeRotate(osg::Vec3d(0.0, 0.0, 1.0), normal);
        u = turn * u;
        v = turn * v;
    }
    osg::ref_ptr<osg::Vec3dArray> corners;
    osg::ref_ptr<osg::MatrixTransform> plane = PlaneCreatorHandle::createPlaneNode(centre, u, v, corners);
    cornerArrays.push_back(corners);
    planeGroup->addChild(plane.get());
}

void PlaneCreatorThreeHandle::updateSlab() {
    if (!owner || !ready || cornerArrays.empty() || cornerArrays.front()->size() < 4) return;
    const osg::Vec3dArray& corners = *cornerArrays.front();
    const osg::Vec3d centre = (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0;
    slicing::setSlabUniforms(*owner, centre, normal, thickness);
}

void PlaneCreatorThreeHandle::cut() {
    if (!owner || !ready || cornerArrays.empty() || cornerArrays.front()->size() < 4) return;
    const osg::Vec3dArray& corners = *cornerArrays.front();
    const osg::Vec3d centre = (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0;
    slicing::cutSlices(*owner, centre, normal, thickness, slicing::VerticalSliceName);
}

void PlaneCreatorThreeHandle::dragStep(const osgGA::GUIEventAdapter& ea) {
    const double step =
        PlaneCreatorHandle::dragDistance(ea, lastX, lastY, owner ? owner->getCamera() : nullptr, normal);
    lastX = ea.getX();
    lastY = ea.getY();
    if (PlaneCreatorHandle::moveSquare(planeGroup.get(), cornerArrays, normal * step)) updateSlab();
}

void PlaneCreatorThreeHandle::pickPoint(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    osg::View* view = dynamic_cast<osg::View*>(&aa);
    if (!view && owner) view = owner->viewer.get();
    if (!view) return;
    double x = 0.0, y = 0.0;
    PlaneCreatorHandle::windowPosition(ea, x, y);
    osg::Vec3d point;
    if (!pickNearestPoint(view, x, y, point, 0.1f)) return;

    picks.push_back(point);
    helperGroup->addChild(createPointMarker(point, true, osg::Vec4f(1.0f, 0.0f, 0.0f, 1.0f), 20.0f).get());
    // Logged in file coordinates (the scene shift added back), as the user knows the building.
    const osg::Vec3d shown = owner ? owner->sceneShift.toWorld(point) : point;
    // Millimetres in fixed notation: the stream's six significant digits would round a georeferenced
    // y of 4400003.0 to 4.4e+06.
    const auto mm = [](double v) { return QString::number(v, 'f', 3); };
    qInfo().noquote() << "已选择点 " << static_cast<int>(picks.size()) << ": (" << mm(shown.x()) << ", "
                      << mm(shown.y()) << ", " << mm(shown.z()) << ")";
    if (picks.size() <= 2) return;

    try {
        const Eigen::Vector3d n =
            slicing::verticalNormalFromThreePoints(Eigen::Vector3d(picks[0].x(), picks[0].y(), picks[0].z()),
                                                   Eigen::Vector3d(picks[1].x(), picks[1].y(), picks[1].z()),
                                                   Eigen::Vector3d(picks[2].x(), picks[2].y(), picks[2].z()));
        normal = osg::Vec3d(n.x(), n.y(), n.z());
    } catch (const slicing::SlicingError& e) {
        // No plane from these picks: a zero normal would give a square that cannot move and a cut
        // that keeps every point. Start the picking again.
        qWarning().noquote() << QString::fromStdString(e.what());
        picks.clear();
        helperGroup->removeChildren(0, helperGroup->getNumChildren());
        return;
    }
    ready = true;
    createPlane();
    if (owner) slicing::setSlabEnabled(*owner, true);
    updateSlab();
}

bool PlaneCreatorThreeHandle::handleEvent(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) {
    const int button = owner ? owner->mouseButton : 0;
    switch (ea.getEventType()) {
    case osgGA::GUIEventAdapter::PUSH:
        if (button == Qt::LeftButton && ready) {
            dragging = true;
            lastX = ea.getX();
            lastY = ea.getY();
        }
        break;
    case osgGA::GUIEventAdapter::MOVE:
    case osgGA::GUIEventAdapter::DRAG:
        helperGroup->removeChildren(0, helperGroup->getNumChildren());
        if (dragging) {
            dragStep(ea);
        } else if (ready) {
            osg::ref_ptr<osg::Node> plane;
            auto* view = dynamic_cast<osgViewer::View*>(&aa);
            if (view && PlaneCreatorHandle::pickPlane(view, planeGroup.get(), ea, plane) &&
                helperGroup->getNumChildren() == 0) {
                bool numeric = false;
                const int index = QString::fromStdString(plane->getName()).toInt(&numeric);
                if (numeric && index >= 0 && static_cast<std::size_t>(index) < cornerArrays.size())
                    PlaneCreatorHandle::addPlaneOutline(helperGroup.get(), *cornerArrays[index]);
            }
        }
        break;
    case osgGA::GUIEventAdapter::RELEASE: {
        if (button == Qt::RightButton && ready) cut();
        // Exactly Shift (no Ctrl, Alt or Meta with it) belongs to the camera-centre handler.
        const int held = owner ? owner->mouseModifiers & (Qt::ShiftModifier | Qt::ControlModifier |
                                                          Qt::AltModifier | Qt::MetaModifier)
                               : 0;
        const bool shiftAlone = held == Qt::ShiftModifier;
        if (button == Qt::LeftButton && !shiftAlone) {
            if (ready)
                dragging = false;
            else
                pickPoint(ea, aa);
        }
        break;
    }
    default:
        break;
    }
    return false;
}
