#pragma once
// Lays a slice flat for the 2D sketch canvas: takes the slice's cutting plane (or, for a slice that
// does not know it, fits the slice's dominant plane), drops the points whose surface normal lies
// close to that plane's normal (the floor of a horizontal cut), turns the rest so that the plane's
// normal points along +Z and thins them on a grid for drawing.
//
// Frames: the input points are in the slice node's local frame (vertices as stored), `offset` is
// the node's translation t, so p + t is a scene point. The output points are canvas points R·p + t
// (CanvasPoints.h); a canvas point v returns to the scene as Rᵀ·(v − t) + t (canvasToScene).
// Runs on the calling thread; the normal estimation uses several threads. Plain data in and out.
#include "CanvasPoints.h"

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace draw2d {

struct SliceProjectionParams {
    int normalNeighbours = 30;        // k of the per-point normal estimation
    double planeDistance = 0.01;      // RANSAC inlier distance, metres
    double groundAngleDegrees = 20.0; // points whose normal is closer than this to the plane normal go
    float leafSize = 0.02f;           // thinning grid of the drawn points, metres
    // Up to this many points every point gets its own normal from its nearest neighbours and the plane
    // is fitted to all points. A larger slice is first gathered on a grid of `normalCell`: each cell's
    // normal is the plane through the centroids of the cells within `normalReach` cells of it along
    // every axis (a box of 5 x 5 x 5 cells holds about as many centroids of a surface as the nearest
    // neighbours do), each point takes its cell's normal, and the plane is fitted to the centroids.
    // That keeps a slice of millions of points well within a second, without a k-d tree.
    std::size_t exactNormalLimit = 200000;
    float normalCell = 0.02f;
    int normalReach = 2;
};

enum class SliceProjectionStatus {
    Ok,
    TooFewPoints, // fewer than 3 finite points
    NoPlane,      // no cutting normal, and the plane fit found no inliers
    TooFewKept,   // fewer than 2 points left after the ground removal
};

struct SliceProjection {
    SliceProjectionStatus status = SliceProjectionStatus::TooFewPoints;
    // The plane laid flat is the slice's own cutting plane when it came with one; only a slice
    // without it has a plane fitted (then `fitted` is true and the fit's plane is given).
    bool fitted = false;
    Eigen::Vector3d fittedNormal = Eigen::Vector3d::Zero(); // unit normal of the RANSAC plane
    double fittedD = 0.0;                                   // n·p + d = 0 (local frame)
    Eigen::Vector3d normal = Eigen::Vector3d::Zero();       // the unit normal laid onto +Z
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity(); // R
    Eigen::Vector3d offset = Eigen::Vector3d::Zero();       // t
    std::size_t removedCount = 0;                           // ground points dropped
    std::size_t keptCount = 0;
    CanvasPointList displayPoints; // thinned canvas points
    CanvasPointList allPoints;     // every kept canvas point
    // Wall-clock milliseconds of the stages, for the benchmark.
    double normalsMs = 0.0, planeMs = 0.0, thinningMs = 0.0;
};

// Gathers the points on a grid of `cell` metres: the centroid of every occupied cell, its cell key
// (the cell's x, y and z index, 21 bits each, x highest) in ascending key order, and, per point, the
// index of its cell. Non-finite points are not expected here.
struct GridGathering {
    std::vector<Eigen::Vector3f> centroids;
    std::vector<std::uint64_t> cellKeys;
    std::vector<std::uint32_t> cellOfPoint;
};
GridGathering gatherOnGrid(const std::vector<Eigen::Vector3f>& points, float cell);

// One unit normal per cell of `grid`: the direction of least spread of the centroids of the cells
// within `reach` cells along every axis (the cell itself included); NaN where fewer than 3 centroids
// are near. Spread over the processor's cores.
std::vector<Eigen::Vector3f> gridCellNormals(const GridGathering& grid, int reach);

// Rotation taking `normal` onto +Z (identity for +Z, a half turn about Z for -Z and the zero vector).
Eigen::Matrix3d rotationToXY(const Eigen::Vector3d& normal);

// Projects the slice. Non-finite input points are left out. `cuttingNormal` is the normal the slice
// was cut with (scene frame): when it is a direction (finite, not zero) the canvas lays exactly that
// plane flat, so a drawing written back lies parallel to the cut; when it is zero (unknown) the
// slice's dominant plane is fitted with RANSAC and laid flat instead. A fit over a slab a few
// centimetres thick leans by a fraction of a degree, which tilts a floor plan by up to centimetres over
// its length: it is never preferred to the known cut.
SliceProjection projectSlice(const std::vector<Eigen::Vector3f>& localPoints, const Eigen::Vector3d& offset,
                             const Eigen::Vector3d& cuttingNormal, const SliceProjectionParams& params = {});

// The ground-removal test on its own: true when the angle between the lines of `pointNormal` and
// `planeNormal` (both unit) is at least `angleDegrees`; a NaN normal is kept.
bool keepAfterGroundRemoval(const Eigen::Vector3f& pointNormal, const Eigen::Vector3d& planeNormal,
                            double angleDegrees);

// True when `normal` can stand for a plane: finite and not zero.
bool isPlaneNormal(const Eigen::Vector3d& normal);

// Canvas point -> scene point and back, with the rotation and offset of a projection.
Eigen::Vector3d canvasToScene(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& offset,
                              const Eigen::Vector3d& canvasPoint);
Eigen::Vector3d sceneToCanvas(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& offset,
                              const Eigen::Vector3d& scenePoint);

} // namespace draw2d
