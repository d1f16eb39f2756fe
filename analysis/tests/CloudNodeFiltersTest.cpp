// Cloud nodes in and out of the filters: colour conversion, the geometry layout, the replacement node.
#include "CloudNodeFilters.h"

#include "scene/MyCustomedData.h"
#include "scene/PointAttributes.h"
#include "scene/PointShader.h"

#include <osg/Point>
#include <osg/ValueObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace analysis;

namespace {

// Builds a float Vec3 geometry with no primitive set, and gives it colours either as the
// PointAttributes::Color vertex attribute or as the ordinary colour array. The colour list may be
// shorter than the point list, which lets the tests check the white fill-in.
osg::ref_ptr<osg::Geometry> geometryOf(const std::vector<osg::Vec3>& points,
                                       const std::vector<osg::Vec4>& colours, bool asAttribute = true) {
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(new osg::Vec3Array(points.begin(), points.end()));
    osg::ref_ptr<osg::Vec4Array> colourArray = new osg::Vec4Array(colours.begin(), colours.end());
    if (asAttribute)
        geometry->setVertexAttribArray(PointAttributes::Color, colourArray.get(),
                                       osg::Array::BIND_PER_VERTEX);
    else
        geometry->setColorArray(colourArray.get(), osg::Array::BIND_PER_VERTEX);
    return geometry;
}

} // namespace

