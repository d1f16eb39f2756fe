// The one sketch-node writer and reader: the layout a written record gets, and reading nodes back
// into sketch records in world points.
#include "scene/MyCustomedData.h"
#include "AutoSketch.h"
#include "scene/OSGViewer.h"
#include "SketchNode.h"
#include "scene/OsgEigen.h"

#include "testing/TreeAndScene.h"

#include <QSignalSpy>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/Material>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Points = morvane::SketchPoints;

const std::vector<Points> kTwoLoops = {
    {{512301.25, 4123502.5, 1.5},
     {512311.25, 4123502.5, 1.5},
     {512311.25, 4123508.5, 1.5},
     {512301.25, 4123502.5, 1.5}},
    {{512304.0, 4123504.0, 1.5}, {512305.0, 4123504.0, 1.5}, {512304.0, 4123504.0, 1.5}},
};

using morvane::toOsg;

morvane::Sketch generated(const std::vector<Points>& lines, const Eigen::Vector3d& normal,
                          const Eigen::Vector3d& point, const std::string& sliceName,
                          const std::string& sliceKey) {
    return slicing::generatedSketch(lines, normal, point, sliceName, sliceKey);
}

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
    const Eigen::Vector3d normal(0, 0, 1), point(512306.0, 4123505.0, 1.5);
    osg::ref_ptr<osg::MatrixTransform> node =
        writeSketchNode(generated(kTwoLoops, normal, point, "立面切片", "slice-key"));
    ASSERT_TRUE(node);

    EXPECT_EQ(node->getName(), "立面切片草图");
    EXPECT_EQ(node->getMatrix(), osg::Matrixd::translate(toOsg(kTwoLoops[0][0])));
    const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(node.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->type, 4);
    EXPECT_EQ(data->planeNormal, toOsg(normal));
    EXPECT_EQ(data->planePoint, toOsg(point));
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
            EXPECT_NEAR((world - toOsg(kTwoLoops[i][k])).length(), 0.0, 1e-5);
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
    osg::ref_ptr<osg::MatrixTransform> node =
        writeSketchNode(generated(kTwoLoops, {0, 0, 1}, {0, 0, 0}, "s", "k"));
    ASSERT_TRUE(node);
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(
        node->getChild(0)->asGeode()->getDrawable(0)->asGeometry()->getVertexArray());
    EXPECT_EQ((*vertices)[0], osg::Vec3(0, 0, 0));
    EXPECT_EQ((*vertices)[1], osg::Vec3(10, 0, 0));
}

