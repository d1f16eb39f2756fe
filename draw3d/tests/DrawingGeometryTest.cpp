// The drawing tool's geometry without a window: projection onto tilted planes, the circle and
// half-circle builders over the range of "CircleSides", the drawing-plane square, the nearest-vertex
// search along a pick ray and the reading of node index names.
#include "DrawingGeometry.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using draw3d::Polyline;
using Eigen::Vector3d;

namespace {

constexpr double Pi = 3.14159265358979323846;
const double NaN = std::numeric_limits<double>::quiet_NaN();

bool allFinite(const Polyline& polyline) {
    for (const Vector3d& v : polyline)
        if (!v.allFinite()) return false;
    return true;
}

double planeDistance(const Vector3d& v, const Vector3d& normal, const Vector3d& point) {
    return (v - point).dot(normal.normalized());
}

TEST(DrawingGeometry, ProjectionLandsOnTiltedPlanesAndKeepsInPlaneOffsets) {
    struct Case {
        Vector3d normal;
        Vector3d point;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1}, {0, 0, 1.5}},                            // horizontal slice
        {{1, 0, 0}, {2, 0, 0}},                              // vertical slice across x
        {Vector3d(1, 1, 0).normalized(), {3, 3, 0}},         // vertical, oblique
        {Vector3d(0.2, -0.5, 0.84).normalized(), {1, 2, 3}}, // tilted
        {Vector3d(0, 0, -1), {0, 0, -2}},                    // downward normal
    };
    const std::vector<Vector3d> samples = {{0, 0, 0}, {5, -3, 2}, {1e3, 2e3, -7}, {-0.5, 0.25, 10}};
    for (const Case& c : cases)
        for (const Vector3d& v : samples) {
            const Vector3d p = draw3d::projectOntoPlane(v, c.normal, c.point);
            EXPECT_NEAR(planeDistance(p, c.normal, c.point), 0.0, 1e-9) << c.normal.transpose();
            // Only the normal component changes.
            EXPECT_NEAR((p - v).cross(c.normal).norm(), 0.0, 1e-9);
        }
    // A point already on the plane stays exactly where it is.
    EXPECT_EQ(draw3d::projectOntoPlane({4, 5, 1.5}, {0, 0, 1}, {0, 0, 1.5}), Vector3d(4, 5, 1.5));
    // A zero normal leaves points alone.
    EXPECT_EQ(draw3d::projectOntoPlane({4, 5, 6}, {0, 0, 0}, {0, 0, 1}), Vector3d(4, 5, 6));

    draw3d::Polylines polylines = {{{0, 0, 1}, {1, 0, 2}}, {{3, 3, 3}}};
    draw3d::projectOntoPlane(polylines, {0, 0, 1}, {0, 0, 1.5});
    for (const Polyline& line : polylines)
        for (const Vector3d& v : line)
            EXPECT_DOUBLE_EQ(v.z(), 1.5);
}

TEST(DrawingGeometry, CircleHasSidesVerticesOnTheRadiusInThePlane) {
    struct Case {
        int sides;
        Vector3d normal;
    };
    const std::vector<Case> cases = {
        {3, {0, 0, 1}},
        {40, {0, 0, 1}},
        {3, {1, 0, 0}},
        {40, {0, 1, 0}},
        {40, Vector3d(1, 2, 3).normalized()},
        {100, Vector3d(-1, 0.5, 0.1).normalized()},
        {40, {0, 0, -1}},
        {7, Vector3d(0, 1, 1).normalized()},
    };
    const Vector3d centre(2, -1, 0.5);
    for (const Case& c : cases) {
        // A point on the plane at distance 1.5 from the centre.
        const Vector3d along = c.normal.unitOrthogonal();
        const Vector3d q = centre + 1.5 * along;
        const Polyline circle = draw3d::makeCircleVertices(centre, q, c.sides, c.normal);
        ASSERT_EQ(circle.size(), static_cast<std::size_t>(c.sides));
        for (const Vector3d& v : circle) {
            EXPECT_NEAR((v - centre).norm(), 1.5, 1e-9);
            EXPECT_NEAR(planeDistance(v, c.normal, centre), 0.0, 1e-9);
        }
        // Equal steps: every chord has the same length 2 r sin(pi / n).
        for (int i = 0; i < c.sides; ++i)
            EXPECT_NEAR((circle[(i + 1) % c.sides] - circle[i]).norm(), 3.0 * std::sin(Pi / c.sides), 1e-9);
    }
}

TEST(DrawingGeometry, CircleStartsOnTheXAxisForAHorizontalPlane) {
    const Polyline circle = draw3d::makeCircleVertices({1, 1, 0}, {1, 3, 0}, 40, {0, 0, 1});
    ASSERT_EQ(circle.size(), 40u);
    EXPECT_NEAR((circle[0] - Vector3d(3, 1, 0)).norm(), 0.0, 1e-12);
    EXPECT_NEAR((circle[10] - Vector3d(1, 3, 0)).norm(), 0.0, 1e-12);
}

