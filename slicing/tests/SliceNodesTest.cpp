#include "SliceNodes.h"

#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "scene/PointAttributes.h"
#include "scene/PointShader.h"
#include "SlicingViewSupport.h"

#include <QSignalSpy>

#include <osg/LOD>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>
#include <utility>
#include <vector>

using namespace slicing;

namespace {

std::vector<osg::Vec4> greyColours(std::size_t n) {
    std::vector<osg::Vec4> colours;
    for (std::size_t i = 0; i < n; ++i)
        colours.emplace_back(float(i) / 100.0f, 0.5f, 0.5f, 1.0f);
    return colours;
}

osg::Geometry* firstGeometry(osg::Node* node) {
    struct Finder : osg::NodeVisitor {
        Finder() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Geometry& g) override {
            if (!found) found = &g;
        }
        osg::Geometry* found = nullptr;
    } finder;
    node->accept(finder);
    return finder.found;
}

const osg::Vec3Array& verticesOf(osg::Node* node) {
    return *static_cast<const osg::Vec3Array*>(firstGeometry(node)->getVertexArray());
}

} // namespace

TEST(SliceNodes, PointsOnInsideAndOutsideTheSlab) {
    // Plane z = 1 through (4, 5, 1), thickness 25 cm: h = 0.125 exactly, so the faces are exact floats.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float z;
        bool kept;
    } cases[] = {
        {1.0f, true},                          // on the plane
        {1.05f, true},                         // inside
        {1.125f, true},                        // on the upper face
        {0.875f, true},                        // on the lower face
        {std::nextafter(1.125f, 2.0f), false}, // just above
        {std::nextafter(0.875f, 0.0f), false}, // just below
        {7.0f, false},                         // far outside
        {nan, false},                          // not a point
    };
    std::vector<osg::Vec3> points;
    for (const auto& c : cases)
        points.emplace_back(-3.0f, 12.0f, c.z);
    osg::ref_ptr<osg::Node> cloud = fixtures::cloudNode(points, greyColours(points.size()));
    ASSERT_TRUE(filterSlab(cloud.get(), SlabFilter({4, 5, 1}, {0, 0, 1}, 25)));

    std::vector<float> expected;
    for (const auto& c : cases)
        if (c.kept) expected.push_back(c.z);
    std::vector<float> kept;
    for (const osg::Vec3& v : verticesOf(cloud.get()))
        kept.push_back(v.z());
    EXPECT_EQ(kept, expected);

    // Thickness 0 keeps only the points exactly on the plane.
    osg::ref_ptr<osg::Node> thin = fixtures::cloudNode(points, greyColours(points.size()));
    ASSERT_TRUE(filterSlab(thin.get(), SlabFilter({4, 5, 1}, {0, 0, 1}, 0)));
    ASSERT_EQ(verticesOf(thin.get()).size(), 1u);
    EXPECT_EQ(verticesOf(thin.get())[0].z(), 1.0f);
}

