// Keeping a subset of a point geometry's vertices, the rule both cuts follow: the arrays that follow
// the kept vertices, the ones that stay, the buffer object and the shader's flags, and the undo that
// hands back the very arrays and flags.
#include "PointSubset.h"

#include "PointAttributes.h"
#include "PointNode.h"
#include "PointShader.h"

#include <osg/BufferObject>
#include <osg/Camera>
#include <osg/MatrixTransform>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool flag(const osg::Geometry& g, const char* name) {
    bool on = false;
    const osg::Uniform* uniform = g.getStateSet() ? g.getStateSet()->getUniform(name) : nullptr;
    if (uniform) uniform->get(on);
    return on;
}

template <class ArrayT> std::vector<typename ArrayT::ElementDataType> entries(const osg::Array* array) {
    const auto* typed = dynamic_cast<const ArrayT*>(array);
    if (!typed) return {};
    return typed->asVector();
}

// A display-converted cloud of five points (point i at x = i, red i / 10, intensity 100 + i,
// class i) with normals, an overall colour on attribute 9 and an unbound per-point array on
// attribute 10.
osg::ref_ptr<osg::Geometry> cloud() {
    PointGeometryArrays arrays;
    arrays.vertices = new osg::Vec3Array;
    arrays.colours = new osg::Vec4Array;
    arrays.intensities = new osg::UIntArray;
    osg::ref_ptr<osg::UIntArray> classes = new osg::UIntArray;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    osg::ref_ptr<osg::FloatArray> unbound = new osg::FloatArray;
    for (unsigned i = 0; i < 5; ++i) {
        arrays.vertices->push_back(osg::Vec3(float(i), 0, 0));
        arrays.colours->push_back(osg::Vec4(float(i) / 10.f, 0, 0, 1));
        arrays.intensities->push_back(100 + i);
        classes->push_back(i);
        normals->push_back(osg::Vec3(0, 0, float(i)));
        unbound->push_back(float(i) * 2.f);
    }
    arrays.intensityWhite = 104.f;
    osg::ref_ptr<osg::Geometry> g = buildPointGeometry(arrays);
    PointAttributes::setClassification(g.get(), classes.get());
    g->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::Vec4Array> overall = new osg::Vec4Array;
    overall->push_back(osg::Vec4(1, 1, 1, 1));
    g->setVertexAttribArray(9, overall.get(), osg::Array::BIND_OVERALL);
    g->setVertexAttribArray(10, unbound.get());
    return g;
}

struct SubsetCase {
    std::string name;
    std::size_t intensityLength; // the intensity list shortened to this behind the attribute's back
    std::size_t classLength;
    std::vector<std::uint32_t> kept;
    bool keepsIntensity;
    bool keepsClasses;
};

TEST(PointSubset, KeepsTheVerticesWithEveryPerVertexArrayAndTheFlagsFollowTheirArrays) {
    const std::vector<SubsetCase> cases = {
        {"every array covers", 5, 5, {0, 2, 3}, true, true},
        // Short lists are followed as far as they reach: enough for the kept points, or left off.
        {"a short list that still covers", 4, 5, {0, 2, 3}, true, true},
        {"short intensities", 3, 5, {0, 2, 3}, false, true},
        {"short classes", 5, 1, {0, 2, 3}, true, false},
        {"nothing kept", 5, 5, {}, true, true},
    };
    for (const SubsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        osg::ref_ptr<osg::Geometry> g = cloud();
        static_cast<osg::UIntArray*>(g->getVertexAttribArray(PointAttributes::Intensity))
            ->resize(c.intensityLength);
        static_cast<osg::UIntArray*>(g->getVertexAttribArray(PointAttributes::Classification))
            ->resize(c.classLength);
        const PointGeometrySlots before = pointGeometrySlots(*g);
        const std::vector<osg::Vec3> vertices = entries<osg::Vec3Array>(before.vertex.get());
        const osg::VertexBufferObject* oldBuffer = before.vertex->getVertexBufferObject();
        ASSERT_NE(oldBuffer, nullptr);

        keepPointSubset(*g, c.kept);

        std::vector<osg::Vec3> keptVertices;
        std::vector<osg::Vec4> keptColours;
        std::vector<unsigned> keptValues, keptClasses;
        std::vector<float> keptUnbound;
        for (std::uint32_t i : c.kept) {
            keptVertices.push_back(osg::Vec3(float(i), 0, 0));
            keptColours.push_back(osg::Vec4(float(i) / 10.f, 0, 0, 1));
            keptValues.push_back(100 + i);
            keptClasses.push_back(i);
            keptUnbound.push_back(float(i) * 2.f);
        }
        EXPECT_EQ(entries<osg::Vec3Array>(g->getVertexArray()), keptVertices);
        // The shared colours are reduced once and stay one array in both slots.
        EXPECT_EQ(entries<osg::Vec4Array>(g->getColorArray()), keptColours);
        EXPECT_EQ(g->getColorArray(), g->getVertexAttribArray(PointAttributes::Color));
        EXPECT_EQ(entries<osg::Vec3Array>(g->getNormalArray()).size(), c.kept.size());
        EXPECT_EQ(entries<osg::FloatArray>(g->getVertexAttribArray(10)), keptUnbound);
        EXPECT_EQ(g->getVertexAttribArray(10)->getBinding(), osg::Array::BIND_UNDEFINED);
        // Bound overall: the same array.
        EXPECT_EQ(g->getVertexAttribArray(9), before.attributes[9].get());

        if (c.keepsIntensity)
            EXPECT_EQ(entries<osg::UIntArray>(g->getVertexAttribArray(PointAttributes::Intensity)),
                      keptValues);
        else
            EXPECT_EQ(g->getVertexAttribArray(PointAttributes::Intensity), nullptr);
        EXPECT_EQ(flag(*g, PointShader::HasIntensity), c.keepsIntensity);
        if (c.keepsClasses)
            EXPECT_EQ(entries<osg::UIntArray>(g->getVertexAttribArray(PointAttributes::Classification)),
                      keptClasses);
        else
            EXPECT_EQ(g->getVertexAttribArray(PointAttributes::Classification), nullptr);
        EXPECT_EQ(flag(*g, PointShader::HasClassification), c.keepsClasses);

        // The new arrays share a buffer object of their own; the old arrays keep theirs.
        const osg::VertexBufferObject* buffer = g->getVertexArray()->getVertexBufferObject();
        ASSERT_NE(buffer, nullptr);
        EXPECT_NE(buffer, oldBuffer);
        EXPECT_EQ(g->getColorArray()->getVertexBufferObject(), buffer);
        EXPECT_EQ(g->getNormalArray()->getVertexBufferObject(), buffer);
        EXPECT_EQ(before.vertex->getVertexBufferObject(), oldBuffer);

        ASSERT_EQ(g->getNumPrimitiveSets(), 1u);
        const auto* draw = dynamic_cast<const osg::DrawArrays*>(g->getPrimitiveSet(0));
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->getMode(), GLenum(GL_POINTS));
        EXPECT_EQ(draw->getCount(), GLsizei(c.kept.size()));

        // The old arrays were only read.
        EXPECT_EQ(entries<osg::Vec3Array>(before.vertex.get()), vertices);

        // The undo hands back the very arrays and flags.
        restorePointGeometrySlots(*g, before);
        EXPECT_EQ(g->getVertexArray(), before.vertex.get());
        EXPECT_EQ(g->getColorArray(), before.colour.get());
        EXPECT_EQ(g->getNormalArray(), before.normal.get());
        EXPECT_TRUE(g->getVertexAttribArrayList() == before.attributes);
        EXPECT_EQ(g->getStateSet()->getUniform(PointShader::HasIntensity), before.hasIntensity.first.get());
        EXPECT_EQ(g->getStateSet()->getUniform(PointShader::HasClassification),
                  before.hasClassification.first.get());
        EXPECT_EQ(flag(*g, PointShader::HasIntensity), true);
        ASSERT_EQ(g->getNumPrimitiveSets(), 1u);
        EXPECT_EQ(g->getPrimitiveSet(0)->getNumIndices(), 5u);
    }
}

