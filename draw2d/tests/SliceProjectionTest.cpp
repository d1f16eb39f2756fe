#include "CanvasPoints.h"
#include "SliceProjection.h"

#include "testing/Fixtures.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace draw2d;

namespace {

// Fraction of canvas points whose x/y lie within `tolerance` of one of the room's wall faces.
double fractionNearWalls(const CanvasPointList& points, const Eigen::Vector2d& origin, double tolerance) {
    const double xs[] = {-0.2, 0.0, 10.0, 10.2}, ys[] = {-0.2, 0.0, 6.0, 6.2};
    std::size_t near = 0;
    for (const CanvasPoint& p : points) {
        const double x = p.x() - origin.x(), y = p.y() - origin.y();
        bool hit = false;
        for (double wx : xs)
            hit |= std::abs(x - wx) < tolerance && y > -0.3 && y < 6.3;
        for (double wy : ys)
            hit |= std::abs(y - wy) < tolerance && x > -0.3 && x < 10.3;
        near += hit;
    }
    return points.empty() ? 0.0 : double(near) / double(points.size());
}

} // namespace

TEST(RotationToXY, TakesTheNormalOntoZ) {
    struct Case {
        Eigen::Vector3d normal;
        Eigen::Matrix3d expected; // zero: only R·n = +Z is checked
    };
    const Eigen::Matrix3d halfTurn = Eigen::Vector3d(-1, -1, 1).asDiagonal();
    const Case cases[] = {
        {{0, 0, 1}, Eigen::Matrix3d::Identity()},
        {{0, 0, 5}, Eigen::Matrix3d::Identity()},
        {{0, 0, -1}, halfTurn},
        {{0, 0, 0}, halfTurn},
        {{1, 0, 0}, Eigen::Matrix3d::Zero()},
        {{0.3, -0.2, 0.9}, Eigen::Matrix3d::Zero()},
        {{1e-3, 0, -1}, Eigen::Matrix3d::Zero()},
    };
    for (const Case& c : cases) {
        const Eigen::Matrix3d R = rotationToXY(c.normal);
        EXPECT_NEAR((R * R.transpose() - Eigen::Matrix3d::Identity()).norm(), 0.0, 1e-12);
        EXPECT_NEAR(R.determinant(), 1.0, 1e-12);
        if (!c.expected.isZero())
            EXPECT_TRUE(R.isApprox(c.expected, 1e-12)) << c.normal.transpose();
        else
            EXPECT_TRUE((R * c.normal.normalized()).isApprox(Eigen::Vector3d::UnitZ(), 1e-9))
                << c.normal.transpose();
    }
    // A vertical slice facing +x: its vertical direction becomes a canvas axis.
    const Eigen::Vector3d up = rotationToXY({1, 0, 0}) * Eigen::Vector3d::UnitZ();
    EXPECT_NEAR(up.z(), 0.0, 1e-12);
    EXPECT_NEAR(up.head<2>().norm(), 1.0, 1e-12);
}