TEST(SliceNodes, PointsAreTestedWhereTheyAreDrawnUnderNestedTransforms) {
    // Local z -14 lies at world z 1 under translate(0, 0, 10) * translate(0, 0, 5): only the combined
    // transforms put it on the plane (the inner translation alone would put it at -9).
    const std::vector<osg::Vec3> points = {{0, 0, -14.0f}, {0, 0, -9.0f}, {0, 0, 1.0f}, {0, 0, -13.95f}};
    osg::ref_ptr<osg::Node> geode = fixtures::cloudNode(points, greyColours(points.size()));
    osg::ref_ptr<osg::MatrixTransform> inner = new osg::MatrixTransform(osg::Matrixd::translate(0, 0, 5));
    osg::ref_ptr<osg::MatrixTransform> outer = new osg::MatrixTransform(osg::Matrixd::translate(0, 0, 10));
    inner->addChild(geode.get());
    outer->addChild(inner.get());
    ASSERT_TRUE(filterSlab(outer.get(), SlabFilter({0, 0, 1}, {0, 0, 1}, 20)));
    const osg::Vec3Array& kept = verticesOf(outer.get());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], osg::Vec3(0, 0, -14.0f)); // stored unchanged, in the local frame
    EXPECT_EQ(kept[1], osg::Vec3(0, 0, -13.95f));

    // A turned transform: local y becomes world z (rotation of 90 degrees about x).
    const std::vector<osg::Vec3> turnedPoints = {{0, 1.0f, 0}, {0, 0, 1.0f}, {0, 2.0f, 0}};
    osg::ref_ptr<osg::Node> turnedGeode = fixtures::cloudNode(turnedPoints, greyColours(3));
    osg::ref_ptr<osg::MatrixTransform> turn =
        new osg::MatrixTransform(osg::Matrixd::rotate(osg::PI_2, osg::Vec3d(1, 0, 0)));
    turn->addChild(turnedGeode.get());
    ASSERT_TRUE(filterSlab(turn.get(), SlabFilter({0, 0, 1}, {0, 0, 1}, 20)));
    ASSERT_EQ(verticesOf(turn.get()).size(), 1u);
    EXPECT_EQ(verticesOf(turn.get())[0], osg::Vec3(0, 1.0f, 0));

    // The frame a node hangs in counts too.
    osg::ref_ptr<osg::Node> hanging = fixtures::cloudNode(points, greyColours(points.size()));
    ASSERT_TRUE(
        filterSlab(hanging.get(), SlabFilter({0, 0, 1}, {0, 0, 1}, 20), osg::Matrixd::translate(0, 0, 15)));
    EXPECT_EQ(verticesOf(hanging.get()).size(), 2u);
}

TEST(SliceNodes, PerVertexArraysFollowTheKeptPointsAndOneDrawArraysRemains) {
    const std::vector<osg::Vec3> points = {{0, 0, 0}, {0, 0, 5}, {1, 0, 0.05f}, {2, 0, 9}, {3, 0, -0.05f}};
    osg::Geometry* geometry = nullptr;
    osg::ref_ptr<osg::Node> cloud =
        fixtures::cloudNode(points, greyColours(points.size()), {}, true, &geometry);
    // Class numbers, a short normal array (covers the first three vertices only) and a line primitive.
    osg::ref_ptr<osg::UIntArray> classes = new osg::UIntArray;
    for (unsigned int c : {1u, 2u, 3u, 4u, 5u})
        classes->push_back(c);
    PointAttributes::setClassification(geometry, classes.get());
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    normals->push_back({0, 0, 1});
    normals->push_back({0, 0, 1});
    normals->push_back({0, 0, 1});
    geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 2));
    osg::ref_ptr<osg::Array> sourceVertices = geometry->getVertexArray();

    ASSERT_TRUE(filterSlab(cloud.get(), SlabFilter({0, 0, 0}, {0, 0, 1}, 20)));
    const auto* vertices = dynamic_cast<osg::Vec3Array*>(geometry->getVertexArray());
    ASSERT_NE(vertices, nullptr);
    EXPECT_NE(vertices, sourceVertices.get()); // a new array; the old one is left as it was
    EXPECT_EQ(sourceVertices->getNumElements(), 5u);
    ASSERT_EQ(vertices->size(), 3u); // indices 0, 2, 4

    const auto* colours =
        dynamic_cast<osg::Vec4Array*>(geometry->getVertexAttribArray(PointAttributes::Color));
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(geometry->getColorArray(), colours); // one array, colour array and attribute 4 alike
    EXPECT_EQ(colours->getBinding(), osg::Array::BIND_PER_VERTEX);
    ASSERT_EQ(colours->size(), 3u);
    EXPECT_FLOAT_EQ((*colours)[1].r(), 0.02f);
    EXPECT_FLOAT_EQ((*colours)[2].r(), 0.04f);

    const osg::UIntArray* intensity = PointAttributes::intensityOf(geometry);
    ASSERT_NE(intensity, nullptr);
    EXPECT_EQ(std::vector<unsigned int>(intensity->begin(), intensity->end()),
              (std::vector<unsigned int>{0, 2, 4}));
    const auto* keptClasses =
        dynamic_cast<osg::UIntArray*>(geometry->getVertexAttribArray(PointAttributes::Classification));
    ASSERT_NE(keptClasses, nullptr);
    EXPECT_EQ(std::vector<unsigned int>(keptClasses->begin(), keptClasses->end()),
              (std::vector<unsigned int>{1, 3, 5}));

    // The normals reach index 2 only: they cannot cover the kept vertex 4 and are left off.
    EXPECT_EQ(geometry->getNormalArray(), nullptr);

    ASSERT_EQ(geometry->getNumPrimitiveSets(), 1u);
    const auto* draw = dynamic_cast<const osg::DrawArrays*>(geometry->getPrimitiveSet(0));
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->getMode(), static_cast<GLenum>(GL_POINTS));
    EXPECT_EQ(draw->getFirst(), 0);
    EXPECT_EQ(draw->getCount(), 3);
}

