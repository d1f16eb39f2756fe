// LAS export of slice nodes: the files are read back with the point-file library's reader and
// their header bytes checked directly.
#include "CloudLoading.h"
#include "scene/PointAttributes.h"
#include "PointCloudGeometry.h"
#include "SliceLasExport.h"
#include "TestSupport.h"

#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// One test point as it is laid into a geometry: a float vertex, an RGBA display colour in 0..1,
// and a raw intensity.
struct TestPoint {
    osg::Vec3 vertex;
    osg::Vec4 colour;
    unsigned int intensity;
};

// A point geometry as the slicing tools leave it: vertices, the colour array and the shader's
// colour attribute, raw intensities in the shader's intensity attribute.
osg::ref_ptr<osg::Geometry> pointGeometry(const std::vector<TestPoint>& points, bool colours = true,
                                          bool intensities = true) {
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    // The colour array is always filled, but it is attached only when `colours` is set.
    osg::ref_ptr<osg::Vec4Array> colourArray = new osg::Vec4Array(osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::UIntArray> values = new osg::UIntArray;
    for (const TestPoint& p : points) {
        vertices->push_back(p.vertex);
        colourArray->push_back(p.colour);
        values->push_back(p.intensity);
    }
    geometry->setVertexArray(vertices);
    if (colours) {
        geometry->setColorArray(colourArray, osg::Array::BIND_PER_VERTEX);
        // The same array serves as both colour array and colour attribute, so they agree. The
        // precedence test builds its own, conflicting pair.
        geometry->setVertexAttribArray(PointAttributes::Color, colourArray, osg::Array::BIND_PER_VERTEX);
    }
    if (intensities) PointAttributes::setIntensity(geometry, values, 0.0f);
    // One DrawArrays covers all points; an empty list gives a count of 0.
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, GLsizei(points.size())));
    return geometry;
}

// Wraps one drawable in a Geode, the layout the export reads its first geometry from.
osg::ref_ptr<osg::Geode> geodeOf(osg::Geometry* geometry) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry);
    return geode;
}

// A translation-only transform, which the export is expected to add to every vertex.
osg::ref_ptr<osg::MatrixTransform> transformOver(osg::Node* child, const osg::Vec3d& translation) {
    osg::ref_ptr<osg::MatrixTransform> transform =
        new osg::MatrixTransform(osg::Matrixd::translate(translation));
    transform->addChild(child);
    return transform;
}

pointio::PointView readBack(const std::string& path) {
    std::unique_ptr<pointio::PointReader> reader = pointio::openPointFile(path);
    return pointio::readAllPoints(*reader);
}

// The whole file as raw bytes; the vector is empty if the file cannot be opened.
std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// memcpy reads a value at any offset without alignment, but with no bounds check, so callers check
// the file size first.
template <typename T> T at(const std::vector<unsigned char>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Clamps to 0..1, scales to 65535 and rounds half away from zero, so 0.5 gives 32767.5 and then
// 32768.
std::uint16_t expectedColour(float c) {
    return std::uint16_t(std::lround(std::clamp(double(c), 0.0, 1.0) * 65535.0));
}

// Four points with negative and sub-centimetre coordinates, colours at 0 and 1 and just inside
// them (0.001, 0.999), and intensities of 0, 1200, 40000 and the 16-bit top 65535.
const std::vector<TestPoint> kRoom = {
    {{1.5f, -2.25f, 0.5f}, {1.0f, 0.5f, 0.0f, 1.0f}, 1200},
    {{-3.1237f, 4.0f, 2.75f}, {0.2f, 0.4f, 0.6f, 1.0f}, 0},
    {{0.004f, 0.006f, -0.005f}, {0.0f, 0.0f, 0.0f, 1.0f}, 65535},
    {{12.345f, -6.789f, 3.3f}, {0.999f, 0.001f, 0.5f, 1.0f}, 40000},
};

// Every layout and frame the export meets: the Geode of a slice of a display-converted cloud and the
// transform-over-Geode layout, each with and without a scene shift.
struct LayoutCase {
    // Used as the test name suffix.
    const char* name;
    // Whether the Geode is wrapped in transformOver.
    bool transform;
    // Applied only when `transform` is set.
    osg::Vec3d translation;
    // Passed to the export and expected to be subtracted from every point.
    osg::Vec3d sceneShift;
};

class SliceLasRoundTrip : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SliceLasRoundTrip, PointsColoursAndIntensitiesComeBackInTheFileFrame) {
    const LayoutCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.path() + "/slice.las";
    osg::ref_ptr<osg::Node> node = geodeOf(pointGeometry(kRoom));
    // The transform holds the Geode as a child, so reassigning `node` keeps it alive.
    if (c.transform) node = transformOver(node, c.translation);

