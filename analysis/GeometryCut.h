#pragma once
// The screen-polygon cut applied to point geometries of the scene, and its undo.
//
// A point geometry qualifies when its vertex array is an osg::Vec3Array and its colour attribute
// (PointAttributes::Color) an osg::Vec4Array of the same length, as every cloud node has. A cut keeps
// the points of the polygon's choice by the one rule every cut of a point geometry follows
// (scene/PointSubset.h): every per-point array shortened together, arrays shared between two slots
// still shared, kept vertices untouched, new arrays in a buffer object of their own, the shader's
// flags following their arrays.
//
// A cut never writes into an array: it builds new arrays and puts them in place. The old ones are
// the backup, so a restore hands back exactly what was drawn before, and a cache writer still
// reading the old arrays on its own thread is never disturbed.
//
// Frames: vertices plus `offset` are the positions the matrix maps to the window frame of the
// polygon (see ScreenPolygonCut.h); cutFrame gives both for a geometry drawn under transforms.
// GUI thread only (the arrays belong to the scene).
#include "analysis/ScreenPolygonCut.h"

#include "scene/PointSubset.h"

#include <osg/Array>
#include <osg/Geometry>
#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/observer_ptr>
#include <osg/ref_ptr>

#include <cstddef>

namespace analysis {

// The state of one geometry before a cut. It does not keep the geometry alive.
struct GeometryBackup {
    osg::observer_ptr<osg::Geometry> geometry;
    osg::ref_ptr<osg::Vec3Array> vertices;
    osg::ref_ptr<osg::Vec4Array> colours; // the colour attribute
    osg::Vec3d offset;                    // the translation of the geometry's frame (scene, metres)
    PointGeometrySlots before;            // every array slot and the shader's flags
};

bool isCuttablePointGeometry(const osg::Geometry& geometry);

// The backup of a qualifying geometry whose frame is translated by `offset`.
GeometryBackup backupGeometry(osg::Geometry& geometry, const osg::Vec3d& offset);

// How the cut projects a geometry drawn under `geometryMatrix` (vertex * geometryMatrix = scene
// position, as the point walk gives it) through `m` (view x projection x window): the positions
// vertex + offset mapped by `matrix`.
struct CutFrame {
    osg::Vec3d offset;
    osg::Matrixd matrix;
};
CutFrame cutFrame(const osg::Matrixd& geometryMatrix, const osg::Matrixd& m);

// Cuts a qualifying geometry: keeps the points whose window position under `m` (of vertex + offset)
// lies inside the polygon when `keepInside`, the others otherwise (points behind the eye are
// outside). Afterwards the geometry draws the kept points with one DrawArrays(POINTS); its other
// primitive sets are gone. Returns the number of points kept.
std::size_t cutGeometry(osg::Geometry& geometry, const ScreenPolygon& polygon, const osg::Matrixd& m,
                        const osg::Vec3d& offset, bool keepInside);

// Puts the backed-up arrays and flags back, with one DrawArrays(POINTS) over all the stored vertices.
// False, doing nothing, when the geometry no longer exists.
bool restoreGeometry(const GeometryBackup& backup);

} // namespace analysis