TEST(DrawingGeometry, CircleNeverYieldsNaN) {
    // A normalised normal whose z rounds just past 1 must not reach acos unclamped.
    const Vector3d nearlyZ(1e-9, 0, 1.0000000000000002);
    const Polyline circle = draw3d::makeCircleVertices({0, 0, 0}, {1, 0, 0}, 40, nearlyZ);
    ASSERT_EQ(circle.size(), 40u);
    EXPECT_TRUE(allFinite(circle));
    // An unnormalised normal still gives a circle in its plane.
    const Polyline tilted = draw3d::makeCircleVertices({0, 0, 0}, {0, 2, 0}, 12, {0, 0, 5});
    EXPECT_TRUE(allFinite(tilted));
    EXPECT_NEAR((tilted[0] - Vector3d(2, 0, 0)).norm(), 0.0, 1e-12);

    // No vertices for counts below one or for non-finite input.
    EXPECT_TRUE(draw3d::makeCircleVertices({0, 0, 0}, {1, 0, 0}, 0, {0, 0, 1}).empty());
    EXPECT_TRUE(draw3d::makeCircleVertices({0, 0, 0}, {1, 0, 0}, -3, {0, 0, 1}).empty());
    EXPECT_TRUE(draw3d::makeCircleVertices({NaN, 0, 0}, {1, 0, 0}, 40, {0, 0, 1}).empty());
    EXPECT_TRUE(draw3d::makeCircleVertices({0, 0, 0}, {1, 0, 0}, 40, {NaN, 0, 1}).empty());
    // One side: a one-vertex loop, still finite.
    const Polyline one = draw3d::makeCircleVertices({0, 0, 0}, {1, 0, 0}, 1, {0, 0, 1});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(allFinite(one));
}

TEST(DrawingGeometry, SemicircleRunsFromSecondToFirstEndOnTheChosenSide) {
    const Vector3d a(0, 0, 0), b(2, 0, 0), n(0, 0, 1);
    const Polyline flipped = draw3d::makeSemicircle(a, b, 40, n, true);
    ASSERT_EQ(flipped.size(), 21u);
    EXPECT_NEAR((flipped.front() - b).norm(), 0.0, 1e-12);
    EXPECT_NEAR((flipped.back() - a).norm(), 0.0, 1e-12);
    EXPECT_NEAR((flipped[10] - Vector3d(1, -1, 0)).norm(), 0.0, 1e-12);
    const Polyline plain = draw3d::makeSemicircle(a, b, 40, n, false);
    EXPECT_NEAR((plain[10] - Vector3d(1, 1, 0)).norm(), 0.0, 1e-12);

    // Side counts from the settings panel's range and below it: k = sides / 2, at least one step.
    struct Case {
        int sides;
        std::size_t vertices;
    };
    for (const Case& c : std::vector<Case>{{100, 51}, {40, 21}, {5, 3}, {3, 2}, {2, 2}, {1, 2}}) {
        const Polyline half = draw3d::makeSemicircle({1, 1, 1}, {1, 4, 1}, c.sides, {0, 0, 1}, true);
        ASSERT_EQ(half.size(), c.vertices) << c.sides;
        EXPECT_TRUE(allFinite(half)) << c.sides;
        for (const Vector3d& v : half)
            EXPECT_NEAR((v - Vector3d(1, 2.5, 1)).norm(), 1.5, 1e-9);
    }
    EXPECT_TRUE(draw3d::makeSemicircle(a, b, 0, n, true).empty());

    // Tilted plane: the arc lies in it.
    const Vector3d tilt = Vector3d(1, -2, 2).normalized();
    const Vector3d p0(0, 0, 0);
    const Vector3d p1 = 3.0 * tilt.unitOrthogonal();
    for (const Vector3d& v : draw3d::makeSemicircle(p0, p1, 40, tilt, false))
        EXPECT_NEAR(planeDistance(v, tilt, p0), 0.0, 1e-9);

    // Equal ends: copies of the point, no NaN.
    const Polyline same = draw3d::makeSemicircle(b, b, 40, n, true);
    ASSERT_EQ(same.size(), 21u);
    for (const Vector3d& v : same)
        EXPECT_EQ(v, b);
}

