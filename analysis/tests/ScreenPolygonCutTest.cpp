// The screen-polygon cut on plain data: the crossing test, the projection with points behind the
// eye, the selection of kept points and the compaction of per-point arrays.
#include "analysis/ScreenPolygonCut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace analysis {
namespace {

const ScreenPolygon Square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
// A U: two arms 0-10 and 20-30 wide joined below y = 10; the notch 10 < x < 20, y > 10 is outside.
const ScreenPolygon Notched = {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};

struct PolygonCase {
    std::string name;
    ScreenPolygon polygon;
    double x, y;
    bool inside;
};

TEST(PointInPolygon, TableOfCases) {
    const std::vector<PolygonCase> cases = {
        {"square centre", Square, 5, 5, true},
        {"square right of it", Square, 15, 5, false},
        {"square below it", Square, 5, -1, false},
        // Points on edges fall to one side by the half-open rule: left and bottom edges count as
        // inside, right and top edges as outside, so two squares sharing an edge never both hold it.
        {"on the left edge", Square, 0, 5, true},
        {"on the right edge", Square, 10, 5, false},
        {"on the bottom edge", Square, 5, 0, true},
        {"on the top edge", Square, 5, 10, false},
        {"at a corner", Square, 0, 0, true},
        {"concave: left arm", Notched, 5, 20, true},
        {"concave: right arm", Notched, 25, 20, true},
        {"concave: in the notch", Notched, 15, 20, false},
        {"concave: below the notch", Notched, 15, 5, true},
        {"concave: level with the notch floor, in the notch", Notched, 15, 10, false},
        {"concave: right of all", Notched, 35, 20, false},
        // A horizontal edge never toggles: a point level with it is decided by the other edges.
        {"level with the notch floor, left of all", Notched, -5, 10, false},
        {"no vertices", {}, 0, 0, false},
        {"one vertex", {{0, 0}}, 0, 0, false},
        {"two vertices", {{0, 0}, {10, 10}}, 5, 5, false},
        {"clockwise square centre", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 5, 5, true},
        {"NaN point", Square, std::nan(""), 5, false},
    };
    for (const PolygonCase& c : cases)
        EXPECT_EQ(pointInPolygon(c.x, c.y, c.polygon), c.inside) << c.name;
}

// A pinhole camera at the origin looking down -z: window = (x / -z, y / -z), w = -z.
Matrix4 pinhole() {
    Matrix4 m{};
    m[0] = 1;   // x -> window x
    m[5] = 1;   // y -> window y
    m[11] = -1; // z -> w
    return m;
}

// A top orthographic view: window = 10 (x, y) + (500, 400), w = 1.
Matrix4 topView() {
    Matrix4 m{};
    m[0] = 10;
    m[5] = 10;
    m[10] = 1;
    m[12] = 500;
    m[13] = 400;
    m[15] = 1;
    return m;
}

TEST(ProjectToWindow, DividesByWAndRefusesPointsBehindTheEye) {
    ScreenPoint s{-7, -7};
    const double front[3] = {1, 2, -2};
    ASSERT_TRUE(projectToWindow(front, pinhole(), s));
    EXPECT_DOUBLE_EQ(s.x, 0.5);
    EXPECT_DOUBLE_EQ(s.y, 1.0);
    // Mirrored through the eye, the same point would divide to the same window position.
    for (const double z : {2.0, 0.0}) {
        const double behind[3] = {-1, -2, z};
        ScreenPoint untouched{-7, -7};
        EXPECT_FALSE(projectToWindow(behind, pinhole(), untouched)) << z;
        EXPECT_EQ(untouched.x, -7);
    }
}

struct CutCase {
    std::string name;
    Matrix4 m;
    std::array<double, 3> offset;
    std::vector<float> xyz;
    bool keepInside;
    std::vector<std::uint32_t> kept;
};

TEST(SelectByScreenPolygon, TableOfCases) {
    const ScreenPolygon unitSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const ScreenPolygon window = {{500, 400}, {600, 400}, {600, 500}, {500, 500}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<CutCase> cases = {
        // Point 1 is behind the eye; the division alone would mirror it to (0.5, 0.5), inside.
        {"behind the eye is outside (keep inside)",
         pinhole(),
         {0, 0, 0},
         {0.5f, 0.5f, -1.f, -0.5f, -0.5f, 1.f, 3.f, 3.f, -1.f, 0.2f, 0.2f, 0.f},
         true,
         {0}},
        {"behind the eye is outside (keep outside)",
         pinhole(),
         {0, 0, 0},
         {0.5f, 0.5f, -1.f, -0.5f, -0.5f, 1.f, 3.f, 3.f, -1.f, 0.2f, 0.2f, 0.f},
         false,
         {1, 2, 3}},
        {"top view keeps the square's points",
         topView(),
         {0, 0, 0},
         {5.f, 5.f, 0.f, 11.f, 5.f, 0.f, 0.f, 0.f, 3.f, 9.9f, 9.9f, -4.f},
         true,
         {0, 2, 3}},
        // The offset is added before projecting: the points are 100 m east in the scene.
        {"offset moves the points", topView(), {-100, 0, 0}, {105.f, 5.f, 0.f, 5.f, 5.f, 0.f}, true, {0}},
        {"NaN points are never inside", topView(), {0, 0, 0}, {nan, 5.f, 0.f, 5.f, 5.f, 0.f}, true, {1}},
        {"NaN points are kept outside", topView(), {0, 0, 0}, {nan, 5.f, 0.f, 5.f, 5.f, 0.f}, false, {0}},
        {"no points", topView(), {0, 0, 0}, {}, true, {}},
    };
    for (const CutCase& c : cases) {
        const ScreenPolygon& polygon = c.m == pinhole() ? unitSquare : window;
        EXPECT_EQ(keptIndices(selectByScreenPolygon(c.xyz.data(), c.xyz.size() / 3, c.offset, c.m, polygon,
                                                    c.keepInside)),
                  c.kept)
            << c.name;
    }
}

TEST(SelectByScreenPolygon, PolygonsWithoutInsideKeepNothingInsideAndEverythingOutside) {
    const std::vector<float> xyz = {5.f, 5.f, 0.f, 6.f, 6.f, 0.f};
    for (const ScreenPolygon& polygon :
         {ScreenPolygon{}, ScreenPolygon{{400, 300}}, ScreenPolygon{{400, 300}, {700, 700}}}) {
        EXPECT_EQ(selectByScreenPolygon(xyz.data(), 2, {0, 0, 0}, topView(), polygon, true).kept(), 0u);
        EXPECT_EQ(keptIndices(selectByScreenPolygon(xyz.data(), 2, {0, 0, 0}, topView(), polygon, false)),
                  (std::vector<std::uint32_t>{0, 1}));
    }
}

// Large enough to run on several threads: the split must not change the result.
TEST(SelectByScreenPolygon, ParallelRunEqualsTheSerialDefinition) {
    const int side = 700; // 490 000 points on a 0.1 m grid, 0..70 m
    std::vector<float> xyz;
    xyz.reserve(3 * side * side);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            xyz.push_back(0.1f * i);
            xyz.push_back(0.1f * j);
            xyz.push_back(0.f);
        }
    const ScreenPolygon triangle = {{520, 410}, {1100, 480}, {700, 1000}};
    const Matrix4 m = topView();
    std::vector<std::uint32_t> expected;
    for (std::size_t k = 0; k < xyz.size() / 3; ++k) {
        const double p[3] = {xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]};
        ScreenPoint s;
        if (projectToWindow(p, m, s) && pointInPolygon(s.x, s.y, triangle))
            expected.push_back(std::uint32_t(k));
    }
    ASSERT_GT(expected.size(), 1000u);
    const PointSelection inside =
        selectByScreenPolygon(xyz.data(), xyz.size() / 3, {0, 0, 0}, m, triangle, true);
    EXPECT_EQ(keptIndices(inside), expected);
    EXPECT_EQ(inside.kept(), expected.size());
    const PointSelection outside =
        selectByScreenPolygon(xyz.data(), xyz.size() / 3, {0, 0, 0}, m, triangle, false);
    EXPECT_EQ(outside.kept() + expected.size(), xyz.size() / 3);
    // The window box only skips work: a polygon far off the points keeps nothing inside.
    const ScreenPolygon away = {{-900, -900}, {-800, -900}, {-850, -800}};
    EXPECT_EQ(selectByScreenPolygon(xyz.data(), xyz.size() / 3, {0, 0, 0}, m, away, true).kept(), 0u);
}

