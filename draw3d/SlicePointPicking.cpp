#include "SlicePointPicking.h"

#include "DrawingGeometry.h"

#include <osg/Camera>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Transform>
#include <osgGA/GUIEventAdapter>
#include <osgViewer/View>

#include <Eigen/Geometry>

#include <limits>

namespace {

// Walks a group in child order with the transforms met, and keeps the vertex nearest to the ray.
class NearestVertexWalk {
public:
    NearestVertexWalk(const osg::Vec3d& start, const osg::Vec3d& end, float tolerance)
        : start(start), end(end), tolerance(tolerance) {}

    void visit(osg::Node* node, const osg::Matrixd& toWorld) {
        if (!node || node->getNodeMask() == 0) return;
        if (node->asCamera()) return; // overlays are never pick targets
        if (osg::Transform* transform = node->asTransform()) {
            osg::Matrixd local = toWorld;
            transform->computeLocalToWorldMatrix(local, nullptr);
            visitChildren(transform, local);
            return;
        }
        if (osg::Geode* geode = node->asGeode()) {
            visitGeode(geode, toWorld);
            return;
        }
        if (osg::Group* group = node->asGroup()) visitChildren(group, toWorld);
    }

    osg::ref_ptr<osg::Geode> geode;
    osg::Vec3d world;
    float distance = std::numeric_limits<float>::infinity();

private:
    void visitChildren(osg::Group* group, const osg::Matrixd& toWorld) {
        for (unsigned int i = 0; i < group->getNumChildren(); ++i)
            visit(group->getChild(i), toWorld);
    }

    void visitGeode(osg::Geode* node, const osg::Matrixd& toWorld) {
        osg::Matrixd toLocal;
        if (!toLocal.invert(toWorld)) return;
        const osg::Vec3d localStart = start * toLocal;
        const osg::Vec3d localEnd = end * toLocal;
        const Eigen::Vector3f s(static_cast<float>(localStart.x()), static_cast<float>(localStart.y()),
                                static_cast<float>(localStart.z()));
        const Eigen::Vector3f e(static_cast<float>(localEnd.x()), static_cast<float>(localEnd.y()),
                                static_cast<float>(localEnd.z()));
        for (unsigned int i = 0; i < node->getNumDrawables(); ++i) {
            const osg::Geometry* geometry =
                node->getDrawable(i) ? node->getDrawable(i)->asGeometry() : nullptr;
            const auto* vertices =
                geometry ? dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()) : nullptr;
            if (!vertices || vertices->empty() || !nearBound(geometry->getBoundingBox(), s, e)) continue;
            const std::optional<draw3d::VertexHit> hit =
                draw3d::nearestVertexToLine((*vertices)[0].ptr(), vertices->size(), s, e, tolerance);
            // Strictly nearer only: among equals the vertex met first stays.
            if (hit && hit->distance < distance) {
                distance = hit->distance;
                geode = node;
                world = osg::Vec3d((*vertices)[hit->index]) * toWorld;
            }
        }
    }

    // Whether the line can come within the tolerance of the box (its bounding sphere, grown).
    bool nearBound(const osg::BoundingBox& box, const Eigen::Vector3f& s, const Eigen::Vector3f& e) const {
        if (!box.valid()) return false;
        const osg::Vec3 c = box.center();
        const Eigen::Vector3f centre(c.x(), c.y(), c.z());
        const Eigen::Vector3f d = e - s;
        const float length = d.norm();
        if (!(length > 0.0f)) return false;
        const float lineDistance = (centre - s).cross(d).norm() / length;
        return lineDistance <= box.radius() + tolerance;
    }

    osg::Vec3d start;
    osg::Vec3d end;
    float tolerance;
};

} // namespace

bool pickPointUnderNode(osg::Camera* camera, osg::Group* group, double x, double y,
                        osg::ref_ptr<osg::Node>& node, osg::Vec3d& point, float tolerance) {
    if (!camera || !group || !camera->getViewport()) return false;
    // Window position back through view x projection x window, at the near and the far plane.
    const osg::Matrixd toWindow = camera->getViewMatrix() * camera->getProjectionMatrix() *
                                  camera->getViewport()->computeWindowMatrix();
    osg::Matrixd fromWindow;
    if (!fromWindow.invert(toWindow)) return false;
    // The ray's ends in single precision, as the scene's vertices are.
    const osg::Vec3d start = osg::Vec3d(osg::Vec3f(osg::Vec3d(x, y, 0.0) * fromWindow));
    const osg::Vec3d end = osg::Vec3d(osg::Vec3f(osg::Vec3d(x, y, 1.0) * fromWindow));

    NearestVertexWalk walk(start, end, tolerance);
    walk.visit(group, osg::Matrixd::identity());
    if (!walk.geode) return false;
    node = walk.geode;
    point = walk.world;
    return true;
}

bool pickPointUnderNode(osgViewer::View* view, osg::Group* group, const osgGA::GUIEventAdapter& ea,
                        osg::ref_ptr<osg::Node>& node, osg::Vec3d& point, float tolerance) {
    if (!view) return false;
    return pickPointUnderNode(view->getCamera(), group, ea.getX(), ea.getY(), node, point, tolerance);
}
