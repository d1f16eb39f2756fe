/*
 * Tests the WallFit functions against hand-checked cases and brute-force references.
 * nearestPointIndex must return the earliest point strictly inside the radius in plan.
 * farthestPair must match an all-pairs search on random shapes, in plan and in 3D. fitWallAtPoint
 * must recover a synthetic wall from one click and report failures through `ok`. euclideanClusters
 * must give the same pieces as a flood fill. Every random input comes from a fixed-seed mt19937,
 * so each run sees the same points.
 */
#include "WallFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace draw2d;

namespace {

// Points along the segment (ax, ay)-(bx, by), `across` metres wide either side (uniform), `spacing`
// metres apart along the wall and 4 cm apart down through [0, depth], as the canvas shows a wall.
void addWall(CanvasPointList& points, double ax, double ay, double bx, double by, double across, double depth,
             std::mt19937& rng, double spacing = 0.02) {
    // `u` scatters each point across the wall by up to `across` either side, and `z` lifts each
    // layer by up to 1 cm of jitter.
    std::uniform_real_distribution<double> u(-1.0, 1.0), z(0.0, 1.0);
    const double length = std::hypot(bx - ax, by - ay);
    // (nx, ny) is the unit direction turned a quarter turn left. For (0,0)-(5,0), length is 5 and
    // n is (0,1), so the across offsets move points in y only.
    const double nx = -(by - ay) / length, ny = (bx - ax) / length;
    // Both loops step by accumulated doubles, so the last station or layer can fall just past its
    // limit. With depth 0 there is a single layer at h = 0.
    for (double s = 0.0; s <= length; s += spacing)
        for (double h = 0.0; h <= depth; h += 0.04) {
            const double t = s / length, e = across * u(rng);
            points.emplace_back(float(ax + t * (bx - ax) + e * nx), float(ay + t * (by - ay) + e * ny),
                                float(h + 0.01 * z(rng)));
        }
}

// Distance in plan only, used to match fitted endpoints to expected wall ends.
double distance(const Eigen::Vector2d& a, double x, double y) {
    return std::hypot(a.x() - x, a.y() - y);
}

} // namespace

TEST(WallFit, NearestPointPicksStrictlyInsideTheRadius) {
    const CanvasPointList points = {{0, 0, 5}, {1, 0, 0}, {1, 0, 9}, {10, 10, 0}};
    // Points 1 and 2 share (1,0) and differ only in z, so z is ignored and the tie goes to the
    // lower index. The query 0.9 is 0.1 from them and 0.9 from point 0.
    EXPECT_EQ(nearestPointIndex(points, 0.9, 0.0, 8.0), 1); // the earliest of two equal
    // Point 0 is 0.2 away, points 1 and 2 are 0.8 away.
    EXPECT_EQ(nearestPointIndex(points, 0.2, 0.0, 8.0), 0);
    EXPECT_EQ(nearestPointIndex(points, 30.0, 30.0, 8.0), -1);
    // (1,8) is exactly 8 from (1,0), so equality with the radius counts as outside.
    EXPECT_EQ(nearestPointIndex(points, 1.0, 8.0, 8.0), -1); // exactly 8 away: not strictly inside
    EXPECT_EQ(nearestPointIndex({}, 0, 0, 8.0), -1);
}

TEST(WallFit, FarthestPairOnTheHullMatchesAllPairs) {
    struct Shape {
        const char* name;
        float x, y, z; // half extents of the uniform spread
        bool ring;     // points on a circle in plan (a column), not in a box
    };
    const Shape shapes[] = {
        {"wall strip", 5.0f, 1.0f, 0.1f, false},
        {"block as tall as it is wide", 1.0f, 1.0f, 1.0f, false},
        {"slab taller than wide", 0.3f, 0.3f, 2.0f, false},
        {"column ring", 0.5f, 0.5f, 0.3f, true},
    };
    // Squared distance in double. In plan the z difference is dropped, so plan and 3D can pick
    // different pairs.
    auto squared = [](const CanvasPoint& p, const CanvasPoint& q, bool in3D) {
        const double dx = double(p.x()) - q.x(), dy = double(p.y()) - q.y(),
                     dz = in3D ? double(p.z()) - q.z() : 0.0;
        return dx * dx + dy * dy + dz * dz;
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // The generator is reseeded per shape, so each shape draws from the same sequence.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int run = 0; run < 10; ++run) {
            CanvasPointList points;
            for (int i = 0; i < 200; ++i) {
                if (shape.ring) {
                    // The angle spans (-π, π), so points lie on the ellipse with half-axes x and
                    // y, a circle of radius 0.5 here.
                    const float a = 3.14159265f * u(rng);
                    points.emplace_back(shape.x * std::cos(a), shape.y * std::sin(a), shape.z * u(rng));
                } else {
                    points.emplace_back(shape.x * u(rng), shape.y * u(rng), shape.z * u(rng));
                }
            }
            for (bool in3D : {false, true}) {
                double best = -1.0;
                std::pair<int, int> expected{0, 0};
                // The reference keeps the first pair reaching the maximum (strict >) with i < j.
                // farthestPair must therefore return the lowest-index pair, ordered, on ties.
                for (std::size_t i = 0; i < points.size(); ++i)
                    for (std::size_t j = i + 1; j < points.size(); ++j) {
                        const double d = squared(points[i], points[j], in3D);
                        if (d > best) {
                            best = d;
                            expected = {int(i), int(j)};
                        }
                    }
                EXPECT_EQ(farthestPair(points, in3D), expected) << (in3D ? "3D" : "plan");
            }
        }
    }
    // One point has no pair, and the expected answer is (0, 0).
    EXPECT_EQ(farthestPair({{1, 1, 1}}), std::make_pair(0, 0));
}

