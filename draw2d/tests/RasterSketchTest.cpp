/*
 * Checks the raster sketch of canvas points. rasterFrameOf fits the points' x/y extent into a
 * 2048-pixel raster. rasterSketch traces polygons from a synthetic room and from degenerate
 * inputs. polygonEdges turns those polygons into closed edge lists, and the room test measures
 * every traced vertex against the wall faces with wallDistance.
 */
#include "RasterSketch.h"

#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace draw2d;

namespace {

CanvasPointList toCanvas(const std::vector<Eigen::Vector3f>& points) {
    return CanvasPointList(points.begin(), points.end());
}

// Distance of p from the nearest of the room's wall faces (inner 0..10 x 0..6, 0.2 thick).
double wallDistance(const Eigen::Vector2f& p) {
    double best = 1e9;
    // Each vertical face adds how far y lies outside -0.2..6.2 to the horizontal gap; for (5, 3)
    // the faces give 5 across x and 3 across y, so 3.
    for (double x : {-0.2, 0.0, 10.0, 10.2})
        best = std::min(best, std::abs(p.x() - x) + std::max(0.0, std::max(-0.2 - p.y(), p.y() - 6.2)));
    for (double y : {-0.2, 0.0, 6.0, 6.2})
        best = std::min(best, std::abs(p.y() - y) + std::max(0.0, std::max(-0.2 - p.x(), p.x() - 10.2)));
    return best;
}

} // namespace

TEST(RasterFrame, ScaleFromTheExtent) {
    struct Case {
        const char* name;
        CanvasPointList points;
        bool valid;
        float scale;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"square room", {{0, 0, 0}, {10, 6, 0}}, true, 204.8f},
        {"one vertical line", {{2, 0, 0}, {2, 4, 0}}, true, 512.0f},
        {"one horizontal line", {{0, 1, 0}, {8, 1, 0}}, true, 256.0f},
        {"one point", {{3, 3, 0}}, false, 0.0f},
        {"one point twice", {{3, 3, 0}, {3, 3, 1}}, false, 0.0f},
        {"NaN left out", {{0, 0, 0}, {nan, 50, 0}, {4, 4, 0}}, true, 512.0f},
        {"nothing", {}, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RasterFrame f = rasterFrameOf(c.points, 2048);
        EXPECT_EQ(f.valid, c.valid);
        if (c.valid) {
            EXPECT_FLOAT_EQ(f.scale, c.scale);
            EXPECT_TRUE(std::isfinite(f.offsetX) && std::isfinite(f.offsetY));
        }
    }
}

TEST(RasterSketch, RoomOutlinesFollowTheWalls) {
    fixtures::Room o = fixtures::roomSlab();
    // Walls only, so every traced vertex should sit on a wall face.
    o.floorDensity = 0.0;
    const CanvasPointList points = toCanvas(fixtures::localPoints(fixtures::room(o)));
    for (double epsilon : {30.0, 1.0}) {
        SCOPED_TRACE(epsilon);
        RasterSketchParams params;
        params.epsilon = epsilon;
        const std::vector<CanvasPolygon> polygons = rasterSketch(points, params);
        ASSERT_FALSE(polygons.empty());
        const std::vector<CanvasSegment> edges = polygonEdges(polygons);
        ASSERT_GE(edges.size(), 4u);
        // Every vertex lies on the traced outline of a wall: within epsilon pixels plus the blur and
        // the closing of the raster (s = 2048 / 10.4 ≈ 197 pixels per metre).
        const double tolerance = epsilon / 197.0 + 0.06;
        std::size_t longWalls = 0;
        for (const CanvasSegment& e : edges) {
            EXPECT_LT(wallDistance(e.a), tolerance);
            // Inner faces are 10 and 6 long, so each whole wall edge exceeds 5; the count is
            // checked only at the coarser epsilon.
            if ((e.b - e.a).norm() > 5.0) ++longWalls;
        }
        if (epsilon == 30.0) {
            EXPECT_GE(longWalls, 4u);
        }
    }
}

TEST(RasterSketch, DegenerateInputs) {
    EXPECT_TRUE(rasterSketch({}).empty());
    EXPECT_TRUE(rasterSketch({{1, 1, 0}}).empty());
    // Points along one line still trace (a thin outline around it), all finite.
    CanvasPointList line;
    // 401 points on x = 0, from y 0 to 4.
    for (int i = 0; i <= 400; ++i)
        line.emplace_back(0.0f, 0.01f * i, 0.0f);
    for (const CanvasPolygon& polygon : rasterSketch(line))
        for (const Eigen::Vector2f& v : polygon) {
            EXPECT_TRUE(v.allFinite());
            EXPECT_NEAR(v.x(), 0.0, 0.2);
        }
}

TEST(RasterSketch, PolygonEdgesCloseEachPolygon) {
    const std::vector<CanvasPolygon> polygons = {
        {{0, 0}, {1, 0}, {1, 1}},
        {{5, 5}, {6, 5}},
        {{9, 9}},
    };
    const std::vector<CanvasSegment> edges = polygonEdges(polygons);
    // Three edges from the triangle, two from the pair, none from the single vertex.
    ASSERT_EQ(edges.size(), 5u);
    // The third edge is the closing one, from the last vertex back to the first.
    EXPECT_EQ(edges[2].a, Eigen::Vector2f(1, 1));
    EXPECT_EQ(edges[2].b, Eigen::Vector2f(0, 0));
    // A polygon of two vertices: its edge once in each direction.
    EXPECT_EQ(edges[3].a, Eigen::Vector2f(5, 5));
    EXPECT_EQ(edges[4].a, Eigen::Vector2f(6, 5));
    EXPECT_EQ(edges[4].b, Eigen::Vector2f(5, 5));
}