namespace {

// Entries of a per-vertex array of any type, as bytes, at the given indices.
std::vector<unsigned char> entriesAt(const osg::Array& array, const std::vector<std::size_t>& indices) {
    const auto* bytes = static_cast<const unsigned char*>(array.getDataPointer());
    const std::size_t size = array.getElementSize();
    std::vector<unsigned char> out;
    for (std::size_t i : indices)
        out.insert(out.end(), bytes + i * size, bytes + (i + 1) * size);
    return out;
}

std::vector<unsigned char> entriesOf(const osg::Array& array) {
    const auto* bytes = static_cast<const unsigned char*>(array.getDataPointer());
    return std::vector<unsigned char>(bytes,
                                      bytes + std::size_t(array.getNumElements()) * array.getElementSize());
}

template <class ArrayT, class Make> osg::ref_ptr<osg::Array> filledArray(std::size_t n, Make make) {
    osg::ref_ptr<ArrayT> array = new ArrayT;
    for (std::size_t i = 0; i < n; ++i)
        array->push_back(make(i));
    array->setBinding(osg::Array::BIND_PER_VERTEX);
    return array;
}

} // namespace

TEST(SliceNodes, ArraysOfEveryTypeKeepTheirTypeAndTheEntriesOfTheKeptPoints) {
    // Small clouds, and one whose kept arrays are large enough to be reserved on huge pages.
    for (const std::size_t n : {std::size_t(9), std::size_t(2'400'000)}) {
        SCOPED_TRACE(n);
        std::vector<osg::Vec3> points(n);
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < n; ++i) {
            // Every third point lies in the slab |z| <= 0.1, the others above or below it.
            const float z = i % 3 == 0 ? 0.05f * float(i % 2) : (i % 3 == 1 ? 0.5f : -0.5f);
            points[i].set(float(i % 1000), float(i / 1000), z);
            if (i % 3 == 0) expected.push_back(i);
        }
        osg::Geometry* geometry = nullptr;
        osg::ref_ptr<osg::Node> cloud = fixtures::cloudNode(points, greyColours(n), {}, true, &geometry);
        // One array per element type a geometry may carry: the common ones and some rarer ones.
        const std::vector<osg::ref_ptr<osg::Array>> sources = {
            filledArray<osg::FloatArray>(n, [](std::size_t i) { return float(i) * 0.5f; }),
            filledArray<osg::Vec2Array>(n, [](std::size_t i) { return osg::Vec2(float(i), -float(i)); }),
            filledArray<osg::Vec4ubArray>(n,
                                          [](std::size_t i) { return osg::Vec4ub(i & 255, i >> 8, 7, 255); }),
            filledArray<osg::UShortArray>(n,
                                          [](std::size_t i) { return static_cast<unsigned short>(i * 7); }),
            filledArray<osg::UByteArray>(n, [](std::size_t i) { return static_cast<unsigned char>(i * 13); }),
            filledArray<osg::Vec3dArray>(
                n, [](std::size_t i) { return osg::Vec3d(double(i), 1e9 + double(i), 0); }),
            filledArray<osg::ShortArray>(
                n, [](std::size_t i) { return static_cast<short>(-short(i & 0x3FFF)); }),
        };
        sources[2]->setNormalize(true);
        for (unsigned int unit = 0; unit < sources.size(); ++unit)
            geometry->setTexCoordArray(unit, sources[unit].get());
        const osg::ref_ptr<osg::Array> vertices = geometry->getVertexArray();
        const osg::ref_ptr<osg::Array> colours = geometry->getColorArray();
        const osg::ref_ptr<osg::Array> intensity = geometry->getVertexAttribArray(PointAttributes::Intensity);

        ASSERT_TRUE(filterSlab(cloud.get(), SlabFilter({0, 0, 0}, {0, 0, 1}, 20)));

        const std::vector<std::pair<const osg::Array*, const osg::Array*>> pairs = [&] {
            std::vector<std::pair<const osg::Array*, const osg::Array*>> p = {
                {vertices.get(), geometry->getVertexArray()},
                {colours.get(), geometry->getColorArray()},
                {intensity.get(), geometry->getVertexAttribArray(PointAttributes::Intensity)}};
            for (unsigned int unit = 0; unit < sources.size(); ++unit)
                p.emplace_back(sources[unit].get(), geometry->getTexCoordArray(unit));
            return p;
        }();
        for (const auto& [source, kept] : pairs) {
            SCOPED_TRACE(source->className());
            ASSERT_NE(kept, nullptr);
            EXPECT_NE(kept, source);
            EXPECT_EQ(typeid(*kept), typeid(*source));
            EXPECT_EQ(kept->getBinding(), osg::Array::BIND_PER_VERTEX);
            EXPECT_EQ(kept->getNormalize(), source->getNormalize());
            ASSERT_EQ(kept->getNumElements(), expected.size());
            EXPECT_TRUE(entriesOf(*kept) == entriesAt(*source, expected));
            EXPECT_EQ(source->getNumElements(), n); // the cloud's arrays are read, never changed
        }
    }
}

