// Ridge and column extraction on labelled synthetic scenes: the segments are built directly from
// the points they were sampled from, so these tests see only the extraction, not the segmentation.
#include "FeatureScenes.h"

#include "analysis/FeatureExtractor.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace {

using namespace feature_scenes;

void expectPoint(const std::array<double, 3>& p, double x, double y, double z, double tolerance,
                 const char* what) {
    EXPECT_NEAR(p[0], x, tolerance) << what;
    EXPECT_NEAR(p[1], y, tolerance) << what;
    EXPECT_NEAR(p[2], z, tolerance) << what;
}

TEST(FeatureExtractor, GableHouseGivesOneMainRidgeOnTheRoofLine) {
    for (double sigma : {0.0, 0.005}) {
        SCOPED_TRACE(sigma);
        Scene scene;
        scene.addGableHouse(sigma);
        std::vector<RidgeFeature> ridges;
        ASSERT_EQ(FeatureExtractor().extractRidges(scene.planes, &scene.cloud, ridges), 1);
        const RidgeFeature& ridge = ridges[0];
        EXPECT_EQ(ridge.type, "正脊");
        EXPECT_EQ(ridge.id, 0);
        EXPECT_EQ(ridge.planeId1, 1);
        EXPECT_EQ(ridge.planeId2, 2);
        // The line runs along +x (roof 1 normal × roof 2 normal).
        expectPoint(ridge.start, -5.0, 0.0, kRidgeZ, 0.02, "start");
        expectPoint(ridge.end, 5.0, 0.0, kRidgeZ, 0.02, "end");
        EXPECT_NEAR(ridge.length, 10.0, 0.1);
        EXPECT_NEAR(ridge.top[2], kRidgeZ, 0.02);
    }
}