// The selection walks only the edges spanning a point's row; it must answer exactly as the crossing
// test, also for points on vertices, on edges and level with vertices.
TEST(SelectByScreenPolygon, AnswersAsTheCrossingTestOnEdgesAndVertices) {
    Matrix4 identity{};
    identity[0] = identity[5] = identity[10] = identity[15] = 1;
    ScreenPolygon star, many;
    for (int k = 0; k < 12; ++k)
        star.push_back({std::round(15 + (k % 2 ? 6 : 14) * std::cos(k * M_PI / 6)),
                        std::round(15 + (k % 2 ? 6 : 14) * std::sin(k * M_PI / 6))});
    for (int k = 0; k < 70; ++k) // more vertices than the bands serve: walked whole
        many.push_back({15 + (k % 2 ? 7.0 : 14.0) * std::cos(k * M_PI / 35),
                        15 + (k % 2 ? 7.0 : 14.0) * std::sin(k * M_PI / 35)});
    const ScreenPolygon bowTie = {{0, 0}, {30, 30}, {30, 0}, {0, 30}};
    std::vector<float> xyz;
    for (int i = -2; i <= 64; ++i)
        for (int j = -2; j <= 64; ++j)
            xyz.insert(xyz.end(), {0.5f * i, 0.5f * j, 0.f});
    const std::size_t count = xyz.size() / 3;
    for (const ScreenPolygon* polygon :
         std::initializer_list<const ScreenPolygon*>{&Square, &Notched, &star, &many, &bowTie}) {
        std::vector<std::uint32_t> expected;
        for (std::size_t k = 0; k < count; ++k)
            if (pointInPolygon(xyz[3 * k], xyz[3 * k + 1], *polygon)) expected.push_back(std::uint32_t(k));
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(keptIndices(selectByScreenPolygon(xyz.data(), count, {0, 0, 0}, identity, *polygon, true)),
                  expected)
            << polygon->size() << " vertices";
    }
}

// Every chunk lists its kept points at once: the list must be the one a serial walk gives, across
// chunks full, partly kept and empty.
TEST(KeptIndices, ListsTheFlaggedPointsInOrderAcrossChunks) {
    const std::size_t count = 4 * PointSelection::ChunkSize + 123;
    std::vector<std::uint8_t> flags(count);
    std::vector<std::uint32_t> expected;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t chunk = i / PointSelection::ChunkSize;
        flags[i] = chunk == 1 || (chunk != 2 && i % 3 == 0) ? 7 : 0; // chunk 1 whole, chunk 2 none
        if (flags[i]) expected.push_back(std::uint32_t(i));
    }
    const PointSelection selection = PointSelection::fromFlags(flags);
    EXPECT_EQ(selection.kept(), expected.size());
    EXPECT_EQ(keptIndices(selection), expected);
    EXPECT_TRUE(keptIndices(PointSelection::fromFlags(std::vector<std::uint8_t>(count, 0))).empty());
    EXPECT_TRUE(keptIndices(PointSelection::fromFlags({})).empty());
}

} // namespace
} // namespace analysis