    const SliceLasExportResult result = exportSliceNodeToLas(node, path, c.sceneShift);
    ASSERT_TRUE(result.written) << result.failure;
    EXPECT_EQ(result.pointCount, kRoom.size());

    const pointio::PointView view = readBack(path);
    ASSERT_EQ(view.size(), kRoom.size());
    // Asserting that the colour and intensity columns exist keeps the indexing below in bounds.
    ASSERT_EQ(view.red.size(), kRoom.size());
    ASSERT_EQ(view.intensity.size(), kRoom.size());
    for (std::size_t i = 0; i < kRoom.size(); ++i) {
        // The expected file coordinate is vertex + translation - shift. For GeodeWithSceneShift
        // the first x is 1.5 - (-637000) = 637001.5.
        const osg::Vec3d file =
            osg::Vec3d(kRoom[i].vertex) + (c.transform ? c.translation : osg::Vec3d()) - c.sceneShift;
        // 0.005 is half a centimetre, the most that rounding to the centimetre scale can move a
        // value.
        EXPECT_NEAR(view.x[i], file.x(), 0.005) << i;
        EXPECT_NEAR(view.y[i], file.y(), 0.005) << i;
        EXPECT_NEAR(view.z[i], file.z(), 0.005) << i;
        EXPECT_EQ(view.red[i], expectedColour(kRoom[i].colour.r())) << i;
        EXPECT_EQ(view.green[i], expectedColour(kRoom[i].colour.g())) << i;
        EXPECT_EQ(view.blue[i], expectedColour(kRoom[i].colour.b())) << i;
        EXPECT_EQ(view.intensity[i], float(kRoom[i].intensity)) << i;
    }
}