// The walk every reader of point geometries goes through: the frame it starts in, geometries that
// hang in a group directly, what the view draws, and the first geometry alone.
TEST(PointWalk, StartsInTheParentFrameSeesEveryGeometryAndSkipsWhatIsNotDrawnOnRequest) {
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::Geode> hidden = new osg::Geode;
    osg::ref_ptr<osg::Geometry> a = cloud(), b = cloud(), c = cloud(), d = cloud();
    hidden->addDrawable(a.get());
    hidden->setNodeMask(0);
    root->addChild(hidden.get());
    osg::ref_ptr<osg::MatrixTransform> moved = new osg::MatrixTransform(osg::Matrixd::translate(0, 0, 5));
    moved->addChild(b.get()); // a geometry hanging in a group directly
    root->addChild(moved.get());
    osg::ref_ptr<osg::Camera> overlay = new osg::Camera;
    osg::ref_ptr<osg::Geode> overlayGeode = new osg::Geode;
    overlayGeode->addDrawable(c.get());
    overlay->addChild(overlayGeode.get());
    root->addChild(overlay.get());
    osg::ref_ptr<osg::Geode> last = new osg::Geode;
    last->addDrawable(d.get());
    root->addChild(last.get());

    const osg::Matrixd parent = osg::Matrixd::translate(100, 0, 0);
    for (const bool drawnOnly : {false, true}) {
        SCOPED_TRACE(drawnOnly);
        PointWalk walk;
        walk.parentMatrix = parent;
        walk.drawnOnly = drawnOnly;
        std::vector<PointGeometryView> views;
        forEachPointGeometry(
            root.get(), [&views](const PointGeometryView& view) { views.push_back(view); }, walk);
        const std::vector<osg::Geometry*> expected =
            drawnOnly ? std::vector<osg::Geometry*>{b.get(), d.get()}
                      : std::vector<osg::Geometry*>{a.get(), b.get(), c.get(), d.get()};
        ASSERT_EQ(views.size(), expected.size());
        for (std::size_t i = 0; i < views.size(); ++i)
            EXPECT_EQ(views[i].geometry, expected[i]) << i;
        const PointGeometryView& direct = views[drawnOnly ? 0 : 1];
        EXPECT_EQ(direct.parent, moved.get());
        EXPECT_EQ(direct.matrix, osg::Matrixd::translate(100, 0, 5));
        EXPECT_EQ(views.back().parent, last.get());
        EXPECT_EQ(views.back().matrix, parent);
        EXPECT_EQ(views.back().intensityWhite, 104.f);

        PointGeometryView first;
        ASSERT_TRUE(firstPointGeometry(root.get(), first, walk));
        EXPECT_EQ(first.geometry, expected.front());
    }
    PointGeometryView none;
    EXPECT_FALSE(firstPointGeometry(hidden.get(), none, [] {
        PointWalk walk;
        walk.drawnOnly = true;
        return walk;
    }()));
    EXPECT_EQ(none.geometry, nullptr);
}

} // namespace
