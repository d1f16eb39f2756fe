#include "PlaneMath.h"

#include <Eigen/LU>
#include <gtest/gtest.h>

#include <random>

using namespace slicing;

namespace {

void expectRotation(const Eigen::Matrix3d& r) {
    EXPECT_TRUE((r * r.transpose()).isApprox(Eigen::Matrix3d::Identity(), 1e-12));
    EXPECT_NEAR(r.determinant(), 1.0, 1e-12);
}

} // namespace

TEST(ComputeRotationToZ, CasesOfTheSlicingTools) {
    EXPECT_EQ(computeRotationToZ({0, 0, 5}), Eigen::Matrix3d::Identity());
    EXPECT_EQ(computeRotationToZ({0, 0, 1}), Eigen::Matrix3d::Identity());
    const Eigen::Matrix3d halfTurn = Eigen::Vector3d(-1, -1, 1).asDiagonal();
    EXPECT_EQ(computeRotationToZ({0, 0, -1}), halfTurn);
    EXPECT_EQ(computeRotationToZ({0, 0, -3}), halfTurn);
    EXPECT_EQ(computeRotationToZ(Eigen::Vector3d::Zero()), halfTurn);

    const Eigen::Matrix3d rx = computeRotationToZ({1, 0, 0});
    expectRotation(rx);
    EXPECT_TRUE((rx * Eigen::Vector3d(1, 0, 0)).isApprox(Eigen::Vector3d(0, 0, 1), 1e-12));

    // N = (0, 1, 0): a quarter turn about the x axis.
    const Eigen::Matrix3d ry = computeRotationToZ({0, 1, 0});
    expectRotation(ry);
    EXPECT_TRUE((ry * Eigen::Vector3d(0, 1, 0)).isApprox(Eigen::Vector3d(0, 0, 1), 1e-12));
    EXPECT_TRUE((ry * Eigen::Vector3d(1, 0, 0)).isApprox(Eigen::Vector3d(1, 0, 0), 1e-12));
}

TEST(ComputeRotationToZ, TakesAnyNormalOntoZ) {
    std::mt19937 rng(11);
    std::normal_distribution<double> g;
    for (int i = 0; i < 200; ++i) {
        const Eigen::Vector3d n(g(rng), g(rng), g(rng));
        const Eigen::Matrix3d r = computeRotationToZ(n);
        expectRotation(r);
        if (n.normalized().z() > -1.0 + 1e-9) {
            EXPECT_TRUE((r * n.normalized()).isApprox(Eigen::Vector3d::UnitZ(), 1e-9)) << n.transpose();
        }
    }
}

TEST(ComputePlaneBasis, DrawingFramesOfHorizontalAndVerticalSlices) {
    const PlaneBasis h = computePlaneBasis({0, 0, 1});
    ASSERT_TRUE(h.valid);
    EXPECT_TRUE(h.xAxis.isApprox(Eigen::Vector3d(0, 1, 0)));
    EXPECT_TRUE(h.yAxis.isApprox(Eigen::Vector3d(-1, 0, 0)));
    const PlaneBasis v = computePlaneBasis({2, 0, 0});
    ASSERT_TRUE(v.valid);
    EXPECT_TRUE(v.normal.isApprox(Eigen::Vector3d(1, 0, 0)));
    EXPECT_TRUE(v.xAxis.isApprox(Eigen::Vector3d(0, -1, 0)));
    EXPECT_TRUE(v.yAxis.isApprox(Eigen::Vector3d(0, 0, -1)));
    EXPECT_FALSE(computePlaneBasis(Eigen::Vector3d::Zero()).valid);
    EXPECT_FALSE(computePlaneBasis({1e-10, 0, 0}).valid);
}
