// The scene point collection over the node layouts the program builds: cloud nodes (a Geode of
// point geometries), slice nodes (a transform over such a Geode), and odd subtrees.
#include "SceneDataCollection.h"

#include "PointAttributes.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>

#include <gtest/gtest.h>

namespace {

// A point geometry with `count` points starting at `first`: vertices (first + i, 2 (first + i), 0),
// colours (i / 10, 0, 0, 1) as the colour attribute and intensities 100 + i, each when asked for.
osg::ref_ptr<osg::Geometry> points(int first, int count, bool colours = true, bool intensities = true) {
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colourArray = new osg::Vec4Array;
    osg::ref_ptr<osg::UIntArray> values = new osg::UIntArray;
    for (int i = 0; i < count; ++i) {
        vertices->push_back(osg::Vec3(float(first + i), float(2 * (first + i)), 0.f));
        colourArray->push_back(osg::Vec4(i / 10.f, 0.f, 0.f, 1.f));
        values->push_back(100u + unsigned(first + i));
    }
    geometry->setVertexArray(vertices.get());
    if (colours) {
        geometry->setColorArray(colourArray.get(), osg::Array::BIND_PER_VERTEX);
        geometry->setVertexAttribArray(PointAttributes::Color, colourArray.get(),
                                       osg::Array::BIND_PER_VERTEX);
    }
    if (intensities) PointAttributes::setIntensity(geometry.get(), values.get(), 0.f);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, count));
    return geometry;
}

osg::ref_ptr<osg::MatrixTransform> translated(const osg::Vec3d& t, osg::Node* child) {
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(osg::Matrixd::translate(t));
    if (child) transform->addChild(child);
    return transform;
}

struct Collected {
    std::vector<osg::Vec3f> vertices;
    std::vector<osg::Vec4f> colours;
    std::vector<std::uint32_t> values;
    osg::Vec3d offset{7, 8, 9};
};

Collected collect(osg::Node* node) {
    Collected c;
    collectSceneData(node, c.vertices, c.colours, c.values, c.offset);
    return c;
}

TEST(CollectSceneData, CloudNodeGivesItsArraysInItsOwnFrame) {
    osg::ref_ptr<osg::Geode> cloud = new osg::Geode;
    cloud->addDrawable(points(0, 3));
    cloud->addDrawable(points(10, 2));
    const Collected c = collect(cloud.get());
    ASSERT_EQ(c.vertices.size(), 5u);
    EXPECT_EQ(c.vertices[3], osg::Vec3f(10, 20, 0));
    ASSERT_EQ(c.colours.size(), 5u);
    EXPECT_EQ(c.colours[1], osg::Vec4f(0.1f, 0, 0, 1));
    EXPECT_EQ(c.values, (std::vector<std::uint32_t>{100, 101, 102, 110, 111}));
    EXPECT_EQ(c.offset, osg::Vec3d(0, 0, 0)); // no transform: the cloud's frame is the scene's
}

TEST(CollectSceneData, SliceNodeGivesLocalPointsAndTheTranslation) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(points(1, 4));
    osg::ref_ptr<osg::MatrixTransform> slice = translated({1000.5, -20.25, 3}, geode.get());
    const Collected c = collect(slice.get());
    ASSERT_EQ(c.vertices.size(), 4u);
    EXPECT_EQ(c.vertices[0], osg::Vec3f(1, 2, 0)); // untransformed
    EXPECT_EQ(c.colours.size(), 4u);
    EXPECT_EQ(c.values.size(), 4u);
    EXPECT_EQ(c.offset, osg::Vec3d(1000.5, -20.25, 3));
}

TEST(CollectSceneData, ListsAreFilledIndependently) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(points(0, 3, false, false)); // vertices only
    geode->addDrawable(points(5, 2, true, false));  // no intensities
    geode->addDrawable(new osg::Geometry);          // no arrays at all
    const Collected c = collect(geode.get());
    EXPECT_EQ(c.vertices.size(), 5u);
    EXPECT_EQ(c.colours.size(), 2u);
    EXPECT_TRUE(c.values.empty());
}

// Nested transforms combine, as the view draws them, and the extraction of slices reads them alike.
TEST(CollectSceneData, TransformsCombineAndEveryPointLandsWhereItIsDrawn) {
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::Geode> a = new osg::Geode;
    a->addDrawable(points(0, 1));
    osg::ref_ptr<osg::Geode> b = new osg::Geode;
    b->addDrawable(points(3, 2));
    // Nested: outer (100, 0, 0) around inner (0, 5, 0); then a sibling (1, 1, 1).
    osg::ref_ptr<osg::MatrixTransform> outer = translated({100, 0, 0}, translated({0, 5, 0}, a.get()).get());
    root->addChild(outer.get());
    root->addChild(translated({1, 1, 1}, b.get()).get());
    Collected c = collect(root.get());
    ASSERT_EQ(c.vertices.size(), 3u);
    EXPECT_EQ(c.offset, osg::Vec3d(100, 5, 0));    // the first point geometry's frame
    EXPECT_EQ(c.vertices[0], osg::Vec3f(0, 0, 0)); // in that frame as stored
    // The sibling's points carried into it: (3, 6, 0) + (1, 1, 1) - (100, 5, 0).
    EXPECT_EQ(c.vertices[1], osg::Vec3f(-96, 2, 1));
    EXPECT_EQ(c.vertices[2], osg::Vec3f(-95, 4, 1));
    c = collect(outer.get());
    EXPECT_EQ(c.offset, osg::Vec3d(100, 5, 0));
}

// Lists that hold points already keep their frame: the new points are carried into it.
TEST(CollectSceneData, AppendingKeepsTheFrameHeld) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(points(2, 1));
    osg::ref_ptr<osg::MatrixTransform> slice = translated({10, 0, 0}, geode.get());
    Collected c;
    c.vertices.push_back({1, 1, 1});
    collectSceneData(slice.get(), c.vertices, c.colours, c.values, c.offset);
    ASSERT_EQ(c.vertices.size(), 2u);
    EXPECT_EQ(c.offset, osg::Vec3d(7, 8, 9));
    EXPECT_EQ(c.vertices[1], osg::Vec3f(2 + 10 - 7, 4 - 8, 0 - 9));
}

TEST(CollectSceneData, NullNodeOrNoPointsLeaveListsAndOffset) {
    Collected c;
    c.vertices.push_back({1, 2, 3});
    collectSceneData(nullptr, c.vertices, c.colours, c.values, c.offset);
    EXPECT_EQ(c.vertices.size(), 1u);
    EXPECT_EQ(c.offset, osg::Vec3d(7, 8, 9));
    c = collect(translated({1, 2, 3}, new osg::Geode).get());
    EXPECT_TRUE(c.vertices.empty());
    EXPECT_EQ(c.offset, osg::Vec3d(7, 8, 9));
}

} // namespace
