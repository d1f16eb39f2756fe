#include "SlicePointPicking.h"

#include "DrawingGeometry.h"

#include "scene/PointNode.h"

#include <osg/Camera>
#include <osg/Geometry>
#include <osg/Group>
#include <osgGA/GUIEventAdapter>
#include <osgViewer/View>

#include <Eigen/Geometry>

#include <limits>

namespace {

// Keeps the vertex nearest to the ray among the geometries the point walk hands it.
class NearestVertex {
public:
    NearestVertex(const osg::Vec3d& start, const osg::Vec3d& end, float tolerance)
        : start(start), end(end), tolerance(tolerance) {}

    void visit(const PointGeometryView& view) {
        const osg::Vec3Array& vertices = *view.vertices;
        osg::Matrixd toLocal;
        if (vertices.empty() || !toLocal.invert(view.matrix)) return;
        const osg::Vec3d localStart = start * toLocal;
        const osg::Vec3d localEnd = end * toLocal;
        const Eigen::Vector3f s(static_cast<float>(localStart.x()), static_cast<float>(localStart.y()),
                                static_cast<float>(localStart.z()));
        const Eigen::Vector3f e(static_cast<float>(localEnd.x()), static_cast<float>(localEnd.y()),
                                static_cast<float>(localEnd.z()));
        if (!nearBound(view.geometry->getBoundingBox(), s, e)) return;
        const std::optional<draw3d::VertexHit> hit =
            draw3d::nearestVertexToLine(vertices[0].ptr(), vertices.size(), s, e, tolerance);
        // Strictly nearer only: among equals the vertex met first stays.
        if (hit && hit->distance < distance) {
            distance = hit->distance;
            node = view.parent;
            world = osg::Vec3d(vertices[hit->index]) * view.matrix;
        }
    }

    osg::ref_ptr<osg::Node> node;
    osg::Vec3d world;
    float distance = std::numeric_limits<float>::infinity();

private:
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

    // Only what is drawn: hidden nodes and overlays are never pick targets.
    NearestVertex nearest(start, end, tolerance);
    PointWalk walk;
    walk.drawnOnly = true;
    forEachPointGeometry(
        group, [&nearest](const PointGeometryView& view) { nearest.visit(view); }, walk);
    if (!nearest.node) return false;
    node = nearest.node;
    point = nearest.world;
    return true;
}

bool pickPointUnderNode(osgViewer::View* view, osg::Group* group, const osgGA::GUIEventAdapter& ea,
                        osg::ref_ptr<osg::Node>& node, osg::Vec3d& point, float tolerance) {
    if (!view) return false;
    return pickPointUnderNode(view->getCamera(), group, ea.getX(), ea.getY(), node, point, tolerance);
}