TEST(WallFit, WallsFromOneClick) {
    struct Case {
        const char* name;
        double across, depth; // half width of the strip, slice thickness
        bool crossingWall;
        double clickX, clickY;
        double x0, y0, x1, y1; // the expected wall
        double tolerance;
    };
    // Each case is a 5 m wall along y = 0. "thin slice" uses depth 0, so all points sit within 1
    // cm of z = 0.
    const Case cases[] = {
        {"clean wall", 0.01, 0.2, false, 2.5, 0.0, 0, 0, 5, 0, 0.03},
        {"noisy wall", 0.025, 0.2, false, 2.5, 0.0, 0, 0, 5, 0, 0.05},
        {"wall with a crossing wall", 0.01, 0.2, true, 1.0, 0.0, 0, 0, 5, 0, 0.03},
        {"thin slice: the wall strip lies in the slice plane", 0.01, 0.0, false, 2.5, 0.0, 0, 0, 5, 0, 0.03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(5);
        CanvasPointList points;
        addWall(points, 0, 0, 5, 0, c.across, c.depth, rng);
        // The crossing wall runs along x = 2.5 from y = -2 to 2, crossing the main wall at its
        // middle. That case clicks at x = 1, away from the crossing.
        if (c.crossingWall) addWall(points, 2.5, -2, 2.5, 2, 0.01, c.depth, rng);
        const int index = nearestPointIndex(points, c.clickX, c.clickY, 8.0);
        ASSERT_GE(index, 0);
        for (bool in3D : {false, true}) {
            const WallFit fit = fitWallAtPoint(points, index, in3D);
            ASSERT_TRUE(fit.ok);
            // The fit does not fix which endpoint comes first, so the end nearer the expected
            // start is taken as the start.
            const bool forward = distance(fit.p1, c.x0, c.y0) < distance(fit.p2, c.x0, c.y0);
            const Eigen::Vector2d& start = forward ? fit.p1 : fit.p2;
            const Eigen::Vector2d& end = forward ? fit.p2 : fit.p1;
            EXPECT_LT(distance(start, c.x0, c.y0), c.tolerance);
            EXPECT_LT(distance(end, c.x1, c.y1), c.tolerance);
        }
    }
}

TEST(WallFit, FailuresGiveNoSegment) {
    std::mt19937 rng(9);
    CanvasPointList wall;
    addWall(wall, 0, 0, 5, 0, 0.01, 0.2, rng);
    // An index of -1, an index equal to the size, and a two-point list must all fail.
    EXPECT_FALSE(fitWallAtPoint(wall, -1).ok);
    EXPECT_FALSE(fitWallAtPoint(wall, int(wall.size())).ok);
    EXPECT_FALSE(fitWallAtPoint({{0, 0, 0}, {1, 0, 0}}, 0).ok); // fewer than 3 points

    // A cluster of one point: a lone point far from a wall gets the wall's piece or nothing, never
    // a zero-length wall.
    CanvasPointList lone = wall;
    // The point at (3,3) is about 3 m from the wall, far beyond its 2 cm spacing, so it forms a
    // cluster of its own.
    lone.emplace_back(3.0f, 3.0f, 0.1f);
    const WallFit fromLone = fitWallAtPoint(lone, int(lone.size()) - 1);
    if (fromLone.ok) {
        EXPECT_GT((fromLone.p2 - fromLone.p1).norm(), 0.0);
    }

    // A flat patch of the slice plane (a floor left in a thin slice) is no wall.
    CanvasPointList patch;
    // 2000 points spread over a 2 x 2 m patch at z = 0, clicked at its centre.
    std::uniform_real_distribution<float> u(0.0f, 2.0f);
    for (int i = 0; i < 2000; ++i)
        patch.emplace_back(u(rng), u(rng), 0.0f);
    const WallFit flat = fitWallAtPoint(patch, nearestPointIndex(patch, 1.0, 1.0, 8.0));
    EXPECT_FALSE(flat.ok);
}

// The grid clustering gives exactly the pieces of a brute-force Euclidean clustering: points joined
// by any chain of steps of at most the tolerance.
TEST(WallFit, ClustersMatchBruteForceConnectedPieces) {
    // The reference flood fill re-scans every point on each pop, O(n²) in all. Pieces are numbered
    // in the order of their lowest-index seed, and the join test is inclusive (<= tolerance).
    auto bruteForce = [](const CanvasPointList& points, float tolerance) {
        std::vector<int> piece(points.size(), -1);
        int pieces = 0;
        for (std::size_t s = 0; s < points.size(); ++s) {
            if (piece[s] >= 0) continue;
            std::vector<std::size_t> stack{s};
            piece[s] = pieces;
            while (!stack.empty()) {
                const std::size_t i = stack.back();
                stack.pop_back();
                for (std::size_t j = 0; j < points.size(); ++j)
                    if (piece[j] < 0 && (points[i] - points[j]).cast<double>().norm() <= tolerance) {
                        piece[j] = pieces;
                        stack.push_back(j);
                    }
            }
            ++pieces;
        }
        return piece;
    };
    struct Case {
        const char* name;
        float spread; // points uniform in a cube of this side
        int count;
        float tolerance;
    };
    const Case cases[] = {
        {"sparse: mostly lone points", 2.0f, 300, 0.1f},
        {"near the tolerance: chains and pieces", 1.0f, 400, 0.1f},
        {"dense: one piece", 0.3f, 400, 0.1f},
        {"flat and thin", 1.5f, 500, 0.07f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(21);
        std::uniform_real_distribution<float> u(0.0f, c.spread);
        CanvasPointList points;
        for (int i = 0; i < c.count; ++i)
            points.emplace_back(u(rng) + 100.0f, u(rng) - 50.0f,
                                std::string(c.name) == "flat and thin" ? 0.0f : u(rng));
        const std::vector<int> expected = bruteForce(points, c.tolerance);
        const std::vector<std::vector<int>> clusters = euclideanClusters(points, c.tolerance);
        std::size_t listed = 0;
        for (std::size_t k = 0; k < clusters.size(); ++k) {
            const std::vector<int>& cluster = clusters[k];
            ASSERT_FALSE(cluster.empty());
            EXPECT_TRUE(std::is_sorted(cluster.begin(), cluster.end()));
            if (k > 0) {
                // Clusters must come largest first. Within a cluster the indices must be sorted.
                EXPECT_GE(clusters[k - 1].size(), cluster.size()); // largest first
            }
            for (int i : cluster)
                EXPECT_EQ(expected[std::size_t(i)], expected[std::size_t(cluster.front())]);
            listed += cluster.size();
        }
        EXPECT_EQ(listed, points.size());
        // Pieces are numbered 0..max, so max + 1 is the brute-force piece count the clustering
        // must equal.
        EXPECT_EQ(int(clusters.size()), *std::max_element(expected.begin(), expected.end()) + 1);
    }

    // Two collinear pieces of wall with a gap wider than the tolerance; a lone point under the minimum
    // size; a non-finite point.
    CanvasPointList pieces;
    // The first run covers x 0 to 2.0 in 101 points 2 cm apart. The second starts at 2.15, leaving
    // a 0.15 gap, wider than the 0.1 tolerance.
    for (int i = 0; i <= 100; ++i)
        pieces.emplace_back(0.02f * i, 0.0f, 0.0f);
    for (int i = 0; i <= 50; ++i)
        pieces.emplace_back(2.15f + 0.02f * i, 0.0f, 0.0f);
    pieces.emplace_back(9.0f, 9.0f, 0.0f);
    pieces.emplace_back(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f);
    // With a minimum size of 2, the lone point at (9,9) and the NaN point are both left out, so
    // only the two runs remain.
    const std::vector<std::vector<int>> found = euclideanClusters(pieces, 0.1f, 2);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].size(), 101u);
    EXPECT_EQ(found[1].size(), 51u);
    EXPECT_TRUE(euclideanClusters({}, 0.1f).empty());
    // An empty input and a zero tolerance both give no clusters.
    EXPECT_TRUE(euclideanClusters(pieces, 0.0f).empty());
}
