// Plane and cylinder segmentation on synthetic scenes, the palette, the names and the limits.
#include "testing/SegmentationScenes.h"
#include "analysis/Segmentation.h"
#include "common/SceneShift.h"
#include "testing/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace segmentation_scenes;

namespace {

const PlaneSegment* findPlane(const SegmentationResults& result, float a, float b, float c) {
    for (const PlaneSegment& plane : result.planes)
        if (std::fabs(plane.a - a) < 0.01f && std::fabs(plane.b - b) < 0.01f &&
            std::fabs(plane.c - c) < 0.01f)
            return &plane;
    return nullptr;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(SegmentPalette, LengthsAndTellingColours) {
    EXPECT_TRUE(makeSegmentPalette(0).empty());
    EXPECT_TRUE(makeSegmentPalette(-3).empty());
    struct Row {
        int n, i;
        SegmentColor color;
    };
    const Row rows[] = {
        {1, 0, {0.95f, 0.1425f, 0.1425f, 1.0f}},  {20, 0, {0.95f, 0.1425f, 0.1425f, 1.0f}},
        {20, 1, {0.1491f, 0.1425f, 0.95f, 1.0f}}, {20, 2, {0.1425f, 0.95f, 0.1557f, 1.0f}},
        {50, 1, {0.1425f, 0.2812f, 0.95f, 1.0f}},
    };
    for (const Row& row : rows) {
        const auto palette = makeSegmentPalette(row.n);
        ASSERT_EQ(palette.size(), std::size_t(row.n));
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(palette[row.i][k], row.color[k], 1e-4)
                << "n " << row.n << " i " << row.i << " k " << k;
    }
    // Past the end of a run's palette: the last colour of a palette one longer than the index.
    const auto palette = makeSegmentPalette(20);
    EXPECT_EQ(segmentColor(palette, 3), palette[3]);
    EXPECT_EQ(segmentColor(palette, 25), makeSegmentPalette(26).back());
}

TEST(SegmentNames, KindsAndRadii) {
    EXPECT_EQ(planeSegmentName(0, 0.0f), "平面1（墙面）");
    EXPECT_EQ(planeSegmentName(1, -0.95f), "平面2（屋顶/地面）");
    EXPECT_EQ(planeSegmentName(2, 0.8f), "平面3（斜面）");
    EXPECT_EQ(planeSegmentName(3, 0.2f), "平面4（斜面）");
    EXPECT_EQ(cylinderSegmentName(0, 0.25f), "柱子1：R=0.25m");
    EXPECT_EQ(cylinderSegmentName(1, 0.123456f), "柱子2：R=0.12m");
    EXPECT_EQ(cylinderSegmentName(2, 2.5f), "柱子3：R=2.50m");
    EXPECT_EQ(cylinderSegmentName(3, 1.5f), "柱子4：R=1.50m");
}

// The gable house centred at the origin and at georeferenced coordinates brought into the scene by
// a shift: the same planes (normals equal, centroids equal once the shift is added back).
TEST(SegmentPlanes, GableHouseCentredAndGeoreferenced) {
    const SceneBuilder house = gableHouse();
    struct Case {
        const char* name;
        Point3 offset, shift;
    };
    const Case cases[] = {
        {"centred", {0, 0, 0}, {0, 0, 0}},
        {"georeferenced", {500000, 4400000, 50}, {500000, 4400000, 100}},
    };
    std::vector<SegmentationResults> results;
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        PlaneSegmentParams params;
        SegmentationResults result;
        const auto cloud = house.cloud(run.offset, run.shift);
        SegmentationPhaseTimes times;
        const std::int32_t n = segmentPlanes(params, cloud, result, true, {}, &times);
        EXPECT_GT(times.normals, 0.0);
        EXPECT_GT(times.ransac, 0.0);
        EXPECT_EQ(n, std::int32_t(result.planes.size()));
        ASSERT_TRUE(params.workingCloud);
        EXPECT_LT(params.workingCloud->size(), cloud->size()) << "downsampled above 50000 points";
        const float s = std::sin(25.0f * float(M_PI) / 180.0f), c = std::cos(25.0f * float(M_PI) / 180.0f);
        for (float sign : {1.0f, -1.0f}) {
            const PlaneSegment* roof = findPlane(result, 0.0f, sign * s, c);
            ASSERT_TRUE(roof) << "roof plane with normal y " << sign * s;
            EXPECT_TRUE(endsWith(roof->name, "（屋顶/地面）")) << roof->name;
            EXPECT_GT(roof->inliers.size(), 20000u);
        }
        const PlaneSegment* ground = findPlane(result, 0.0f, 0.0f, 1.0f);
        if (!ground) ground = findPlane(result, 0.0f, 0.0f, -1.0f);
        ASSERT_TRUE(ground);
        EXPECT_TRUE(endsWith(ground->name, "（屋顶/地面）"));
        // The four walls, their normals facing outwards.
        const Point3 outwards[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
        for (const Point3& w : outwards) {
            const PlaneSegment* wall = findPlane(result, float(w.x), float(w.y), float(w.z));
            ASSERT_TRUE(wall) << w.x << " " << w.y;
            EXPECT_TRUE(endsWith(wall->name, "（墙面）")) << wall->name;
            EXPECT_GT(wall->inliers.size(), 10000u);
        }
        // Every index refers to the working cloud; the centroid lies on the plane.
        for (const PlaneSegment& plane : result.planes) {
            for (std::int32_t i : plane.inliers)
                ASSERT_LT(std::size_t(i), params.workingCloud->size());
            const auto& ct = plane.centroid;
            EXPECT_NEAR(plane.a * ct[0] + plane.b * ct[1] + plane.c * ct[2] + plane.d, 0.0f, 0.02f);
        }
        results.push_back(result);
    }
    // The georeferenced run finds the same big planes at the same world places.
    for (const PlaneSegment& plane : results[0].planes) {
        if (plane.inliers.size() < 20000) continue;
        const PlaneSegment* same = findPlane(results[1], plane.a, plane.b, plane.c);
        bool found = false;
        for (const PlaneSegment& other : results[1].planes) {
            if (std::fabs(other.a - plane.a) > 0.01f || std::fabs(other.b - plane.b) > 0.01f ||
                std::fabs(other.c - plane.c) > 0.01f)
                continue;
            const double dx = double(other.centroid[0]) + 500000 - 500000 - plane.centroid[0];
            const double dy = double(other.centroid[1]) + 4400000 - 4400000 - plane.centroid[1];
            const double dz = double(other.centroid[2]) + 100 - 50 - plane.centroid[2];
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < 0.5) found = true;
        }
        EXPECT_TRUE(same && found) << plane.name;
    }
}

// The gable house of the feature tests (its faces, the ground and nothing else) at the origin and at
// georeferenced coordinates read with the scene shift: every plane lies on one of the seven faces.
// The points along the edges where two faces meet have normals between the faces' and form an
// orientation group of their own; lines of them held enough points for a plane whose tilt about the
// edge was arbitrary (at the gable ends such a plane met both roofs in false ridges), so they stay
// unsegmented. Both roofs come out whole, and every working point is either in one plane or remaining.
TEST(SegmentPlanes, GableHouseGivesOnlyItsFaces) {
    struct Case {
        const char* name;
        double density;
        Eigen::Vector3d offset;
    };
    const Case cases[] = {
        {"origin", 1000.0, {0, 0, 0}},
        {"georeferenced", 1000.0, {500000, 4400000, 50}},
        {"sparse, not downsampled", 100.0, {0, 0, 0}},
    };
    fixtures::GableHouse house;
    const double s = std::sin(house.roofPitchDegrees * M_PI / 180.0);
    const double c = std::cos(house.roofPitchDegrees * M_PI / 180.0);
    const double L = house.length, W = house.width, H = house.wallHeight;
    struct Face {
        Eigen::Vector3d normal;
        double d; // normal · p + d = 0 in file coordinates
    };
    const Face faces[] = {
        {{0, 0, 1}, 0.0},
        {{0, 1, 0}, 0.0},
        {{0, 1, 0}, -W},
        {{1, 0, 0}, 0.0},
        {{1, 0, 0}, -L},
        {{0, -s, c}, -c * H},        // south roof
        {{0, s, c}, -s * W - c * H}, // north roof
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        house.density = run.density;
        fixtures::PointList points = fixtures::noisyCopy(fixtures::gableHouse(house), 0.005);
        Eigen::Vector3d low = points.front() + run.offset, high = low;
        for (Eigen::Vector3d& p : points) {
            p += run.offset;
            low = low.cwiseMin(p);
            high = high.cwiseMax(p);
        }
        const Eigen::Vector3d shift = morvane::shiftForBounds(low, high).value_or(Eigen::Vector3d::Zero());
        auto cloud = std::make_shared<Cloud>();
        for (const Eigen::Vector3d& p : points) {
            pcl::PointXYZRGB q;
            q.x = float(p.x() + shift.x()), q.y = float(p.y() + shift.y()), q.z = float(p.z() + shift.z());
            cloud->push_back(q);
        }
        PlaneSegmentParams params;
        SegmentationResults result;
        segmentPlanes(params, cloud, result, true);
        ASSERT_TRUE(params.workingCloud);
        const Cloud& working = *params.workingCloud;
        const auto file = [&](std::size_t i) -> Eigen::Vector3d {
            const auto& q = working.points[i];
            return Eigen::Vector3d(q.x, q.y, q.z) - shift - run.offset;
        };

        std::vector<std::optional<std::size_t>> faceOf(result.planes.size());
        for (std::size_t k = 0; k < result.planes.size(); ++k) {
            const PlaneSegment& plane = result.planes[k];
            const Eigen::Vector3d normal(plane.a, plane.b, plane.c);
            const Eigen::Vector3d centroid =
                Eigen::Vector3d(plane.centroid[0], plane.centroid[1], plane.centroid[2]) - shift - run.offset;
            for (std::size_t f = 0; f < std::size(faces); ++f)
                if (std::abs(normal.dot(faces[f].normal)) > 0.999 &&
                    std::abs(faces[f].normal.dot(centroid) + faces[f].d) < 0.05)
                    faceOf[k] = f;
            EXPECT_TRUE(faceOf[k]) << plane.name << " (" << plane.inliers.size() << " points) normal "
                                   << normal.transpose() << " centroid " << centroid.transpose()
                                   << " lies on no face of the house";
        }
        // Each roof: every working point on it, 0.15 m or more inside its edges, is in one plane.
        for (std::size_t f : {5u, 6u}) {
            std::vector<int> planeOf(working.size(), -1);
            std::size_t largest = 0;
            for (std::size_t k = 0; k < result.planes.size(); ++k)
                if (faceOf[k] == f) {
                    for (std::int32_t i : result.planes[k].inliers)
                        planeOf[std::size_t(i)] = int(k);
                    if (largest == 0 ||
                        result.planes[k].inliers.size() > result.planes[largest - 1].inliers.size())
                        largest = k + 1;
                }
            ASSERT_GT(largest, 0u) << "no plane on roof face " << f;
            std::size_t inside = 0, missed = 0;
            for (std::size_t i = 0; i < working.size(); ++i) {
                const Eigen::Vector3d p = file(i);
                const double y = f == 5 ? p.y() : W - p.y();
                if (std::abs(faces[f].normal.dot(p) + faces[f].d) > 0.02 || p.x() < 0.15 ||
                    p.x() > L - 0.15 || y < 0.15 || y > 0.5 * W - 0.15)
                    continue;
                ++inside;
                if (planeOf[i] != int(largest - 1)) ++missed;
            }
            EXPECT_GT(inside, std::size_t(10.0 * run.density)) << "points inside roof face " << f;
            EXPECT_EQ(missed, 0u) << "of " << inside << " points inside roof face " << f;
        }
        // Planes and remaining points share out the working cloud, each point once.
        std::vector<int> uses(working.size(), 0);
        for (const PlaneSegment& plane : result.planes)
            for (std::int32_t i : plane.inliers)
                ++uses[std::size_t(i)];
        for (std::int32_t i : result.remaining)
            ++uses[std::size_t(i)];
        EXPECT_EQ(std::count(uses.begin(), uses.end(), 1), std::ptrdiff_t(working.size()));
    }
}

// Columns on a floor: the four of radius 0.25 m at (±3, ±3) and a fifth of 0.45 m at the centre,
// searched within different radius limits; only the columns within the limits come out, each with its
// radius, and a second run gives the very same segments (the search does not depend on how its
// work was shared out between the cores).
TEST(SegmentCylinders, ColumnsOnAFloorWithinTheRadiusLimits) {
    SceneBuilder scene = floorWithColumns();
    scene.cylinder(0.0, 0.0, 0.45, 0.0, 4.0);
    const auto cloud = scene.cloud();
    struct Case {
        float minRadius, maxRadius;
        std::int32_t columns;
        float radius; // of every column found
    };
    for (const Case& c :
         {Case{0.1f, 0.3f, 4, 0.25f}, Case{0.3f, 0.6f, 1, 0.45f}, Case{0.5f, 0.6f, 0, 0.0f}}) {
        SCOPED_TRACE(c.minRadius);
        CylinderSegmentParams params;
        params.minRadius = c.minRadius;
        params.maxRadius = c.maxRadius;
        SegmentationResults result;
        ASSERT_EQ(segmentCylinders(params, cloud, result, true), c.columns);
        ASSERT_EQ(result.cylinders.size(), std::size_t(c.columns));
        bool seen[2][2] = {};
        for (const CylinderSegment& cylinder : result.cylinders) {
            EXPECT_NEAR(cylinder.radius, c.radius, 0.005f) << cylinder.name;
            EXPECT_NEAR(std::fabs(cylinder.axisDirection[2]), 1.0f, 0.01f);
            const float cx = cylinder.centroid[0], cy = cylinder.centroid[1];
            const float place = c.radius < 0.3f ? 3.0f : 0.0f;
            EXPECT_NEAR(std::fabs(cx), place, 0.05f);
            EXPECT_NEAR(std::fabs(cy), place, 0.05f);
            seen[cx > 0][cy > 0] = true;
        }
        if (c.columns == 4) {
            EXPECT_TRUE(seen[0][0] && seen[0][1] && seen[1][0] && seen[1][1]);
        }
        std::size_t taken = 0;
        for (const CylinderSegment& cylinder : result.cylinders)
            taken += cylinder.inliers.size();
        EXPECT_EQ(result.remaining.size() + taken, params.workingCloud->size());

        CylinderSegmentParams again = params;
        SegmentationResults second;
        ASSERT_EQ(segmentCylinders(again, cloud, second, true), c.columns);
        for (std::size_t k = 0; k < result.cylinders.size(); ++k) {
            EXPECT_EQ(second.cylinders[k].inliers, result.cylinders[k].inliers);
            EXPECT_EQ(second.cylinders[k].radius, result.cylinders[k].radius);
        }
    }
}

// The limits: too few points, the 50000-point boundary of the voxel step, and non-finite points.
TEST(SegmentPlanes, PointCountLimitsAndNonFinitePoints) {
    SceneBuilder wall(10000.0, 0.0, 3);
    wall.patch({0, 0, 0}, {0, 3, 0}, {0, 0, 2});
    ASSERT_EQ(wall.points.size(), 60000u);
    const auto cloudOf = [&](std::size_t count) {
        auto cloud = wall.cloud();
        cloud->points.resize(count);
        cloud->width = std::uint32_t(count);
        return cloud;
    };
    struct Case {
        std::size_t points;
        std::int32_t planes;
        bool downsampled;
    };
    for (const Case& c :
         {Case{99, 0, false}, Case{100, 1, false}, Case{50000, 1, false}, Case{50001, 1, true}}) {
        PlaneSegmentParams params;
        params.leafSize = 0.05f;
        SegmentationResults result;
        const auto cloud = cloudOf(c.points);
        EXPECT_EQ(segmentPlanes(params, cloud, result, true), c.planes) << c.points;
        if (c.planes > 0) {
            ASSERT_TRUE(params.workingCloud);
            EXPECT_EQ(params.workingCloud->size() < c.points, c.downsampled) << c.points;
        }
    }
    // NaN and infinite vertices are left out before the voxel key and the search tree see them. A
    // few stray points far from the wall (their neighbours lie beyond the normals' grid search)
    // get normals too and join no plane.
    auto cloud = cloudOf(50001);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < cloud->size(); i += 7)
        cloud->points[i].x = (i % 2) ? nan : inf;
    for (int k = 0; k < 5; ++k) {
        pcl::PointXYZRGB stray;
        stray.x = 40.0f + 3.0f * k, stray.y = -30.0f, stray.z = 25.0f;
        cloud->points.push_back(stray);
    }
    cloud->width = std::uint32_t(cloud->points.size());
    for (float leaf : {0.05f, 0.0f}) {
        PlaneSegmentParams params;
        params.leafSize = leaf;
        SegmentationResults result;
        EXPECT_EQ(segmentPlanes(params, cloud, result, true), 1);
        ASSERT_TRUE(params.workingCloud);
        for (const auto& p : params.workingCloud->points)
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        const PlaneSegment& wall = result.planes.at(0);
        EXPECT_GT(wall.inliers.size(), params.workingCloud->size() * 9 / 10);
        EXPECT_NEAR(std::fabs(wall.a), 1.0f, 0.01f);
        for (std::int32_t i : wall.inliers)
            ASSERT_LT(params.workingCloud->points[std::size_t(i)].x, 1.0f) << "a stray point joined the wall";
    }
}

