// The cut of one point geometry by a screen polygon under a given matrix, and its restore: every
// per-point array shortened together, points behind the eye outside, the backup handing back
// exactly what was drawn.
#include "analysis/GeometryCut.h"

#include "scene/PointAttributes.h"

#include <osg/Geometry>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace analysis {
namespace {

// A point geometry like the display conversion builds: vertices, one colour array bound as the
// colour array and the colour attribute, and intensities (point i has intensity 1000 + i and colour
// red i / 100).
osg::ref_ptr<osg::Geometry> cloud(const std::vector<osg::Vec3>& points) {
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(points.begin(), points.end());
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    osg::ref_ptr<osg::UIntArray> values = new osg::UIntArray;
    for (std::size_t i = 0; i < points.size(); ++i) {
        colours->push_back(osg::Vec4(float(i) / 100.f, 0.5f, 0.f, 1.f));
        values->push_back(1000u + unsigned(i));
    }
    geometry->setVertexArray(vertices.get());
    geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
    geometry->setVertexAttribArray(PointAttributes::Color, colours.get(), osg::Array::BIND_PER_VERTEX);
    PointAttributes::setIntensity(geometry.get(), values.get(), 0.f);
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, GLsizei(points.size())));
    return geometry;
}

// A top orthographic view: window = 10 (x, y) + (100, 100).
osg::Matrixd topView() {
    return osg::Matrixd::scale(10, 10, 1) * osg::Matrixd::translate(100, 100, 0);
}

// A camera at the origin looking down -z with a 90 degree perspective on a 200 x 200 window.
osg::Matrixd perspective() {
    return osg::Matrixd::perspective(90.0, 1.0, 0.1, 100.0) * osg::Matrixd::scale(100, 100, 0.5) *
           osg::Matrixd::translate(100, 100, 0.5);
}

// The window square 100..200 (the scene square 0..10 in the top view).
const ScreenPolygon WindowSquare = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
// A U in the top view: arms x 0..3 and 7..10, joined below y = 3.
const ScreenPolygon WindowU = {{100, 100}, {200, 100}, {200, 200}, {170, 200},
                               {170, 130}, {130, 130}, {130, 200}, {100, 200}};

template <class ArrayT>
osg::ref_ptr<ArrayT> filled(std::initializer_list<typename ArrayT::ElementDataType> values) {
    osg::ref_ptr<ArrayT> array = new ArrayT;
    for (const auto& v : values)
        array->push_back(v);
    return array;
}

struct CutCase {
    std::string name;
    osg::Matrixd m;
    osg::Vec3d offset;
    ScreenPolygon polygon;
    std::vector<osg::Vec3> points;
    bool keepInside;
    std::vector<unsigned> kept; // indices into points
};

// Every per-point array of `g` holds exactly the points `kept` of the original, in order.
void expectArraysHold(osg::Geometry& g, const std::vector<osg::Vec3>& points,
                      const std::vector<unsigned>& kept, const std::string& name) {
    auto* vertices = dynamic_cast<osg::Vec3Array*>(g.getVertexArray());
    auto* colours = dynamic_cast<osg::Vec4Array*>(g.getVertexAttribArray(PointAttributes::Color));
    auto* values = PointAttributes::intensityOf(&g);
    ASSERT_TRUE(vertices && colours && values) << name;
    EXPECT_EQ(g.getColorArray(), colours) << name << ": the colour array stays the colour attribute";
    ASSERT_EQ(vertices->size(), kept.size()) << name;
    ASSERT_EQ(colours->size(), kept.size()) << name;
    ASSERT_EQ(values->size(), kept.size()) << name;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ((*vertices)[k], points[kept[k]]) << name << " point " << k;
        EXPECT_EQ((*colours)[k].r(), float(kept[k]) / 100.f) << name << " colour " << k;
        EXPECT_EQ((*values)[k], 1000u + kept[k]) << name << " intensity " << k;
    }
    ASSERT_EQ(g.getNumPrimitiveSets(), 1u) << name;
    auto* draw = dynamic_cast<osg::DrawArrays*>(g.getPrimitiveSet(0));
    ASSERT_TRUE(draw) << name;
    EXPECT_EQ(draw->getMode(), GLenum(GL_POINTS)) << name;
    EXPECT_EQ(draw->getFirst(), 0) << name;
    EXPECT_EQ(draw->getCount(), GLsizei(kept.size())) << name;
}