TEST(DrawingGeometry, DrawingPlaneSquareFollowsTheNormal) {
    const std::vector<Vector3d> flat = draw3d::drawingPlaneCorners({0, 0, 1}, 5.0);
    ASSERT_EQ(flat.size(), 4u);
    EXPECT_NEAR((flat[0] - Vector3d(-10, -10, 0)).norm(), 0.0, 1e-12);
    EXPECT_NEAR((flat[1] - Vector3d(10, -10, 0)).norm(), 0.0, 1e-12);
    EXPECT_NEAR((flat[2] - Vector3d(10, 10, 0)).norm(), 0.0, 1e-12);
    EXPECT_NEAR((flat[3] - Vector3d(-10, 10, 0)).norm(), 0.0, 1e-12);
    for (const Vector3d& bad : {Vector3d(NaN, 0, 1), Vector3d(0, 0, 0), Vector3d(1e-7, 0, 0)})
        EXPECT_EQ(draw3d::drawingPlaneCorners(bad, 5.0), flat);
    const Vector3d normal = Vector3d(1, 1, 0).normalized();
    const std::vector<Vector3d> upright = draw3d::drawingPlaneCorners(normal, 5.0);
    for (const Vector3d& c : upright) {
        EXPECT_NEAR(c.dot(normal), 0.0, 1e-9);
        EXPECT_NEAR(c.norm(), std::sqrt(200.0), 1e-9);
    }
}

TEST(DrawingGeometry, NearestVertexToTheRayWinsFirstAmongEquals) {
    // Vertices along x at height 0; a vertical ray at x = 2.04.
    const std::vector<float> xyz = {0, 0, 0, 2, 0, 0, 2.1f, 0, 0, 2, 0, 5, 4, 0, 0, NAN, 0, 0};
    const Eigen::Vector3f start(2.04f, 0, 10), end(2.04f, 0, -10);
    const auto hit = draw3d::nearestVertexToLine(xyz.data(), xyz.size() / 3, start, end, 0.1f);
    ASSERT_TRUE(hit);
    // (2, 0, 0) and (2, 0, 5) are equally near: the first in order wins; (2.1, 0, 0) is farther.
    EXPECT_EQ(hit->index, 1u);
    EXPECT_NEAR(hit->distance, 0.04f, 1e-5f);

    struct Case {
        Eigen::Vector3f start, end;
        float tolerance;
        bool found;
        std::size_t index;
    };
    const std::vector<Case> cases = {
        {{4.05f, 0, 1}, {4.05f, 0, -1}, 0.1f, true, 4}, // beyond the segment's ends still counts (a line)
        {{6, 0, 1}, {6, 0, -1}, 0.1f, false, 0},        // nothing within the tolerance
        {{2.09f, 0, 1}, {2.09f, 0, -1}, 0.1f, true, 2}, // the nearer of two close vertices
        {{0, 0, 0}, {0, 0, 0}, 0.1f, false, 0},         // zero-length segment
        {{0, -1, 0}, {0, 1, 0}, 0.0f, true, 0},         // a ray through the vertex itself
    };
    for (const Case& c : cases) {
        const auto h = draw3d::nearestVertexToLine(xyz.data(), xyz.size() / 3, c.start, c.end, c.tolerance);
        EXPECT_EQ(static_cast<bool>(h), c.found) << c.start.transpose();
        if (h && c.found) {
            EXPECT_EQ(h->index, c.index) << c.start.transpose();
        }
    }
    EXPECT_FALSE(draw3d::nearestVertexToLine(nullptr, 0, start, end, 0.1f));
}

TEST(DrawingGeometry, LineColoursRepeatEverySixLines) {
    EXPECT_EQ(draw3d::lineColour(0), Eigen::Vector4f(1, 0, 0, 1));
    EXPECT_EQ(draw3d::lineColour(1), Eigen::Vector4f(0, 1, 0, 1));
    EXPECT_EQ(draw3d::lineColour(2), Eigen::Vector4f(0, 0, 1, 1));
    EXPECT_EQ(draw3d::lineColour(3), Eigen::Vector4f(1, 1, 0, 1));
    EXPECT_EQ(draw3d::lineColour(4), Eigen::Vector4f(0, 1, 1, 1));
    EXPECT_EQ(draw3d::lineColour(5), Eigen::Vector4f(1, 0, 1, 1));
    EXPECT_EQ(draw3d::lineColour(6), draw3d::lineColour(0));
}

TEST(DrawingGeometry, IndexNamesAreReadWithoutThrowingAndRangeChecked) {
    struct Case {
        std::string name;
        std::size_t count;
        bool valid;
        std::size_t index;
    };
    const std::vector<Case> cases = {
        {"0", 1, true, 0},           {"12", 13, true, 12}, {"12", 12, false, 0},
        {"0", 0, false, 0},          {"-1", 5, false, 0},  {"+1", 5, false, 0},
        {"01", 5, false, 0},         {"", 5, false, 0},    {"线形-1-3", 5, false, 0},
        {"1a", 5, false, 0},         {" 1", 5, false, 0},  {"99999999999999999999999", 5, false, 0},
        {"2147483648", 5, false, 0}, {"3", 4, true, 3},
    };
    for (const Case& c : cases) {
        const auto index = draw3d::parseIndexName(c.name, c.count);
        EXPECT_EQ(static_cast<bool>(index), c.valid) << c.name;
        if (index && c.valid) {
            EXPECT_EQ(*index, c.index) << c.name;
        }
    }
}

} // namespace