TEST(SliceProjection, GroundRemoval) {
    const Eigen::Vector3d z(0, 0, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(keepAfterGroundRemoval({0, 0, 1}, z, 20.0));
    EXPECT_FALSE(keepAfterGroundRemoval({0, 0, -1}, z, 20.0));
    EXPECT_FALSE(keepAfterGroundRemoval(Eigen::Vector3f(0.3f, 0, 0.95f).normalized(), z, 20.0)); // 17.5 deg
    EXPECT_TRUE(keepAfterGroundRemoval(Eigen::Vector3f(0.4f, 0, 0.9f).normalized(), z, 20.0));   // 24 deg
    EXPECT_TRUE(keepAfterGroundRemoval({1, 0, 0}, z, 20.0));
    EXPECT_TRUE(keepAfterGroundRemoval({nan, nan, nan}, z, 20.0));
}

TEST(SliceProjection, CanvasAndSceneMapBothWays) {
    const Eigen::Matrix3d R = rotationToXY({0.2, -0.5, 0.8});
    const Eigen::Vector3d t(12.5, -3.0, 101.25);
    for (const Eigen::Vector3d& w :
         {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(13, -2, 100), Eigen::Vector3d(-5, 7, 3)}) {
        EXPECT_LT((canvasToScene(R, t, sceneToCanvas(R, t, w)) - w).norm(), 1e-9);
        EXPECT_LT((sceneToCanvas(R, t, canvasToScene(R, t, w)) - w).norm(), 1e-9);
    }
    // The identity leaves points where they are.
    EXPECT_TRUE(canvasToScene(Eigen::Matrix3d::Identity(), t, Eigen::Vector3d(1, 2, 3))
                    .isApprox(Eigen::Vector3d(1, 2, 3)));
}

// Table of slices: each must come out square-on (the walls as thin lines on the canvas). A slice that
// knows its cut is laid flat on exactly that plane, without a fit; one that does not has its dominant
// plane fitted.
TEST(SliceProjection, SlicesComeOutSquareOn) {
    struct Case {
        const char* name;
        fixtures::Room room;
        Eigen::Vector3d tiltAxis; // zero: no tilt
        double tiltDegrees;
        bool cutKnown; // the slice's cutting normal is passed; else zero
    };
    const fixtures::Room withFloor = fixtures::roomSlab();
    fixtures::Room midHeight = fixtures::roomSlab(1.4, 1.6);
    midHeight.floorDensity = 0.0;
    // A corridor: each long wall face holds more of the slab than any horizontal plane through it, so
    // a fit would lay a wall flat.
    fixtures::Room corridor = midHeight;
    corridor.inner = {0.0, 0.0, 20.0, 1.0};
    const Eigen::Vector3d tiltAxis = Eigen::Vector3d(1, 0.3, 0).normalized();
    const Case cases[] = {
        {"room with floor at z 0.1 +- 0.1", withFloor, Eigen::Vector3d::Zero(), 0.0, true},
        {"room with floor, cut unknown: the floor is fitted", withFloor, Eigen::Vector3d::Zero(), 0.0, false},
        {"room at mid height, no floor", midHeight, Eigen::Vector3d::Zero(), 0.0, true},
        {"corridor at mid height", corridor, Eigen::Vector3d::Zero(), 0.0, true},
        {"tilted room with floor", withFloor, tiltAxis, 25.0, true},
        {"tilted room with floor, cut unknown", withFloor, tiltAxis, 25.0, false},
    };
    const Eigen::Vector3d offset(250.0, -80.0, 12.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Eigen::Vector3f> points = fixtures::localPoints(fixtures::room(c.room));
        Eigen::Matrix3d tilt = Eigen::Matrix3d::Identity();
        if (!c.tiltAxis.isZero())
            tilt = Eigen::AngleAxisd(c.tiltDegrees * M_PI / 180.0, c.tiltAxis).toRotationMatrix();
        for (Eigen::Vector3f& p : points)
            p = (tilt * p.cast<double>()).cast<float>();
        const Eigen::Vector3d cutting = tilt * Eigen::Vector3d::UnitZ();

        const SliceProjection result =
            projectSlice(points, offset, c.cutKnown ? cutting : Eigen::Vector3d::Zero());
        ASSERT_EQ(result.status, SliceProjectionStatus::Ok);
        EXPECT_EQ(result.fitted, !c.cutKnown);
        if (c.cutKnown) {
            EXPECT_TRUE(result.normal.isApprox(cutting, 1e-12)) << result.normal.transpose();
        } else {
            // The fit: the floor's plane, within a degree.
            EXPECT_TRUE(result.normal.isApprox(result.fittedNormal, 1e-12));
            EXPECT_GT(std::abs(result.normal.dot(cutting)), std::cos(M_PI / 180.0));
        }
        EXPECT_TRUE((result.rotation * result.normal).isApprox(Eigen::Vector3d::UnitZ(), 1e-9));
        EXPECT_EQ(result.removedCount + result.keptCount, points.size());
        if (c.room.floorDensity > 0.0) EXPECT_GT(result.removedCount, points.size() / 3); // the floor went
        EXPECT_FALSE(result.displayPoints.empty());
        EXPECT_LT(result.displayPoints.size(), result.allPoints.size());

        // Square-on: z of the canvas points spans the slab only, and x/y the room's outline.
        float zMin = 1e9f, zMax = -1e9f;
        for (const CanvasPoint& p : result.allPoints) {
            zMin = std::min(zMin, p.z());
            zMax = std::max(zMax, p.z());
        }
        EXPECT_LT(zMax - zMin, 0.4f);
        const CanvasExtent e = extentOf(result.allPoints);
        const double w = std::max(e.width(), e.height()), h = std::min(e.width(), e.height());
        EXPECT_NEAR(w, c.room.outer().x1 - c.room.outer().x0, 0.1);
        EXPECT_NEAR(h, c.room.outer().y1 - c.room.outer().y0, 0.1);
        // An exact horizontal normal is the identity view: walls where they are in the scene.
        if (result.rotation.isIdentity(1e-12) && c.room.inner.x1 == 10.0) {
            EXPECT_GT(fractionNearWalls(result.allPoints, offset.head<2>(), 0.03), 0.98);
            // Canvas points return to the scene through R and t.
            const Eigen::Vector3d back =
                canvasToScene(result.rotation, result.offset, result.allPoints[0].cast<double>());
            EXPECT_GT(back.z(), offset.z() + c.room.z0 - 0.05);
            EXPECT_LT(back.z(), offset.z() + c.room.z1 + 0.05);
        }
    }
}

TEST(SliceProjection, DegenerateSlicesStopWithAReason) {
    const Eigen::Vector3d z(0, 0, 1);
    EXPECT_EQ(projectSlice({}, Eigen::Vector3d::Zero(), z).status, SliceProjectionStatus::TooFewPoints);
    EXPECT_EQ(projectSlice({{1, 2, 3}}, Eigen::Vector3d::Zero(), z).status,
              SliceProjectionStatus::TooFewPoints);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(projectSlice({{1, 2, 3}, {nan, 0, 0}, {0, nan, 1}}, Eigen::Vector3d::Zero(), z).status,
              SliceProjectionStatus::TooFewPoints);

    // All points on one line: no plane through them is defined; whatever the fit says, the load
    // stops or gives a finite picture.
    std::vector<Eigen::Vector3f> line;
    for (int i = 0; i < 500; ++i)
        line.emplace_back(0.01f * i, 0.0f, 0.0f);
    const SliceProjection onLine = projectSlice(line, Eigen::Vector3d::Zero(), z);
    for (const CanvasPoint& p : onLine.allPoints)
        EXPECT_TRUE(p.allFinite());

    // A floor only: every point is a ground point.
    fixtures::Room floorOnly = fixtures::roomSlab();
    floorOnly.pointsPerMetre = 0.0;
    floorOnly.density = 0.0;
    const SliceProjection onlyFloor =
        projectSlice(fixtures::localPoints(fixtures::room(floorOnly)), Eigen::Vector3d::Zero(), z);
    EXPECT_EQ(onlyFloor.status, SliceProjectionStatus::TooFewKept);
    EXPECT_TRUE(onlyFloor.displayPoints.empty());
}

// Large slices take their normals and plane from grid cells; the result must match the per-point way.
TEST(SliceProjection, GridNormalsAgreeWithPerPointNormals) {
    const std::vector<Eigen::Vector3f> points = fixtures::localPoints(fixtures::room(fixtures::roomSlab()));
    SliceProjectionParams perCell;
    perCell.exactNormalLimit = 0;
    // No cutting normal: both fit their plane, one to the points, the other to the cell centroids.
    const SliceProjection exact = projectSlice(points, Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero());
    const SliceProjection gridded =
        projectSlice(points, Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), perCell);
    ASSERT_EQ(exact.status, SliceProjectionStatus::Ok);
    ASSERT_EQ(gridded.status, SliceProjectionStatus::Ok);
    EXPECT_TRUE(exact.fitted && gridded.fitted);
    EXPECT_GT(std::abs(exact.normal.dot(gridded.normal)), std::cos(0.5 * M_PI / 180.0));
    const double n = double(points.size());
    EXPECT_NEAR(double(gridded.removedCount) / n, double(exact.removedCount) / n, 0.01);
    const CanvasExtent a = extentOf(exact.allPoints), b = extentOf(gridded.allPoints);
    EXPECT_NEAR(a.width(), b.width(), 0.05);
    EXPECT_NEAR(a.height(), b.height(), 0.05);

    const GridGathering g =
        gatherOnGrid({{0, 0, 0}, {0.01f, 0.01f, 0}, {1, 1, 1}, {0.005f, 0, 0.01f}}, 0.02f);
    ASSERT_EQ(g.centroids.size(), 2u);
    EXPECT_EQ(g.cellOfPoint[0], g.cellOfPoint[1]);
    EXPECT_EQ(g.cellOfPoint[0], g.cellOfPoint[3]);
    EXPECT_NE(g.cellOfPoint[0], g.cellOfPoint[2]);
    EXPECT_TRUE(g.centroids[g.cellOfPoint[2]].isApprox(Eigen::Vector3f(1, 1, 1)));
}

