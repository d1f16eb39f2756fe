// Geometry of the editing modes, headless: the tracing slab and its refusal of picks that give it
// no direction, chaining slab points into a segment, the vertex lookups, the rubber-band inside test
// through a given matrix with its delete, simplify and smooth results, and the door and window
// symbols (no NaN for any "CircleSides" the settings allow).
#include "EditGeometry.h"

#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace draw3d;
using Eigen::Vector3d;
using Eigen::Vector3f;

namespace {

const Vector3d Up(0, 0, 1);

// One face of a straight wall along y = 0 from x = 0 to 10 in a horizontal slice (z 1.45 to 1.55,
// about 1 500 points, 5 mm of noise across the face), plus a stray cluster 3 m past its end.
slicing::SliceCloud wallSlice() {
    fixtures::PointScatter scatter(99);
    scatter.setNoise(0.005);
    scatter.addWall(0, 0, 10, 0, 1.45, 1.55, 1500);
    slicing::SliceCloud cloud;
    for (const Vector3d& p : scatter.take())
        cloud.points.push_back(p.cast<float>());
    for (int i = 0; i < 20; ++i)
        cloud.points.push_back(Vector3f(13.0f + 0.01f * i, 0.0f, 1.5f));
    return cloud;
}

// The window frame is the world x-y plane itself: (x, y, z, 1) x I = (x, y, z, 1).
const Eigen::Matrix4d Flat = Eigen::Matrix4d::Identity();

Polyline sixAlongX() {
    Polyline line;
    for (int i = 0; i < 6; ++i)
        line.push_back({double(i), 0.5 * i, 0.25 * i * i});
    return line;
}

BandSelection bandOverX(float from, float to) {
    return BandSelection(BandRect::spanning(from, -100, to, 100), Flat);
}

Polyline pick(const Polyline& line, std::initializer_list<int> indices) {
    Polyline out;
    for (int i : indices)
        out.push_back(line[static_cast<std::size_t>(i)]);
    return out;
}

TEST(TraceSlab, PicksWithoutAnAcrossDirectionAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Vector3d a, b, normal;
    } cases[] = {
        {"equal picks", {2, 0, 1.5}, {2, 0, 1.5}, Up},
        {"picks along the normal", {2, 0, 1.0}, {2, 0, 2.0}, Up},
        {"zero normal", {2, 0, 1.5}, {8, 0, 1.5}, Vector3d::Zero()},
        {"NaN pick", {nan, 0, 1.5}, {8, 0, 1.5}, Up},
        {"picks 0.1 micrometre apart", {2, 0, 1.5}, {2 + 1e-7, 0, 1.5}, Up},
    };
    const slicing::SliceCloud cloud = wallSlice();
    for (const Case& c : cases) {
        EXPECT_FALSE(slabDirection(c.a, c.b, c.normal)) << c.what;
        // Not "every point in the slab": nothing.
        EXPECT_TRUE(collectSlabPoints(cloud, c.a, c.b, c.normal, true, 0.05f).points.empty()) << c.what;
    }
}

TEST(TraceSlab, HoldsThePointsNearTheVerticalPlaneThroughBothPicks) {
    slicing::SliceCloud cloud = wallSlice();
    cloud.offset = {100, 200, 0};
    cloud.points.push_back(Vector3f(5, 0.2f, 1.5f)); // the other face of the wall: outside
    const slicing::SliceCloud slab = collectSlabPoints(cloud, {2, 0, 1.5}, {8, 0, 1.5}, Up, true, 0.05f);
    EXPECT_EQ(slab.points.size(), cloud.points.size() - 1);
    EXPECT_EQ(slab.offset, cloud.offset);
    for (const Vector3f& p : slab.points)
        EXPECT_FLOAT_EQ(p.y(), 0.0f); // projected onto the slab's middle plane
    // Unprojected, the points keep their noise; the slab is unbounded along the wall (x = 13).
    const slicing::SliceCloud raw = collectSlabPoints(cloud, {2, 0, 1.5}, {8, 0, 1.5}, Up, false, 0.05f);
    EXPECT_EQ(raw.points.back(), cloud.points[cloud.points.size() - 2]);
    // A thinner slab keeps the points on the middle plane (the stray cluster) and sheds the noisy.
    const std::size_t thin =
        collectSlabPoints(cloud, {2, 0, 1.5}, {8, 0, 1.5}, Up, false, 0.001f).points.size();
    EXPECT_GE(thin, 20u);
    EXPECT_LT(thin, raw.points.size() / 2);
}

