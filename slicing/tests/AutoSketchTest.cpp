/*
 * Checks autoGenerateSketch on synthetic slices built by the fixtures: room outlines, inner
 * contours and a column, world offsets, a vertical section, simplification, and input too small or
 * unusable. Each test runs the pipeline through sketch(), which also collects the log lines it
 * reports, and then measures the polylines against the fixture's rectangles or circle.
 * worstDistance and boxDifference are the two measures, each held to a 4 cm tolerance.
 * findFollowing combines them to find which polyline, if any, traces a given rectangle.
 */
#include "AutoSketch.h"
#include "SliceFixtures.h"
#include "SlicingError.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace slicing;
using fixtures::Rectangle;

namespace {

// Passed to roomSlice as its points-per-metre figure, so every room slice below has the same
// sampling.
constexpr double kDensity = 2000.0; // points per metre of wall face
constexpr double kTolerance = 0.04; // metres

struct SketchRun {
    std::vector<Polyline3d> polylines;
    std::vector<std::string> log;
};

// The cloud's own offset is passed as the world offset. Every log line the pipeline sends to the
// callback is kept in order, so tests can compare the exact messages as well as their count.
SketchRun sketch(const SliceCloud& cloud, const Eigen::Vector3d& normal, const Eigen::Vector3d& planePoint,
                 const SketchParameters& parameters = {}) {
    SketchRun run;
    run.polylines = autoGenerateSketch(cloud, normal, planePoint, cloud.offset, parameters,
                                       [&](const std::string& line) { run.log.push_back(line); });
    return run;
}

// Closed means the first vertex equals the last one exactly. A failed ASSERT_GE returns only from
// this helper, so the calling test goes on to its later checks.
void expectClosed(const std::vector<Polyline3d>& polylines) {
    for (const Polyline3d& line : polylines) {
        ASSERT_GE(line.size(), 2u);
        EXPECT_EQ(line.front(), line.back());
    }
}

// Largest distance of the polyline's vertices from the rectangle's boundary, in the (a, b)
// coordinates picked by `ia` and `ib` (0 x, 1 y, 2 z), with the world offset of the rectangle.
double worstDistance(const Polyline3d& line, const Rectangle& box, int ia, int ib) {
    double worst = 0.0;
    for (const Eigen::Vector3d& p : line)
        worst = std::max(worst, fixtures::distanceToRectangle(box, p[ia], p[ib]));
    return worst;
}

// How far the polyline's bounding box lies from the rectangle (largest side difference).
double boxDifference(const Polyline3d& line, const Rectangle& box, int ia, int ib) {
    // The ±1e300 start values are replaced by the first vertex. An empty polyline would keep them
    // and give a huge difference, which then fails any tolerance check.
    double a0 = 1e300, a1 = -1e300, b0 = 1e300, b1 = -1e300;
    for (const Eigen::Vector3d& p : line) {
        a0 = std::min(a0, p[ia]);
        a1 = std::max(a1, p[ia]);
        b0 = std::min(b0, p[ib]);
        b1 = std::max(b1, p[ib]);
    }
    // Example: an outline spanning a from -0.19 to 10.23, checked against a box with x0 = -0.2 and
    // x1 = 10.2, gives side gaps of 0.01 and 0.03. The largest of the four gaps is returned.
    return std::max(
        {std::abs(a0 - box.x0), std::abs(a1 - box.x1), std::abs(b0 - box.y0), std::abs(b1 - box.y1)});
}

// Index of the polyline that follows the rectangle within the tolerance, or -1.
int findFollowing(const std::vector<Polyline3d>& polylines, const Rectangle& box, int ia, int ib) {
    // Returns the first polyline that passes both measures. worstDistance alone would accept a
    // polyline lying along only part of the boundary, and boxDifference also makes it span the
    // whole rectangle.
    for (std::size_t i = 0; i < polylines.size(); ++i)
        if (worstDistance(polylines[i], box, ia, ib) <= kTolerance &&
            boxDifference(polylines[i], box, ia, ib) <= kTolerance)
            return static_cast<int>(i);
    return -1;
}

// Every vertex must lie within kTolerance of the radius, measured in plan (x, y). An empty
// polyline passes.
bool followsCircle(const Polyline3d& line, double cx, double cy, double radius) {
    for (const Eigen::Vector3d& p : line)
        if (std::abs(std::hypot(p.x() - cx, p.y() - cy) - radius) > kTolerance) return false;
    return true;
}

} // namespace