TEST(GeometryCut, CutAndRestoreTableOfCases) {
    const std::vector<CutCase> cases = {
        {"square, keep inside",
         topView(),
         {0, 0, 0},
         WindowSquare,
         {{5, 5, 0}, {12, 5, 0}, {9.5f, 0.5f, 3}, {-1, 5, 0}},
         true,
         {0, 2}},
        {"square, keep outside",
         topView(),
         {0, 0, 0},
         WindowSquare,
         {{5, 5, 0}, {12, 5, 0}, {9.5f, 0.5f, 3}, {-1, 5, 0}},
         false,
         {1, 3}},
        {"concave, keep inside",
         topView(),
         {0, 0, 0},
         WindowU,
         {{1, 8, 0}, {5, 8, 0}, {9, 8, 0}, {5, 1, 0}},
         true,
         {0, 2, 3}},
        {"concave, keep outside",
         topView(),
         {0, 0, 0},
         WindowU,
         {{1, 8, 0}, {5, 8, 0}, {9, 8, 0}, {5, 1, 0}},
         false,
         {1}},
        // Left and bottom edges count as inside, right and top edges as outside.
        {"points on the edges",
         topView(),
         {0, 0, 0},
         WindowSquare,
         {{0, 5, 0}, {10, 5, 0}, {5, 0, 0}, {5, 10, 0}},
         true,
         {0, 2}},
        // The offset moves the points: stored 100 m east, they sit at x = 5 in the scene.
        {"offset applies before projecting",
         topView(),
         {-100, 0, 0},
         WindowSquare,
         {{105, 5, 0}, {5, 5, 0}},
         true,
         {0}},
        // Point 1 is the mirror of point 0 through the eye: the division alone would put it on the
        // same window position, inside.
        {"behind the eye is outside (keep inside)",
         perspective(),
         {0, 0, 0},
         {{90, 90}, {110, 90}, {110, 110}, {90, 110}},
         {{0.01f, 0.01f, -1}, {-0.01f, -0.01f, 1}, {0, 0, 0}, {5, 5, -1}},
         true,
         {0}},
        {"behind the eye is outside (keep outside)",
         perspective(),
         {0, 0, 0},
         {{90, 90}, {110, 90}, {110, 110}, {90, 110}},
         {{0.01f, 0.01f, -1}, {-0.01f, -0.01f, 1}, {0, 0, 0}, {5, 5, -1}},
         false,
         {1, 2, 3}},
        {"two-vertex polygon, keep inside",
         topView(),
         {0, 0, 0},
         {{100, 100}, {200, 200}},
         {{5, 5, 0}, {6, 6, 0}},
         true,
         {}},
        {"two-vertex polygon, keep outside",
         topView(),
         {0, 0, 0},
         {{100, 100}, {200, 200}},
         {{5, 5, 0}, {6, 6, 0}},
         false,
         {0, 1}},
    };
    for (const CutCase& c : cases) {
        osg::ref_ptr<osg::Geometry> g = cloud(c.points);
        osg::ref_ptr<osg::Array> originalVertices = g->getVertexArray();
        const GeometryBackup backup = backupGeometry(*g, c.offset);
        EXPECT_EQ(cutGeometry(*g, c.polygon, c.m, c.offset, c.keepInside), c.kept.size()) << c.name;
        expectArraysHold(*g, c.points, c.kept, c.name);
        EXPECT_EQ(originalVertices->getNumElements(), c.points.size())
            << c.name << ": the old array is untouched";

        ASSERT_TRUE(restoreGeometry(backup)) << c.name;
        std::vector<unsigned> all(c.points.size());
        for (unsigned i = 0; i < all.size(); ++i)
            all[i] = i;
        expectArraysHold(*g, c.points, all, c.name + " restored");
        EXPECT_EQ(g->getVertexArray(), originalVertices.get()) << c.name;
    }
}

