/*
 * Turns a point geometry of the 3D view into filter input and a filter's output back into a point
 * geometry, and measures the memory of the point geometries under a node. readGeometryPoints keeps
 * the geometry's own vertex and intensity arrays and converts only the colours, to bytes with
 * colourByte. view() then exposes those arrays as raw pointers for the filters, which depends on
 * the packed layouts asserted above. pointsToGeometry goes the other way, turning bytes back into
 * float colours before buildPointGeometry. nodeDataBytes visits every point geometry under a node
 * and sums each one's arrays once.
 */
#include "CloudNodeFilters.h"

#include "cloud/PointCloudGeometry.h"
#include "scene/PointNode.h"

#include <cmath>
#include <set>

namespace analysis {
namespace {

// The filters read the vertex and intensity arrays in place.
static_assert(sizeof(osg::Vec3f) == 3 * sizeof(float), "packed vertices");
static_assert(sizeof(osg::UIntArray::ElementDataType) == sizeof(std::uint32_t), "32-bit intensities");

} // namespace

// Truncates 255 * c toward zero and keeps the low 8 bits. For example, 0.5 gives 127.5, then 127;
// 1.2 gives 306, then 50; -0.1 gives -25, then 231. NaN and huge values fail the range test and
// give 0, which keeps the int conversion defined.
std::uint8_t colourByte(float component) {
    const float scaled = 255.0f * component;
    // Out-of-range values would make the conversion undefined; a valid colour never is.
    if (!(std::fabs(scaled) < 2147483520.0f)) return 0;
    return static_cast<std::uint8_t>(static_cast<int>(scaled) & 0xFF);
}

// Pointers into arrays held by this struct, valid only while it and the geometry's arrays are
// unchanged. Without vertices the view keeps its defaults, and each absent or empty array gives a
// null pointer.
PointArraysView GeometryPoints::view() const {
    PointArraysView points;
    if (!vertices) return points;
    points.count = vertices->size();
    points.xyz = points.count ? static_cast<const float*>(vertices->getDataPointer()) : nullptr;
    points.rgb = rgb.empty() ? nullptr : rgb.data();
    points.intensity = intensity && !intensity->empty()
                           ? static_cast<const std::uint32_t*>(intensity->getDataPointer())
                           : nullptr;
    return points;
}

bool readGeometryPoints(const osg::Geometry& geometry, GeometryPoints& out) {
    // Reset first so that every false return leaves `out` empty.
    out = GeometryPoints();
    PointGeometryView view;
    // Only read.
    if (!readPointGeometry(const_cast<osg::Geometry*>(&geometry), view) || view.vertices->empty())
        return false;
    const std::size_t count = view.vertices->size();
    out.vertices = view.vertices;
    // Every vertex starts white; only the first min(vertices, colours) are overwritten, so 10
    // vertices with 4 colours leave 6 white.
    out.rgb.assign(3 * count, 255);
    if (const osg::Vec4Array* colours = view.colours) {
        const std::size_t coloured = std::min(count, colours->size());
        for (std::size_t i = 0; i < coloured; ++i) {
            const osg::Vec4& c = (*colours)[i];
            out.rgb[3 * i] = colourByte(c.r());
            out.rgb[3 * i + 1] = colourByte(c.g());
            out.rgb[3 * i + 2] = colourByte(c.b());
        }
    }
    // A shorter intensity array is dropped entirely, leaving `intensity` null and `intensityWhite`
    // 0, rather than used for some vertices.
    if (view.intensities && view.intensities->size() >= count) {
        out.intensity = view.intensities;
        out.intensityWhite = view.intensityWhite;
    }
    return true;
}

osg::ref_ptr<osg::Geometry> pointsToGeometry(const PointArrays& points, float pointSize,
                                             float intensityWhite) {
    // The count comes from `points`; xyz and rgb are read as three entries per point at index 3*i.
    const std::size_t count = points.size();
    PointGeometryArrays arrays;
    arrays.vertices = new osg::Vec3Array(static_cast<unsigned int>(count));
    arrays.colours = new osg::Vec4Array(static_cast<unsigned int>(count));
    for (std::size_t i = 0; i < count; ++i) {
        (*arrays.vertices)[i].set(points.xyz[3 * i], points.xyz[3 * i + 1], points.xyz[3 * i + 2]);
        (*arrays.colours)[i].set(points.rgb[3 * i] / 255.0f, points.rgb[3 * i + 1] / 255.0f,
                                 points.rgb[3 * i + 2] / 255.0f, 1.0f);
    }
    // Intensities are attached only when there is exactly one per point; no array is attached for
    // zero points.
    if (points.intensity.size() == count && count > 0)
        arrays.intensities = new osg::UIntArray(points.intensity.begin(), points.intensity.end());
    arrays.intensityWhite = intensityWhite;
    arrays.pointSize = pointSize;
    return buildPointGeometry(arrays);
}

std::size_t nodeDataBytes(const osg::Node* node) {
    // Each geometry once, wherever it is drawn; hidden ones too (they hold their memory all the same).
    std::set<const osg::Geometry*> geometries;
    forEachPointGeometry(const_cast<osg::Node*>(node), // only read
                         [&geometries](const PointGeometryView& view) { geometries.insert(view.geometry); });
    std::size_t bytes = 0;
    for (const osg::Geometry* geometry : geometries)
        bytes += cloud::geometryDataBytes(*geometry);
    return bytes;
}

} // namespace analysis