TEST(TraceChain, TwoPicksOnAWallGiveItsWholeRun) {
    const slicing::SliceCloud cloud = wallSlice();
    const slicing::SliceCloud slab = collectSlabPoints(cloud, {2, 0, 1.5}, {8, 0, 1.5}, Up, true, 0.05f);
    const std::vector<Vector3f> onPlane = slabOnDrawingPlane(slab, Up, {0, 0, 1.5});
    for (const Vector3f& p : onPlane)
        EXPECT_FLOAT_EQ(p.z(), 1.5f);
    const Polyline segment = chainTracedPoints(onPlane, {2, 0, 1.5}, TraceChainGap);
    ASSERT_EQ(segment.size(), 2u);
    // The stray cluster at x = 13 is 3 m away: its own run, and the far end E of the set, so the
    // segment starts at the run end nearer to it (x = 10).
    EXPECT_NEAR(segment[0].x(), 10.0, 0.15);
    EXPECT_NEAR(segment[1].x(), 0.0, 0.15);
    for (const Vector3d& v : segment) {
        EXPECT_NEAR(v.y(), 0.0, 1e-6);
        EXPECT_NEAR(v.z(), 1.5, 1e-6);
    }
}

TEST(TraceChain, AStepOfExactlyTheGapStaysInTheRun) {
    struct Case {
        float step;
        Vector3d first, last;
    } cases[] = {
        // Distances from E (x = 1) are 1, 0.5, 0: steps of exactly 0.5 keep one run.
        {0.5f, {1, 0, 0}, {0, 0, 0}},
        // A step just above the gap leaves the clicked point alone: two equal points.
        {0.5000001f, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<Vector3f> points = {{0, 0, 0}, {c.step, 0, 0}};
        if (c.step == 0.5f) points.push_back({1, 0, 0});
        const Polyline segment = chainTracedPoints(points, {-0.1, 0, 0}, 0.5);
        ASSERT_EQ(segment.size(), 2u);
        EXPECT_EQ(segment[0], c.first) << c.step;
        EXPECT_EQ(segment[1], c.last) << c.step;
    }
    EXPECT_TRUE(chainTracedPoints({}, {0, 0, 0}, 0.5).empty());
}

TEST(LineEditing, VertexLookups) {
    const Polyline line = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    EXPECT_EQ(nearestVertexIndex(line, {0.9, 0.1, 0}), 1); // the first of equal candidates
    EXPECT_EQ(nearestVertexIndex(line, {5, 0, 0}), 3);
    EXPECT_EQ(nearestVertexIndex({}, {5, 0, 0}), 0);
    EXPECT_EQ(matchingVertex(line, {1, 0, 0}, 0, 3), 1);
    EXPECT_EQ(matchingVertex(line, {1, 0.9e-5, 0}, 0, 3), 1);
    EXPECT_EQ(matchingVertex(line, {1, 1.1e-5, 0}, 0, 3), -1);
    EXPECT_EQ(matchingVertex(line, {0, 0, 0}, 1, 2), -1); // ends excluded by the range
    EXPECT_EQ(matchingVertex(line, {2, 0, 0}, 1, 9), 3);  // a range past the end is clipped
}

TEST(RubberBand, InsideTestThroughTheMatrix) {
    const BandSelection flat(BandRect::spanning(3, 4, 1, 2), Flat);
    struct Case {
        Vector3d v;
        bool inside;
    } flatCases[] = {
        {{2, 3, 0}, true},      {{1, 2, 7}, true},      {{3, 4, -7}, true}, // edges are inside; depth ignored
        {{0.999, 3, 0}, false}, {{2, 4.001, 0}, false}, {{std::nan(""), 3, 0}, false},
    };
    for (const Case& c : flatCases)
        EXPECT_EQ(flat.inside(c.v), c.inside) << c.v.transpose();

    // A projection dividing by z (w = z): a point behind the eye (z < 0) whose projection falls into
    // the rectangle counts; a point on the eye plane (w = 0) does not.
    Eigen::Matrix4d divide = Eigen::Matrix4d::Zero();
    divide(0, 0) = 1;
    divide(1, 1) = 1;
    divide(2, 3) = 1;
    const BandSelection perspective(BandRect::spanning(1, 1, 3, 3), divide);
    EXPECT_TRUE(perspective.inside({4, 4, 2}));
    EXPECT_TRUE(perspective.inside({-4, -4, -2}));
    EXPECT_FALSE(perspective.inside({4, 4, -2}));
    EXPECT_FALSE(perspective.inside({2, 2, 0}));

    // A translation in the matrix's last row moves the window position.
    Eigen::Matrix4d shifted = Flat;
    shifted(3, 0) = 10;
    EXPECT_TRUE(BandSelection(BandRect::spanning(11, 0, 12, 1), shifted).inside({1.5, 0.5, 0}));
    EXPECT_TRUE(BandRect::spanning(2, 3, 2, 3).isPoint());
    EXPECT_FALSE(BandRect::spanning(2, 3, 2, 4).isPoint());
}

TEST(RubberBand, DeleteSimplifyAndSmoothOnASixVertexLine) {
    const Polyline six = sixAlongX();
    struct Case {
        const char* what;
        float from, to;
        Polylines deleted, simplified;
    } cases[] = {
        {"2 and 3 inside", 2, 3, {pick(six, {0, 1}), pick(six, {4, 5})}, {pick(six, {0, 1, 4, 5})}},
        {"only 5 inside", 5, 9, {pick(six, {0, 1, 2, 3, 4})}, {pick(six, {0, 1, 2, 3, 4})}},
        {"1 to 4 inside", 1, 4, {}, {pick(six, {0, 5})}},
        {"nothing inside", 7, 9, {six}, {six}},
        {"everything inside", -1, 9, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bandDeleteLines({six}, bandOverX(c.from, c.to)), c.deleted) << c.what;
        EXPECT_EQ(bandSimplifyLines({six}, bandOverX(c.from, c.to)), c.simplified) << c.what;
    }
    // Vertices 1 and 4 inside: the runs (2, 3) stay, the single vertices 0 and 5 go.
    Polyline holes = six;
    holes[1].x() = 20;
    holes[4].x() = 20;
    EXPECT_EQ(bandDeleteLines({holes}, bandOverX(19, 21)), Polylines{pick(holes, {2, 3})});
    // Short lines: delete drops a one-vertex line even untouched; simplify keeps it.
    const Polylines shortLines = {{{50, 0, 0}}, {}};
    EXPECT_TRUE(bandDeleteLines(shortLines, bandOverX(0, 1)).empty());
    EXPECT_EQ(bandSimplifyLines(shortLines, bandOverX(0, 1)), shortLines);
}

TEST(RubberBand, SmoothAveragesOnlyInnerVerticesOfInsideRuns) {
    const Polyline six = sixAlongX();
    const Polylines smoothed = bandSmoothLines({six}, bandOverX(1, 4), 3);
    ASSERT_EQ(smoothed.size(), 1u);
    ASSERT_EQ(smoothed[0].size(), 6u);
    for (int i : {0, 1, 4, 5})
        EXPECT_EQ(smoothed[0][std::size_t(i)], six[std::size_t(i)]) << i;
    EXPECT_EQ(smoothed[0][2], (six[1] + six[2] + six[3]) / 3.0);
    EXPECT_EQ(smoothed[0][3], (six[2] + six[3] + six[4]) / 3.0);
    EXPECT_NE(smoothed[0][2], six[2]); // the parabola's z is really moved

    // Two consecutive vertices inside: nothing changes.
    EXPECT_EQ(bandSmoothLines({six}, bandOverX(2, 3), 3), Polylines{six});
    // All inside: the whole line is one run with fixed ends.
    const Polylines all = bandSmoothLines({six}, bandOverX(-1, 9), 3);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].front(), six.front());
    EXPECT_EQ(all[0].back(), six.back());
    EXPECT_EQ(all[0][1], (six[0] + six[1] + six[2]) / 3.0);
    // A window of 5 averages two on each side, clipped to the run.
    const Polyline wide = smoothRun(six, 0, 5, 5);
    EXPECT_EQ(wide[1], (six[0] + six[1] + six[2] + six[3]) / 4.0);
    EXPECT_EQ(wide[2], (six[0] + six[1] + six[2] + six[3] + six[4]) / 5.0);
    EXPECT_TRUE(smoothRun(six, 3, 9, 3).empty());
    EXPECT_EQ(smoothRun(six, 2, 3, 3), pick(six, {2, 3}));
}