// Roof planes that meet in a line without being a ridge there: the narrow strips a plane run cuts
// along the eaves (nearly the roof's own slope, on the roof's lower edge), and a valley.
TEST(FeatureExtractor, OnlyPlanesFallingAwayFromTheLineMakeARidge) {
    const float s25 = float(std::sin(25.0 * kPi / 180.0)), c25 = float(std::cos(25.0 * kPi / 180.0));
    const float s28 = float(std::sin(28.0 * kPi / 180.0)), c28 = float(std::cos(28.0 * kPi / 180.0));
    const double tan28 = std::tan(28.0 * kPi / 180.0);
    struct Case {
        const char* name;
        std::function<void(Scene&)> build;
        int expectedRidges;
    };
    const std::vector<Case> cases = {
        {"a gable house with a strip along each eave",
         [&](Scene& scene) {
             scene.addGableHouse(0.005);
             // The strips lie on the eave lines y = ±3, z = 4, tilted 28 degrees.
             scene.addPlane({0, s28, c28}, -(3.0f * s28 + 4.0f * c28), -5, 5, 2.95, 3.0, 0.05, 0.0,
                            [&](double u, double v) {
                                return std::array<double, 3>{u, v, 4.0 - (v - 3.0) * tan28};
                            });
             scene.addPlane({0, -s28, c28}, -(3.0f * s28 + 4.0f * c28), -5, 5, -3.0, -2.95, 0.05, 0.0,
                            [&](double u, double v) {
                                return std::array<double, 3>{u, v, 4.0 + (v + 3.0) * tan28};
                            });
         },
         1},
        {"a valley: two roofs rising from the line y = 0, z = 4",
         [&](Scene& scene) {
             scene.addPlane({0, 0, 1}, 0, -10, 10, -7, 7, 0.25, 0.0, [](double u, double v) {
                 return std::array<double, 3>{u, v, 0.0};
             });
             for (float side : {1.0f, -1.0f})
                 scene.addPlane({0, -side * s25, c25}, -4.0f * c25, -5, 5, side > 0 ? 0 : -3,
                                side > 0 ? 3 : 0, 0.05, 0.0, [side](double u, double v) {
                                    return std::array<double, 3>{u, v, 4.0 + side * v * kTan25};
                                });
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.build(scene);
        std::vector<RidgeFeature> ridges;
        ASSERT_EQ(FeatureExtractor().extractRidges(scene.planes, &scene.cloud, ridges), c.expectedRidges);
        if (c.expectedRidges == 1) {
            EXPECT_EQ(ridges[0].type, "正脊");
            expectPoint(ridges[0].start, -5.0, 0.0, kRidgeZ, 0.02, "start");
            expectPoint(ridges[0].end, 5.0, 0.0, kRidgeZ, 0.02, "end");
        }
    }
}

TEST(FeatureExtractor, RidgeRulesOnSmallScenes) {
    // Roof planes are made of a few points on the line y = 0, z = 5 (planes z = 5 ± y·k): the
    // points' x values give the span along the ridge.
    struct Case {
        const char* name;
        float roofC;            // |normal z| of both sloped roofs
        bool withGround;        // a level ground plane below them
        std::vector<double> xs; // where the roof points lie along the ridge
        int expectedRidges;
    };
    const std::vector<Case> cases = {
        {"two roofs only: the lower one is left out", 0.9f, false, {-2, 2}, 0},
        {"three roofs", 0.9f, true, {-2, 2}, 1},
        {"|c| exactly 0.8 is no roof", 0.8f, true, {-2, 2}, 0},
        {"span exactly 0.5 is kept", 0.9f, true, {-0.25, 0.25}, 1},
        {"span below 0.5 is dropped", 0.9f, true, {-0.24, 0.25}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        if (c.withGround)
            scene.addPlane({0, 0, 1}, 0, -1, 1, -1, 1, 1, 0, [](double u, double v) {
                return std::array<double, 3>{u, v, 0.0};
            });
        const float s = std::sqrt(1.0f - c.roofC * c.roofC);
        for (float side : {1.0f, -1.0f}) {
            PlaneSegment& roof =
                scene.addPlane({0, side * s, c.roofC}, -5.0f * c.roofC, 0, 0, 0, 0, 1, 0, [](double, double) {
                    return std::array<double, 3>{0, 0, 5};
                });
            roof.inliers.clear();
            for (double x : c.xs)
                roof.inliers.push_back(scene.addPoint(x, 0, 5));
            roof.centroid = {0, 0, 5};
        }
        std::vector<RidgeFeature> ridges;
        EXPECT_EQ(FeatureExtractor().extractRidges(scene.planes, &scene.cloud, ridges), c.expectedRidges);
        EXPECT_EQ(int(ridges.size()), c.expectedRidges);
    }
}

TEST(FeatureExtractor, TopIsTheLinePointBelowAnInlierAboveBothEnds) {
    Scene scene;
    scene.addPlane({0, 0, 1}, 0, -1, 1, -1, 1, 1, 0, [](double u, double v) {
        return std::array<double, 3>{u, v, 0.0};
    });
    const float s = 0.6f, c = 0.8f + 1e-3f;
    for (float side : {1.0f, -1.0f}) {
        PlaneSegment& roof =
            scene.addPlane({0, side * s, c}, -5.0f * c, 0, 0, 0, 0, 1, 0, [](double, double) {
                return std::array<double, 3>{0, 0, 5};
            });
        roof.inliers = {scene.addPoint(-2, 0, 5), scene.addPoint(2, 0, 5)};
        roof.centroid = {0, 0, 5};
    }
    // A stray inlier 0.3 m above the ridge at x = 1 (a chimney point the plane took).
    scene.planes[2].inliers.push_back(scene.addPoint(1, 0.1, 5.3));
    std::vector<RidgeFeature> ridges;
    ASSERT_EQ(FeatureExtractor().extractRidges(scene.planes, &scene.cloud, ridges), 1);
    const double lineZ = -scene.planes[1].d / scene.planes[1].c;
    expectPoint(ridges[0].top, 1.0, 0.0, lineZ, 1e-4, "top");
}

TEST(FeatureExtractor, MainRidgeIsTheLongestLevelOneAndTheFirstOnEqualScores) {
    // Four roofs of a cross-shaped roof: two ridges along x and y meeting at the centre. Roofs
    // facing ±y meet along x; roofs facing ±x meet along y. Their other pairs meet in hip lines.
    struct Case {
        double lengthX, lengthY;
        const char* mainAlong; // "x" or "y"
    };
    for (const Case& c : {Case{6, 4, "x"}, Case{4, 6, "y"}, Case{5, 5, "x"}}) {
        SCOPED_TRACE(std::string("lengths ") + std::to_string(c.lengthX) + " " + std::to_string(c.lengthY));
        Scene scene;
        scene.addPlane({0, 0, 1}, 0, -1, 1, -1, 1, 1, 0, [](double u, double v) {
            return std::array<double, 3>{u, v, 0.0};
        });
        const float s = 0.6f, k = 0.8f + 1e-3f;
        const float norm = std::sqrt(s * s + k * k);
        auto addRoof = [&](float nx, float ny, const std::vector<std::array<double, 3>>& points) {
            PlaneSegment& roof = scene.addPlane({nx / norm, ny / norm, k / norm}, -5.0f * k / norm, 0, 0, 0,
                                                0, 1, 0, [](double, double) {
                                                    return std::array<double, 3>{0, 0, 5};
                                                });
            roof.inliers.clear();
            for (const auto& p : points)
                roof.inliers.push_back(scene.addPoint(p[0], p[1], p[2]));
            roof.centroid = {0, 0, 5};
        };
        const double hx = c.lengthX / 2, hy = c.lengthY / 2;
        // Only points on the two ridge lines, so every pair's span is set by those.
        addRoof(0, s, {{-hx, 0, 5}, {hx, 0, 5}});
        addRoof(0, -s, {{-hx, 0, 5}, {hx, 0, 5}});
        addRoof(s, 0, {{0, -hy, 5}, {0, hy, 5}});
        addRoof(-s, 0, {{0, -hy, 5}, {0, hy, 5}});
        std::vector<RidgeFeature> ridges;
        FeatureExtractor().extractRidges(scene.planes, &scene.cloud, ridges);
        int mainCount = 0;
        for (const RidgeFeature& r : ridges) {
            if (r.type != "正脊") continue;
            ++mainCount;
            const bool alongX = std::abs(r.end[0] - r.start[0]) > std::abs(r.end[1] - r.start[1]);
            EXPECT_EQ(alongX ? "x" : "y", std::string(c.mainAlong));
            EXPECT_EQ(r.planeId1, std::string(c.mainAlong) == "x" ? 1 : 3);
        }
        EXPECT_EQ(mainCount, 1);
    }
}

TEST(FeatureExtractor, NothingToWorkOn) {
    Scene scene;
    scene.addGableHouse(0.0);
    std::vector<RidgeFeature> ridges;
    FeatureExtractor extractor;
    EXPECT_EQ(extractor.extractRidges(scene.planes, nullptr, ridges), 0);
    FeatureCloud empty;
    EXPECT_EQ(extractor.extractRidges(scene.planes, &empty, ridges), 0);
    EXPECT_EQ(extractor.extractRidges({scene.planes[1]}, &scene.cloud, ridges), 0);
    // Parallel roofs (two storeys of flat roof) meet nowhere.
    Scene flat;
    for (double z : {0.0, 3.0, 6.0})
        flat.addPlane({0, 0, 1}, -float(z), -1, 1, -1, 1, 1, 0, [z](double u, double v) {
            return std::array<double, 3>{u, v, z};
        });
    EXPECT_EQ(extractor.extractRidges(flat.planes, &flat.cloud, ridges), 0);
    EXPECT_TRUE(ridges.empty());
    // Indices outside the cloud and points that are not finite are passed over.
    scene.planes[1].inliers.push_back(std::int32_t(scene.cloud.size() + 5));
    scene.planes[1].inliers.push_back(-3);
    scene.planes[2].inliers.push_back(scene.addPoint(std::numeric_limits<double>::quiet_NaN(), 40.0,
                                                     std::numeric_limits<double>::infinity()));
    ASSERT_EQ(extractor.extractRidges(scene.planes, &scene.cloud, ridges), 1);
    EXPECT_NEAR(ridges[0].length, 10.0, 1e-3);
}

TEST(FeatureExtractor, IntersectPlanes) {
    std::array<float, 3> point{9, 9, 9}, direction{9, 9, 9};
    EXPECT_FALSE(intersectPlanes({0, 0, 1}, 0, {0, 0, 2}, -3, point, direction));
    EXPECT_EQ(point[0], 9.0f);
    // z = 2 and x = 1 (normals not unit): the line x = 1, z = 2 along +y, nearest the origin at (1, 0, 2).
    ASSERT_TRUE(intersectPlanes({0, 0, 2}, -4, {3, 0, 0}, -3, point, direction));
    EXPECT_NEAR(point[0], 1, 1e-6);
    EXPECT_NEAR(point[1], 0, 1e-6);
    EXPECT_NEAR(point[2], 2, 1e-6);
    EXPECT_NEAR(direction[1], 1, 1e-6); // (0,0,2) × (3,0,0) = (0, 6, 0)
}

TEST(FeatureExtractor, ColumnsOfFourColumnsAndEdgeCases) {
    Scene scene;
    for (double x : {-3.0, 3.0})
        for (double y : {-3.0, 3.0})
            scene.addColumn(x, y, 0.25, 0.0, 4.0, 41, 24);
    FeatureResults features;
    ASSERT_EQ(FeatureExtractor().extractColumns(scene.cylinders, &scene.cloud, features), 4);
    for (std::size_t i = 0; i < 4; ++i) {
        const ColumnFeature& column = features.columns[i];
        const CylinderSegment& cylinder = scene.cylinders[i];
        EXPECT_EQ(column.id, int(i));
        EXPECT_EQ(column.cylinderId, cylinder.id);
        // 41 rings of 24 points 0.1 m apart: k = 49 lies on the third ring, at z = 0.2.
        EXPECT_NEAR(column.base[0], cylinder.axisPoint[0], 1e-6);
        EXPECT_NEAR(column.base[1], cylinder.axisPoint[1], 1e-6);
        EXPECT_NEAR(column.base[2], 0.2, 1e-6);
        EXPECT_NEAR(column.diameter, 0.5, 1e-6);
        EXPECT_NEAR(column.height, 3.8, 1e-5);
    }

    // The base quantile: 10 inliers give k = 0 (the lowest), 40 give k = 2.
    struct QuantileCase {
        int points;
        double baseZ;
    };
    for (const QuantileCase& c : {QuantileCase{10, 0.0}, QuantileCase{40, 2.0}}) {
        Scene column;
        CylinderSegment& cylinder = column.addColumn(1, 2, 0.3, 0, double(c.points - 1), c.points, 1);
        cylinder.axisDirection = {0.6f, 0.0f, 0.8f}; // leaning: the base moves along the axis
        cylinder.axisPoint = {1.3f, 2, 0};
        for (std::int32_t index : cylinder.inliers) // the points lean with the axis
            column.cloud[std::size_t(index)].x += 0.75f * column.cloud[std::size_t(index)].z;
        FeatureResults one;
        ASSERT_EQ(FeatureExtractor().extractColumns(column.cylinders, &column.cloud, one), 1);
        expectPoint(one.columns[0].base, 1.3 + 0.75 * c.baseZ, 2, c.baseZ, 1e-5, "leaning base");
        EXPECT_NEAR(one.columns[0].height, c.points - 1 - c.baseZ, 1e-5);
    }

    // A horizontal axis keeps the axis point's x, y at the base height; a cylinder without inliers
    // gives no column and uses no number.
    Scene mixed;
    CylinderSegment& empty = mixed.addColumn(0, 0, 0.2, 0, 1, 1, 1);
    empty.inliers.clear();
    CylinderSegment& lying = mixed.addColumn(4, 5, 0.2, 1.0, 2.0, 10, 1);
    lying.axisDirection = {1, 0, 0.0005f};
    lying.axisPoint = {4, 5, 1.2f};
    FeatureResults two;
    ASSERT_EQ(FeatureExtractor().extractColumns(mixed.cylinders, &mixed.cloud, two), 1);
    EXPECT_EQ(two.columns[0].id, 0);
    EXPECT_EQ(two.columns[0].cylinderId, 1);
    expectPoint(two.columns[0].base, 4, 5, 1.0, 1e-6, "lying base");

    EXPECT_EQ(FeatureExtractor().extractColumns(scene.cylinders, nullptr, two), 0);
    EXPECT_EQ(FeatureExtractor().extractColumns({}, &scene.cloud, two), 0);
}

// Cylinders as a RANSAC fit leaves them, standing and lying: a column's base is its axis at the
// base height, but no base leaves the horizontal extent of its own points (grown by the radius, the
// most the axis lies from the points of a column seen from one side). A near-horizontal cylinder fitted
// to a wall or a roof reaches the base height only hundreds of metres away; its base keeps the axis
// point's x, y.
TEST(FeatureExtractor, ColumnBasesStayOverTheirOwnPoints) {
    using Vec3 = Eigen::Vector3d;
    enum class Base { AlongAxis, UnderAxisPoint };
    struct Case {
        const char* name;
        Vec3 axisPoint;
        Vec3 direction; // made unit below, as the records hold it
        double radius;
        // The inliers: a cylinder surface around the axis over the arc [a0, a1] (radians) between
        // the axis positions t0 and t1, or, when `wall` is set, a vertical wall patch y = 0 for
        // x in [0, 10] and z in [0, 3] (what a lying cylinder is fitted to on a facade).
        double t0, t1, a0, a1;
        bool wall;
        Base expected;
    };
    const double pi = std::acos(-1.0);
    const Case cases[] = {
        {"vertical column", {2, 3, 1.7}, {0, 0, 1}, 0.25, -1.7, 1.3, 0, 2 * pi, false, Base::AlongAxis},
        {"column leaning 2 degrees",
         {-4, 1, 2.0},
         {std::sin(2 * pi / 180), 0, std::cos(2 * pi / 180)},
         0.2,
         -2.0,
         1.5,
         0,
         2 * pi,
         false,
         Base::AlongAxis},
        {"leaning column seen from one side",
         {6, -2, 1.5},
         {0, std::sin(pi / 180), std::cos(pi / 180)},
         0.3,
         -1.5,
         1.5,
         pi / 6,
         5 * pi / 6,
         false,
         Base::AlongAxis},
        {"near-horizontal on a wall",
         {5, -0.48, 1.5},
         {1, 0, 0.01},
         0.5,
         0,
         0,
         0,
         0,
         true,
         Base::UnderAxisPoint},
        {"near-horizontal along a roof",
         {0, 0, 6.0},
         {0.3, 1, 0.004},
         0.55,
         -4,
         4,
         pi / 3,
         2 * pi / 3,
         false,
         Base::UnderAxisPoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 dir = c.direction.normalized();
        // Two unit vectors across the axis.
        const Vec3 u = dir.unitOrthogonal();
        const Vec3 w = dir.cross(u);
        Scene scene;
        CylinderSegment cylinder;
        cylinder.id = 7;
        cylinder.radius = float(c.radius);
        cylinder.axisPoint = {float(c.axisPoint.x()), float(c.axisPoint.y()), float(c.axisPoint.z())};
        cylinder.axisDirection = {float(dir.x()), float(dir.y()), float(dir.z())};
        if (c.wall) {
            for (double x = 0; x <= 10; x += 0.1)
                for (double z = 0; z <= 3; z += 0.1)
                    cylinder.inliers.push_back(scene.addPoint(x, 0, z));
        } else {
            for (int i = 0; i <= 30; ++i)
                for (int k = 0; k <= 24; ++k) {
                    const double t = c.t0 + (c.t1 - c.t0) * i / 30;
                    const double a = c.a0 + (c.a1 - c.a0) * k / 24;
                    const Vec3 p = c.axisPoint + t * dir + c.radius * (std::cos(a) * u + std::sin(a) * w);
                    cylinder.inliers.push_back(scene.addPoint(p.x(), p.y(), p.z()));
                }
        }
        scene.cylinders.push_back(cylinder);

        // The base height and the horizontal box of the stored points.
        std::vector<double> heights;
        double low[2] = {1e300, 1e300}, high[2] = {-1e300, -1e300};
        for (std::int32_t index : cylinder.inliers) {
            const pcl::PointXYZRGB& p = scene.cloud[std::size_t(index)];
            heights.push_back(p.z);
            low[0] = std::min(low[0], double(p.x)), high[0] = std::max(high[0], double(p.x));
            low[1] = std::min(low[1], double(p.y)), high[1] = std::max(high[1], double(p.y));
        }
        std::sort(heights.begin(), heights.end());
        const double zBase = heights[std::size_t(float(heights.size()) * 0.05f)];

        FeatureResults features;
        ASSERT_EQ(FeatureExtractor().extractColumns(scene.cylinders, &scene.cloud, features), 1);
        const ColumnFeature& column = features.columns[0];
        EXPECT_EQ(column.cylinderId, 7);
        const Vec3 axisPoint(cylinder.axisPoint[0], cylinder.axisPoint[1], cylinder.axisPoint[2]);
        const Vec3 axis(cylinder.axisDirection[0], cylinder.axisDirection[1], cylinder.axisDirection[2]);
        const Vec3 alongAxis = axisPoint + (zBase - axisPoint.z()) / axis.z() * axis;
        if (c.expected == Base::AlongAxis)
            expectPoint(column.base, alongAxis.x(), alongAxis.y(), zBase, 1e-9,
                        "the axis at the base height");
        else
            expectPoint(column.base, axisPoint.x(), axisPoint.y(), zBase, 1e-9, "under the axis point");
        for (int a = 0; a < 2; ++a) {
            EXPECT_GE(column.base[a], low[a] - c.radius) << "axis " << a;
            EXPECT_LE(column.base[a], high[a] + c.radius) << "axis " << a;
        }
    }
}

TEST(FeatureExtractor, RidgeOfTwoChosenPlanesLiesOnTheirLine) {
    Scene scene;
    scene.addGableHouse(0.005);
    // Another building's wall crosses the ridge line 3 m beyond the gable: near the infinite line,
    // but none of the two roofs' points.
    for (double z = 4.5; z <= 6.5; z += 0.05)
        for (double y = -0.4; y <= 0.4; y += 0.05)
            scene.addPoint(8.0, y, z);
    RidgeFeature ridge;
    ASSERT_TRUE(computeRidgeFromPlanes(scene.planes, &scene.cloud, 1, 2, 7, ridge));
    EXPECT_EQ(ridge.type, "手动屋脊");
    EXPECT_EQ(ridge.id, 7);
    EXPECT_EQ(ridge.planeId1, 1);
    EXPECT_EQ(ridge.planeId2, 2);
    expectPoint(ridge.start, -5.0, 0.0, kRidgeZ, 0.02, "start");
    expectPoint(ridge.end, 5.0, 0.0, kRidgeZ, 0.02, "end");
    EXPECT_NEAR(ridge.top[2], kRidgeZ, 0.02);
    EXPECT_NEAR(ridge.top[1], 0.0, 0.02);
    EXPECT_NEAR(ridge.length, 10.0, 0.05);

    RidgeFeature untouched;
    // Parallel planes (the ground and a flat roof), planes that do not reach their common line (a
    // roof and the ground meet 11.6 m from the ridge, beyond the roof), positions outside the list, no cloud.
    EXPECT_FALSE(computeRidgeFromPlanes(scene.planes, &scene.cloud, 1, 1, 0, untouched));
    EXPECT_FALSE(computeRidgeFromPlanes(scene.planes, &scene.cloud, 0, 1, 0, untouched));
    EXPECT_FALSE(computeRidgeFromPlanes(scene.planes, &scene.cloud, 1, 5, 0, untouched));
    EXPECT_FALSE(computeRidgeFromPlanes(scene.planes, &scene.cloud, -1, 2, 0, untouched));
    EXPECT_FALSE(computeRidgeFromPlanes(scene.planes, nullptr, 1, 2, 0, untouched));
    EXPECT_EQ(untouched.id, -1);

    // Fewer than ten of their points within 0.5 m of the line: three of each roof at one gable.
    Scene sparse;
    sparse.addGableHouse(0.0);
    for (int roof : {1, 2}) {
        auto& inliers = sparse.planes[roof].inliers;
        inliers.erase(std::remove_if(inliers.begin(), inliers.end(),
                                     [&sparse](std::int32_t i) {
                                         const pcl::PointXYZRGB& p = sparse.cloud[i];
                                         return std::abs(p.y) < 0.6 && !(p.x < -4.99 && std::abs(p.y) < 0.11);
                                     }),
                      inliers.end());
    }
    EXPECT_FALSE(computeRidgeFromPlanes(sparse.planes, &sparse.cloud, 1, 2, 0, untouched));
}

TEST(FeatureExtractor, ManualRidgeRecords) {
    const RidgeFeature r = FeatureExtractor::makeManualRidge({0, 0, 1}, {3, 4, 2}, 4);
    EXPECT_EQ(r.type, "手动屋脊");
    EXPECT_EQ(r.id, 4);
    EXPECT_EQ(r.planeId1, -1);
    EXPECT_EQ(r.planeId2, -1);
    EXPECT_DOUBLE_EQ(r.length, std::sqrt(26.0));
    expectPoint(r.top, 3, 4, 2, 0, "top");
    expectPoint(FeatureExtractor::makeManualRidge({1, 0, 2}, {0, 0, 2}, 0).top, 1, 0, 2, 0, "equal heights");

    // Two picks on the same point: a ridge of length 0 there, whatever the cloud holds.
    PickedRidgeFit same(FeatureExtractor::makeManualRidge({1, 2, 3}, {1, 2, 3}, 0));
    same.add(1.1, 2, 3.5);
    const RidgeFeature zero = same.result();
    EXPECT_EQ(zero.length, 0.0);
    expectPoint(zero.start, 1, 2, 3, 0, "start");
    expectPoint(zero.end, 1, 2, 3, 0, "end");
    expectPoint(zero.top, 1, 2, 3, 0, "top");
}

TEST(FeatureExtractor, PickedRidgeIsDrawnOutToTheCloud) {
    // A dense straight ridge from x = -4 to x = 4 at z = 5 with a point 0.2 m above it at x = 0.4;
    // picks at x = -1.5 and 1.5.
    FeatureCloud cloud;
    for (double x = -4.0; x <= 4.0 + 1e-9; x += 0.02) {
        pcl::PointXYZRGB p;
        p.x = float(x), p.y = 0.1f, p.z = 5.0f;
        cloud.push_back(p);
    }
    pcl::PointXYZRGB high;
    high.x = 0.4f, high.y = 0.0f, high.z = 5.2f;
    cloud.push_back(high);
    pcl::PointXYZRGB far; // beyond 0.5 m of the line
    far.x = 0.0f, far.y = 0.0f, far.z = 6.0f;
    cloud.push_back(far);

    PickedRidgeFit fit(FeatureExtractor::makeManualRidge({-1.5, 0, 5}, {1.5, 0, 5}, 2));
    fit.addCloud(cloud);
    const RidgeFeature r = fit.result();
    expectPoint(r.start, -2.0, 0, 5, 0.011, "start");
    expectPoint(r.end, 2.0, 0, 5, 0.011, "end");
    expectPoint(r.top, 0.4, 0, 5.2, 1e-6, "top");
    EXPECT_NEAR(r.length, 4.0, 0.021);
    EXPECT_EQ(r.id, 2);

    // The cloud ends inside the picks: the ends come in to it. No point near the line: the picks.
    PickedRidgeFit inside(FeatureExtractor::makeManualRidge({-5, 0, 5}, {5, 0, 5.5}, 0));
    inside.add(-1, 0, 5.1);
    inside.add(1, 0, 5.3);
    const RidgeFeature in = inside.result();
    EXPECT_NEAR(in.start[0], -1, 0.01);
    EXPECT_NEAR(in.end[0], 1, 0.01);
    expectPoint(in.top, 1, 0, 5.3, 0, "top below the higher pick");
    PickedRidgeFit lonely(FeatureExtractor::makeManualRidge({-5, 0, 5}, {5, 0, 5.5}, 0));
    lonely.add(0, 3, 5);
    const RidgeFeature alone = lonely.result();
    expectPoint(alone.start, -5, 0, 5, 0, "start");
    expectPoint(alone.top, 5, 0, 5.5, 0, "top");
}

} // namespace
