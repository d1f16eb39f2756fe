// The voxel downsample and the grid outlier removal on plain point arrays.
#include "CloudFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using analysis::FilterOptions;
using analysis::PointArrays;
using analysis::removeStatisticalOutliers;
using analysis::voxelDownsample;

namespace {

// Used both for non-finite coordinates and, in the copy test, as a NaN leaf size that is expected
// to behave like a leaf of zero or below.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Cloud adds an add method to PointArrays that appends three coordinates to xyz and three colour
// bytes to rgb, white by default, so both arrays keep three entries per point; intensity is never
// touched here and is set as a whole by the tests that need it.
struct Cloud : PointArrays {
    void add(float x, float y, float z, std::uint8_t r = 255, std::uint8_t g = 255, std::uint8_t b = 255) {
        xyz.insert(xyz.end(), {x, y, z});
        rgb.insert(rgb.end(), {r, g, b});
    }
};

// The 1000 x 1000 grid of 1 cm spacing at z = 0.05, each point in the middle of its 1 cm square,
// starting at `origin` in x and y.
Cloud centimetreGrid(float origin) {
    Cloud cloud;
    // 1000 x 1000 points at three values each make 3 000 000 floats and 3 000 000 colour bytes, so
    // neither vector reallocates while the grid is filled.
    cloud.xyz.reserve(3'000'000);
    cloud.rgb.reserve(3'000'000);
    // Each coordinate sits 0.005 inside its centimetre, so no point lies on a decimetre face: for
    // i = 9 the x is origin + 0.095, still below origin + 0.1. Each decimetre voxel therefore
    // takes exactly 10 x 10 points.
    for (int i = 0; i < 1000; ++i)
        for (int j = 0; j < 1000; ++j)
            cloud.add(origin + 0.005f + 0.01f * float(i), origin + 0.005f + 0.01f * float(j), 0.05f);
    return cloud;
}

// A 10 m x 10 m plane of `count` random points at z = 0, then `outliers` random points 5 m above it.
Cloud planeWithOutliers(std::size_t count, std::size_t outliers, unsigned seed = 7) {
    Cloud cloud;
    // The fixed default seed gives the same cloud on every run, which the one-thread and
    // many-thread comparisons rely on; plane points are coloured (10, 20, 30) and the points above
    // it (200, 0, 0).
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> along(0.0f, 10.0f);
    for (std::size_t i = 0; i < count; ++i)
        cloud.add(along(random), along(random), 0.0f, 10, 20, 30);
    for (std::size_t i = 0; i < outliers; ++i)
        cloud.add(along(random), along(random), 5.0f, 200, 0, 0);
    return cloud;
}

// Only the thread count differs from a default FilterOptions, so two runs built this way can
// differ in nothing else.
FilterOptions threads(unsigned int count) {
    FilterOptions options;
    options.threads = count;
    return options;
}

} // namespace

// ---- voxel downsample ----

