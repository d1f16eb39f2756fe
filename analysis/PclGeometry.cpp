/*
 * Converts point geometries to PCL coloured clouds and back through the flat xyz and rgb arrays of
 * CloudNodeFilters.h. convert reads a geometry's points once and copies each vertex into a
 * PointXYZRGB with alpha 255, optionally skipping non-finite vertices; pointCloudToGeometry
 * flattens a cloud into PointArrays and hands them to pointsToGeometry.
 */
#include "PclGeometry.h"

#include "CloudNodeFilters.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>

namespace analysis {
namespace {

std::shared_ptr<ColoredCloud> convert(const osg::Geometry* geometry, bool finiteOnly) {
    auto cloud = std::make_shared<ColoredCloud>();
    GeometryPoints points;
    // A null geometry, or one that readGeometryPoints rejects, skips the loop and still gets a
    // width and height, giving an empty one-row cloud.
    if (geometry && readGeometryPoints(*geometry, points)) {
        const PointArraysView view = points.view();
        cloud->reserve(view.count);
        for (std::size_t i = 0; i < view.count; ++i) {
            const float* xyz = view.xyz + 3 * i;
            const bool finite = std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
            // Colours are read at the same index i, so each kept vertex keeps its own colour.
            if (finiteOnly && !finite) continue;
            pcl::PointXYZRGB p;
            p.x = xyz[0];
            p.y = xyz[1];
            p.z = xyz[2];
            p.r = view.rgb[3 * i];
            p.g = view.rgb[3 * i + 1];
            p.b = view.rgb[3 * i + 2];
            p.a = 255;
            cloud->push_back(p);
            // This runs only when finiteOnly is false, so a non-finite coordinate can only be kept
            // in that mode.
            if (!finite) cloud->is_dense = false;
        }
    }
    // Width comes from the points actually pushed: in finite-only mode, 10 vertices with 2
    // non-finite give width 8.
    cloud->width = static_cast<std::uint32_t>(cloud->size());
    cloud->height = 1;
    return cloud;
}

} // namespace

std::shared_ptr<ColoredCloud> geometryToPointCloud(const osg::Geometry* geometry) {
    return convert(geometry, false);
}

std::shared_ptr<ColoredCloud> geometryToFinitePointCloud(const osg::Geometry* geometry) {
    return convert(geometry, true);
}

osg::ref_ptr<osg::Geometry> pointCloudToGeometry(const ColoredCloud& cloud, float pointSize) {
    PointArrays points;
    points.xyz.reserve(3 * cloud.size());
    points.rgb.reserve(3 * cloud.size());
    for (const pcl::PointXYZRGB& p : cloud) {
        points.xyz.insert(points.xyz.end(), {p.x, p.y, p.z});
        points.rgb.insert(points.rgb.end(), {p.r, p.g, p.b});
    }
    return pointsToGeometry(points, pointSize);
}

} // namespace analysis
