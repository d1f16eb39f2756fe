// The sketch node of a generated sketch, and reading sketch nodes back into world points.
#include "MyCustomedData.h"
#include "SketchNode.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/Material>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const SketchPolylines kTwoLoops = {
    {{512301.25, 4123502.5, 1.5},
     {512311.25, 4123502.5, 1.5},
     {512311.25, 4123508.5, 1.5},
     {512301.25, 4123502.5, 1.5}},
    {{512304.0, 4123504.0, 1.5}, {512305.0, 4123504.0, 1.5}, {512304.0, 4123504.0, 1.5}},
};

// A node as the 3D drawing handler and the 2D editor write it: polylines and "Circle" loops.
osg::ref_ptr<osg::MatrixTransform>
drawnSketch(const osg::Vec3d& origin,
            const std::vector<std::pair<std::string, std::vector<osg::Vec3>>>& drawables) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    for (const auto& [name, vertices] : drawables) {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setName(name);
        geometry->setVertexArray(new osg::Vec3Array(vertices.begin(), vertices.end()));
        geometry->addPrimitiveSet(new osg::DrawArrays(name == "Circle" ? GL_LINE_LOOP : GL_LINE_STRIP, 0,
                                                      static_cast<GLsizei>(vertices.size())));
        geode->addDrawable(geometry.get());
    }
    osg::ref_ptr<osg::MatrixTransform> node = new osg::MatrixTransform(osg::Matrixd::translate(origin));
    node->addChild(geode.get());
    node->setUserData(new Pellacord_Utils::MyCustomedData);
    return node;
}

} // namespace

TEST(SketchNode, GeneratedSketchHasTheSharedLayout) {
    const osg::Vec3d normal(0, 0, 1), point(512306.0, 4123505.0, 1.5);
    osg::ref_ptr<osg::MatrixTransform> node =
        createCadSketchNode(kTwoLoops, normal, point, "立面切片", "slice-key");
    ASSERT_TRUE(node);

    EXPECT_EQ(node->getName(), "立面切片草图");
    EXPECT_EQ(node->getMatrix(), osg::Matrixd::translate(kTwoLoops[0][0]));
    const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(node.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->type, 4);
    EXPECT_EQ(data->planeNormal, normal);
    EXPECT_EQ(data->planePoint, point);
    EXPECT_EQ(data->sliceKey, "slice-key");
    EXPECT_EQ(data->key.size(), 32u);
    EXPECT_TRUE(data->sourceName.empty());

    ASSERT_EQ(node->getNumChildren(), 1u);
    osg::Geode* geode = node->getChild(0)->asGeode();
    ASSERT_NE(geode, nullptr);
    EXPECT_TRUE(geode->getName().empty());
    const auto* material =
        dynamic_cast<const osg::Material*>(geode->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->getDiffuse(osg::Material::FRONT), osg::Vec4(1, 0, 0, 1));
    // Attribute only: lighting and depth test keep their inherited modes.
    EXPECT_EQ(geode->getStateSet()->getModeList().size(), 0u);

    ASSERT_EQ(geode->getNumDrawables(), kTwoLoops.size());
    for (unsigned int i = 0; i < geode->getNumDrawables(); ++i) {
        SCOPED_TRACE(i);
        const osg::Geometry* geometry = geode->getDrawable(i)->asGeometry();
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(geometry->getName(), "Line_Strip");
        const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
        ASSERT_NE(vertices, nullptr);
        ASSERT_EQ(vertices->size(), kTwoLoops[i].size());
        for (std::size_t k = 0; k < vertices->size(); ++k) {
            // Stored relative to the origin; vertex + translation is the world point again, to
            // single-precision rounding of the offset from the origin.
            const osg::Vec3d world = osg::Vec3d((*vertices)[k]) + node->getMatrix().getTrans();
            EXPECT_NEAR((world - kTwoLoops[i][k]).length(), 0.0, 1e-5);
        }
        ASSERT_EQ(geometry->getNumPrimitiveSets(), 1u);
        const auto* arrays = dynamic_cast<const osg::DrawArrays*>(geometry->getPrimitiveSet(0));
        ASSERT_NE(arrays, nullptr);
        EXPECT_EQ(arrays->getMode(), static_cast<GLenum>(GL_LINE_STRIP));
        EXPECT_EQ(arrays->getFirst(), 0);
        EXPECT_EQ(arrays->getCount(), static_cast<GLsizei>(kTwoLoops[i].size()));
        const auto* colours = dynamic_cast<const osg::Vec4Array*>(geometry->getColorArray());
        ASSERT_NE(colours, nullptr);
        ASSERT_EQ(colours->size(), 1u);
        EXPECT_EQ((*colours)[0], osg::Vec4(1, 0, 0, 1));
        EXPECT_EQ(colours->getBinding(), osg::Array::BIND_OVERALL);
        const osg::StateSet* state = geometry->getStateSet();
        ASSERT_NE(state, nullptr);
        const auto* width =
            dynamic_cast<const osg::LineWidth*>(state->getAttribute(osg::StateAttribute::LINEWIDTH));
        ASSERT_NE(width, nullptr);
        EXPECT_EQ(width->getWidth(), 5.0f);
    }
}