// The lambda names each instance after its `name` field.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SliceLasRoundTrip,
    ::testing::Values(LayoutCase{"Geode", false, {}, {}},
                      LayoutCase{"GeodeWithSceneShift", false, {}, {-637000.0, -849000.0, -400.0}},
                      LayoutCase{"TransformOverGeode", true, {100.0, 200.0, 30.0}, {}},
                      LayoutCase{"TransformWithSceneShift", true, {25.5, -12.0, 3.0}, {-4.5e6, -5.2e6, 0.0}},
                      // Without a shift a georeferenced translation used to overflow the 32-bit fields.
                      LayoutCase{"LargeTranslationNoShift", true, {3.2e7, 4.1e7, 1200.0}, {}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(SliceLasExport, HeaderIsLas12FormatThreeWithCountsBoundsAndCentimetreScale) {
    TempDir dir;
    const std::string path = dir.path() + "/header.las";
    const osg::Vec3d shift(-500000.0, -4000000.0, -50.0);
    const osg::Vec3d translation(100.0, 200.0, 30.0);
    // saveOsgNodeAsLas reports only success as a bool, while exportSliceNodeToLas also returns a
    // count and a failure reason.
    ASSERT_TRUE(saveOsgNodeAsLas(transformOver(geodeOf(pointGeometry(kRoom)), translation), path, shift));

    const std::vector<unsigned char> h = fileBytes(path);
    // A 227-byte LAS 1.2 header with no variable-length records, plus 34 bytes per format-3
    // record: 227 + 4 × 34 = 363.
    ASSERT_EQ(h.size(), 227u + 34u * kRoom.size());
    EXPECT_EQ(std::memcmp(h.data(), "LASF", 4), 0);
    EXPECT_EQ(h[24], 1);                                // version major
    EXPECT_EQ(h[25], 2);                                // version minor
    EXPECT_EQ(at<std::uint16_t>(h, 94), 227);           // header size
    EXPECT_EQ(at<std::uint32_t>(h, 96), 227u);          // offset to point data
    EXPECT_EQ(at<std::uint32_t>(h, 100), 0u);           // no variable-length records
    EXPECT_EQ(h[104], 3);                               // point data format
    EXPECT_EQ(at<std::uint16_t>(h, 105), 34);           // record length
    EXPECT_EQ(at<std::uint32_t>(h, 107), kRoom.size()); // number of point records
    EXPECT_EQ(at<std::uint32_t>(h, 111), kRoom.size()); // all of them first returns
    // The X, Y and Z scale factors sit at bytes 131, 139 and 147, each 0.01 (one centimetre).
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(at<double>(h, 131 + 8 * a), 0.01) << a;

    // Bounds: the extremes of the points in the file frame, to the centimetre.
    osg::Vec3d lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
    // Expected bounds are worked out in the file frame, with the translation added and the shift
    // removed.
    for (const TestPoint& p : kRoom) {
        const osg::Vec3d file = osg::Vec3d(p.vertex) + translation - shift;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], file[a]);
            hi[a] = std::max(hi[a], file[a]);
        }
    }
    for (int a = 0; a < 3; ++a) {
        // The header interleaves the bounds as max X, min X, max Y, min Y, max Z, min Z from byte
        // 179, so each axis takes 16 bytes.
        EXPECT_NEAR(at<double>(h, 179 + 16 * a), hi[a], 0.005) << a;
        EXPECT_NEAR(at<double>(h, 187 + 16 * a), lo[a], 0.005) << a;
        // The offset sits near the data, so the stored values stay small.
        const double offset = at<double>(h, 155 + 8 * a);
        // The offset must lie within one metre at or below the minimum, keeping every stored
        // integer small and non-negative.
        EXPECT_LE(offset, lo[a]) << a;
        EXPECT_GT(offset, lo[a] - 1.0) << a;
    }
    // Stored values are rounded to the nearest centimetre (1.5 + 100 - (-500000) -> X of the first point).
    const std::int32_t firstX = at<std::int32_t>(h, 227);
    const double xOffset = at<double>(h, 155);
    // The first point's file x is 1.5 + 100 + 500000 = 500101.5, stored as round((x - offset) /
    // 0.01).
    EXPECT_EQ(firstX, std::lround((500101.5 - xOffset) / 0.01));
}

TEST(SliceLasExport, GeoreferencedVerticesWithoutTransformOrShiftFitTheRecordFields) {
    // A slice Geode of a cloud loaded before the scene shift existed: vertices far beyond the
    // 21,474,836.47 m that centimetre values around a zero offset can hold.
    TempDir dir;
    const std::string path = dir.path() + "/far.las";
    // At 2.5e7 a float's spacing is 2, so these values are exact. The check compares against the
    // float cast to double, so float precision does not affect it.
    const std::vector<TestPoint> points = {{{2.5e7f, 3.0e7f, 100.0f}, {1, 1, 1, 1}, 7},
                                           {{2.5e7f + 64.0f, 3.0e7f - 32.0f, 96.5f}, {0, 0, 0, 1}, 9}};
    // No scene shift is given, so the export must choose an offset that brings these values into
    // the 32-bit record fields.
    const SliceLasExportResult result = exportSliceNodeToLas(geodeOf(pointGeometry(points)), path);
    ASSERT_TRUE(result.written) << result.failure;
    const pointio::PointView view = readBack(path);
    ASSERT_EQ(view.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(view.x[i], double(points[i].vertex.x()), 0.005) << i;
        EXPECT_NEAR(view.y[i], double(points[i].vertex.y()), 0.005) << i;
        EXPECT_NEAR(view.z[i], double(points[i].vertex.z()), 0.005) << i;
    }
}

