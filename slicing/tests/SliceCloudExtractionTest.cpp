// Gathering a slice node's points, colours and intensities into a SliceCloud.
#include "SliceCloudExtraction.h"

#include "testing/SliceNodeFixture.h"

#include <osg/Geode>
#include <osg/MatrixTransform>

#include <gtest/gtest.h>

using slicing::extractSliceCloud;
using slicing::SliceCloud;

namespace {

const std::vector<Eigen::Vector3f> kFirst = {{0.5f, 1.0f, 1.5f}, {1.5f, 1.0f, 1.5f}, {2.5f, 1.0f, 1.5f}};
const std::vector<Eigen::Vector3f> kSecond = {{0.25f, 4.0f, 1.4f}, {0.75f, 4.0f, 1.6f}};

osg::ref_ptr<osg::Geode> geodeOf(std::initializer_list<osg::ref_ptr<osg::Geometry>> geometries) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    for (const auto& g : geometries)
        geode->addDrawable(g.get());
    return geode;
}

} // namespace

TEST(SliceCloudExtraction, TwoGeometriesOneWithoutColoursGiveAShorterColourList) {
    const Eigen::Vector3d offset(512300.0, 4123500.0, 10.0);
    osg::ref_ptr<osg::MatrixTransform> slice =
        new osg::MatrixTransform(osg::Matrixd::translate(offset.x(), offset.y(), offset.z()));
    slice->addChild(geodeOf(
        {fixtures::pointGeometry(kFirst, fixtures::PointColours::None), fixtures::pointGeometry(kSecond)}));

    const SliceCloud cloud = extractSliceCloud(slice.get());
    ASSERT_EQ(cloud.points.size(), 5u);
    EXPECT_EQ(cloud.points[0], kFirst[0]); // as stored, bit for bit
    EXPECT_EQ(cloud.points[3], kSecond[0]);
    EXPECT_EQ(cloud.offset, offset);
    // The second geometry's colours only; no intensities anywhere (a display-converted cloud
    // without intensity).
    ASSERT_EQ(cloud.colours.size(), 2u);
    EXPECT_EQ(cloud.colours[1], Eigen::Vector4f(0.25f, 0.5f, 0.25f, 1.0f));
    EXPECT_TRUE(cloud.values.empty());
}

TEST(SliceCloudExtraction, IntensitiesComeFromTheIntensityAttribute) {
    osg::ref_ptr<osg::Geode> slice =
        geodeOf({fixtures::pointGeometry(kFirst, fixtures::PointColours::Pattern, {100u, 65535u, 7u}),
                 fixtures::pointGeometry(kSecond)});
    const SliceCloud cloud = extractSliceCloud(slice.get());
    EXPECT_EQ(cloud.points.size(), 5u);
    EXPECT_EQ(cloud.colours.size(), 5u);
    EXPECT_EQ(cloud.values, (std::vector<std::uint32_t>{100u, 65535u, 7u}));
    EXPECT_EQ(cloud.offset, Eigen::Vector3d::Zero()); // no transform
}

TEST(SliceCloudExtraction, NothingAndEmptySlices) {
    EXPECT_TRUE(extractSliceCloud(nullptr).points.empty());
    osg::ref_ptr<osg::MatrixTransform> empty = new osg::MatrixTransform(osg::Matrixd::translate(1, 2, 3));
    const SliceCloud cloud = extractSliceCloud(empty.get());
    EXPECT_TRUE(cloud.points.empty());
    EXPECT_TRUE(cloud.colours.empty());
    EXPECT_TRUE(cloud.values.empty());
}

TEST(SliceCloudExtraction, PointsUnderOtherTransformsAreCarriedIntoTheCloudsFrame) {
    // world = point + offset must hold for every point, whatever transforms the geometries sit under.
    struct Case {
        const char* what;
        osg::ref_ptr<osg::Group> node;
        std::vector<osg::Vec3d> world; // expected world positions, in walk order
    };
    std::vector<Case> cases;
    {
        // Nested transforms: translations add up.
        osg::ref_ptr<osg::MatrixTransform> outer =
            new osg::MatrixTransform(osg::Matrixd::translate(100, 0, 0));
        osg::ref_ptr<osg::MatrixTransform> inner =
            new osg::MatrixTransform(osg::Matrixd::translate(0, 50, 1));
        inner->addChild(geodeOf({fixtures::pointGeometry({kFirst[0]})}));
        outer->addChild(inner.get());
        cases.push_back({"nested", outer, {{100.5, 51.0, 2.5}}});
    }
    {
        // Sibling transforms with different translations: the second is carried into the first's frame.
        osg::ref_ptr<osg::Group> group = new osg::Group;
        osg::ref_ptr<osg::MatrixTransform> a = new osg::MatrixTransform(osg::Matrixd::translate(10, 0, 0));
        osg::ref_ptr<osg::MatrixTransform> b = new osg::MatrixTransform(osg::Matrixd::translate(20, 0, 0));
        a->addChild(geodeOf({fixtures::pointGeometry({kFirst[0]})}));
        b->addChild(geodeOf({fixtures::pointGeometry({kFirst[0]})}));
        group->addChild(a.get());
        group->addChild(b.get());
        cases.push_back({"siblings", group, {{10.5, 1.0, 1.5}, {20.5, 1.0, 1.5}}});
    }
    {
        // A rotation of a quarter turn about z.
        osg::ref_ptr<osg::MatrixTransform> turned = new osg::MatrixTransform(
            osg::Matrixd::rotate(osg::PI_2, osg::Vec3d(0, 0, 1)) * osg::Matrixd::translate(5, 5, 0));
        turned->addChild(geodeOf({fixtures::pointGeometry({kFirst[0]})}));
        cases.push_back({"rotated", turned, {{4.0, 5.5, 1.5}}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SliceCloud cloud = extractSliceCloud(c.node.get());
        ASSERT_EQ(cloud.points.size(), c.world.size());
        for (std::size_t i = 0; i < c.world.size(); ++i) {
            const Eigen::Vector3d world = cloud.points[i].cast<double>() + cloud.offset;
            EXPECT_NEAR(world.x(), c.world[i].x(), 1e-5);
            EXPECT_NEAR(world.y(), c.world[i].y(), 1e-5);
            EXPECT_NEAR(world.z(), c.world[i].z(), 1e-5);
        }
    }
}

TEST(SliceCloudExtraction, AppendingKeepsTheFirstFrame) {
    SliceCloud cloud;
    osg::ref_ptr<osg::MatrixTransform> a = new osg::MatrixTransform(osg::Matrixd::translate(10, 0, 0));
    a->addChild(geodeOf({fixtures::pointGeometry({kFirst[0]})}));
    osg::ref_ptr<osg::MatrixTransform> b = new osg::MatrixTransform(osg::Matrixd::translate(30, 0, 0));
    b->addChild(geodeOf({fixtures::pointGeometry({kFirst[0]})}));
    extractSliceCloud(a.get(), cloud);
    extractSliceCloud(b.get(), cloud);
    ASSERT_EQ(cloud.points.size(), 2u);
    EXPECT_EQ(cloud.offset, Eigen::Vector3d(10, 0, 0));
    EXPECT_FLOAT_EQ(cloud.points[1].x(), 20.5f);
}
