#pragma once
// Conversions between the scene graph's vectors and matrices and the Eigen types the core libraries
// take. Component by component, in double where the scene keeps double (world points, plane
// normals, node matrices); no frame change: a scene point stays a scene point.
#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/Vec4f>

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace morvane {

inline osg::Vec3d toOsg(const Eigen::Vector3d& v) {
    return osg::Vec3d(v.x(), v.y(), v.z());
}

inline Eigen::Vector3d toEigen(const osg::Vec3d& v) {
    return Eigen::Vector3d(v.x(), v.y(), v.z());
}

// A colour (red, green, blue, alpha in 0..1).
inline osg::Vec4f toOsg(const Eigen::Vector4f& c) {
    return osg::Vec4f(c.x(), c.y(), c.z(), c.w());
}

// The scene graph's matrix (row-vector convention) as an Eigen matrix with the same elements: row i,
// column j of the result is m(i, j), so it transforms row vectors as the scene graph does.
inline Eigen::Matrix4d toEigen(const osg::Matrixd& m) {
    Eigen::Matrix4d result;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            result(row, column) = m(row, column);
    return result;
}

// The affine part of the scene graph's matrix as the same map on column vectors: the scene graph
// multiplies row vectors (w = v * M), Eigen column vectors (w = A v + b), so A is the transpose of
// M's upper-left 3 x 3 and b its translation row. M's projective column is not carried.
inline Eigen::Affine3d toEigenAffine(const osg::Matrixd& m) {
    Eigen::Affine3d a = Eigen::Affine3d::Identity();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            a.linear()(row, column) = m(column, row);
        a.translation()(row) = m(3, row);
    }
    return a;
}

} // namespace morvane
