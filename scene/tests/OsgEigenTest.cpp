#include "OsgEigen.h"

#include <gtest/gtest.h>

using morvane::toEigen;
using morvane::toOsg;

// Georeferenced points go both ways in double, unchanged to the last bit.
TEST(OsgEigen, VectorsKeepEveryComponentInDouble) {
    const Eigen::Vector3d world(512301.123456789, 4123502.987654321, -12.000000001);
    EXPECT_EQ(toOsg(world), osg::Vec3d(512301.123456789, 4123502.987654321, -12.000000001));
    EXPECT_EQ(toEigen(toOsg(world)), world);
    EXPECT_EQ(toOsg(Eigen::Vector4f(0.1f, 0.2f, 0.3f, 0.4f)), osg::Vec4f(0.1f, 0.2f, 0.3f, 0.4f));
}

// The scene graph's matrices act on row vectors: the converted matrix keeps the elements where they
// are, so a row vector times it lands where the scene graph puts the point.
TEST(OsgEigen, MatrixKeepsTheElementsOfTheRowVectorConvention) {
    const osg::Matrixd m =
        osg::Matrixd::rotate(0.3, osg::Vec3d(0, 0, 1)) * osg::Matrixd::translate(10, 20, 30);
    const Eigen::Matrix4d e = toEigen(m);
    EXPECT_EQ(e(3, 0), 10.0);
    EXPECT_EQ(e(3, 1), 20.0);
    EXPECT_EQ(e(3, 2), 30.0);
    const osg::Vec3d p(1.5, -2.0, 4.0);
    const Eigen::RowVector4d moved = Eigen::RowVector4d(p.x(), p.y(), p.z(), 1.0) * e;
    const osg::Vec3d expected = p * m;
    EXPECT_NEAR(moved(0), expected.x(), 1e-12);
    EXPECT_NEAR(moved(1), expected.y(), 1e-12);
    EXPECT_NEAR(moved(2), expected.z(), 1e-12);
}

// The same map on column vectors: A p + b is where the scene graph puts the point.
TEST(OsgEigen, AffineMapsColumnVectorsWhereTheSceneGraphPutsThePoint) {
    const osg::Matrixd m =
        osg::Matrixd::rotate(0.3, osg::Vec3d(1, 2, 3)) * osg::Matrixd::translate(512300.0, 4123500.0, 10.0);
    const osg::Vec3d p(1.5, -2.0, 4.0);
    const Eigen::Vector3d moved = morvane::toEigenAffine(m) * Eigen::Vector3d(p.x(), p.y(), p.z());
    const osg::Vec3d expected = p * m;
    EXPECT_NEAR(moved.x(), expected.x(), 1e-9);
    EXPECT_NEAR(moved.y(), expected.y(), 1e-9);
    EXPECT_NEAR(moved.z(), expected.z(), 1e-9);
}
