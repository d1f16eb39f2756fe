#pragma once
// The screen-polygon cut applied to point geometries of the scene, and its undo.
//
// A point geometry qualifies when its vertex array is an osg::Vec3Array and its colour attribute
// (PointAttributes::Color) an osg::Vec4Array of the same length, as every cloud node has. A cut
// shortens EVERY per-point array of the geometry together with the vertices: the colour array, the
// colour attribute, the intensity attribute and any other array with one element per vertex, so
// that the arrays keep matching (an array left longer than the vertices would be drawn against the
// wrong points). Arrays shared between two slots (the colour array is also the colour attribute)
// stay shared. Kept vertices are not touched: their bits stay exactly as they were.
//
// A cut never writes into an array: it builds new arrays and puts them in place. The old ones are
// the backup, so a restore hands back exactly what was drawn before, and a cache writer still
// reading the old arrays on its own thread is never disturbed.
//
// Frames: vertices plus `offset` are scene coordinates; the matrix maps them to the window frame of
// the polygon (see ScreenPolygonCut.h). GUI thread only (the arrays belong to the scene).
#include "analysis/ScreenPolygonCut.h"

#include <osg/Array>
#include <osg/Geometry>
#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/observer_ptr>
#include <osg/ref_ptr>

#include <cstddef>

namespace analysis {

// Every array slot of a geometry, as it was.
struct GeometryArrays {
    osg::ref_ptr<osg::Array> vertex;
    osg::ref_ptr<osg::Array> normal;
    osg::ref_ptr<osg::Array> colour;
    osg::ref_ptr<osg::Array> secondaryColour;
    osg::ref_ptr<osg::Array> fogCoord;
    osg::Geometry::ArrayList texCoords;
    osg::Geometry::ArrayList attributes;
};

// The state of one geometry before a cut. It does not keep the geometry alive.
struct GeometryBackup {
    osg::observer_ptr<osg::Geometry> geometry;
    osg::ref_ptr<osg::Vec3Array> vertices;
    osg::ref_ptr<osg::Vec4Array> colours; // the colour attribute
    osg::Vec3d offset;                    // the translation in force when the backup was taken
    GeometryArrays arrays;
};

bool isCuttablePointGeometry(const osg::Geometry& geometry);

// The backup of a qualifying geometry.
GeometryBackup backupGeometry(osg::Geometry& geometry, const osg::Vec3d& offset);

// Cuts a qualifying geometry: keeps the points whose window position under `m` lies inside the
// polygon when `keepInside`, the others otherwise (points behind the eye are outside). Afterwards
// the geometry draws the kept points with one DrawArrays(POINTS); its other primitive sets are gone.
// Returns the number of points kept.
std::size_t cutGeometry(osg::Geometry& geometry, const ScreenPolygon& polygon, const osg::Matrixd& m,
                        const osg::Vec3d& offset, bool keepInside);

// Puts the backed-up arrays back, with one DrawArrays(POINTS) over all the stored vertices. False,
// doing nothing, when the geometry no longer exists.
bool restoreGeometry(const GeometryBackup& backup);

} // namespace analysis
