// Point geometries to and from PCL clouds, and the filters on PCL clouds.
#include "PclGeometry.h"

#include "scene/PointAttributes.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace analysis;

namespace {

// Builds a geometry with only a vertex array and a per-vertex colour attribute, both copied in
// order from the arguments; the colours may be fewer than the points, which the white-fill test
// relies on.
osg::ref_ptr<osg::Geometry> geometryOf(const std::vector<osg::Vec3>& points,
                                       const std::vector<osg::Vec4>& colours) {
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(new osg::Vec3Array(points.begin(), points.end()));
    osg::ref_ptr<osg::Vec4Array> colourArray = new osg::Vec4Array(colours.begin(), colours.end());
    geometry->setVertexAttribArray(PointAttributes::Color, colourArray.get(), osg::Array::BIND_PER_VERTEX);
    return geometry;
}

// Used as a coordinate to make a vertex non-finite, so the two conversions can be told apart.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(PclGeometry, FiniteConversionSkipsNaNVerticesAndKeepsEachPointsOwnColour) {
    // The first vertex has a NaN z. The green channel 0.999 must come out as 254 (0.999 × 255 =
    // 254.745), so the conversion drops the fraction instead of rounding up; 128 / 255 comes back
    // as exactly 128.
    auto geometry = geometryOf({{1, 1, kNaN}, {2, 2, 2}}, {{0, 0, 0, 1}, {1.0f, 0.999f, 128 / 255.0f, 1}});
    // The finite cloud keeps only the second point and is unorganised (width equals size, height
    // 1); its colour is the source's second colour, so colours follow the vertex index, not the
    // output index.
    const auto finite = geometryToFinitePointCloud(geometry.get());
    ASSERT_EQ(finite->size(), 1u);
    EXPECT_EQ(finite->width, 1u);
    EXPECT_EQ(finite->height, 1u);
    EXPECT_EQ((*finite)[0].x, 2.0f);
    EXPECT_EQ((*finite)[0].r, 255);
    EXPECT_EQ((*finite)[0].g, 254);
    EXPECT_EQ((*finite)[0].b, 128);
    EXPECT_EQ((*finite)[0].a, 255);

    // The unfiltered conversion keeps the NaN vertex as it is and therefore reports the cloud as
    // not dense.
    const auto all = geometryToPointCloud(geometry.get());
    ASSERT_EQ(all->size(), 2u);
    EXPECT_TRUE(std::isnan((*all)[0].z));
    EXPECT_FALSE(all->is_dense);
}

TEST(PclGeometry, UnusableGeometriesGiveEmptyClouds) {
    EXPECT_TRUE(geometryToPointCloud(nullptr)->empty());
    // Double-precision vertices are not read: the conversion gives an empty cloud, just as it does
    // for a null geometry or an empty float array.
    osg::ref_ptr<osg::Geometry> doubles = new osg::Geometry;
    doubles->setVertexArray(new osg::Vec3dArray(3));
    EXPECT_TRUE(geometryToPointCloud(doubles.get())->empty());
    osg::ref_ptr<osg::Geometry> empty = new osg::Geometry;
    empty->setVertexArray(new osg::Vec3Array);
    EXPECT_TRUE(geometryToFinitePointCloud(empty.get())->empty());
}