TEST(VoxelDownsample, CentimetreGridGivesOnePointPerDecimetreVoxelWhereverItLies) {
    // The origin -5 puts the whole grid at negative coordinates, where voxel indices are negative.
    // The count must still be 100 x 100 x 1 = 10 000 voxels, as it is for the origin 0.
    for (float origin : {0.0f, -5.0f}) {
        SCOPED_TRACE(origin);
        const Cloud grid = centimetreGrid(origin);
        const auto result = voxelDownsample(grid.view(), 0.1f);
        EXPECT_EQ(result.before, 1'000'000u);
        EXPECT_EQ(result.after, 10'000u);
        EXPECT_EQ(result.points.size(), 10'000u);
        EXPECT_EQ(result.skipped, 0u);
    }
}

TEST(VoxelDownsample, CasesByVoxelCount) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 3>> points;
        float leaf;
        std::size_t after;
        std::size_t skipped;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0.1f, 0, 0},
        {"one point", {{1, 2, 3}}, 0.1f, 1, 0},
        // (1, 5, 0) and (-1, -5, 0) are different voxels, whatever a hash of them gives.
        {"mirrored indices", {{1.5f, 5.5f, 0.5f}, {-0.5f, -4.5f, 0.5f}}, 1.0f, 2, 0},
        {"mirrored triples",
         {{1.5f, 5.5f, 2.5f}, {-0.5f, -4.5f, -1.5f}, {1.5f, -4.5f, 2.5f}, {-0.5f, 5.5f, -1.5f}},
         1.0f,
         4,
         0},
        // A point on a voxel face belongs to the upper voxel; -0.05 lies in voxel -1.
        {"face goes up", {{0.05f, 0, 0}, {0.1f, 0, 0}}, 0.1f, 2, 0},
        {"below zero", {{-0.05f, 0, 0}, {0.05f, 0, 0}}, 0.1f, 2, 0},
        {"same voxel", {{0.01f, 0.01f, 0.01f}, {0.09f, 0.09f, 0.09f}}, 0.1f, 1, 0},
        {"NaN and infinity skipped",
         {{kNaN, 0, 0}, {0, kInf, 0}, {0, 0, -kInf}, {0.05f, 0.05f, 0.05f}},
         0.1f,
         1,
         3},
        {"all non-finite", {{kNaN, kNaN, kNaN}}, 0.1f, 0, 1},
        // Quotients beyond 2^62 voxels have no index.
        {"beyond the index range", {{1e30f, 0, 0}, {0, 0, 0}}, 0.01f, 1, 1},
        // Indices over more than 2^32 voxels in all: the wide key, whose upper bits tell these apart.
        {"wide extents",
         {{-1e5f, -1e5f, 0}, {1e5f, -1e5f, 0}, {-1e5f, 1e5f, 0}, {1e5f, 1e5f, 0}, {1e5f, 1e5f, 0}},
         0.001f,
         4,
         0},
        // Indices over more than 2^64 voxels in all: sorted as triples, still exact.
        {"huge flat extents",
         {{-1e15f, -1e15f, 0}, {1e15f, -1e15f, 0}, {-1e15f, 1e15f, 0}, {1e15f, 1e15f, 0}, {1e15f, 1e15f, 0}},
         0.001f,
         4,
         0},
    };
    // Each case is run on a white cloud. Besides the counts, the checks are that rgb keeps three
    // bytes per output point and that no non-finite coordinate reaches the output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cloud cloud;
        for (const auto& p : c.points)
            cloud.add(p[0], p[1], p[2]);
        const auto result = voxelDownsample(cloud.view(), c.leaf);
        EXPECT_EQ(result.before, c.points.size());
        EXPECT_EQ(result.after, c.after);
        EXPECT_EQ(result.points.size(), c.after);
        EXPECT_EQ(result.points.rgb.size(), 3 * c.after);
        EXPECT_EQ(result.skipped, c.skipped);
        for (float v : result.points.xyz)
            EXPECT_TRUE(std::isfinite(v));
    }
}

// With a leaf of zero, below zero or NaN, the result is the input unchanged. The NaN point stays
// at xyz[3], colours keep their order, and the two points at (1, 2, 3) are not merged: three
// points come in and three go out.
TEST(VoxelDownsample, LeafNotAboveZeroCopiesThePoints) {
    Cloud cloud;
    cloud.add(1, 2, 3, 9, 8, 7);
    cloud.add(kNaN, 0, 0);
    cloud.add(1, 2, 3, 1, 2, 3);
    for (float leaf : {0.0f, -0.1f, kNaN}) {
        const auto result = voxelDownsample(cloud.view(), leaf);
        EXPECT_EQ(result.before, 3u);
        EXPECT_EQ(result.after, 3u);
        EXPECT_EQ(result.points.rgb, cloud.rgb);
        EXPECT_EQ(result.points.xyz[0], 1.0f);
        EXPECT_TRUE(std::isnan(result.points.xyz[3]));
    }
}