TEST(SketchNode, FirstVertexIsTheOriginAndStoresAsZero) {
    osg::ref_ptr<osg::MatrixTransform> node = createCadSketchNode(kTwoLoops, {0, 0, 1}, {}, "s", "k");
    ASSERT_TRUE(node);
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(
        node->getChild(0)->asGeode()->getDrawable(0)->asGeometry()->getVertexArray());
    EXPECT_EQ((*vertices)[0], osg::Vec3(0, 0, 0));
    EXPECT_EQ((*vertices)[1], osg::Vec3(10, 0, 0));
}

TEST(SketchNode, NothingIsMadeFromPolylinesWithoutVertices) {
    EXPECT_FALSE(createCadSketchNode({}, {0, 0, 1}, {}, "s", "k"));
    EXPECT_FALSE(createCadSketchNode({{}, {}}, {0, 0, 1}, {}, "s", "k"));
    // An empty first polyline: the origin is the first vertex there is, and the empty one stays
    // as a geometry without vertices.
    osg::ref_ptr<osg::MatrixTransform> node =
        createCadSketchNode({{}, {{1, 2, 3}, {4, 5, 6}}}, {0, 0, 1}, {}, "s", "k");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->getMatrix().getTrans(), osg::Vec3d(1, 2, 3));
    EXPECT_EQ(node->getChild(0)->asGeode()->getNumDrawables(), 2u);
}

TEST(SketchNode, GeneratedSketchReadsBackAsItsPolylines) {
    osg::ref_ptr<osg::MatrixTransform> node = createCadSketchNode(kTwoLoops, {0, 0, 1}, {}, "s", "k");
    SketchPolylines polylines, loops;
    collectSketchPolylines(node.get(), polylines, loops);
    EXPECT_TRUE(loops.empty());
    ASSERT_EQ(polylines.size(), kTwoLoops.size());
    for (std::size_t i = 0; i < polylines.size(); ++i) {
        ASSERT_EQ(polylines[i].size(), kTwoLoops[i].size());
        for (std::size_t k = 0; k < polylines[i].size(); ++k)
            EXPECT_NEAR((polylines[i][k] - kTwoLoops[i][k]).length(), 0.0, 1e-5);
    }
}

TEST(SketchNode, DrawnSketchReadsBackInDrawableOrder) {
    osg::ref_ptr<osg::MatrixTransform> node =
        drawnSketch({10, 20, 0}, {{"Line_Strip", {{1, 2, 3}, {2, 2, 3}}},
                                  {"Circle", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
                                  {"Label", {{5, 5, 5}}},
                                  {"Line_Strip", {}},
                                  {"Line_Strip", {{4, 4, 4}}}});
    SketchPolylines polylines = {{{9, 9, 9}}}, loops = {{{9, 9, 9}}}; // emptied first
    collectSketchPolylines(node.get(), polylines, loops);
    ASSERT_EQ(polylines.size(), 2u);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(polylines[0], (SketchPointList{{11, 22, 3}, {12, 22, 3}}));
    EXPECT_EQ(polylines[1], (SketchPointList{{14, 24, 4}}));
    EXPECT_EQ(loops[0], (SketchPointList{{10, 20, 0}, {11, 20, 0}, {11, 21, 0}}));
}

TEST(SketchNode, OtherNodesReadBackAsNothing) {
    SketchPolylines polylines = {{{1, 1, 1}}}, loops = {{{1, 1, 1}}};
    collectSketchPolylines(nullptr, polylines, loops);
    EXPECT_TRUE(polylines.empty());
    EXPECT_TRUE(loops.empty());

    // The Geode alone, a transform over a group, and a transform without children.
    osg::ref_ptr<osg::MatrixTransform> sketch = drawnSketch({}, {{"Line_Strip", {{1, 2, 3}}}});
    osg::ref_ptr<osg::MatrixTransform> wrapped = new osg::MatrixTransform;
    wrapped->addChild(new osg::Group);
    wrapped->addChild(sketch->getChild(0));
    for (const osg::Node* node :
         {static_cast<const osg::Node*>(sketch->getChild(0)), static_cast<const osg::Node*>(wrapped.get()),
          static_cast<const osg::Node*>(new osg::MatrixTransform)}) {
        osg::ref_ptr<const osg::Node> keep = node;
        collectSketchPolylines(node, polylines, loops);
        EXPECT_TRUE(polylines.empty());
        EXPECT_TRUE(loops.empty());
    }
}
