// Cylinder fits that are no columns: a strip of a flat surface under a lying cylinder. The sector
// rule on hand-made rings and strips, then the cylinder run on the floor with four columns as the
// scene shift leaves georeferenced points (the floor 50 m below the origin), where RANSAC finds such
// a strip of floor once the four columns are taken.
#include "analysis/CylinderMantle.h"
#include "analysis/Segmentation.h"
#include "testing/Fixtures.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Points on the mantle of radius 0.25 around the z axis, at angles from `from` to `to` degrees.
std::vector<std::array<float, 3>> arc(double from, double to, int count = 200) {
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < count; ++i) {
        const double a = (from + (to - from) * i / (count - 1)) * kPi / 180.0;
        points.push_back({float(0.25 * std::cos(a)), float(0.25 * std::sin(a)), float(0.01 * (i % 50))});
    }
    return points;
}

TEST(CylinderMantle, PointsAroundTheAxisOrAlongOneSide) {
    struct Case {
        const char* what;
        std::vector<std::array<float, 3>> points;
        std::array<float, 3> axis;
        bool surrounds;
    };
    std::vector<std::array<float, 3>> ringWithStray = arc(-30, 30);
    ringWithStray.push_back({-0.25f, 0.0f, 0.0f}); // one point is not a sector's worth
    const std::vector<Case> cases = {
        {"whole ring", arc(0, 360), {0, 0, 1}, true},
        {"scanned from one side", arc(-90, 90), {0, 0, 2}, true},
        {"120 degrees", arc(0, 119.9), {0, 0, 1}, true},
        {"a strip of 60 degrees", arc(-30, 30), {0, 0, 1}, false},
        {"a strip and a stray point", ringWithStray, {0, 0, 1}, false},
        {"no points", {}, {0, 0, 1}, false},
        {"no axis direction", arc(0, 360), {0, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointsSurroundAxis(c.points, {0, 0, 0}, c.axis), c.surrounds) << c.what;
}

TEST(CylinderMantle, TheFloorUnderTheColumnsGivesNoFifthColumn) {
    for (double floorZ : {0.0, -50.0}) {
        SCOPED_TRACE(floorZ);
        auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>();
        for (const Eigen::Vector3d& p : fixtures::floorWithCylinders()) {
            pcl::PointXYZRGB q;
            q.x = float(p.x());
            q.y = float(p.y());
            q.z = float(p.z() + floorZ);
            cloud->push_back(q);
        }
        CylinderSegmentParams params;
        SegmentationResults result;
        ASSERT_EQ(segmentCylinders(params, cloud, result, true), 4);
        std::size_t taken = 0;
        for (const CylinderSegment& cylinder : result.cylinders) {
            EXPECT_NEAR(std::fabs(cylinder.axisDirection[2]), 1.0f, 0.01f) << cylinder.name;
            EXPECT_NEAR(cylinder.radius, 0.25f, 0.005f) << cylinder.name;
            taken += cylinder.inliers.size();
        }
        // Every point no column took is still listed as remaining, the floor strips' included.
        EXPECT_EQ(result.remaining.size() + taken, params.workingCloud->size());
        EXPECT_TRUE(std::is_sorted(result.remaining.begin(), result.remaining.end()));
    }
}

} // namespace