TEST(SliceLasExport, ColoursAreRoundedAndClampedAndIntensitiesSaturate) {
    TempDir dir;
    const std::string path = dir.path() + "/colours.las";
    // Intensities of 70000 and 65536 lie above 16 bits; the second point also has colours outside
    // 0..1 and a NaN blue.
    const std::vector<TestPoint> points = {
        {{0, 0, 0}, {1.0f, 0.5f, 0.0f, 1.0f}, 70000},  // above the 16-bit range
        {{1, 0, 0}, {1.25f, -0.5f, NAN, 1.0f}, 65536}, // out-of-range display colours
        {{0, 1, 0}, {0.25f, 0.75f, 1.0f / 65535.0f, 1.0f}, 1},
    };
    ASSERT_TRUE(saveOsgNodeAsLas(geodeOf(pointGeometry(points)), path));
    const pointio::PointView view = readBack(path);
    ASSERT_EQ(view.size(), 3u);
    EXPECT_EQ(view.red[0], 65535);
    EXPECT_EQ(view.green[0], 32768); // 0.5 * 65535 = 32767.5, rounded
    EXPECT_EQ(view.blue[0], 0);
    EXPECT_EQ(view.intensity[0], 65535.0f);
    EXPECT_EQ(view.red[1], 65535);
    // -0.5 clamps to 0.
    EXPECT_EQ(view.green[1], 0);
    // A NaN colour channel comes out as 0.
    EXPECT_EQ(view.blue[1], 0);
    // 65536 saturates to 65535 and does not wrap to 0.
    EXPECT_EQ(view.intensity[1], 65535.0f);
    // 0.25 × 65535 = 16383.75, which rounds to 16384.
    EXPECT_EQ(view.red[2], 16384);
    // 0.75 × 65535 = 49151.25, which rounds to 49151.
    EXPECT_EQ(view.green[2], 49151);
    // 1/65535 scales back to exactly 1, the smallest non-zero value.
    EXPECT_EQ(view.blue[2], 1);
    EXPECT_EQ(view.intensity[2], 1.0f);
}

// The file holds the colours the view shows: the shader's colour attribute, before a colour array
// that says otherwise (the point node's colour rule).
TEST(SliceLasExport, TheShownColourAttributeComesBeforeTheColourArray) {
    TempDir dir;
    const std::string path = dir.path() + "/shown.las";
    // Neither colours nor intensities are attached, so only the two conflicting arrays set below
    // exist.
    osg::ref_ptr<osg::Geometry> geometry = pointGeometry(kRoom, false, false);
    osg::ref_ptr<osg::Vec4Array> red = new osg::Vec4Array(kRoom.size());
    std::fill(red->begin(), red->end(), osg::Vec4(1, 0, 0, 1));
    osg::ref_ptr<osg::Vec4Array> green = new osg::Vec4Array(kRoom.size());
    std::fill(green->begin(), green->end(), osg::Vec4(0, 1, 0, 1));
    geometry->setColorArray(red, osg::Array::BIND_PER_VERTEX);
    geometry->setVertexAttribArray(PointAttributes::Color, green, osg::Array::BIND_PER_VERTEX);
    // A transform is placed on top, so the colour choice is checked through that layout too.
    ASSERT_TRUE(saveOsgNodeAsLas(transformOver(geodeOf(geometry), {10, 20, 0}), path));
    const pointio::PointView view = readBack(path);
    ASSERT_EQ(view.green.size(), kRoom.size());
    for (std::size_t i = 0; i < view.size(); ++i) {
        EXPECT_EQ(view.red[i], 0) << i;
        EXPECT_EQ(view.green[i], 65535) << i;
    }
}

TEST(SliceLasExport, MissingColoursAndIntensitiesAreWrittenAsZero) {
    TempDir dir;
    // No colour array, no intensity attribute.
    const std::string plain = dir.path() + "/plain.las";
    // The geometry has neither colours nor intensities.
    ASSERT_TRUE(saveOsgNodeAsLas(geodeOf(pointGeometry(kRoom, false, false)), plain));
    pointio::PointView view = readBack(plain);
    ASSERT_EQ(view.size(), kRoom.size());
    for (std::size_t i = 0; i < view.size(); ++i) {
        // The file may leave out the colour or intensity column or fill it with zeros; the test
        // accepts either.
        if (!view.red.empty()) {
            EXPECT_EQ(view.red[i] + view.green[i] + view.blue[i], 0) << i;
        }
        if (!view.intensity.empty()) {
            EXPECT_EQ(view.intensity[i], 0.0f) << i;
        }
    }

    // A colour array shorter than the vertices: the points past its end get black.
    osg::ref_ptr<osg::Geometry> geometry = pointGeometry(kRoom, false, false);
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array(osg::Array::BIND_PER_VERTEX);
    // One entry for four vertices.
    colours->push_back(osg::Vec4(1, 1, 1, 1));
    geometry->setColorArray(colours, osg::Array::BIND_PER_VERTEX);
    const std::string shortColours = dir.path() + "/short.las";
    ASSERT_TRUE(saveOsgNodeAsLas(geodeOf(geometry), shortColours));
    view = readBack(shortColours);
    // The colour column covers every point even though the array is shorter.
    ASSERT_EQ(view.red.size(), kRoom.size());
    EXPECT_EQ(view.red[0], 65535);
    for (std::size_t i = 1; i < view.size(); ++i)
        EXPECT_EQ(view.red[i], 0) << i;
}

