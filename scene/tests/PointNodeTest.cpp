// The point node: its builders lay out cloud and slice nodes as every reader expects them, and its
// reader gives the same vertices, colours, intensities and matrix whichever way a node was built.
#include "PointNode.h"

#include "MyCustomedData.h"
#include "PointAttributes.h"
#include "PointShader.h"

#include <osg/Point>
#include <osg/ValueObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const osg::Vec4 kRed(1, 0, 0, 1);
const osg::Vec4 kGreen(0, 1, 0, 1);

osg::ref_ptr<osg::Vec3Array> threeVertices() {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(1.5f, -2.25f, 0.5f));
    vertices->push_back(osg::Vec3(3, 4, 5));
    vertices->push_back(osg::Vec3(-1, 0, 2));
    return vertices;
}

osg::ref_ptr<osg::UIntArray> intensities(const std::vector<unsigned int>& values) {
    return new osg::UIntArray(values.begin(), values.end());
}

osg::ref_ptr<osg::Vec4Array> filled(const osg::Vec4& colour) {
    osg::ref_ptr<osg::Vec4Array> array = new osg::Vec4Array;
    array->assign(3, colour);
    return array;
}

// Bare vertices: no colours, no intensities.
PointGeometryArrays bare(osg::ref_ptr<osg::Vec3Array> vertices) {
    PointGeometryArrays arrays;
    arrays.vertices = vertices;
    return arrays;
}

// A node known by its name only.
PointNodeIdentity named(const std::string& name) {
    PointNodeIdentity identity;
    identity.name = name;
    return identity;
}

TEST(PointGeometry, CarriesTheLayoutEveryReaderExpects) {
    PointGeometryArrays arrays;
    arrays.vertices = threeVertices();
    arrays.colours = filled(kRed);
    arrays.intensities = intensities({10, 20, 30});
    arrays.intensityWhite = 30.0f;
    arrays.pointSize = 2.0f;
    osg::ref_ptr<osg::Geometry> geometry = buildPointGeometry(arrays);

    EXPECT_EQ(geometry->getVertexArray(), arrays.vertices.get());
    EXPECT_EQ(geometry->getColorArray(), arrays.colours.get());
    EXPECT_EQ(geometry->getVertexAttribArray(PointAttributes::Color), arrays.colours.get());
    EXPECT_EQ(geometry->getColorArray()->getBinding(), osg::Array::BIND_PER_VERTEX);
    EXPECT_EQ(PointAttributes::intensityOf(geometry.get()), arrays.intensities.get());
    ASSERT_EQ(geometry->getNumPrimitiveSets(), 1u);
    const auto* draw = dynamic_cast<const osg::DrawArrays*>(geometry->getPrimitiveSet(0));
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->getMode(), GLenum(GL_POINTS));
    EXPECT_EQ(draw->getCount(), 3);
    EXPECT_FALSE(geometry->getUseDisplayList());
    EXPECT_TRUE(geometry->getUseVertexBufferObjects());
    const osg::StateSet* state = geometry->getStateSet();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
    const auto* point = dynamic_cast<const osg::Point*>(state->getAttribute(osg::StateAttribute::POINT));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->getSize(), 2.0f);
    float white = 0;
    ASSERT_NE(state->getUniform(PointShader::IntensityWhite), nullptr);
    state->getUniform(PointShader::IntensityWhite)->get(white);
    EXPECT_EQ(white, 30.0f);

    // No colours, no intensities, no point size: none of them appears.
    PointGeometryArrays plain;
    plain.vertices = threeVertices();
    geometry = buildPointGeometry(plain);
    EXPECT_EQ(geometry->getColorArray(), nullptr);
    EXPECT_EQ(pointColours(geometry.get()), nullptr);
    EXPECT_EQ(pointIntensities(geometry.get()), nullptr);
    EXPECT_EQ(geometry->getStateSet()->getAttribute(osg::StateAttribute::POINT), nullptr);
}