TEST(SliceNodes, AShortIntensityListIsLeftOffAndItsShaderFlagCleared) {
    const std::vector<osg::Vec3> points = {{0, 0, 0}, {0, 0, 9}, {0, 0, 0.01f}};
    osg::Geometry* geometry = nullptr;
    osg::ref_ptr<osg::Node> cloud = fixtures::cloudNode(points, greyColours(3), {}, true, &geometry);
    // Shorten the list behind the attribute's back (a reader that stopped early).
    static_cast<osg::UIntArray*>(geometry->getVertexAttribArray(PointAttributes::Intensity))->resize(1);
    ASSERT_TRUE(filterSlab(cloud.get(), SlabFilter({0, 0, 0}, {0, 0, 1}, 20)));
    EXPECT_EQ(PointAttributes::intensityOf(geometry), nullptr);
    bool hasIntensity = true;
    ASSERT_NE(geometry->getStateSet()->getUniform(PointShader::HasIntensity), nullptr);
    geometry->getStateSet()->getUniform(PointShader::HasIntensity)->get(hasIntensity);
    EXPECT_FALSE(hasIntensity);
}

TEST(SliceNodes, NodesWithoutPointGeometryAreNotSliced) {
    EXPECT_FALSE(filterSlab(nullptr, SlabFilter({0, 0, 0}, {0, 0, 1}, 20)));
    osg::ref_ptr<osg::Group> empty = new osg::Group;
    EXPECT_FALSE(filterSlab(empty.get(), SlabFilter({0, 0, 0}, {0, 0, 1}, 20)));

    // Double-precision vertices are not point geometries: left as they are.
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    osg::ref_ptr<osg::Geometry> doubles = new osg::Geometry;
    osg::ref_ptr<osg::Vec3dArray> vertices = new osg::Vec3dArray;
    vertices->push_back({0, 0, 50});
    doubles->setVertexArray(vertices.get());
    geode->addDrawable(doubles.get());
    EXPECT_FALSE(filterSlab(geode.get(), SlabFilter({0, 0, 0}, {0, 0, 1}, 20)));
    EXPECT_EQ(doubles->getVertexArray(), vertices.get());
    EXPECT_EQ(
        cutSliceNode(geode.get(), SlabFilter({0, 0, 0}, {0, 0, 1}, 20), HorizontalSliceName, {0, 0, 1}, {}),
        nullptr);
}

