#pragma once
// Cloud nodes of the 3D view through the cleaning filters (CloudFilters.h): reading a cloud node's
// point geometry as filter input and building the point geometry of a filter's output. The cloud
// node, its point geometry, the reading rules and the node that replaces a filtered cloud in the
// cloud group (buildReplacementCloudNode) are the point node's (scene/PointNode.h). A replacement
// keeps the intensities of the kept or averaged points and the shown-white intensity.
//
// Colours: component -> byte is (int)(255 * c) truncated, low 8 bits; byte -> component is
// byte / 255 with alpha 1.
//
// Threads: GUI thread for nodes in the scene; the functions themselves share no state.
#include "CloudFilters.h"
#include "scene/PointNode.h"

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/ref_ptr>

#include <cstdint>
#include <vector>

namespace analysis {

// Byte of a colour component as the conversions store it.
std::uint8_t colourByte(float component);

// The point data of one geometry as the filters read it. The vertices and intensities are the
// geometry's own arrays (held here, not copied), the colours converted to bytes. Keep it only while
// the geometry's arrays are not edited.
struct GeometryPoints {
    osg::ref_ptr<const osg::Vec3Array> vertices;
    osg::ref_ptr<const osg::UIntArray> intensity; // null: the geometry carries none
    std::vector<std::uint8_t> rgb;                // three per vertex; white where the source has no colour
    float intensityWhite = 0.0f;                  // intensity shown white; 0: the shader's default
    PointArraysView view() const;
};

// Reads `geometry`: false (and `out` left empty) without a non-empty Vec3Array of vertices. Colours
// and intensities by the point node's rules (scene/PointNode.h); vertices beyond the colours' length
// are white. Intensities are taken when they cover every vertex.
bool readGeometryPoints(const osg::Geometry& geometry, GeometryPoints& out);

// A new point geometry of `points` (buildPointGeometry, scene/PointNode.h): vertices, colours,
// intensities when the points carry them (`intensityWhite` shown white), an osg::Point of
// `pointSize`.
osg::ref_ptr<osg::Geometry> pointsToGeometry(const PointArrays& points, float pointSize,
                                             float intensityWhite = 0.0f);

// Bytes held by the arrays of every point geometry under `node` (forEachPointGeometry: node masks
// are not consulted; a geometry drawn twice, or an array a geometry uses twice, counted once).
std::size_t nodeDataBytes(const osg::Node* node);

} // namespace analysis