// With default parameters only the outer contour is kept, so the room's two wall faces yield
// exactly one polyline.
TEST(AutoSketch, HorizontalSliceOfARoomGivesItsOutline) {
    const fixtures::Room room;
    const SliceCloud slice = fixtures::roomSlice(room, kDensity);
    const SketchRun run = sketch(slice, {0, 0, 1}, {5.0, 3.0, 1.5});

    ASSERT_EQ(run.polylines.size(), 1u);
    expectClosed(run.polylines);
    const Polyline3d& outline = run.polylines.front();
    EXPECT_LE(worstDistance(outline, room.outer(), 0, 1), kTolerance);
    EXPECT_LE(boxDifference(outline, room.outer(), 0, 1), kTolerance);
    RecordProperty("worst_mm", std::to_string(1000.0 * worstDistance(outline, room.outer(), 0, 1)));
    RecordProperty("vertices", std::to_string(outline.size()));
    EXPECT_GE(outline.size(), 5u); // four corners and the closing point at least
    for (const Eigen::Vector3d& p : outline)
        EXPECT_EQ(p.z(), 1.5);
    // With a successful run the only log line is the count of 2D points after projection.
    ASSERT_EQ(run.log.size(), 1u);
    EXPECT_EQ(run.log[0].rfind("投影到平面后的2D点数: ", 0), 0u) << run.log[0];
}

TEST(AutoSketch, InnerContoursFollowTheInnerWallFaces) {
    const fixtures::Room room;
    SketchParameters inner;
    inner.IsInnerContour = true;
    const SketchRun run = sketch(fixtures::roomSlice(room, kDensity), {0, 0, 1}, {5.0, 3.0, 1.5}, inner);
    expectClosed(run.polylines);
    EXPECT_GE(run.polylines.size(), 2u);
    EXPECT_GE(findFollowing(run.polylines, room.outer(), 0, 1), 0);
    EXPECT_GE(findFollowing(run.polylines, room.inner, 0, 1), 0);
}

// The third roomSlice argument adds the column that the checks below look for: a circle of radius
// 0.3 m around (5, 3).
TEST(AutoSketch, ColumnAppearsOnlyWithInnerContours) {
    const fixtures::Room room;
    const SliceCloud slice = fixtures::roomSlice(room, kDensity, true);
    auto columnOutlines = [](const SketchRun& run) {
        int n = 0;
        for (const Polyline3d& line : run.polylines)
            n += followsCircle(line, 5.0, 3.0, 0.3) ? 1 : 0;
        return n;
    };

    const SketchRun outer = sketch(slice, {0, 0, 1}, {5.0, 3.0, 1.5});
    ASSERT_EQ(outer.polylines.size(), 1u);
    EXPECT_EQ(columnOutlines(outer), 0);

    SketchParameters all;
    all.IsInnerContour = true;
    const SketchRun inner = sketch(slice, {0, 0, 1}, {5.0, 3.0, 1.5}, all);
    expectClosed(inner.polylines);
    EXPECT_GE(columnOutlines(inner), 1);
    EXPECT_GE(findFollowing(inner.polylines, room.inner, 0, 1), 0);
}

TEST(AutoSketch, TranslatedSliceComesBackInWorldCoordinates) {
    // The slice node's transform sits at a large offset; the polylines are world coordinates.
    fixtures::Room room;
    // The inner rectangle is moved into world coordinates, so room.outer() is also in world
    // coordinates. The slice offset equals the rectangle's corner, which keeps the local points
    // near the origin.
    room.inner = {2000.0, 5000.0, 2010.0, 5006.0};
    const Eigen::Vector3d offset(2000.0, 5000.0, 0.0);
    const SliceCloud slice = fixtures::roomSlice(room, kDensity, false, offset);
    ASSERT_EQ(slice.offset, offset);
    const SketchRun run = sketch(slice, {0, 0, 1}, {2005.0, 5003.0, 1.5});
    ASSERT_EQ(run.polylines.size(), 1u);
    EXPECT_LE(worstDistance(run.polylines[0], room.outer(), 0, 1), kTolerance);
    EXPECT_LE(boxDifference(run.polylines[0], room.outer(), 0, 1), kTolerance);
    for (const Eigen::Vector3d& p : run.polylines[0])
        EXPECT_NEAR(p.z(), 1.5, 1e-9);
}

TEST(AutoSketch, VerticalSliceLiesInItsPlane) {
    // Section through the room at y = 3: walls, floor and ceiling cut across, 0.2 m thick.
    // The room stood on its side: its plan (x, y) is the section's (x, z), its height band y.
    fixtures::Room section;
    section.inner = {0.0, 0.0, 10.0, 3.0};
    section.z0 = 2.9;
    section.z1 = 3.1;
    section.pointsPerMetre = kDensity;
    // No floor points, so the section holds only the walls cut across.
    section.floorDensity = 0.0;
    fixtures::PointList points = fixtures::room(section);
    for (Eigen::Vector3d& p : points)
        p = Eigen::Vector3d(p.x(), p.z(), p.y());
    const SliceCloud slice = fixtures::sliceCloudOf(points);
    const Rectangle innerXZ = section.inner, outerXZ = section.outer();

    SketchParameters all;
    all.IsInnerContour = true;
    const SketchRun run = sketch(slice, {0, 1, 0}, {5.0, 3.0, 1.5}, all);
    ASSERT_FALSE(run.polylines.empty());
    expectClosed(run.polylines);
    for (const Polyline3d& line : run.polylines)
        for (const Eigen::Vector3d& p : line)
            EXPECT_NEAR(p.y(), 3.0, 1e-9);
    EXPECT_GE(findFollowing(run.polylines, outerXZ, 0, 2), 0);
    EXPECT_GE(findFollowing(run.polylines, innerXZ, 0, 2), 0);
}