// 0.999 x 255 = 254.745, which truncates to 254. The loop checks that b / 255 for every byte 0 to
// 255 converts back to b, so truncation loses none of them.
TEST(CloudNodeFilters, ColourComponentsBecomeTruncatedBytes) {
    const struct {
        float component;
        int byte;
    } cases[] = {{1.0f, 255}, {0.999f, 254}, {0.0f, 0}, {128 / 255.0f, 128}, {-1.0f, 1}, {1e30f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(colourByte(c.component), c.byte) << c.component;
    EXPECT_EQ(colourByte(std::numeric_limits<float>::quiet_NaN()), 0);
    // Every byte survives the way there and back.
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(colourByte(b / 255.0f), b);
}

// The single colour (1, 0.5, 0) becomes 255, 127, 0, because 0.5 x 255 = 127.5 truncates. The
// second point has no colour and reads as white. xyz[4] is the second point's y, and intensity is
// null when the geometry carries none.
TEST(CloudNodeFilters, ReadsColoursFromTheAttributeOrTheColourArrayAndWhiteBeyondThem) {
    for (bool asAttribute : {true, false}) {
        SCOPED_TRACE(asAttribute);
        auto geometry = geometryOf({{1, 2, 3}, {4, 5, 6}}, {{1.0f, 0.5f, 0.0f, 1.0f}}, asAttribute);
        GeometryPoints points;
        ASSERT_TRUE(readGeometryPoints(*geometry, points));
        EXPECT_EQ(points.rgb, (std::vector<std::uint8_t>{255, 127, 0, 255, 255, 255}));
        const PointArraysView view = points.view();
        EXPECT_EQ(view.count, 2u);
        EXPECT_EQ(view.xyz[4], 5.0f);
        EXPECT_EQ(view.intensity, nullptr);
    }
}

// No vertex array, an empty Vec3Array and a double Vec3dArray are all refused, and points is left
// with zero count. cloudNodeGeometry gives null for an empty Geode, a Geode holding only the
// double geometry, a null node and a plain Group.
TEST(CloudNodeFilters, GeometriesWithoutUsableVerticesGiveNothing) {
    GeometryPoints points;
    osg::ref_ptr<osg::Geometry> empty = new osg::Geometry;
    EXPECT_FALSE(readGeometryPoints(*empty, points));
    empty->setVertexArray(new osg::Vec3Array);
    EXPECT_FALSE(readGeometryPoints(*empty, points));
    osg::ref_ptr<osg::Geometry> doubles = new osg::Geometry;
    doubles->setVertexArray(new osg::Vec3dArray(1));
    EXPECT_FALSE(readGeometryPoints(*doubles, points));
    EXPECT_EQ(points.view().count, 0u);

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    EXPECT_EQ(cloudNodeGeometry(geode.get()), nullptr);
    geode->addDrawable(doubles.get());
    EXPECT_EQ(cloudNodeGeometry(geode.get()), nullptr);
    EXPECT_EQ(cloudNodeGeometry(nullptr), nullptr);
    osg::ref_ptr<osg::Group> group = new osg::Group;
    EXPECT_EQ(cloudNodeGeometry(group.get()), nullptr);
}

// The first two red points share one 0.1 voxel and the blue point at (5, 5, 5) stands alone. The
// merged intensity is (100 + 300) / 2 = 200, and the intensity white of 4000 is carried through
// pointsToGeometry into the state set's uniform.
TEST(CloudNodeFilters, FilteredGeometryHasTheCloudLayoutAndKeepsIntensities) {
    auto source = geometryOf({{0.01f, 0.01f, 0.01f}, {0.02f, 0.02f, 0.02f}, {5, 5, 5}},
                             {{1, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}});
    const unsigned int values[] = {100u, 300u, 7u};
    PointAttributes::setIntensity(source.get(), new osg::UIntArray(3, const_cast<unsigned int*>(values)),
                                  4000.0f);
    GeometryPoints points;
    ASSERT_TRUE(readGeometryPoints(*source, points));
    EXPECT_EQ(points.intensityWhite, 4000.0f);
    const auto result = voxelDownsample(points.view(), 0.1f);
    ASSERT_EQ(result.after, 2u);

    osg::ref_ptr<osg::Geometry> geometry = pointsToGeometry(result.points, 2.0f, points.intensityWhite);
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
    const auto* colours = dynamic_cast<const osg::Vec4Array*>(geometry->getColorArray());
    ASSERT_TRUE(vertices && colours);
    EXPECT_EQ(vertices->size(), 2u);
    // The colour attribute and the colour array must be the same Vec4Array object, one array
    // serving both roles.
    EXPECT_EQ(geometry->getVertexAttribArray(PointAttributes::Color), colours);
    EXPECT_EQ((*colours)[0], osg::Vec4(1, 0, 0, 1));
    EXPECT_EQ((*colours)[1], osg::Vec4(0, 0, 1, 1));
    const osg::UIntArray* intensity = PointAttributes::intensityOf(geometry.get());
    ASSERT_NE(intensity, nullptr);
    EXPECT_EQ((*intensity)[0], 200u);
    EXPECT_EQ((*intensity)[1], 7u);
    float white = 0;
    geometry->getStateSet()->getUniform(PointShader::IntensityWhite)->get(white);
    EXPECT_EQ(white, 4000.0f);
    ASSERT_EQ(geometry->getNumPrimitiveSets(), 1u);
    EXPECT_EQ(geometry->getPrimitiveSet(0)->getMode(), GLenum(GL_POINTS));
    EXPECT_EQ(geometry->getPrimitiveSet(0)->getNumIndices(), 2u);
    EXPECT_FALSE(geometry->getUseDisplayList());
    EXPECT_TRUE(geometry->getUseVertexBufferObjects());
    const auto* size =
        dynamic_cast<const osg::Point*>(geometry->getStateSet()->getAttribute(osg::StateAttribute::POINT));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->getSize(), 2.0f);

    // Two vertices, two colours (one array in two roles) and two intensities.
    osg::ref_ptr<osg::Geode> node = new osg::Geode;
    node->addDrawable(geometry.get());
    // Each point takes 12 bytes of float Vec3, 16 of Vec4 colour and 4 of unsigned intensity: 2 x
    // 32 = 64 bytes, with the shared colour array counted only once.
    EXPECT_EQ(nodeDataBytes(node.get()), 2u * (12 + 16 + 4));
    // A cloud hidden in the model tree holds its memory all the same (the preprocessing history
    // counts it when the hidden cloud is cleaned), and a geometry drawn twice is counted once.
    node->setNodeMask(0);
    EXPECT_EQ(nodeDataBytes(node.get()), 2u * (12 + 16 + 4));
    osg::ref_ptr<osg::Group> twice = new osg::Group;
    twice->addChild(node.get());
    twice->addChild(node.get());
    EXPECT_EQ(nodeDataBytes(twice.get()), 2u * (12 + 16 + 4));
}

// The replacement shares the original's user data object and name, and takes a copy of its
// sceneShift value. Its node mask is all bits even though the original's is 0, its first drawable
// is the given geometry and its lighting is off.
TEST(CloudNodeFilters, ReplacementKeepsNameIdentityAndSceneShift) {
    osg::ref_ptr<osg::Geode> original = new osg::Geode;
    original->setName("scan");
    original->setNodeMask(0);
    original->setUserValue("sceneShift", osg::Vec3d(-512000, -4123000, 0));
    osg::ref_ptr<Pellacord_Utils::MyCustomedData> data = new Pellacord_Utils::MyCustomedData;
    data->setType(3);
    original->setUserData(data.get());

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Geode> replacement = buildReplacementCloudNode(*original, geometry.get());
    EXPECT_EQ(replacement->getName(), "scan");
    EXPECT_EQ(replacement->getUserData(), data.get());
    EXPECT_EQ(Pellacord_Utils::customDataOf(replacement.get()), data.get());
    osg::Vec3d shift;
    ASSERT_TRUE(replacement->getUserValue("sceneShift", shift));
    EXPECT_EQ(shift, osg::Vec3d(-512000, -4123000, 0));
    // A change of the replacement's values leaves the original's alone.
    replacement->setUserValue("sceneShift", osg::Vec3d(1, 2, 3));
    original->getUserValue("sceneShift", shift);
    EXPECT_EQ(shift, osg::Vec3d(-512000, -4123000, 0));
    EXPECT_EQ(replacement->getNodeMask(), 0xFFFFFFFFu);
    EXPECT_EQ(replacement->getDrawable(0), geometry.get());
    EXPECT_EQ(replacement->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
}