TEST(SliceLasExport, OnlyTheFirstGeometryOfTheGeodeIsWritten) {
    TempDir dir;
    const std::string path = dir.path() + "/first.las";
    osg::ref_ptr<osg::Geode> geode = geodeOf(pointGeometry({kRoom[0], kRoom[1]}));
    // A second, four-point geometry is added after the two-point one; a count of 2 shows that only
    // the first drawable is read.
    geode->addDrawable(pointGeometry(kRoom));
    const SliceLasExportResult result = exportSliceNodeToLas(geode, path);
    ASSERT_TRUE(result.written) << result.failure;
    EXPECT_EQ(result.pointCount, 2u);
    EXPECT_EQ(readBack(path).size(), 2u);
}

TEST(SliceLasExport, AnEmptySliceGivesAValidFileWithoutPoints) {
    TempDir dir;
    const std::string path = dir.path() + "/empty.las";
    const SliceLasExportResult result = exportSliceNodeToLas(geodeOf(pointGeometry({})), path);
    ASSERT_TRUE(result.written) << result.failure;
    EXPECT_EQ(result.pointCount, 0u);
    EXPECT_EQ(readBack(path).size(), 0u);
    // 227 bytes is the header alone, with no records.
    EXPECT_EQ(fileBytes(path).size(), 227u);
}

// A drawable that is no osg::Geometry (text, shapes of other libraries).
class PlainDrawable : public osg::Drawable {
public:
    // The copy constructor with CopyOp is what META_Object's clone needs; the class exists only to
    // be a drawable that is not an osg::Geometry.
    PlainDrawable() = default;
    PlainDrawable(const PlainDrawable& other, const osg::CopyOp& op) : osg::Drawable(other, op) {}
    META_Object(morvaneTest, PlainDrawable)
};