TEST(PointNode, CloudNodeCarriesItsIdentityAndSceneShift) {
    PointGeometryArrays arrays;
    arrays.vertices = threeVertices();
    arrays.colours = filled(kRed);
    osg::ref_ptr<osg::Geometry> geometry = buildPointGeometry(arrays);
    PointNodeIdentity identity;
    identity.name = "autzen";
    identity.sourceName = "autzen";
    osg::ref_ptr<osg::Geode> cloud =
        buildCloudNode(geometry.get(), identity, osg::Vec3d(-637300, -851200, 0));

    EXPECT_EQ(cloud->getName(), "autzen");
    ASSERT_EQ(cloud->getNumDrawables(), 1u);
    EXPECT_EQ(cloud->getDrawable(0), geometry.get());
    const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(cloud.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->type, 3);
    EXPECT_EQ(data->sourceName, "autzen");
    EXPECT_EQ(data->key.size(), 32u);
    EXPECT_EQ(sceneShiftOf(*cloud), osg::Vec3d(-637300, -851200, 0));
    EXPECT_EQ(cloud->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
    EXPECT_EQ(cloudNodeGeometry(cloud.get()), geometry.get());

    // Tagging again gives a new identity; a node without a shift reads zero.
    const std::string key = data->key;
    identity.planeNormal = osg::Vec3d(0, 0, 1);
    Pellacord_Utils::MyCustomedData* again = tagPointNode(*cloud, identity);
    EXPECT_EQ(Pellacord_Utils::customDataOf(cloud.get()), again);
    EXPECT_EQ(again->planeNormal, osg::Vec3d(0, 0, 1));
    EXPECT_EQ(sceneShiftOf(*osg::ref_ptr<osg::Geode>(new osg::Geode)), osg::Vec3d());
}

TEST(PointNode, ReplacementKeepsTheRecordAndCopiesTheUserValues) {
    osg::ref_ptr<osg::Geode> cloud = buildCloudNode(buildPointGeometry(bare(threeVertices())).get(),
                                                    named("scan"), osg::Vec3d(100, 200, 0));
    osg::ref_ptr<osg::Geometry> filtered = buildPointGeometry(bare(threeVertices()));
    osg::ref_ptr<osg::Geode> replacement = buildReplacementCloudNode(*cloud, filtered.get());
    EXPECT_EQ(replacement->getName(), "scan");
    EXPECT_EQ(replacement->getUserData(), cloud->getUserData());
    EXPECT_EQ(sceneShiftOf(*replacement), osg::Vec3d(100, 200, 0));
    setSceneShiftOf(*replacement, osg::Vec3d(1, 2, 3));
    EXPECT_EQ(sceneShiftOf(*cloud), osg::Vec3d(100, 200, 0)); // copied, not shared
    EXPECT_EQ(cloudNodeGeometry(replacement.get()), filtered.get());
    EXPECT_EQ(replacement->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
}

// How each case's geometry carries its colours and intensities.
enum class Colours { ArrayAndAttribute, ArrayOnly, AttributeOnly, DifferentArrayAndAttribute, None };
// How the node around it is laid out.
enum class Layout { CloudGeode, SliceTransform, NestedTransforms };

struct ReaderCase {
    const char* name;
    Layout layout;
    Colours colours;
    bool intensities;
    const osg::Vec4* expectedColour; // null: the reader finds no colours
    osg::Matrixd expectedMatrix;
};

osg::ref_ptr<osg::Geometry> geometryOf(Colours colours, bool withIntensities) {
    PointGeometryArrays arrays;
    arrays.vertices = threeVertices();
    if (withIntensities) arrays.intensities = intensities({1, 2, 3});
    osg::ref_ptr<osg::Geometry> geometry = buildPointGeometry(arrays);
    switch (colours) {
    case Colours::ArrayAndAttribute: {
        osg::ref_ptr<osg::Vec4Array> green = filled(kGreen);
        geometry->setColorArray(green.get(), osg::Array::BIND_PER_VERTEX);
        geometry->setVertexAttribArray(PointAttributes::Color, green.get(), osg::Array::BIND_PER_VERTEX);
        break;
    }
    case Colours::ArrayOnly:
        geometry->setColorArray(filled(kGreen).get(), osg::Array::BIND_PER_VERTEX);
        break;
    case Colours::AttributeOnly:
        geometry->setVertexAttribArray(PointAttributes::Color, filled(kGreen).get(),
                                       osg::Array::BIND_PER_VERTEX);
        break;
    case Colours::DifferentArrayAndAttribute:
        geometry->setColorArray(filled(kRed).get(), osg::Array::BIND_PER_VERTEX);
        geometry->setVertexAttribArray(PointAttributes::Color, filled(kGreen).get(),
                                       osg::Array::BIND_PER_VERTEX);
        break;
    case Colours::None:
        break;
    }
    return geometry;
}

osg::ref_ptr<osg::Node> nodeOf(Layout layout, osg::Geometry* geometry) {
    switch (layout) {
    case Layout::CloudGeode:
        return buildCloudNode(geometry, named("cloud"), osg::Vec3d());
    case Layout::SliceTransform:
        return buildSliceNode(geometry, osg::Vec3d(512300, 4123500, 10), named("平面切片"));
    case Layout::NestedTransforms: {
        osg::ref_ptr<osg::MatrixTransform> outer =
            new osg::MatrixTransform(osg::Matrixd::translate(100, 0, 0));
        outer->addChild(buildSliceNode(geometry, osg::Vec3d(0, 5, 0), named("立面切片")).get());
        return outer;
    }
    }
    return nullptr;
}

class PointNodeReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(PointNodeReader, GivesTheArraysAndMatrixUnderOneRule) {
    const ReaderCase& c = GetParam();
    osg::ref_ptr<osg::Geometry> geometry = geometryOf(c.colours, c.intensities);
    osg::ref_ptr<osg::Node> node = nodeOf(c.layout, geometry.get());

    std::vector<PointGeometryView> views;
    forEachPointGeometry(node.get(), [&](const PointGeometryView& view) { views.push_back(view); });
    ASSERT_EQ(views.size(), 1u);
    const PointGeometryView& view = views.front();
    EXPECT_EQ(view.geometry, geometry.get());
    EXPECT_EQ(view.vertices, geometry->getVertexArray());
    EXPECT_EQ(view.matrix, c.expectedMatrix);
    if (c.expectedColour) {
        ASSERT_NE(view.colours, nullptr);
        EXPECT_EQ(view.colours->front(), *c.expectedColour);
    } else {
        EXPECT_EQ(view.colours, nullptr);
    }
    EXPECT_EQ(view.colours, pointColours(geometry.get()));
    if (c.intensities) {
        ASSERT_NE(view.intensities, nullptr);
        EXPECT_EQ(view.intensities->back(), 3u);
    } else {
        EXPECT_EQ(view.intensities, nullptr);
    }

    // The one-geometry reader of cloud and slice nodes agrees where the node has that layout.
    PointGeometryView first;
    const PointNodeFault fault = readPointNode(node.get(), first);
    if (c.layout == Layout::NestedTransforms) {
        EXPECT_EQ(fault, PointNodeFault::ChildNotGeode);
        EXPECT_STREQ(pointNodeFaultText(fault), "child is not a Geode.");
        return;
    }
    ASSERT_EQ(fault, PointNodeFault::None);
    EXPECT_EQ(first.geometry, view.geometry);
    EXPECT_EQ(first.colours, view.colours);
    EXPECT_EQ(first.intensities, view.intensities);
    EXPECT_EQ(first.matrix, view.matrix);
}

const osg::Matrixd kSliceMatrix = osg::Matrixd::translate(512300, 4123500, 10);
const osg::Matrixd kNestedMatrix = osg::Matrixd::translate(100, 5, 0);

INSTANTIATE_TEST_SUITE_P(
    Layouts, PointNodeReader,
    ::testing::Values(
        ReaderCase{"CloudNode", Layout::CloudGeode, Colours::ArrayAndAttribute, true, &kGreen,
                   osg::Matrixd()},
        ReaderCase{"SliceUnderTransform", Layout::SliceTransform, Colours::ArrayAndAttribute, false, &kGreen,
                   kSliceMatrix},
        ReaderCase{"NestedTransformsCombine", Layout::NestedTransforms, Colours::ArrayAndAttribute, true,
                   &kGreen, kNestedMatrix},
        ReaderCase{"ColourArrayOnly", Layout::CloudGeode, Colours::ArrayOnly, false, &kGreen, osg::Matrixd()},
        ReaderCase{"ColourAttributeOnly", Layout::SliceTransform, Colours::AttributeOnly, true, &kGreen,
                   kSliceMatrix},
        ReaderCase{"TheShownAttributeBeforeTheColourArray", Layout::CloudGeode,
                   Colours::DifferentArrayAndAttribute, false, &kGreen, osg::Matrixd()},
        ReaderCase{"NoColours", Layout::SliceTransform, Colours::None, false, nullptr, kSliceMatrix}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

TEST(PointNodeReader, RefusesOtherLayoutsWithTheirReason) {
    PointGeometryView view;
    EXPECT_EQ(readPointNode(nullptr, view), PointNodeFault::NoNode);
    osg::ref_ptr<osg::Group> group = new osg::Group;
    EXPECT_EQ(readPointNode(group.get(), view), PointNodeFault::NotPointNode);
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform;
    EXPECT_EQ(readPointNode(transform.get(), view), PointNodeFault::EmptyTransform);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    EXPECT_EQ(readPointNode(geode.get(), view), PointNodeFault::NoDrawables);
    geode->addDrawable(new osg::Geometry);
    EXPECT_EQ(readPointNode(geode.get(), view), PointNodeFault::NoVertexArray);
    EXPECT_EQ(cloudNodeGeometry(geode.get()), nullptr);
    EXPECT_EQ(view.geometry, nullptr); // untouched by a refusal

    // A cloud node without points has no point geometry for the filters.
    osg::ref_ptr<osg::Geode> empty =
        buildCloudNode(buildPointGeometry(bare(new osg::Vec3Array)).get(), named("e"), {});
    EXPECT_EQ(cloudNodeGeometry(empty.get()), nullptr);
    EXPECT_EQ(readPointNode(empty.get(), view), PointNodeFault::None);
}

} // namespace
