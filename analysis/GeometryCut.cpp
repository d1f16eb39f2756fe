#include "analysis/GeometryCut.h"

#include "scene/PointAttributes.h"
#include "scene/PointNode.h"

namespace analysis {

bool isCuttablePointGeometry(const osg::Geometry& geometry) {
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray());
    const auto* colours =
        dynamic_cast<const osg::Vec4Array*>(geometry.getVertexAttribArray(PointAttributes::Color));
    return vertices && colours && vertices->size() == colours->size();
}

GeometryBackup backupGeometry(osg::Geometry& geometry, const osg::Vec3d& offset) {
    GeometryBackup backup;
    backup.geometry = &geometry;
    backup.vertices = dynamic_cast<osg::Vec3Array*>(geometry.getVertexArray());
    backup.colours = dynamic_cast<osg::Vec4Array*>(geometry.getVertexAttribArray(PointAttributes::Color));
    backup.offset = offset;
    backup.before = pointGeometrySlots(geometry);
    return backup;
}

CutFrame cutFrame(const osg::Matrixd& g, const osg::Matrixd& m) {
    // A translation (every layout the program builds: a cloud Geode, a slice or converted scene
    // under translated transforms) is added to the vertices before the projection, as it always
    // was; any other matrix is folded into the projection in double precision.
    if (isTranslationOnly(g)) return {g.getTrans(), m};
    return {osg::Vec3d(), g * m};
}

std::size_t cutGeometry(osg::Geometry& geometry, const ScreenPolygon& polygon, const osg::Matrixd& m,
                        const osg::Vec3d& offset, bool keepInside) {
    if (!isCuttablePointGeometry(geometry)) return 0;
    const auto* vertices = static_cast<const osg::Vec3Array*>(geometry.getVertexArray());
    Matrix4 matrix;
    std::copy(m.ptr(), m.ptr() + 16, matrix.begin());
    const std::vector<std::uint32_t> kept = keptIndices(
        selectByScreenPolygon(vertices->empty() ? nullptr : vertices->front().ptr(), vertices->size(),
                              {offset.x(), offset.y(), offset.z()}, matrix, polygon, keepInside));
    keepPointSubset(geometry, kept);
    return kept.size();
}

bool restoreGeometry(const GeometryBackup& backup) {
    osg::ref_ptr<osg::Geometry> geometry;
    if (!backup.geometry.lock(geometry)) return false;
    restorePointGeometrySlots(*geometry, backup.before);
    return true;
}

} // namespace analysis