TEST(GeometryCut, OtherPerPointArraysAreCutAndWholeGeometryArraysKept) {
    const std::vector<osg::Vec3> points = {{1, 1, 0}, {20, 1, 0}, {2, 2, 0}};
    osg::ref_ptr<osg::Geometry> g = cloud(points);
    osg::ref_ptr<osg::FloatArray> classes = filled<osg::FloatArray>({1, 2, 3});
    PointAttributes::setClassification(g.get(), classes.get());
    osg::ref_ptr<osg::Vec3Array> normals = filled<osg::Vec3Array>({{0, 0, 1}, {0, 1, 0}, {1, 0, 0}});
    g->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::Vec2Array> overall = filled<osg::Vec2Array>({{7, 7}, {8, 8}, {9, 9}});
    g->setVertexAttribArray(9, overall.get(), osg::Array::BIND_OVERALL);
    const GeometryBackup backup = backupGeometry(*g, {0, 0, 0});

    ASSERT_EQ(cutGeometry(*g, WindowSquare, topView(), {0, 0, 0}, true), 2u);
    auto* cutClasses =
        dynamic_cast<osg::FloatArray*>(g->getVertexAttribArray(PointAttributes::Classification));
    ASSERT_TRUE(cutClasses);
    EXPECT_EQ(std::vector<float>(cutClasses->begin(), cutClasses->end()), (std::vector<float>{1, 3}));
    auto* cutNormals = dynamic_cast<osg::Vec3Array*>(g->getNormalArray());
    ASSERT_TRUE(cutNormals && cutNormals->size() == 2u);
    EXPECT_EQ((*cutNormals)[1], osg::Vec3(1, 0, 0));
    EXPECT_EQ(cutNormals->getBinding(), osg::Array::BIND_PER_VERTEX);
    EXPECT_EQ(g->getVertexAttribArray(9), overall.get()); // bound overall: not one element per point

    ASSERT_TRUE(restoreGeometry(backup));
    EXPECT_EQ(g->getVertexAttribArray(PointAttributes::Classification), classes.get());
    EXPECT_EQ(g->getNormalArray(), normals.get());
}

TEST(GeometryCut, GeometriesThatDoNotQualifyAreLeftAlone) {
    // Colour attribute shorter than the vertices.
    osg::ref_ptr<osg::Geometry> g = cloud({{1, 1, 0}, {2, 2, 0}});
    g->setVertexAttribArray(PointAttributes::Color, new osg::Vec4Array(1), osg::Array::BIND_PER_VERTEX);
    EXPECT_FALSE(isCuttablePointGeometry(*g));
    osg::ref_ptr<osg::Array> vertices = g->getVertexArray();
    EXPECT_EQ(cutGeometry(*g, WindowSquare, topView(), {0, 0, 0}, false), 0u);
    EXPECT_EQ(g->getVertexArray(), vertices.get());
    // No colour attribute at all.
    osg::ref_ptr<osg::Geometry> bare = new osg::Geometry;
    bare->setVertexArray(new osg::Vec3Array(3));
    EXPECT_FALSE(isCuttablePointGeometry(*bare));
}

TEST(GeometryCut, RestoreSkipsAGeometryThatNoLongerExists) {
    GeometryBackup backup;
    {
        osg::ref_ptr<osg::Geometry> g = cloud({{1, 1, 0}});
        backup = backupGeometry(*g, {0, 0, 0});
    }
    EXPECT_FALSE(restoreGeometry(backup));
}

} // namespace
} // namespace analysis