TEST(SliceNodes, ASliceKeepsTheCloudLayoutAndOnlyTheKeptPoints) {
    // The building 512 300 m east of the scene origin, stored relative to a transform holding that
    // offset; a horizontal cut at 1.5 m height.
    const osg::Vec3d offset(512300.0, 4123500.0, 100.0);
    osg::ref_ptr<osg::Node> cloud = fixtures::buildingNodeAt(offset);
    auto cloudData = osg::ref_ptr<Pellacord_Utils::MyCustomedData>(new Pellacord_Utils::MyCustomedData);
    cloudData->setType(3);
    cloudData->setSourceName("building");
    cloud->setUserData(cloudData.get());
    const std::vector<osg::Vec3d> before = fixtures::worldPoints(cloud.get());
    osg::Geometry* source = firstGeometry(cloud.get());
    const osg::Array* sourceVertices = source->getVertexArray();

    const osg::Vec3d point = offset + osg::Vec3d(5, 3, 1.5);
    const SlabFilter filter({point.x(), point.y(), point.z()}, {0, 0, 1}, 20);
    osg::ref_ptr<osg::Node> slice = cutSliceNode(cloud.get(), filter, HorizontalSliceName, {0, 0, 1}, point);
    ASSERT_NE(slice, nullptr);

    // Layout: the same transform with the same offset over a Geode with the points relative to it.
    auto* transform = dynamic_cast<osg::MatrixTransform*>(slice.get());
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->getMatrix().getTrans(), offset);
    EXPECT_EQ(slice->getName(), HorizontalSliceName);
    EXPECT_EQ(slice->getStateSet()->getMode(GL_LIGHTING) & osg::StateAttribute::ON, 0u);

    // Exactly the points of the slab, in world coordinates.
    std::vector<osg::Vec3d> expected;
    for (const osg::Vec3d& p : before)
        if (std::abs(p.z() - point.z()) <= 0.1) expected.push_back(p);
    const std::vector<osg::Vec3d> kept = fixtures::worldPoints(slice.get());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(kept.size(), expected.size());
    for (std::size_t i = 0; i < std::min(kept.size(), expected.size()); ++i)
        EXPECT_LT((kept[i] - expected[i]).length(), 1e-9);

    // The slice owns its arrays; the cloud is untouched.
    osg::Geometry* sliced = firstGeometry(slice.get());
    EXPECT_NE(sliced, source);
    EXPECT_NE(sliced->getVertexArray(), sourceVertices);
    EXPECT_NE(sliced->getColorArray(), source->getColorArray());
    EXPECT_EQ(source->getVertexArray(), sourceVertices);
    EXPECT_EQ(fixtures::worldPoints(cloud.get()), before);
    // Its arrays sit in a buffer object of their own; the cloud's buffer holds what it held.
    osg::VertexBufferObject* cloudBuffer = source->getVertexArray()->getVertexBufferObject();
    ASSERT_NE(cloudBuffer, nullptr);
    ASSERT_NE(sliced->getVertexArray()->getVertexBufferObject(), nullptr);
    EXPECT_NE(sliced->getVertexArray()->getVertexBufferObject(), cloudBuffer);
    EXPECT_EQ(sliced->getColorArray()->getVertexBufferObject(),
              sliced->getVertexArray()->getVertexBufferObject());
    EXPECT_EQ(cloudBuffer->getNumBufferData(), 2u); // vertices and colours

    // New identity: type 3, the plane, a key of its own, no source name.
    const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(slice.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->type, 3);
    EXPECT_NE(data->key, cloudData->key);
    EXPECT_TRUE(data->sourceName.empty());
    EXPECT_TRUE(data->sliceKey.empty());
    EXPECT_EQ(data->planeNormal, osg::Vec3d(0, 0, 1));
    EXPECT_EQ(data->planePoint, point);
}

TEST(SliceNodes, ACutOutsideTheCloudStillGivesAnEmptySlice) {
    osg::ref_ptr<osg::Node> cloud = fixtures::buildingNode();
    osg::ref_ptr<osg::Node> slice = cutSliceNode(cloud.get(), SlabFilter({0, 0, 50}, {0, 0, 1}, 20),
                                                 VerticalSliceName, {0, 0, 1}, {0, 0, 50});
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->getName(), VerticalSliceName);
    EXPECT_TRUE(fixtures::worldPoints(slice.get()).empty());
}

