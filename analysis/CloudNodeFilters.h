#pragma once
// Cloud nodes of the 3D view through the cleaning filters (CloudFilters.h): reading a cloud node's
// point geometry as filter input, building the point geometry of a filter's output, and the node that
// replaces a filtered cloud in the cloud group.
//
// A cloud node (subsystem 3's layout): an osg::Geode whose drawable 0 is a point osg::Geometry with a
// Vec3Array of vertices (scene frame, metres), a Vec4Array of colours as vertex attribute 4 and colour
// array, and, when the file had intensities, the intensity attribute 7 (PointAttributes). The node
// carries its identity (Pellacord_Utils::MyCustomedData) as user data and the scene shift of its
// vertices as the user value "sceneShift". A replacement keeps all of it: the same identity record
// (shared, so the model tree's key stays valid), copies of the user values, the intensities of the
// kept or averaged points and the shown-white intensity.
//
// Colours: component -> byte is (int)(255 * c) truncated, low 8 bits; byte -> component is
// byte / 255 with alpha 1.
//
// Threads: GUI thread for nodes in the scene; the functions themselves share no state.
#include "CloudFilters.h"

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

// Reads `geometry`: false (and `out` left empty) without a non-empty Vec3Array of vertices. Colour
// source: vertex attribute 4 when it is a Vec4Array, else the colour array when it is one; vertices
// beyond the source's length are white. Intensities are taken when they cover every vertex.
bool readGeometryPoints(const osg::Geometry& geometry, GeometryPoints& out);

// A new point geometry of `points`: vertices, colours (colour array and vertex attribute 4, per
// vertex), intensities as attribute 7 when the points carry them (`intensityWhite` shown white), one
// DrawArrays of POINTS, vertex buffer objects on, display lists off, an osg::Point of `pointSize`
// and lighting off on its state set.
osg::ref_ptr<osg::Geometry> pointsToGeometry(const PointArrays& points, float pointSize,
                                             float intensityWhite = 0.0f);

// The point geometry of a cloud node: drawable 0 of a Geode with at least one drawable, when it is a
// Geometry whose vertex array is a non-empty Vec3Array; else null.
osg::Geometry* cloudNodeGeometry(osg::Node* node);

// The node that takes `original`'s place: a new Geode (default node mask) named as the original,
// holding `geometry`, with the original's user data object itself, copies of its user values
// ("sceneShift"), and lighting off.
osg::ref_ptr<osg::Geode> makeReplacementNode(osg::Node& original, osg::Geometry* geometry);

// Bytes held by the point arrays of every geometry under `node` (arrays a geometry uses twice
// counted once).
std::size_t nodeDataBytes(const osg::Node* node);

} // namespace analysis