TEST(SketchNode, NothingIsMadeFromPolylinesWithoutVertices) {
    EXPECT_FALSE(writeSketchNode(generated({}, {0, 0, 1}, {0, 0, 0}, "s", "k")));
    EXPECT_FALSE(writeSketchNode(generated({{}, {}}, {0, 0, 1}, {0, 0, 0}, "s", "k")));
    // An empty first polyline: the origin is the first vertex there is, and the empty one stays
    // as a geometry without vertices.
    osg::ref_ptr<osg::MatrixTransform> node =
        writeSketchNode(generated({{}, {{1, 2, 3}, {4, 5, 6}}}, {0, 0, 1}, {0, 0, 0}, "s", "k"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->getMatrix().getTrans(), osg::Vec3d(1, 2, 3));
    EXPECT_EQ(node->getChild(0)->asGeode()->getNumDrawables(), 2u);
}

TEST(SketchNode, GeneratedSketchReadsBackAsItsRecord) {
    const morvane::Sketch written = generated(kTwoLoops, {0, 1, 0}, {1, 2, 3}, "立面切片", "slice-key");
    osg::ref_ptr<osg::MatrixTransform> node = writeSketchNode(written);
    morvane::Sketch read;
    ASSERT_TRUE(readSketchNode(node.get(), read));
    EXPECT_EQ(read.name, "立面切片草图");
    EXPECT_EQ(read.key, Pellacord_Utils::customDataOf(node.get())->key);
    EXPECT_EQ(read.planeNormal, Eigen::Vector3d(0, 1, 0));
    EXPECT_EQ(read.planePoint, Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(read.sourceSliceKey, "slice-key");
    EXPECT_EQ(read.origin, kTwoLoops[0][0]);
    ASSERT_EQ(read.lines.size(), kTwoLoops.size());
    for (std::size_t i = 0; i < read.lines.size(); ++i) {
        EXPECT_EQ(read.lines[i].kind, morvane::SketchLineKind::LineStrip);
        ASSERT_EQ(read.lines[i].points.size(), kTwoLoops[i].size());
        for (std::size_t k = 0; k < read.lines[i].points.size(); ++k)
            EXPECT_NEAR((read.lines[i].points[k] - kTwoLoops[i][k]).norm(), 0.0, 1e-5);
    }

    // A given key and origin are kept; circles are written as closed loops.
    morvane::Sketch drawn;
    drawn.key = "my-key";
    drawn.origin = {10, 20, 0};
    drawn.hasOrigin = true;
    drawn.lines = {{morvane::SketchLineKind::Circle, {{11, 20, 0}, {11, 21, 0}, {10, 21, 0}}}};
    osg::ref_ptr<osg::MatrixTransform> loop = writeSketchNode(drawn);
    EXPECT_EQ(loop->getMatrix().getTrans(), osg::Vec3d(10, 20, 0));
    const osg::Geometry* geometry = loop->getChild(0)->asGeode()->getDrawable(0)->asGeometry();
    EXPECT_EQ(geometry->getName(), "Circle");
    EXPECT_EQ(geometry->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_LINE_LOOP));
    ASSERT_TRUE(readSketchNode(loop.get(), read));
    EXPECT_EQ(read.key, "my-key");
    ASSERT_EQ(read.lines.size(), 1u);
    EXPECT_TRUE(read.lines[0].closed());
    EXPECT_EQ(read.lines[0].points, drawn.lines[0].points);
}

TEST(SketchNode, DrawnSketchReadsBackInDrawableOrder) {
    osg::ref_ptr<osg::MatrixTransform> node =
        drawnSketch({10, 20, 0}, {{"Line_Strip", {{1, 2, 3}, {2, 2, 3}}},
                                  {"Circle", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
                                  {"Label", {{5, 5, 5}}},
                                  {"Line_Strip", {}},
                                  {"Line_Strip", {{4, 4, 4}}}});
    morvane::Sketch read;
    read.lines = {{morvane::SketchLineKind::Circle, {{9, 9, 9}}}}; // replaced
    ASSERT_TRUE(readSketchNode(node.get(), read));
    ASSERT_EQ(read.lines.size(), 3u);
    EXPECT_EQ(read.lines[0].kind, morvane::SketchLineKind::LineStrip);
    EXPECT_EQ(read.lines[0].points, (Points{{11, 22, 3}, {12, 22, 3}}));
    EXPECT_EQ(read.lines[1].kind, morvane::SketchLineKind::Circle);
    EXPECT_EQ(read.lines[1].points, (Points{{10, 20, 0}, {11, 20, 0}, {11, 21, 0}}));
    EXPECT_EQ(read.lines[2].points, (Points{{14, 24, 4}}));
}

// Both editors put their sketches into the view this way: drawn over the cloud, in the sketch group,
// the tree told once; a sketch without points adds nothing and tells nobody.
TEST(SketchNode, DrawnSketchGoesIntoTheViewOverTheCloud) {
    OSGViewer view;
    QSignalSpy updates(&view, &OSGViewer::onUpdateModelList);
    morvane::Sketch sketch;
    sketch.name = "墙";
    sketch.planeNormal = {0, 0, 1};
    sketch.planePoint = {512306.0, 4123505.0, 1.5};
    sketch.sourceSliceKey = "slice-1";
    sketch.lines = {{morvane::SketchLineKind::LineStrip, kTwoLoops[0]},
                    {morvane::SketchLineKind::Circle, kTwoLoops[1]}};

    const osg::ref_ptr<osg::MatrixTransform> node = addDrawnSketch(view, sketch);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(view.sketchGroup->getNumChildren(), 1u);
    EXPECT_EQ(view.sketchGroup->getChild(0), node.get());
    EXPECT_EQ(updates.count(), 1);
    ASSERT_EQ(node->getNumChildren(), 1u);
    EXPECT_TRUE(drawnOverEverything(node->getChild(0)));
    EXPECT_NE(node->getChild(0)->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL), nullptr); // red
    morvane::Sketch read;
    ASSERT_TRUE(readSketchNode(node.get(), read));
    EXPECT_EQ(read.name, "墙");
    EXPECT_EQ(read.sourceSliceKey, "slice-1");
    ASSERT_EQ(read.lines.size(), 2u);
    EXPECT_EQ(read.lines[0].points, kTwoLoops[0]);
    EXPECT_EQ(read.lines[1].kind, morvane::SketchLineKind::Circle);

    morvane::Sketch empty = sketch;
    for (morvane::SketchLine& line : empty.lines)
        line.points.clear();
    EXPECT_EQ(addDrawnSketch(view, empty), nullptr);
    EXPECT_EQ(view.sketchGroup->getNumChildren(), 1u);
    EXPECT_EQ(updates.count(), 1);
}

TEST(SketchNode, OtherNodesReadBackAsNothing) {
    morvane::Sketch read;
    read.name = "untouched";
    EXPECT_FALSE(readSketchNode(nullptr, read));
    EXPECT_EQ(read.name, "untouched");

    // Without user data a node is no sketch; the Geode alone, a transform over a group and a
    // transform without children (each with user data) give no lines.
    osg::ref_ptr<osg::MatrixTransform> sketch = drawnSketch({}, {{"Line_Strip", {{1, 2, 3}}}});
    osg::ref_ptr<osg::MatrixTransform> bare = drawnSketch({}, {{"Line_Strip", {{1, 2, 3}}}});
    bare->setUserData(nullptr);
    EXPECT_FALSE(readSketchNode(bare.get(), read));
    EXPECT_EQ(read.name, "untouched");

    osg::ref_ptr<osg::Node> geodeAlone = sketch->getChild(0);
    geodeAlone->setUserData(new Pellacord_Utils::MyCustomedData);
    osg::ref_ptr<osg::MatrixTransform> wrapped = new osg::MatrixTransform;
    wrapped->addChild(new osg::Group);
    wrapped->addChild(sketch->getChild(0));
    wrapped->setUserData(new Pellacord_Utils::MyCustomedData);
    osg::ref_ptr<osg::MatrixTransform> empty = new osg::MatrixTransform;
    empty->setUserData(new Pellacord_Utils::MyCustomedData);
    testing::internal::CaptureStderr();
    for (const osg::Node* node :
         {static_cast<const osg::Node*>(geodeAlone.get()), static_cast<const osg::Node*>(wrapped.get()),
          static_cast<const osg::Node*>(empty.get())}) {
        ASSERT_TRUE(readSketchNode(node, read));
        EXPECT_TRUE(read.lines.empty());
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("节点不是 osg::Geode 类型！"), std::string::npos);
}