TEST(AutoSketch, TooFewPointsGiveNoSketch) {
    struct Case {
        const char* what;
        std::vector<Eigen::Vector3f> points;
        bool downsample;
    };
    // Each case must end with only the "too few points" message. The two-point case fails even
    // without downsampling. The last three points lie within 0.0004 m of each other, so with
    // downsampling they collapse to fewer than three.
    const Case cases[] = {
        {"empty", {}, true},
        {"one point", {{1, 2, 3}}, true},
        {"two points", {{1, 2, 3}, {2, 2, 3}}, false},
        {"three points in one thinning cell",
         {{1.0007f, 2.0007f, 3}, {1.0009f, 2.0007f, 3}, {1.0007f, 2.0011f, 3}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SliceCloud cloud;
        cloud.points = c.points;
        SketchParameters parameters;
        parameters.DownsampleBeforeSketch = c.downsample;
        const SketchRun run = sketch(cloud, {0, 0, 1}, {0, 0, 3}, parameters);
        EXPECT_TRUE(run.polylines.empty());
        EXPECT_EQ(run.log, std::vector<std::string>{"点云点数不足"});
    }
}

TEST(AutoSketch, FloorOnlySliceGivesNoSketch) {
    const SketchRun run =
        sketch(fixtures::floorSlice({0.0, 0.0, 4.0, 3.0}, 0.0, 3000.0), {0, 0, 1}, {2.0, 1.5, 0.0});
    EXPECT_TRUE(run.polylines.empty());
    // Exactly one message and no other log line: the slice fails at the floor-removal step, before
    // any projection count is logged.
    EXPECT_EQ(run.log, std::vector<std::string>{"所有点都是地面点或移除地面后点数不足"});
}

TEST(AutoSketch, PointsOnOneSpotOfThePlaneGiveNoSketchAndNoInfiniteScale) {
    // A vertical line of points seen from above: every 2D point is the same, so the slice has no
    // extent on either axis.
    SliceCloud cloud;
    for (int i = 0; i < 40; ++i)
        cloud.points.emplace_back(1.0f, 2.0f, 0.05f * i);
    SketchParameters parameters;
    parameters.DownsampleBeforeSketch = false;
    // Downsampling is off so all 40 points reach the projection. They all land on the same 2D
    // spot, so the extent is zero on both axes.
    const SketchRun run = sketch(cloud, {0, 0, 1}, {1.0, 2.0, 1.0}, parameters);
    EXPECT_TRUE(run.polylines.empty());
    // Two lines: the projection count, then a second message whose text is not checked. The run
    // ends with no polylines instead of a scale computed from zero extent.
    ASSERT_EQ(run.log.size(), 2u);
    EXPECT_EQ(run.log[0], "投影到平面后的2D点数: 40");
}

TEST(AutoSketch, SimplificationReducesVertices) {
    const fixtures::Room room;
    const SliceCloud slice = fixtures::roomSlice(room, kDensity, true);
    auto vertices = [&](bool simplify, float strength) {
        SketchParameters p;
        p.IsInnerContour = true;
        p.SimplifyLines = simplify;
        p.SimplifyStrength = strength;
        std::size_t n = 0;
        for (const Polyline3d& line : sketch(slice, {0, 0, 1}, {5, 3, 1.5}, p).polylines)
            n += line.size();
        return n;
    };
    // Expected ordering raw > fine > coarse: simplifying drops vertices, and a strength of 8 drops
    // more than a strength of 2.
    const std::size_t raw = vertices(false, 2.0f);
    const std::size_t fine = vertices(true, 2.0f);
    const std::size_t coarse = vertices(true, 8.0f);
    EXPECT_GT(raw, fine);
    EXPECT_GT(fine, coarse);
}

TEST(AutoSketch, RefusesUnusablePlanes) {
    SliceCloud cloud;
    cloud.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // A zero normal, a NaN normal and a negative simplify strength each throw SlicingError rather
    // than giving an empty result.
    EXPECT_THROW(autoGenerateSketch(cloud, Eigen::Vector3d::Zero(), {0, 0, 0}, {0, 0, 0}, {}), SlicingError);
    EXPECT_THROW(autoGenerateSketch(cloud, {0, 0, NAN}, {0, 0, 0}, {0, 0, 0}, {}), SlicingError);
    SketchParameters bad;
    bad.SimplifyStrength = -1.0f;
    EXPECT_THROW(autoGenerateSketch(cloud, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, bad), SlicingError);
}