TEST(SliceNodes, TheCutAddsOneSlicePerCloudWithItsSignalAndLogLine) {
    OSGViewer view;
    view.cloudGroup->addChild(fixtures::buildingNode().get());
    view.cloudGroup->addChild(fixtures::buildingNodeAt({0, 0, 1.0}).get());
    view.cloudGroup->addChild(fixtures::buildingNodeAt({0, 0, 40.0}).get()); // far above the cut
    // A cloud without points is passed over.
    view.cloudGroup->addChild(new osg::Group);
    QSignalSpy updates(&view, &OSGViewer::onUpdateModelList);
    LogCapture log;

    EXPECT_EQ(cutSlices(view, {5, 3, 1.5}, {0, 0, 1}, 20, HorizontalSliceName), 3);
    ASSERT_EQ(view.sliceGroup->getNumChildren(), 3u);
    EXPECT_EQ(updates.count(), 3);
    EXPECT_EQ(log.count(QtInfoMsg, QStringLiteral("切片完成，LOD级别数:")), 3);
    EXPECT_FALSE(fixtures::worldPoints(view.sliceGroup->getChild(0)).empty());
    EXPECT_FALSE(fixtures::worldPoints(view.sliceGroup->getChild(1)).empty());
    EXPECT_TRUE(fixtures::worldPoints(view.sliceGroup->getChild(2)).empty());

    // Cutting again at the same place: more slices of the same name with keys of their own.
    EXPECT_EQ(cutSlices(view, {5, 3, 1.5}, {0, 0, 1}, 20, HorizontalSliceName), 3);
    ASSERT_EQ(view.sliceGroup->getNumChildren(), 6u);
    const auto* first = Pellacord_Utils::customDataOf(view.sliceGroup->getChild(0));
    const auto* again = Pellacord_Utils::customDataOf(view.sliceGroup->getChild(3));
    EXPECT_EQ(view.sliceGroup->getChild(0)->getName(), view.sliceGroup->getChild(3)->getName());
    EXPECT_NE(first->key, again->key);

    // An unusable thickness or plane is said and cuts nothing.
    EXPECT_EQ(cutSlices(view, {5, 3, 1.5}, {0, 0, 1}, -5, HorizontalSliceName), 0);
    EXPECT_EQ(cutSlices(view, {5, 3, 1.5}, {0, 0, 0}, 20, HorizontalSliceName), 0);
    EXPECT_EQ(view.sliceGroup->getNumChildren(), 6u);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("切片厚度不能为负")), 1);
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("法向量无效")), 1);
}

// A cloud hidden in the model tree draws nothing, so it gives no slice, and while it is the first
// cloud the shader's slab is left where it was; a hidden part of a cloud is sliced with the rest.
TEST(SliceNodes, ACloudHiddenInTheTreeGivesNoSliceAndLeavesTheSlab) {
    OSGViewer view;
    osg::ref_ptr<osg::Node> hidden = fixtures::buildingNodeAt({0, 0, 1.0});
    hidden->setNodeMask(0);
    view.cloudGroup->addChild(hidden.get());
    osg::ref_ptr<osg::Group> partlyHidden = new osg::Group;
    partlyHidden->addChild(fixtures::buildingNode().get());
    partlyHidden->addChild(fixtures::buildingNodeAt({0, 0, 1.0}).get());
    partlyHidden->getChild(1)->setNodeMask(0);
    view.cloudGroup->addChild(partlyHidden.get());
    osg::StateSet* state = view.cloudGroup->getOrCreateStateSet();
    state->getUniform(PointShader::SlicePoint)->set(osg::Vec3f(7, 7, 7));

    ASSERT_EQ(cutSlices(view, {5, 3, 1.5}, {0, 0, 1}, 20, HorizontalSliceName), 1);
    osg::ref_ptr<osg::Group> slice = view.sliceGroup->getChild(0)->asGroup();
    ASSERT_TRUE(slice && slice->getNumChildren() == 2);
    slice->getChild(1)->setNodeMask(~0u); // to be read
    EXPECT_EQ(fixtures::worldPoints(slice->getChild(0)).size(),
              fixtures::worldPoints(slice->getChild(1)).size());
    for (const osg::Vec3d& p : fixtures::worldPoints(slice.get()))
        EXPECT_LE(std::abs(p.z() - 1.5), 0.1 + 1e-6);

    setSlabUniforms(view, {5, 3, 1.5}, {0, 0, 1}, 20);
    osg::Vec3f slicePoint;
    state->getUniform(PointShader::SlicePoint)->get(slicePoint);
    EXPECT_EQ(slicePoint, osg::Vec3f(7, 7, 7));
}