// The first two points share voxel (0, 0, 0): x averages (0.01 + 0.03) / 2 = 0.02, y 0.03 and z
// 0.04. Their intensities average 1.5, which rounds to 2. The third point is alone in voxel (5, 5,
// 5), so its values come through as they were.
TEST(VoxelDownsample, AveragesPositionsColoursAndIntensities) {
    Cloud cloud;
    cloud.add(0.01f, 0.02f, 0.03f, 0, 10, 255);
    cloud.add(0.03f, 0.04f, 0.05f, 255, 11, 254);
    cloud.add(0.55f, 0.55f, 0.55f, 1, 2, 3);
    cloud.intensity = {1, 2, 70};
    const auto result = voxelDownsample(cloud.view(), 0.1f);
    // ASSERT rather than EXPECT, so that indexing into the second output point cannot run past the
    // arrays.
    ASSERT_EQ(result.after, 2u);
    // Ordered by voxel: (0, 0, 0) first.
    EXPECT_FLOAT_EQ(result.points.xyz[0], 0.02f);
    EXPECT_FLOAT_EQ(result.points.xyz[1], 0.03f);
    EXPECT_FLOAT_EQ(result.points.xyz[2], 0.04f);
    // Colour means truncate: 127.5 -> 127, 10.5 -> 10, 254.5 -> 254; intensity means round.
    EXPECT_EQ(result.points.rgb[0], 127);
    EXPECT_EQ(result.points.rgb[1], 10);
    EXPECT_EQ(result.points.rgb[2], 254);
    ASSERT_EQ(result.points.intensity.size(), 2u);
    EXPECT_EQ(result.points.intensity[0], 2u);
    EXPECT_EQ(result.points.intensity[1], 70u);
    EXPECT_FLOAT_EQ(result.points.xyz[3], 0.55f);
    EXPECT_EQ(result.points.rgb[3], 1);
}

// Only xyz and count are set on the view. The two points fall into one voxel, which comes out
// white with an empty intensity array.
TEST(VoxelDownsample, PointsWithoutColourAreWhiteAndWithoutIntensityHaveNone) {
    std::vector<float> xyz = {0.01f, 0.01f, 0.01f, 0.02f, 0.02f, 0.02f};
    analysis::PointArraysView view;
    view.xyz = xyz.data();
    view.count = 2;
    const auto result = voxelDownsample(view, 0.1f);
    ASSERT_EQ(result.after, 1u);
    EXPECT_EQ(result.points.rgb, (std::vector<std::uint8_t>{255, 255, 255}));
    EXPECT_TRUE(result.points.intensity.empty());
}

// Within group k the x runs from 0.1k + 0.02 to 0.1k + 0.05, clear of both faces. For example, i =
// 7 gives 0.1 + 0.03 + 0.02 = 0.15, which is in voxel 1.
TEST(VoxelDownsample, ThousandPointsIntoTwoHundredFiftyVoxels) {
    Cloud cloud;
    for (int i = 0; i < 1000; ++i) // 250 voxels of 4 points along x
        cloud.add(0.1f * float(i / 4) + 0.01f * float(i % 4) + 0.02f, 0.05f, 0.05f);
    const auto result = voxelDownsample(cloud.view(), 0.1f);
    EXPECT_EQ(result.before, 1000u);
    EXPECT_EQ(result.after, 250u);
}