TEST(PclGeometry, FewerColoursThanVerticesLeaveTheRestWhite) {
    // Three vertices but one colour: points 1 and 2 have no colour entry.
    auto geometry = geometryOf({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {{0, 0, 0, 1}});
    const auto cloud = geometryToPointCloud(geometry.get());
    ASSERT_EQ(cloud->size(), 3u);
    EXPECT_EQ((*cloud)[0].r, 0);
    EXPECT_EQ((*cloud)[2].r, 255);
    EXPECT_EQ((*cloud)[2].g, 255);

    // Converting back yields a colour array of 0..1 floats, so the white 255 channels become 1.
    osg::ref_ptr<osg::Geometry> back = pointCloudToGeometry(*cloud, 2.0f);
    const auto* colours = dynamic_cast<const osg::Vec4Array*>(back->getColorArray());
    ASSERT_TRUE(colours);
    EXPECT_EQ((*colours)[0], osg::Vec4(0, 0, 0, 1));
    EXPECT_EQ((*colours)[1], osg::Vec4(1, 1, 1, 1));
}

TEST(PclGeometry, FiltersOnPclClouds) {
    ColoredCloud grid;
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) {
            pcl::PointXYZRGB p;
            // Points sit at the centres of a 0.01 grid over -0.5..0.5, 0.005 from any 0.1 voxel
            // boundary, so each voxel of the 10 × 10 layer at z = 0.05 holds exactly 100 points:
            // 10 000 in, 100 out.
            p.x = -0.5f + 0.005f + 0.01f * float(i);
            p.y = -0.5f + 0.005f + 0.01f * float(j);
            p.z = 0.05f;
            p.r = p.g = p.b = 100;
            grid.push_back(p);
        }
    std::uint64_t before = 0, after = 0;
    const auto thinned = voxelDownsample(grid, 0.1f, before, after);
    EXPECT_EQ(before, 10'000u);
    EXPECT_EQ(after, 100u);
    ASSERT_EQ(thinned->size(), 100u);
    EXPECT_EQ(thinned->width, 100u);
    EXPECT_EQ(thinned->height, 1u);
    EXPECT_EQ((*thinned)[0].r, 100);
    // The output alpha is 255.
    EXPECT_EQ((*thinned)[0].a, 255);

    pcl::PointXYZRGB far;
    // A point about 70 units from the grid, far past its neighbours' mean distance.
    far.x = far.y = far.z = 50.0f;
    grid.push_back(far);
    std::uint64_t removed = 0;
    const auto cleaned = removeStatisticalOutliers(grid, 50, 1.0, removed);
    // At least one point, not exactly one, since grid points on the border may be dropped too;
    // kept plus removed must still add up to the input, and every kept point has z below 1, so the
    // far point is gone.
    EXPECT_GE(removed, 1u);
    EXPECT_EQ(cleaned->size() + removed, grid.size());
    for (const auto& p : *cleaned)
        EXPECT_LT(p.z, 1.0f);

    // Seeded with 7, and before still holds 10 000, so the zeros checked next prove that empty
    // input writes the counts.
    std::uint64_t none = 7;
    EXPECT_TRUE(voxelDownsample(ColoredCloud(), 0.1f, before, after)->empty());
    EXPECT_EQ(before, 0u);
    EXPECT_TRUE(removeStatisticalOutliers(ColoredCloud(), 50, 1.0, none)->empty());
    EXPECT_EQ(none, 0u);
}

// A cloud is downsampled from its point records in place, the plain arrays from their columns: the
// same points must give the same output either way, on every road through the filter (the copy, the
// 32-bit key, the wide key, the sorted index triples) and with points that have no voxel.
TEST(PclGeometry, DownsampleReadsCloudRecordsAsItReadsArrays) {
    // Infinite coordinates, like NaN, give a point no voxel index.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<std::array<float, 3>> points;
        float leaf;
        std::size_t after;
    };
    // Two points per voxel, at 0.02 and 0.07 inside each 0.1 cell and at mid-height in z: 6 × 6 ×
    // 3 = 108 voxels from 216 points.
    std::vector<std::array<float, 3>> block; // 6 x 6 x 3 voxels of 2 points each
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 3; ++k)
                for (float inside : {0.02f, 0.07f})
                    block.push_back(
                        {0.1f * float(i) + inside, 0.1f * float(j) + inside, 0.1f * float(k) + 0.05f});
    // In the NaN case, points 0 and 3 share the voxel at the origin and point 4 has its own: 2. In
    // the wide case, 2e5 / 0.001 = 2e8 cells per axis, and the last two points coincide: 4. Leaf 0
    // keeps all 3 points.
    const std::vector<Case> cases = {
        {"empty", {}, 0.1f, 0},
        {"single voxel", {{0.01f, 0.02f, 0.03f}, {0.09f, 0.05f, 0.01f}, {0.04f, 0.08f, 0.06f}}, 0.1f, 1},
        {"NaN and infinite points have no voxel",
         {{0.01f, 0.01f, 0.01f},
          {kNaN, 0.0f, 0.0f},
          {0.0f, inf, 0.0f},
          {0.02f, 0.03f, 0.04f},
          {0.55f, 0.5f, 0.5f}},
         0.1f,
         2},
        {"narrow key", block, 0.1f, 108},
        // Index triples spread over more than 2^32 voxels: the 64-bit key.
        {"wide key",
         {{-1e5f, -1e5f, 0.0f},
          {1e5f, -1e5f, 0.0f},
          {-1e5f, 1e5f, 0.0f},
          {1e5f, 1e5f, 0.0f},
          {1e5f, 1e5f, 0.0f}},
         0.001f,
         4},
        // Over more than 2^64 voxels: the triples themselves are sorted.
        {"index triples",
         {{-1e15f, -1e15f, 0.0f},
          {1e15f, -1e15f, 0.0f},
          {-1e15f, 1e15f, 0.0f},
          {1e15f, 1e15f, 0.0f},
          {1e15f, 1e15f, 0.0f}},
         0.001f,
         4},
        {"leaf 0 copies, NaN included",
         {{1.0f, 2.0f, 3.0f}, {kNaN, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}},
         0.0f,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each channel of each point its own byte, so a misread field or record shows.
        PointArrays arrays;
        ColoredCloud cloud;
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            const auto& q = c.points[i];
            // The uint8_t casts wrap, e.g. point 1 gets 44, 147, 161, so no two points or channels
            // share a colour pattern.
            const std::uint8_t rgb[3] = {std::uint8_t(7 + 37 * i), std::uint8_t(200 - 53 * i),
                                         std::uint8_t(90 + 71 * i)};
            arrays.xyz.insert(arrays.xyz.end(), q.begin(), q.end());
            arrays.rgb.insert(arrays.rgb.end(), rgb, rgb + 3);
            cloud.push_back(pcl::PointXYZRGB(q[0], q[1], q[2], rgb[0], rgb[1], rgb[2]));
        }
        // The array path returns its counts in the result; the cloud path writes them through the
        // two references.
        const VoxelDownsampleResult fromArrays = voxelDownsample(arrays.view(), c.leaf);
        std::uint64_t before = 0, after = 0;
        const auto fromCloud = voxelDownsample(cloud, c.leaf, before, after);
        EXPECT_EQ(fromArrays.after, c.after);
        EXPECT_EQ(before, fromArrays.before);
        EXPECT_EQ(after, fromArrays.after);
        ASSERT_EQ(fromCloud->size(), fromArrays.points.size());
        for (std::size_t i = 0; i < fromCloud->size(); ++i) {
            SCOPED_TRACE(i);
            const pcl::PointXYZRGB& p = (*fromCloud)[i];
            const float xyz[3] = {p.x, p.y, p.z};
            // memcmp compares bits, so NaN coordinates copied at leaf 0 still match, where ==
            // would fail.
            EXPECT_EQ(std::memcmp(xyz, &fromArrays.points.xyz[3 * i], sizeof xyz), 0); // NaN included
            EXPECT_EQ(p.r, fromArrays.points.rgb[3 * i]);
            EXPECT_EQ(p.g, fromArrays.points.rgb[3 * i + 1]);
            EXPECT_EQ(p.b, fromArrays.points.rgb[3 * i + 2]);
            EXPECT_EQ(p.a, 255);
        }
    }
}