TEST(SliceLasExport, NodesOfUnknownLayoutAreRefusedWithTheirReasonAndNoFile) {
    osg::ref_ptr<osg::Geometry> doubleVertices = new osg::Geometry;
    // Three double-precision vertices, where the export accepts only osg::Vec3Array.
    doubleVertices->setVertexArray(new osg::Vec3dArray(3));
    osg::ref_ptr<osg::Geode> drawablePlain = new osg::Geode;
    drawablePlain->addDrawable(new PlainDrawable);

    // The failure texts are compared exactly, and the cases follow the export's checks from the
    // node down to the vertex array.
    const struct {
        const char* what;
        osg::ref_ptr<osg::Node> node;
        const char* failure;
    } cases[] = {
        {"no node", nullptr, "node is nullptr."},
        {"a plain group", new osg::Group, "Not a MatrixTransform."},
        {"an empty transform", new osg::MatrixTransform, "transform has no children."},
        {"a transform over a group", transformOver(new osg::Group, {}), "child is not a Geode."},
        {"an empty Geode", new osg::Geode, "geode has no drawables."},
        {"a Geode of another drawable", drawablePlain, "drawable is not a Geometry."},
        {"double-precision vertices", geodeOf(doubleVertices), "not osg::Vec3Array."},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The same path is reused for every case, since no case may create it.
        const std::string path = dir.path() + "/refused.las";
        const SliceLasExportResult result = exportSliceNodeToLas(c.node.get(), path);
        EXPECT_FALSE(result.written) << c.what;
        EXPECT_EQ(result.failure, c.failure) << c.what;
        EXPECT_FALSE(saveOsgNodeAsLas(c.node.get(), path)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }
    // The folder stays empty, so no temporary file is left behind by any refusal either.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SliceLasExport, AFolderThatCannotHoldTheFileFailsWithTheReason) {
    TempDir dir;
    // A file where the folder should be: refused even for a user who may write anywhere.
    const std::string notAFolder = dir.file("plain-file", "x");
    const std::string path = notAFolder + "/slice.las";
    const SliceLasExportResult result = exportSliceNodeToLas(geodeOf(pointGeometry(kRoom)), path);
    EXPECT_FALSE(result.written);
    // The reason starts with "Exception: " and names the path that failed.
    EXPECT_EQ(result.failure.rfind("Exception: ", 0), 0u) << result.failure;
    EXPECT_NE(result.failure.find(path), std::string::npos) << result.failure;
    // A folder that does not exist fails too, here through the bool form.
    EXPECT_FALSE(saveOsgNodeAsLas(geodeOf(pointGeometry(kRoom)), dir.path() + "/missing/slice.las"));
}

TEST(SliceLasExport, AFailedExportLeavesAnOlderFileOfThatNameIntact) {
    TempDir dir;
    const std::string path = dir.file("slice.las", "old contents");
    std::vector<TestPoint> points = kRoom;
    // A NaN y in the third point makes the whole export fail with a "not finite" reason.
    points[2].vertex.y() = NAN;
    const SliceLasExportResult result = exportSliceNodeToLas(geodeOf(pointGeometry(points)), path);
    EXPECT_FALSE(result.written);
    EXPECT_NE(result.failure.find("not finite"), std::string::npos) << result.failure;
    const std::vector<unsigned char> kept = fileBytes(path);
    // The file that was already there keeps its bytes.
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// End to end: a georeferenced LAS file loaded with a scene shift and converted for display, then
// exported whole as one slice, gives back the file's own coordinates, colours and intensities.
TEST(SliceLasExport, ACloudLoadedWithAShiftIsExportedInItsOriginalFrame) {
    morvane::SceneShift scene;
    cloud::LoadCallbacks callbacks;
    // The resolver is wired into the load callbacks, so reading the file sets the scene's shift.
    callbacks.resolveShift = scene.resolver();
    const std::optional<cloud::LoadedPointCloud> loaded =
        cloud::readPointFile(testDataPath("las/simple.las"), "simple", callbacks);
    ASSERT_TRUE(loaded);
    const osg::Vec3d shift(loaded->shift.x(), loaded->shift.y(), loaded->shift.z());
    // The file is georeferenced, so loading it must produce a non-zero shift.
    ASSERT_NE(shift, osg::Vec3d());
    // The red channel is copied before the cloud is moved into the geometry below.
    const std::vector<std::uint8_t> red = loaded->cloud.r.toVector();

    osg::ref_ptr<osg::Geometry> geometry = cloud::buildPointCloudGeometry(std::move(loaded->cloud));
    ASSERT_TRUE(geometry);
    // The intensity attribute must survive the display conversion for the intensity comparison to
    // mean anything.
    ASSERT_TRUE(PointAttributes::intensityOf(geometry));

    TempDir dir;
    const std::string path = dir.path() + "/simple-slice.las";
    // Passing the same shift lets the export undo it, giving the file's original coordinates.
    const SliceLasExportResult result = exportSliceNodeToLas(geodeOf(geometry), path, shift);
    ASSERT_TRUE(result.written) << result.failure;

    const pointio::PointView original = readBack(testDataPath("las/simple.las"));
    const pointio::PointView exported = readBack(path);
    ASSERT_EQ(exported.size(), original.size());
    ASSERT_EQ(exported.intensity.size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        ASSERT_NEAR(exported.x[i], original.x[i], 0.005) << i;
        ASSERT_NEAR(exported.y[i], original.y[i], 0.005) << i;
        ASSERT_NEAR(exported.z[i], original.z[i], 0.005) << i;
        ASSERT_EQ(exported.intensity[i], original.intensity[i]) << i;
        // 8-bit display colours widen to the full 16-bit scale.
        ASSERT_EQ(exported.red[i], red[i] * 257) << i;
    }
}

} // namespace