TEST(SliceNodes, LevelsOfDetailAreCopiedWithTheirOwnRanges) {
    OSGViewer view;
    osg::ref_ptr<osg::LOD> lod = new osg::LOD;
    lod->addChild(fixtures::buildingNode().get(), 0.0f, 50.0f);
    lod->addChild(fixtures::buildingNode().get(), 50.0f, 1e6f);
    view.cloudGroup->addChild(lod.get());
    CameraMovementCallback& movement = *view.cameraMovementCallback;
    movement.applyLodRanges(view.cloudGroup.get(), true); // the camera moves: the fine level is hidden
    ASSERT_EQ(lod->getMaxRange(0), CameraMovementCallback::HiddenMax);

    ASSERT_EQ(cutSlices(view, {5, 3, 1.5}, {0, 0, 1}, 20, HorizontalSliceName), 1);
    auto* slicedLod = dynamic_cast<osg::LOD*>(view.sliceGroup->getChild(0));
    ASSERT_NE(slicedLod, nullptr);
    EXPECT_EQ(slicedLod->getMinRange(0), 0.0f);
    EXPECT_EQ(slicedLod->getMaxRange(0), 50.0f);
    EXPECT_FALSE(movement.displayAcceleration);
    // Both levels were sliced.
    EXPECT_FALSE(fixtures::worldPoints(slicedLod->getChild(0)).empty());
    EXPECT_EQ(fixtures::worldPoints(slicedLod->getChild(0)).size(),
              fixtures::worldPoints(slicedLod->getChild(1)).size());
}

TEST(SliceNodes, SlabUniformsGiveTheShaderWorldDistancesInTheFirstCloudsFrame) {
    OSGViewer view;
    osg::StateSet* state = view.cloudGroup->getOrCreateStateSet();
    float thickness = 0.0f;

    // No cloud: only the thickness moves, nothing is read from a missing child.
    setSlabUniforms(view, {1, 2, 3}, {0, 0, 1}, 20);
    state->getUniform(PointShader::SliceThickness)->get(thickness);
    EXPECT_FLOAT_EQ(thickness, 0.2f);
    view.cloudGroup->addChild(new osg::Group); // a first cloud without any child
    setSlabUniforms(view, {1, 2, 3}, {0, 0, 1}, 30);
    state->getUniform(PointShader::SliceThickness)->get(thickness);
    EXPECT_FLOAT_EQ(thickness, 0.3f);
    view.cloudGroup->removeChildren(0, 1);

    // A cloud under a turned and shifted transform: the shader's distance of each stored vertex,
    // dot(v - slicePoint, sliceNormal), is its world distance to the plane.
    const std::vector<osg::Vec3> points = {{0, 0, 0}, {1, 2, 3}, {-4, 0.5f, 2}};
    osg::ref_ptr<osg::Node> geode = fixtures::cloudNode(points, greyColours(3));
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform(
        osg::Matrixd::rotate(0.7, osg::Vec3d(0, 1, 1)) * osg::Matrixd::translate(100, -20, 7));
    transform->addChild(geode.get());
    view.cloudGroup->addChild(transform.get());
    const osg::Vec3d planePoint(101, -19, 8);
    const osg::Vec3d normal = osg::Vec3d(0.6, 0.8, 0);
    setSlabUniforms(view, planePoint, normal, 20);
    osg::Vec3f slicePoint, sliceNormal;
    state->getUniform(PointShader::SlicePoint)->get(slicePoint);
    state->getUniform(PointShader::SliceNormal)->get(sliceNormal);
    for (const osg::Vec3& v : points) {
        const double world = (osg::Vec3d(v) * transform->getMatrix() - planePoint) * normal;
        EXPECT_NEAR((v - slicePoint) * sliceNormal, world, 1e-4);
    }
}
