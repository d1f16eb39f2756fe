#include "CanvasPoints.h"
#include "SliceProjection.h"

#include "testing/Fixtures.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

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
        if (c.room.floorDensity > 0.0) {
            EXPECT_GT(result.removedCount, points.size() / 3); // the floor went
        }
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

// Table of slices that cannot be laid flat, each loaded with its cutting normal, without one, and
// with normals that stand for no plane: those fall back to the fit exactly as a slice without a
// normal does (the fit is seeded, so both runs agree to the bit).
TEST(SliceProjection, DegenerateSlicesStopWithAReason) {
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Eigen::Vector3f> line; // all points on one line: no plane through them is defined
    for (int i = 0; i < 500; ++i)
        line.emplace_back(0.01f * i, 0.0f, 0.0f);
    fixtures::Room floorOnly = fixtures::roomSlab(); // every point a ground point
    floorOnly.pointsPerMetre = 0.0;
    floorOnly.density = 0.0;
    fixtures::Room room = fixtures::roomSlab(); // a slice that can be laid flat, for contrast
    room.pointsPerMetre = 200.0;
    room.floorDensity = 100.0;

    using Status = SliceProjectionStatus;
    struct Case {
        const char* name;
        std::vector<Eigen::Vector3f> points;
        std::optional<Status> withCut; // none: either stops or gives a picture, finite in any case
        Status withoutCut;
    };
    const Case cases[] = {
        {"no points", {}, Status::TooFewPoints, Status::TooFewPoints},
        {"one point", {{1, 2, 3}}, Status::TooFewPoints, Status::TooFewPoints},
        {"one finite point",
         {{1, 2, 3}, {nanF, 0, 0}, {0, nanF, 1}},
         Status::TooFewPoints,
         Status::TooFewPoints},
        {"collinear points", line, std::nullopt, Status::NoPlane},
        // The fit finds the floor, and every point goes with it.
        {"floor only", fixtures::localPoints(fixtures::room(floorOnly)), Status::TooFewKept,
         Status::TooFewKept},
        {"room with floor", fixtures::localPoints(fixtures::room(room)), Status::Ok, Status::Ok},
    };
    struct Unusable {
        const char* name;
        Eigen::Vector3d normal;
    };
    // A zero normal is what a slice without one hands over (`withoutCut`); these stand for no plane either.
    const Unusable unusable[] = {
        {"NaN", {nan, nan, nan}},           {"NaN in z", {0, 0, nan}},     {"infinite", {inf, 0, 0}},
        {"negative zero", {-0.0, 0, -0.0}}, {"vanishing", {0, 0, 1e-300}},
    };
    const Eigen::Vector3d z(0, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SliceProjection withCut = projectSlice(c.points, Eigen::Vector3d::Zero(), z);
        if (c.withCut) {
            EXPECT_EQ(withCut.status, *c.withCut);
        } else {
            EXPECT_TRUE(withCut.status == Status::Ok || withCut.status == Status::TooFewKept);
        }
        EXPECT_FALSE(withCut.fitted);
        for (const CanvasPoint& p : withCut.allPoints)
            EXPECT_TRUE(p.allFinite());

        const SliceProjection withoutCut =
            projectSlice(c.points, Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero());
        EXPECT_EQ(withoutCut.status, c.withoutCut);
        if (c.withoutCut == Status::TooFewKept || c.withoutCut == Status::Ok) {
            // The fit found the floor.
            EXPECT_TRUE(withoutCut.fitted);
            EXPECT_GT(std::abs(withoutCut.normal.z()), std::cos(M_PI / 180.0));
        }
        if (c.withoutCut != Status::Ok) {
            EXPECT_TRUE(withoutCut.displayPoints.empty());
        }

        for (const Unusable& u : unusable) {
            SCOPED_TRACE(u.name);
            const SliceProjection fallback = projectSlice(c.points, Eigen::Vector3d::Zero(), u.normal);
            EXPECT_EQ(fallback.status, withoutCut.status);
            EXPECT_EQ(fallback.fitted, withoutCut.fitted);
            EXPECT_EQ(fallback.normal, withoutCut.normal);
            EXPECT_EQ(fallback.keptCount, withoutCut.keptCount);
            EXPECT_EQ(fallback.allPoints.size(), withoutCut.allPoints.size());
        }
    }

    // A usable normal of any length is its direction: one too long to square still lays its plane flat.
    const std::vector<Eigen::Vector3f> points = fixtures::localPoints(fixtures::room(room));
    const SliceProjection unit = projectSlice(points, Eigen::Vector3d::Zero(), z);
    for (double length : {1e-9, 1e9, 1e200}) {
        SCOPED_TRACE(length);
        const SliceProjection scaled = projectSlice(points, Eigen::Vector3d::Zero(), length * z);
        EXPECT_FALSE(scaled.fitted);
        EXPECT_EQ(scaled.normal, z);
        EXPECT_EQ(scaled.keptCount, unit.keptCount);
    }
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