TEST(SegmentCylinders, PointCountLimits) {
    SceneBuilder column(1.0, 0.0, 5);
    for (int i = 0; i < 400; ++i) {
        const double a = (i % 40) * 2.0 * M_PI / 40.0;
        column.points.push_back({0.3 * std::cos(a), 0.3 * std::sin(a), (i / 40) * 0.1});
    }
    for (const auto& c : {std::pair<std::size_t, bool>{199, false}, {200, true}}) {
        auto cloud = column.cloud();
        cloud->points.resize(c.first);
        cloud->width = std::uint32_t(c.first);
        CylinderSegmentParams params;
        SegmentationResults result;
        EXPECT_EQ(segmentCylinders(params, cloud, result, true) > 0, c.second) << c.first;
        EXPECT_EQ(bool(params.workingCloud), c.second) << c.first;
    }
}

// Without extract-all: at most one plane per orientation group, and every searched point stays in
// the remaining list; with a limit of 1 the walls end the search and the other groups are still
// handed back as remaining points.
TEST(SegmentPlanes, ExtractAllOffAndPlaneLimit) {
    const auto cloud = gableHouse(400.0).cloud();
    PlaneSegmentParams params;
    SegmentationResults result;
    const std::int32_t n = segmentPlanes(params, cloud, result, false);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 3);
    std::size_t searched = result.remaining.size();
    EXPECT_GE(searched + 50, params.workingCloud->size());

    PlaneSegmentParams limited;
    limited.maxPlanes = 1;
    EXPECT_EQ(segmentPlanes(limited, cloud, result, true), 1);
    EXPECT_TRUE(endsWith(result.planes.at(0).name, "（墙面）"));
    EXPECT_EQ(result.remaining.size() + result.planes[0].inliers.size() + 50 > limited.workingCloud->size(),
              true);
}

// A stop request ends the run between phases; what was found so far is kept.
TEST(SegmentPlanes, StopRequestEndsTheRun) {
    const auto cloud = gableHouse(400.0).cloud();
    PlaneSegmentParams params;
    SegmentationResults result;
    int asked = 0;
    const std::int32_t n =
        segmentPlanes(params, cloud, result, true, [&asked](double) { return ++asked < 4; });
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(result.planes.size(), 1u);
}
