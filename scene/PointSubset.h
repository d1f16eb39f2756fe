#pragma once
// Keeping a subset of a point geometry's vertices, in place: the one rule of the two cuts that
// shorten point geometries (the slab cut of a slice, slicing/SliceNodes.h; the screen-polygon cut,
// analysis/GeometryCut.h), so that a cut geometry carries the same arrays whichever cut made it.
//
// keepPointSubset(geometry, kept), `kept` the indices of the vertices to keep, ascending:
//  * the vertex array keeps those vertices in order, their bits unchanged;
//  * every other per-vertex array (bound per vertex, or unbound with one entry per vertex: the
//    colour array, normals, texture coordinates, the colour, intensity and classification
//    attributes, ...) keeps the entries of the kept vertices, with its type, binding and
//    normalisation. An array serving in two slots (the colour array is the colour attribute too) is
//    reduced once and serves in both again. An array shorter than the vertices is followed as far as
//    it reaches; when it then does not cover every kept vertex it is left off (drawing reads one
//    entry per vertex), and when it was the intensity or the classification attribute the point
//    shader's flag for it (PointShader) on the geometry's state set goes off;
//  * arrays bound overall or per primitive set, and unbound ones of another length, stay as they are;
//  * the new arrays share a vertex buffer object of their own (when the geometry uses buffer
//    objects): left without one they would join the buffer object of the old arrays, which may be a
//    cloud's, and every cut would grow that buffer and upload the whole cloud again;
//  * every primitive set gives way to one DrawArrays(POINTS, 0, kept count); the bound and the GL
//    objects are dirtied.
//
// No array is ever written: new arrays are built, all of them before any is installed, so the old
// ones may be shared with another geometry (a slice's copy shares its cloud's arrays until it is
// cut), read on another thread (a cache writer) or kept to undo the cut (PointGeometrySlots).
//
// Each new array is reserved once, on huge pages where the system offers them (common/LargeColumn.h),
// and each kept entry written once: at tens of millions of points the page faults and the passes over
// fresh memory, not the copying, dominate a cut.
//
// GUI thread for geometries in the scene.
#include <osg/Array>
#include <osg/Geometry>
#include <osg/StateSet>
#include <osg/ref_ptr>

#include <cstddef>
#include <cstdint>
#include <vector>

void keepPointSubset(osg::Geometry& geometry, const std::vector<std::uint32_t>& kept);

// The arrays keepPointSubset replaces on `geometry`: its vertex array and its per-vertex arrays, each
// once (a copy of the geometry may share exactly these, since the cut replaces them at once).
std::vector<const osg::Array*> pointSubsetSources(const osg::Geometry& geometry);

// What keepPointSubset replaces on a geometry, as it was: every array slot (the very array objects,
// each carrying its binding) and the point shader's intensity and classification flags.
struct PointGeometrySlots {
    osg::ref_ptr<osg::Array> vertex;
    osg::ref_ptr<osg::Array> normal;
    osg::ref_ptr<osg::Array> colour;
    osg::ref_ptr<osg::Array> secondaryColour;
    osg::ref_ptr<osg::Array> fogCoord;
    osg::Geometry::ArrayList texCoords;
    osg::Geometry::ArrayList attributes;
    osg::StateSet::RefUniformPair hasIntensity; // null uniform: the state set had none
    osg::StateSet::RefUniformPair hasClassification;
};

PointGeometrySlots pointGeometrySlots(osg::Geometry& geometry);

// Puts `slots` back into `geometry` with one DrawArrays(POINTS) over all their vertices.
void restorePointGeometrySlots(osg::Geometry& geometry, const PointGeometrySlots& slots);