// 301 000 points, with intensities cycling through 0 to 65535 so that averaging has real work to
// do. A leaf of 0.05 over 10 m allows 200 x 200 plane voxels, and more than 30 000 of them must be
// filled. The outputs from 1 and 7 threads must match element for element.
TEST(VoxelDownsample, SameResultOnOneThreadAndOnMany) {
    Cloud cloud = planeWithOutliers(300'000, 1000);
    cloud.intensity.resize(cloud.size());
    for (std::size_t i = 0; i < cloud.intensity.size(); ++i)
        cloud.intensity[i] = std::uint32_t(i % 65536);
    const auto one = voxelDownsample(cloud.view(), 0.05f, threads(1));
    const auto many = voxelDownsample(cloud.view(), 0.05f, threads(7));
    EXPECT_GT(one.after, 30'000u);
    EXPECT_EQ(one.points.xyz, many.points.xyz);
    EXPECT_EQ(one.points.rgb, many.points.rgb);
    EXPECT_EQ(one.points.intensity, many.points.intensity);
}

// The first step call returns true and the second returns false. The run must then stop with no
// points and never call step a third time, so calls stays at 2.
TEST(VoxelDownsample, AStopRequestEndsTheRunWithoutPoints) {
    const Cloud cloud = planeWithOutliers(50'000, 0);
    FilterOptions options;
    int calls = 0;
    options.progress.step = [&calls](double) { return ++calls < 2; };
    const auto result = voxelDownsample(cloud.view(), 0.1f, options);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.points.size(), 0u);
    EXPECT_EQ(calls, 2);
}

// ---- statistical outlier removal ----

TEST(StatisticalOutlierRemoval, OutliersAbovePlaneAreRemovedAtThresholdsOneAndThree) {
    // 1 000 000 plane points and 100 points 5 m above, filtered with meanK 50 at k = 1 and k = 3.
    // Every point kept must lie at z = 0, and removed plus kept must equal the input size.
    const Cloud cloud = planeWithOutliers(1'000'000, 100);
    for (double k : {1.0, 3.0}) {
        SCOPED_TRACE(k);
        const auto result = removeStatisticalOutliers(cloud.view(), 50, k);
        EXPECT_FALSE(result.cellsBounded);
        for (std::size_t i = 0; i < result.points.size(); ++i)
            ASSERT_EQ(result.points.xyz[3 * i + 2], 0.0f) << "an outlier stayed";
        EXPECT_GE(result.removed, 100u);
        EXPECT_EQ(result.removed + result.points.size(), cloud.size());
        // The plane itself stays, apart from its rim.
        EXPECT_GT(result.points.size(), 800'000u);
    }
}

// Case notes: the two points 86 m apart at k = 5 are both kept; meanK 0 keeps all 1000 coincident
// points; and the extents of plus and minus 3e38 span 6e38, more than the float maximum of about
// 3.4e38, yet all three points stay.
TEST(StatisticalOutlierRemoval, CasesByKeptCount) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 3>> points;
        int meanK;
        double k;
        std::size_t kept;
    };
    std::vector<std::array<float, 3>> coincident(1000, {3.0f, 4.0f, 5.0f});
    std::vector<std::array<float, 3>> withNaN = {{kNaN, 0, 0}, {1, 1, 1}, {1, 1, 1}, {0, kInf, 0}};
    // Two clusters far apart: every count equals the cluster size, so the threshold stays at the mean.
    std::vector<std::array<float, 3>> clusters;
    for (int i = 0; i < 10; ++i) {
        clusters.push_back({0.001f * float(i), 0, 0});
        clusters.push_back({100.0f + 0.001f * float(i), 100, 100});
    }
    const std::vector<Case> cases = {
        {"empty", {}, 50, 1.0, 0},
        {"one point", {{1, 2, 3}}, 50, 1.0, 1},
        {"coincident points all stay", coincident, 50, 1.0, 1000},
        {"non-finite points go", withNaN, 50, 1.0, 2},
        {"only non-finite points", {{kNaN, kNaN, kNaN}}, 50, 1.0, 0},
        {"threshold clamped to one", {{0, 0, 0}, {50, 50, 50}}, 50, 5.0, 2},
        {"equal clusters", clusters, 10, 1.0, 20},
        {"meanK zero", coincident, 0, 1.0, 1000},
        {"extents beyond single precision", {{-3e38f, -3e38f, 0}, {3e38f, 3e38f, 0}, {0, 0, 0}}, 50, 1.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cloud cloud;
        for (const auto& p : c.points)
            cloud.add(p[0], p[1], p[2]);
        const auto result = removeStatisticalOutliers(cloud.view(), c.meanK, c.k);
        EXPECT_EQ(result.points.size(), c.kept);
        // removed counts the non-finite points too: in the withNaN case it is 4 - 2 = 2.
        EXPECT_EQ(result.removed, c.points.size() - c.kept);
        EXPECT_EQ(result.points.rgb.size(), 3 * c.kept);
    }
}

// All 1000 points fall into one cell, and the threshold equals that cell's full count of 1000, so
// none of them is removed.
TEST(StatisticalOutlierRemoval, CoincidentPointsNeedTheirWholeCount) {
    const std::vector<std::array<float, 3>> points(1000, {1, 1, 1});
    Cloud cloud;
    for (const auto& p : points)
        cloud.add(p[0], p[1], p[2]);
    const auto result = removeStatisticalOutliers(cloud.view(), 50, 1.0);
    EXPECT_EQ(result.cells, 1u);
    EXPECT_DOUBLE_EQ(result.threshold, 1000.0);
    EXPECT_EQ(result.removed, 0u);
}

// A NaN point is inserted before each index divisible by 1000 in the 20 020 clean points (0, 1000,
// … 20 000), which makes 21. The dirty copy colours every point (10, 20, 30), which is why only
// xyz is compared with the clean run.
TEST(StatisticalOutlierRemoval, NonFinitePointsDoNotChangeTheOthersResult) {
    const Cloud clean = planeWithOutliers(20'000, 20);
    Cloud dirty;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if (i % 1000 == 0) dirty.add(kNaN, 1, 1);
        dirty.add(clean.xyz[3 * i], clean.xyz[3 * i + 1], clean.xyz[3 * i + 2], 10, 20, 30);
    }
    const auto expected = removeStatisticalOutliers(clean.view(), 50, 1.0);
    const auto result = removeStatisticalOutliers(dirty.view(), 50, 1.0);
    EXPECT_EQ(result.nonFinite, 21u);
    EXPECT_EQ(result.points.xyz, expected.points.xyz);
    EXPECT_EQ(result.removed, expected.removed + 21u);
}

// Here the grid must report that it was bounded, stay within maxOutlierGridCells for 200 000
// points, keep some points and account for every input point.
TEST(StatisticalOutlierRemoval, FlatWideCloudGetsABoundedGrid) {
    // 200 000 points spread over 100 km x 100 km at one height: the volume counts as 1 m^3, which would
    // ask for cells of a few centimetres, billions of them.
    Cloud cloud;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> along(-50'000.0f, 50'000.0f);
    for (int i = 0; i < 200'000; ++i)
        cloud.add(along(random), along(random), 12.0f);
    const auto result = removeStatisticalOutliers(cloud.view(), 50, 1.0);
    EXPECT_TRUE(result.cellsBounded);
    EXPECT_LE(result.cells, analysis::maxOutlierGridCells(200'000));
    EXPECT_GT(result.points.size(), 0u);
    EXPECT_EQ(result.removed + result.points.size(), cloud.size());
}

// With meanK 1, the point at 1000 m is removed. The nine close points keep their input order, so
// the green byte of output i is 2i and its intensity is i.
TEST(StatisticalOutlierRemoval, KeepsColoursAndIntensitiesInInputOrder) {
    Cloud cloud;
    for (int i = 0; i < 9; ++i)
        cloud.add(0.001f * float(i), 0, 0, std::uint8_t(i), std::uint8_t(2 * i), std::uint8_t(3 * i));
    cloud.add(1000, 1000, 1000, 99, 99, 99);
    cloud.intensity = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto result = removeStatisticalOutliers(cloud.view(), 1, 1.0);
    ASSERT_EQ(result.points.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(result.points.rgb[3 * i + 1], 2 * i);
        EXPECT_EQ(result.points.intensity[i], i);
    }
}

// 400 500 points filtered on 1 thread and on 6; the count removed and the kept arrays must be
// identical.
TEST(StatisticalOutlierRemoval, SameResultOnOneThreadAndOnMany) {
    const Cloud cloud = planeWithOutliers(400'000, 500);
    const auto one = removeStatisticalOutliers(cloud.view(), 50, 1.0, threads(1));
    const auto many = removeStatisticalOutliers(cloud.view(), 50, 1.0, threads(6));
    EXPECT_EQ(one.removed, many.removed);
    EXPECT_EQ(one.points.xyz, many.points.xyz);
    EXPECT_EQ(one.points.rgb, many.points.rgb);
}