TEST(RubberBand, CirclesWithAnyVertexInsideAreDroppedByDeleteAndSimplify) {
    const Polylines circles = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}};
    EXPECT_EQ(bandKeptCircles(circles, bandOverX(0.5, 1.5)), Polylines{circles[1]});
    EXPECT_EQ(bandKeptCircles(circles, bandOverX(20, 21)), circles);
}

TEST(DoorsAndWindows, SingleDoorOnAHorizontalSlice) {
    const Polyline leaf = makeDoorLeaf({0, 0, 0}, {1, 0, 0}, Up, 0.04, true);
    const Polyline expected = {{0, 0, 0}, {0, 1, 0}, {0.04, 1, 0}, {0.04, 0, 0}, {0, 0, 0}};
    ASSERT_EQ(leaf.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(leaf[i].isApprox(expected[i], 1e-12) || (leaf[i] - expected[i]).norm() < 1e-12) << i;
    const Polyline arc = makeDoorArc({0, 0, 0}, {1, 0, 0}, Up, 40, true);
    ASSERT_EQ(arc.size(), 11u);
    EXPECT_LT((arc.front() - Vector3d(0, 1, 0)).norm(), 1e-12);
    EXPECT_LT((arc.back() - Vector3d(1, 0, 0)).norm(), 1e-12);
    for (const Vector3d& v : arc)
        EXPECT_NEAR(v.norm(), 1.0, 1e-12);
    // Flipped: both on the y < 0 side.
    for (const Vector3d& v : makeDoorLeaf({0, 0, 0}, {1, 0, 0}, Up, 0.04, false))
        EXPECT_LE(v.y(), 0.0);
    EXPECT_LT((makeDoorArc({0, 0, 0}, {1, 0, 0}, Up, 40, false).front() - Vector3d(0, -1, 0)).norm(), 1e-12);
}

TEST(DoorsAndWindows, ArcPointCountsAndNoNaNForAnySides) {
    struct Case {
        int sides;
        std::size_t points;
    } cases[] = {{40, 11}, {100, 26}, {8, 3}, {7, 2}, {4, 2}, {3, 2}, {1, 2}, {0, 2}};
    for (const Case& c : cases) {
        const Polylines door = makeSingleDoor({0, 0, 0}, {1, 0, 0}, Up, 0.04, c.sides, true);
        ASSERT_EQ(door.size(), 2u);
        EXPECT_EQ(door[1].size(), c.points) << c.sides;
        for (const Polyline& polyline : door)
            for (const Vector3d& v : polyline)
                EXPECT_TRUE(v.allFinite()) << c.sides;
        EXPECT_LT((door[1].back() - Vector3d(1, 0, 0)).norm(), 1e-12) << c.sides;
    }
    // Equal clicks give a door of no width, all at the hinge, still finite.
    for (const Polyline& polyline : makeDoubleDoor({1, 1, 0}, {1, 1, 0}, Up, 0.04, 3, true))
        for (const Vector3d& v : polyline)
            EXPECT_TRUE(v.allFinite());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(makeSingleDoor({nan, 0, 0}, {1, 0, 0}, Up, 0.04, 40, true).empty());
    EXPECT_TRUE(makeWindow({0, 0, 0}, {1, 0, 0}, {nan, 0, 0}, Up).empty());
}

TEST(DoorsAndWindows, DoubleDoorLeavesOpenToTheSameSide) {
    const Polylines door = makeDoubleDoor({0, 0, 0}, {2, 0, 0}, Up, 0.04, 40, true);
    ASSERT_EQ(door.size(), 4u);
    EXPECT_LT((door[0][1] - Vector3d(0, 1, 0)).norm(), 1e-12); // leaf of length 1 at x = 0
    EXPECT_LT((door[2][1] - Vector3d(2, 1, 0)).norm(), 1e-12); // and at x = 2, same side
    EXPECT_LT((door[1].back() - Vector3d(1, 0, 0)).norm(), 1e-12);
    EXPECT_LT((door[3].back() - Vector3d(1, 0, 0)).norm(), 1e-12); // the arcs meet in the middle
    EXPECT_EQ(door[1].size(), 11u);
    EXPECT_EQ(door[3].size(), 11u);
}

TEST(DoorsAndWindows, WindowOutlineAndInnerLinesOnTheSideOfTheThirdClick) {
    struct Case {
        Vector3d c;
        double side;
    } cases[] = {{{2, 0.3, 0}, 1.0}, {{2, -0.3, 0}, -1.0}};
    for (const Case& c : cases) {
        const Polylines window = makeWindow({0, 0, 0}, {2, 0, 0}, c.c, Up);
        ASSERT_EQ(window.size(), 3u);
        const Polylines expected = {
            {{0, 0, 0}, {2, 0, 0}, {2, 0.3 * c.side, 0}, {0, 0.3 * c.side, 0}, {0, 0, 0}},
            {{2, 0.1 * c.side, 0}, {0, 0.1 * c.side, 0}},
            {{2, 0.2 * c.side, 0}, {0, 0.2 * c.side, 0}},
        };
        for (std::size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(window[i].size(), expected[i].size());
            for (std::size_t j = 0; j < expected[i].size(); ++j)
                EXPECT_LT((window[i][j] - expected[i][j]).norm(), 1e-12) << i << " " << j;
        }
    }
    // The depth is the full 3D distance of the third click, the wall line is taken in the plane.
    const Polyline tilted = makeWindowRect({0, 0, 0}, {2, 0, 0.5}, {2, 0.3, 0.9}, Up);
    EXPECT_NEAR((tilted[2] - tilted[1]).norm(), 0.5, 1e-12);
    EXPECT_NEAR(tilted[2].y(), 0.5, 1e-12);
}

} // namespace
