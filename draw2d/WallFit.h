#pragma once
// Wall fitting from one click on the canvas: the click picks the nearest displayed slice point, a
// plane is fitted through its neighbourhood, every point close to that plane is gathered, the
// gathered points are split into connected pieces, and the piece under the click gives the wall
// segment between its two most distant points. Canvas frame, metres; PCL stays in WallFit.cpp.
//
// The most distant pair is searched on the convex hull of the piece (O(n log n)), not over all pairs;
// the segment's ends are that pair set onto the piece's centre line, so the segment lies along the wall.
#include "CanvasPoints.h"

#include <Eigen/Core>

#include <cstddef>
#include <vector>

namespace draw2d {

// Index of the point whose x/y is nearest to (x, y) and strictly closer than `radius`; the earliest
// on ties; -1 when none.
int nearestPointIndex(const CanvasPointList& points, double x, double y, double radius);

struct WallFitParams {
    int neighbours = 100;         // the plane is fitted to the clicked point's nearest points
    float ransacDistance = 0.02f; // RANSAC inlier distance of the neighbourhood fit
    float wallDistance = 0.08f;   // points of the whole list this close to the plane belong to the wall
    float clusterTolerance = 0.1f;
    // A plane whose normal is within this angle of the canvas normal (+Z) is the slice plane itself (a
    // thin slice), not a wall: refused.
    double minWallTiltDegrees = 45.0;
};

struct WallFit {
    bool ok = false;
    float a = 0, b = 0, c = 0, d = 0; // the fitted plane, ax + by + cz + d = 0
    Eigen::Vector2d p1 = Eigen::Vector2d::Zero(), p2 = Eigen::Vector2d::Zero();
};

// Fits the wall at point `index`. `farthestIn3D` chooses the pair most distant in 3D (the chain tool)
// rather than in plan (x, y); the ends take x and y only. On failure ok is false and the ends are
// zero; the plane stays filled once it was found.
WallFit fitWallAtPoint(const CanvasPointList& points, int index, bool farthestIn3D = false,
                       const WallFitParams& params = {});

// Splits `points` into pieces connected by steps of at most `tolerance` (3D): the same pieces as a
// Euclidean clustering with that tolerance, found on a grid without a k-d tree. Each piece lists its
// point indices ascending; the largest piece comes first (the one with the earliest point on ties);
// pieces of fewer than `minSize` points and non-finite points are left out.
std::vector<std::vector<int>> euclideanClusters(const CanvasPointList& points, float tolerance,
                                                std::size_t minSize = 1);

// The two points of `points` farthest apart (x/y, or x/y/z when `in3D`); the earlier first in list
// order, the earliest such pair on ties. Equal indices for fewer than two points. Planar: on the
// convex hull, O(n log n). In 3D: exact as well; the points are bounded by their distances to the
// plan's hull and their heights, and only those whose bound can beat the best pair are paired.
std::pair<int, int> farthestPair(const CanvasPointList& points, bool in3D = false);

} // namespace draw2d