// The normal of a grid cell is the plane through the centroids around it, whatever the plane's
// direction; a cell too lonely for a plane has none (its points are kept by the ground removal).
TEST(SliceProjection, GridCellNormalsFollowTheSurface) {
    struct Case {
        const char* name;
        Eigen::Vector3f u, v; // the surface's two directions
        Eigen::Vector3f normal;
    };
    const Eigen::Vector3f tilted = Eigen::Vector3f(1, 0, 1).normalized();
    const Case cases[] = {
        {"floor", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"wall along x", {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"wall along y", {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"roof at 45 degrees", tilted, {0, 1, 0}, Eigen::Vector3f(-1, 0, 1).normalized()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Eigen::Vector3f> points;
        for (int i = 0; i < 60; ++i)
            for (int j = 0; j < 60; ++j)
                points.push_back(Eigen::Vector3f(5, 5, 5) + c.u * (0.01f * i) + c.v * (0.01f * j));
        const GridGathering g = gatherOnGrid(points, 0.02f);
        ASSERT_EQ(g.cellKeys.size(), g.centroids.size());
        EXPECT_TRUE(std::is_sorted(g.cellKeys.begin(), g.cellKeys.end()));
        const std::vector<Eigen::Vector3f> normals = gridCellNormals(g, 2);
        ASSERT_EQ(normals.size(), g.centroids.size());
        for (const Eigen::Vector3f& n : normals) {
            ASSERT_TRUE(n.allFinite());
            EXPECT_GT(std::abs(n.dot(c.normal)), std::cos(2.0 * M_PI / 180.0));
        }
    }

    // Two cells far apart: no plane near either.
    const GridGathering apart = gatherOnGrid({{0, 0, 0}, {0.001f, 0, 0}, {1, 1, 1}, {1, 1.001f, 1}}, 0.02f);
    for (const Eigen::Vector3f& n : gridCellNormals(apart, 2))
        EXPECT_TRUE(n.hasNaN());
    EXPECT_TRUE(gridCellNormals(gatherOnGrid({}, 0.02f), 2).empty());
}
