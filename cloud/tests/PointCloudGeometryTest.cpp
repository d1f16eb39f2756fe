// The display conversion, without a display: the colouring table, the height range, the progress
// reports and the structure of the geometry the 3D view and the slicing tools rely on.
#include "CloudLoading.h"
#include "PointCloudGeometry.h"
#include "scene/PointShader.h"
#include "TestSupport.h"

#include <osg/Point>
#include <osg/PrimitiveSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using cloud::GeometryOptions;

namespace {

// Builds a record whose x runs 0, 1, 2, … and y runs 0, -1, -2, …, taking zMin and zMax from z; z
// must not be empty, and it is moved in only after its extremes are read.
PointCloud cloudOf(std::vector<float> z) {
    PointCloud cloud;
    cloud.pointCount = z.size();
    for (std::size_t i = 0; i < z.size(); ++i) {
        cloud.x.push_back(float(i));
        cloud.y.push_back(-float(i));
    }
    cloud.zMin = *std::min_element(z.begin(), z.end());
    cloud.zMax = *std::max_element(z.begin(), z.end());
    cloud.z = std::move(z);
    return cloud;
}

// Requires the geometry's colour array to be a Vec4Array; the cast result is dereferenced without
// a check.
const osg::Vec4Array& coloursOf(const osg::Geometry& geometry) {
    return *dynamic_cast<const osg::Vec4Array*>(geometry.getColorArray());
}

// Compares all four components within 1e-6, labelling any failure with the case text and the
// component index.
void expectColour(const osg::Vec4& actual, const osg::Vec4& expected, const std::string& what) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], 1e-6) << what << " component " << c;
}

// The height gradient's stops (blue, cyan, green and red) and the black and white that the
// intensity grey reaches at its ends.
const osg::Vec4 kBlue(0, 0, 1, 1), kCyan(0, 1, 1, 1), kGreen(0, 1, 0, 1), kRed(1, 0, 0, 1),
    kBlack(0, 0, 0, 1), kWhite(1, 1, 1, 1);

TEST(PointCloudGeometry, HasTheStructureTheSceneExpects) {
    PointCloud cloud = cloudOf({1, 2, 3});
    // Gives point 1 a distinct x, so its vertex must come out as (0.25, -1, 2): y is -1 from
    // cloudOf and z is the second height.
    cloud.x[1] = 0.25f;
    const osg::ref_ptr<osg::Geometry> geometry = cloud::buildPointCloudGeometry(cloud);
    ASSERT_TRUE(geometry);
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
    ASSERT_TRUE(vertices);
    ASSERT_EQ(vertices->size(), 3u);
    EXPECT_EQ((*vertices)[1], osg::Vec3(0.25f, -1, 2));
    const osg::Array* colours = geometry->getColorArray();
    ASSERT_TRUE(colours);
    // One colour per vertex, bound per vertex, so the three points need three colours.
    EXPECT_EQ(colours->getBinding(), osg::Array::BIND_PER_VERTEX);
    EXPECT_EQ(colours->getNumElements(), 3u);
    // The shader reads the same colours as attribute 4.
    EXPECT_EQ(geometry->getVertexAttribArray(4), colours);
    // A single DrawArrays of GL_POINTS from 0 with count 3 draws every vertex once.
    ASSERT_EQ(geometry->getNumPrimitiveSets(), 1u);
    const auto* draw = dynamic_cast<const osg::DrawArrays*>(geometry->getPrimitiveSet(0));
    ASSERT_TRUE(draw);
    EXPECT_EQ(draw->getMode(), GLenum(GL_POINTS));
    EXPECT_EQ(draw->getFirst(), 0);
    EXPECT_EQ(draw->getCount(), 3);
    // Display lists are off and vertex buffer objects are on.
    EXPECT_FALSE(geometry->getUseDisplayList());
    EXPECT_TRUE(geometry->getUseVertexBufferObjects());
    const osg::StateSet* state = geometry->getStateSet();
    ASSERT_TRUE(state);
    const auto* point = dynamic_cast<const osg::Point*>(state->getAttribute(osg::StateAttribute::POINT));
    ASSERT_TRUE(point);
    // Points are drawn at size 2 with lighting switched off.
    EXPECT_EQ(point->getSize(), 2.0f);
    EXPECT_EQ(state->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
    // No intensity in the record: no intensity attribute.
    EXPECT_EQ(PointAttributes::intensityOf(geometry.get()), nullptr);
    // Five slots in the attribute list are indices 0 to 4, with only slot 4 (the colours) filled
    // for a record without intensity.
    EXPECT_EQ(geometry->getVertexAttribArrayList().size(), 5u);
    // Per point, 12 bytes for the three-float vertex and 16 for the four-float colour: 3 × 28 =
    // 84.
    EXPECT_EQ(cloud::geometryDataBytes(*geometry), 3u * (12 + 16));
}

// One row per case of the colouring table.
struct ColourCase {
    const char* name;
    // An empty r, g, b or intensity vector means the record has no such column.
    std::vector<float> z;
    std::vector<std::uint8_t> r, g, b;
    std::vector<float> intensity;
    std::vector<osg::Vec4> expected;
    const char* heightLine; // the "[高度着色]" line, or null when none is logged
};

TEST(PointCloudGeometry, ColouringTable) {
    std::vector<float> intensities0to200;
    std::vector<osg::Vec4> greys;
    // Samples intensities 0, 25, …, 200 (nine of them); each expected grey is I/200, so 100 gives
    // 0.5 and 200 gives white.
    for (int i = 0; i <= 200; i += 25) {
        intensities0to200.push_back(float(i));
        greys.emplace_back(i / 200.0f, i / 200.0f, i / 200.0f, 1.0f);
    }
    // Nine samples, so the black colour columns and the flat heights are nine long too.
    const std::size_t m = intensities0to200.size();
    const std::vector<std::uint8_t> zeros(m, 0);

    // Worked cases: z 10..20 maps 12.5 to t 0.25 (cyan), 15 to 0.5 (green) and 17.5 to 0.75
    // (yellow); a flat z of 3 is widened to 2.5..3.5, so t is 0.5 (green); a one-entry colour
    // column for three points is ignored and the height range 0..2 is used; an all-zero intensity
    // gives white; r+g+b of 1 counts as a colour, so it is not grey.
    const ColourCase cases[] = {
        {"black points with intensities 0..200 are grey I/200", std::vector<float>(m, 1.0f), zeros, zeros,
         zeros, intensities0to200, greys, nullptr},
        {"black points without intensity are black",
         {1, 2},
         {0, 0},
         {0, 0},
         {0, 0},
         {},
         {kBlack, kBlack},
         nullptr},
        {"pure red stays red whatever its intensity",
         {1, 2},
         {255, 255},
         {0, 0},
         {0, 0},
         {7, 9000},
         {kRed, kRed},
         nullptr},
        {"rgb divided by 255", {1}, {51}, {102}, {255}, {}, {osg::Vec4(0.2f, 0.4f, 1.0f, 1.0f)}, nullptr},
        {"no colours, intensity grey",
         {1, 2, 3},
         {},
         {},
         {},
         {0, 50, 100},
         {kBlack, osg::Vec4(0.5f, 0.5f, 0.5f, 1), kWhite},
         nullptr},
        {"no colours, intensity all zero: white, no height line",
         {1, 2},
         {},
         {},
         {},
         {0, 0},
         {kWhite, kWhite},
         nullptr},
        {"height gradient over z 10..20",
         {10, 12.5f, 15, 20, 17.5f},
         {},
         {},
         {},
         {},
         {kBlue, kCyan, kGreen, kRed, osg::Vec4(1, 1, 0, 1)},
         "[高度着色] Z 范围: 10 ~ 20"},
        {"flat cloud: range 2.5..3.5, all green",
         {3, 3, 3},
         {},
         {},
         {},
         {},
         {kGreen, kGreen, kGreen},
         "[高度着色] Z 范围: 2.5 ~ 3.5"},
        {"colour column shorter than the count is absent",
         {0, 1, 2},
         {255},
         {255},
         {255},
         {},
         {kBlue, kGreen, kRed},
         "[高度着色] Z 范围: 0 ~ 2"},
        {"green without blue is a colour, not black",
         {1},
         {0},
         {1},
         {0},
         {50},
         {osg::Vec4(0, 1 / 255.0f, 0, 1)},
         nullptr},
    };
    // Each case as a record that owns its columns and, where a reader could deliver it, as a record
    // read into the geometry's own arrays, which the conversion turns into the geometry in place.
    for (const ColourCase& c : cases) {
        // Converts one record with logging attached, then checks every colour. When a block
        // pointer is given, it checks that the vertex array's data lives at that address, meaning
        // the conversion used the reader's block in place. It also checks that exactly one
        // "[高度着色]" line appears only for height-coloured cases, and that "r size" and "sample r"
        // are each logged once, with "sample r: -1" when there is no red column.
        auto check = [&c](PointCloud cloud, const std::string& name, const float* block) {
            Reports reports;
            morvane::Progress progress;
            progress.log = reports.logger();
            const auto geometry = cloud::buildPointCloudGeometry(std::move(cloud), {}, progress);
            ASSERT_TRUE(geometry) << name;
            const osg::Vec4Array& colours = coloursOf(*geometry);
            ASSERT_EQ(colours.size(), c.expected.size()) << name;
            for (std::size_t i = 0; i < colours.size(); ++i)
                expectColour(colours[i], c.expected[i], name + ", point " + std::to_string(i));
            if (block) {
                const auto& vertices = dynamic_cast<const osg::Vec3Array&>(*geometry->getVertexArray());
                EXPECT_EQ(static_cast<const void*>(vertices.getDataPointer()), block) << name;
            }
            const auto heightLines = reports.withPrefix("[高度着色]");
            if (c.heightLine) {
                ASSERT_EQ(heightLines.size(), 1u) << name;
                EXPECT_EQ(heightLines[0], c.heightLine) << name;
            } else {
                EXPECT_TRUE(heightLines.empty()) << name;
            }
            EXPECT_EQ(reports.count("r size: " + std::to_string(c.r.size())), 1) << name;
            EXPECT_EQ(
                reports.count("sample r: " + (c.r.empty() ? std::string("-1") : std::to_string(c.r[0]))), 1)
                << name;
        };
        // First path: a record that owns copies of the case's columns.
        PointCloud owned = cloudOf(c.z);
        owned.r = c.r;
        owned.g = c.g;
        owned.b = c.b;
        owned.intensity = c.intensity;
        check(std::move(owned), std::string(c.name) + " (own columns)", nullptr);

        // Only cases whose colour column is absent or as long as z also go through the reader.
        if (!c.r.empty() && c.r.size() != c.z.size()) continue;
        // The reader's coordinates match cloudOf's x and y, as doubles.
        pointio::PointView view;
        for (std::size_t i = 0; i < c.z.size(); ++i) {
            view.x.push_back(double(i));
            view.y.push_back(-double(i));
            view.z.push_back(c.z[i]);
        }
        view.red.assign(c.r.begin(), c.r.end());
        view.green.assign(c.g.begin(), c.g.end());
        view.blue.assign(c.b.begin(), c.b.end());
        view.intensity = c.intensity;
        FakePointReader reader(view);
        cloud::LoadCallbacks load;
        // With geometryDisplayColumns as the display-column factory, the reader fills arrays that
        // the geometry can adopt.
        load.makeDisplayColumns = cloud::geometryDisplayColumns;
        auto loaded = cloud::readPointCloud(reader, "case.las", "case", load);
        ASSERT_TRUE(loaded) << c.name;
        // The block the record views; its position pointer is kept so the check can compare
        // addresses after the move.
        std::shared_ptr<cloud::DisplayColumns> block = cloud::viewedDisplayColumns(loaded->cloud);
        ASSERT_TRUE(block) << c.name;
        const float* positions = block->positions();
        // Dropping this share before the move leaves the record's columns as the only owners, the
        // situation in which the check expects the geometry to reuse the block.
        block.reset(); // the record's columns hold the only shares
        check(std::move(loaded->cloud), std::string(c.name) + " (read into the geometry's arrays)",
              positions);
    }
}

// Stops at 0, 0.25, 0.5, 0.75 and 1 are blue, cyan, green, yellow and red, with linear blends
// between them: 0.125 is halfway from blue to cyan, giving (0, 0.5, 1), and 0.875 is halfway from
// yellow to red, giving (1, 0.5, 0). Values below 0 and NaN both give blue.
TEST(PointCloudGeometry, GradientStopsAndBlends) {
    expectColour(cloud::heightGradientColour(-0.1f), kBlue, "below");
    expectColour(cloud::heightGradientColour(0.0f), kBlue, "0");
    expectColour(cloud::heightGradientColour(0.125f), osg::Vec4(0, 0.5f, 1, 1), "0.125");
    expectColour(cloud::heightGradientColour(0.75f), osg::Vec4(1, 1, 0, 1), "0.75");
    expectColour(cloud::heightGradientColour(0.875f), osg::Vec4(1, 0.5f, 0, 1), "0.875");
    expectColour(cloud::heightGradientColour(1.0f), kRed, "1");
    expectColour(cloud::heightGradientColour(std::nanf("")), kBlue, "NaN");
}

TEST(PointCloudGeometry, StoredRangeIsUsedAsItIs) {
    // Unequal stored extremes are trusted, even when the points lie inside them.
    PointCloud cloud = cloudOf({15, 15});
    // Both points are at 15 inside a stored range of 10..20, so t is 0.5, giving green rather than
    // the flat-cloud handling.
    cloud.zMin = 10;
    cloud.zMax = 20;
    Reports reports;
    morvane::Progress progress;
    progress.log = reports.logger();
    const auto geometry = cloud::buildPointCloudGeometry(std::move(cloud), {}, progress);
    expectColour(coloursOf(*geometry)[0], kGreen, "z 15 of 10..20");
    // Equal stored extremes with spread points: the range is scanned.
    PointCloud unset = cloudOf({0, 4});
    // Equal extremes of 0 with points at 0 and 4 make the conversion scan the range itself, so z 4
    // is at the top (red).
    unset.zMin = unset.zMax = 0;
    // Reuses the same progress and reports, so the scanned range's log line is found among
    // everything logged so far.
    const auto scanned = cloud::buildPointCloudGeometry(std::move(unset), {}, progress);
    expectColour(coloursOf(*scanned)[1], kRed, "z 4 of scanned 0..4");
    EXPECT_TRUE(reports.has("[高度着色] Z 范围: 0 ~ 4"));
}

struct ProgressCase {
    std::size_t points;
    std::vector<int> reports;
};

// Each list starts at 0 and ends at 90. With 3 points there is one report per point (30, 60, 90);
// with 12 points there is one every 2 points, since 90 × 2 / 12 = 15.
TEST(PointCloudGeometry, ProgressUpToNinety) {
    const ProgressCase cases[] = {
        {10, {0, 18, 36, 54, 72, 90}},
        {1, {0, 90}},
        {3, {0, 30, 60, 90}},
        {12, {0, 15, 30, 45, 60, 75, 90}},
        {1000, {0, 18, 36, 54, 72, 90}},
    };
    for (const ProgressCase& c : cases) {
        Reports reports;
        morvane::Progress progress;
        // The progressor records every reported value in reports.progress.
        progress.step = reports.progressor();
        ASSERT_TRUE(
            cloud::buildPointCloudGeometry(cloudOf(std::vector<float>(c.points, 1.0f)), {}, progress));
        EXPECT_EQ(reports.progress, c.reports) << c.points << " points";
    }
}

// A stop asked at a report ends the conversion there: no geometry, no further report; also at the
// last report, after every chunk was converted.
TEST(PointCloudGeometry, StopAtAReportBuildsNothing) {
    // The conversion's chunk size in points, 65536, used to build clouds that span several chunks.
    const std::size_t chunk = std::size_t(1) << 16;
    struct StopCase {
        std::size_t points;
        int stopAt;
        std::size_t reports;
    };
    // Each case stops at report index stopAt and expects stopAt + 1 recorded reports, so the
    // stopping report counts and nothing follows. For 10 points, stopping at 2 leaves 0, 18 and
    // 36. For 3 × chunk + 7 points, index 5 is the final report.
    const StopCase cases[] = {{10, 0, 1}, {10, 2, 3}, {3 * chunk + 7, 3, 4}, {3 * chunk + 7, 5, 6}};
    for (const StopCase& c : cases) {
        Reports reports;
        morvane::Progress progress;
        progress.log = reports.logger();
        progress.step = reports.progressor(c.stopAt);
        // A stop yields a null geometry.
        EXPECT_FALSE(
            cloud::buildPointCloudGeometry(cloudOf(std::vector<float>(c.points, 1.0f)), {}, progress))
            << c.points << " points, stop at report " << c.stopAt;
        EXPECT_EQ(reports.progress.size(), c.reports) << c.points << " points, stop at report " << c.stopAt;
    }
}

// Large clouds are converted in chunks side by side: every point still gets the colour and the
// intensity value of the rules, whichever chunk it falls into, the largest intensity is found in
// any chunk, and the reports come as for one point at a time.
TEST(PointCloudGeometry, ChunkedConversionMatchesThePointRules) {
    const std::size_t chunk = std::size_t(1) << 16;
    // Counts just below, at and just above two chunks, an uneven remainder, and many chunks.
    const std::size_t counts[] = {2 * chunk - 1, 2 * chunk, 2 * chunk + 1, 3 * chunk + 7, 17 * chunk + 5};
    enum class Kind { Rgb, Intensity, Height };
    for (std::size_t count : counts) {
        for (Kind kind : {Kind::Rgb, Kind::Intensity, Kind::Height}) {
            PointCloud cloud;
            cloud.pointCount = count;
            for (std::size_t i = 0; i < count; ++i) {
                // Coordinates cycle with different periods, so neighbouring chunks hold different
                // values.
                cloud.x.push_back(0.5f * float(i % 1000));
                cloud.y.push_back(-0.25f * float(i % 777));
                cloud.z.push_back(float(i % 4099) * 0.01f);
                if (kind == Kind::Rgb) {
                    // Every ninth point black, so it takes the intensity grey.
                    const bool black = i % 9 == 0;
                    // The uint8_t casts wrap, so the colours vary across 0..255.
                    cloud.r.push_back(black ? 0 : std::uint8_t(i * 7));
                    cloud.g.push_back(black ? 0 : std::uint8_t(i * 13));
                    cloud.b.push_back(black ? 0 : std::uint8_t(i * 29));
                }
                // Intensities cycle up to 5002, below the single peak set after the loop.
                if (kind != Kind::Height) cloud.intensity.push_back(float(i % 5003));
            }
            // The largest intensity in the last chunk, once.
            if (kind != Kind::Height) cloud.intensity[count - 2] = 70000.0f;
            // The stored range matches the data: the highest z is 4098 × 0.01 = 40.98.
            cloud.zMin = 0.0f;
            cloud.zMax = 40.98f;
            // A copy for the expected values, since cloud is moved into the conversion.
            const PointCloud source = cloud;

            Reports reports;
            morvane::Progress progress;
            progress.step = reports.progressor();
            osg::ref_ptr<osg::Geometry> geometry =
                cloud::buildPointCloudGeometry(std::move(cloud), {}, progress);
            ASSERT_TRUE(geometry);
            const std::string what = std::to_string(count) + " points, kind " + std::to_string(int(kind));
            // floor(90 i / n) after every (n / 5)-th point.
            std::vector<int> expectedReports{0};
            // Five reports follow the 0, one every count / 5 points. The 64-bit product avoids
            // overflow. For 2 × chunk = 131072 points the step is 26214, and the last report is at
            // i 131070: 90 × 131070 / 131072 rounds down to 89.
            for (std::size_t i = count / 5; i <= count; i += count / 5)
                expectedReports.push_back(int(90 * std::uint64_t(i) / count));
            EXPECT_EQ(reports.progress, expectedReports) << what;
            const auto& vertices = *dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
            const osg::Vec4Array& colours = coloursOf(*geometry);
            ASSERT_EQ(vertices.size(), count) << what;
            ASSERT_EQ(colours.size(), count) << what;
            const auto* values = dynamic_cast<const osg::UIntArray*>(
                geometry->getVertexAttribArray(PointAttributes::Intensity));
            if (kind != Kind::Height) {
                ASSERT_TRUE(values && values->size() == count) << what;
            }
            const float imax = 70000.0f;
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < count; ++i) {
                if (vertices[i] != osg::Vec3(source.x[i], source.y[i], source.z[i])) ++wrong;
                osg::Vec4 expected;
                if (kind == Kind::Height) {
                    // Uses the same expression as the conversion so the float colours can be
                    // compared exactly with !=.
                    expected = cloud::heightGradientColour((source.z[i] - 0.0f) * (1.0f / 40.98f));
                } else if (kind == Kind::Rgb && source.r[i] + source.g[i] + source.b[i] != 0) {
                    expected.set(source.r[i] / 255.0f, source.g[i] / 255.0f, source.b[i] / 255.0f, 1.0f);
                } else {
                    // Every grey is divided by the one peak of 70000, so a point in an early chunk
                    // shows whether that chunk saw the global maximum.
                    const float grey = source.intensity[i] / imax;
                    expected.set(grey, grey, grey, 1.0f);
                }
                if (colours[i] != expected) ++wrong;
                // Integral intensities compare equal to their unsigned conversion, with no
                // rounding involved.
                if (kind != Kind::Height && (*values)[i] != unsigned(source.intensity[i])) ++wrong;
            }
            EXPECT_EQ(wrong, 0u) << what;
        }
    }
}

// The conversion gives the geometry its bound, found on every core, so the scene does not walk the
// points again on the GUI thread: it is the bound the scene would compute, for a record that views
// the reader's block and for one copied (holes and infinities included), and it leaves nothing
// behind that would keep it when the vertices change or in a copy of the geometry.
TEST(PointCloudGeometry, TheBoundIsTheOneTheSceneWouldCompute) {
    // The bound the geometry carries must equal a fresh computeBoundingBox, and no compute-bound
    // callback may remain that would override later recomputation.
    auto expectSceneBound = [](const osg::Geometry& geometry, const std::string& what) {
        const osg::BoundingBox computed = geometry.computeBoundingBox();
        const osg::BoundingBox& given = geometry.getBoundingBox();
        EXPECT_TRUE(given._min == computed._min && given._max == computed._max) << what;
        EXPECT_EQ(geometry.getComputeBoundingBoxCallback(), nullptr) << what;
    };
    // Enough points to be read on all cores, straight into the geometry's arrays.
    const std::size_t n = 700001;
    pointio::PointView view;
    for (std::size_t i = 0; i < n; ++i) {
        view.x.push_back(std::cos(double(i)) * 30.0);
        view.y.push_back(std::sin(double(i) * 0.7) * 20.0 - 5.0);
        view.z.push_back(double(i % 1009) * 0.01);
    }
    FakePointReader reader(view);
    reader.serveParts();
    cloud::LoadCallbacks callbacks;
    callbacks.makeDisplayColumns = cloud::geometryDisplayColumns;
    auto loaded = cloud::readPointCloud(reader, "f.las", "f", callbacks);
    ASSERT_TRUE(loaded);
    EXPECT_GE(reader.partsRead(), 2);
    osg::ref_ptr<osg::Geometry> read = cloud::buildPointCloudGeometry(std::move(loaded->cloud));
    ASSERT_TRUE(read);
    expectSceneBound(*read, "read");
    const auto* readVertices = dynamic_cast<const osg::Vec3Array*>(read->getVertexArray());
    ASSERT_TRUE(readVertices && readVertices->size() == n);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < n; ++i)
        wrong += (*readVertices)[i] != osg::Vec3(float(view.x[i]), float(view.y[i]), float(view.z[i]));
    EXPECT_EQ(wrong, 0u);

    // Holes and infinities: z at index 1 is NaN and x at index 3 is infinite, yet zMax is 7, so
    // the NaN is not taken as the largest height.
    PointCloud handMade = cloudOf({1.0f, std::nanf(""), -2.5f, 7.0f});
    handMade.x[3] = std::numeric_limits<float>::infinity();
    osg::ref_ptr<osg::Geometry> copied = cloud::buildPointCloudGeometry(std::move(handMade));
    ASSERT_TRUE(copied);
    expectSceneBound(*copied, "copied");
    EXPECT_EQ(copied->getBoundingBox().zMax(), 7.0f);

    // A vertex moved far out, and a copy of the geometry: each finds its own bound.
    auto* vertices = dynamic_cast<osg::Vec3Array*>(read->getVertexArray());
    ASSERT_TRUE(vertices);
    // The deep copy is taken before the original's vertex is moved, so the two arrays differ
    // afterwards.
    osg::ref_ptr<osg::Geometry> copy = new osg::Geometry(*read, osg::CopyOp::DEEP_COPY_ARRAYS);
    (*vertices)[17].set(1000.0f, 0.0f, 0.0f);
    read->dirtyBound();
    // After dirtyBound, the original finds 1000 as its largest x; the generated x values stay
    // within ±30.
    EXPECT_EQ(read->getBoundingBox().xMax(), 1000.0f);
    (*dynamic_cast<osg::Vec3Array*>(copy->getVertexArray()))[5].set(0.0f, 0.0f, -1000.0f);
    copy->dirtyBound();
    // The copy finds its own moved vertex (z -1000, below the generated 0..10.08) rather than
    // reusing the original's bound.
    EXPECT_EQ(copy->getBoundingBox().zMin(), -1000.0f);
    expectSceneBound(*copy, "copy");
}

TEST(PointCloudGeometry, EmptyRecordBuildsNothing) {
    Reports reports;
    morvane::Progress progress;
    progress.step = reports.progressor();
    // An empty record gives a null geometry and no progress report at all, not even 0.
    EXPECT_FALSE(cloud::buildPointCloudGeometry(PointCloud{}, {}, progress));
    EXPECT_TRUE(reports.progress.empty());
}

TEST(PointCloudGeometry, ShortCoordinateColumnsAreRefused) {
    PointCloud cloud = cloudOf({1, 2, 3});
    // A y column one short of x and z makes the conversion throw std::invalid_argument.
    cloud.y.pop_back();
    EXPECT_THROW(cloud::buildPointCloudGeometry(std::move(cloud)), std::invalid_argument);
}

TEST(PointCloudGeometry, IntensityGoesToTheScenesIntensityAttributeAsRawValues) {
    PointCloud cloud = cloudOf({1, 2, 3});
    // 1000.4 is stored as 1000; the largest value, 4000, becomes the shader's white.
    cloud.intensity = {0, 1000.4f, 4000};
    const auto geometry = cloud::buildPointCloudGeometry(std::move(cloud));
    osg::UIntArray* values = PointAttributes::intensityOf(geometry.get());
    ASSERT_TRUE(values);
    EXPECT_EQ(geometry->getVertexAttribArray(PointAttributes::Intensity), values);
    EXPECT_EQ(values->getBinding(), osg::Array::BIND_PER_VERTEX);
    EXPECT_EQ(std::vector<unsigned int>(values->begin(), values->end()),
              (std::vector<unsigned int>{0, 1000, 4000}));
    // The shader learns that the geometry has intensities and which value is white: the largest.
    const osg::StateSet* state = geometry->getStateSet();
    bool has = false;
    float white = 0;
    ASSERT_TRUE(state->getUniform(PointShader::HasIntensity));
    state->getUniform(PointShader::HasIntensity)->get(has);
    state->getUniform(PointShader::IntensityWhite)->get(white);
    EXPECT_TRUE(has);
    EXPECT_FLOAT_EQ(white, 4000.0f);
    // The intensity attribute adds 4 bytes per point to the 28 for position and colour.
    EXPECT_EQ(cloud::geometryDataBytes(*geometry), 3u * (12 + 16 + 4));
}

TEST(PointCloudGeometry, IntensityValuesAreRoundedClampedOrPutOnTheSixteenBitScale) {
    const struct {
        const char* name;
        std::vector<float> intensity;
        std::vector<unsigned int> values;
        float white;
    } cases[] = {
        {"raw LAS values", {0, 65535, 12.5f}, {0, 65535, 13}, 65535},
        {"negative and NaN as 0", {-5, std::nanf(""), 7}, {0, 0, 7}, 7},
        {"values above 16 bits stay raw", {70000, 1, 2}, {70000, 1, 2}, 70000},
        {"normalised 0..1 onto 0..65535", {0, 0.5f, 1}, {0, 32768, 65535}, 65535},
        {"all zero: white stays the default", {0, 0, 0}, {0, 0, 0}, 65535},
    };
    for (const auto& c : cases) {
        PointCloud cloud = cloudOf({1, 2, 3});
        cloud.intensity = c.intensity;
        const auto geometry = cloud::buildPointCloudGeometry(std::move(cloud));
        osg::UIntArray* values = PointAttributes::intensityOf(geometry.get());
        ASSERT_TRUE(values) << c.name;
        EXPECT_EQ(std::vector<unsigned int>(values->begin(), values->end()), c.values) << c.name;
        float white = 0;
        geometry->getStateSet()->getUniform(PointShader::IntensityWhite)->get(white);
        EXPECT_FLOAT_EQ(white, c.white) << c.name;
    }
}

TEST(PointCloudGeometry, IntensityAttributeIsOptional) {
    PointCloud cloud = cloudOf({1, 2, 3});
    cloud.intensity = {0, 1000, 4000};
    GeometryOptions options;
    // With intensityAttribute off, an intensity column still produces no attribute.
    options.intensityAttribute = false;
    // cloud is not moved here, so it is changed and converted again below.
    auto geometry = cloud::buildPointCloudGeometry(cloud, options);
    EXPECT_EQ(PointAttributes::intensityOf(geometry.get()), nullptr);
    EXPECT_EQ(geometry->getVertexAttribArrayList().size(), 5u); // only the colours at 4
    // A record whose intensity column is short has no intensity: no attribute either.
    cloud.intensity.pop_back();
    geometry = cloud::buildPointCloudGeometry(cloud);
    EXPECT_EQ(PointAttributes::intensityOf(geometry.get()), nullptr);
}

TEST(PointCloudGeometry, NodeNameFallsBackToPointCloud) {
    // An empty name falls back to "PointCloud"; any other name is kept as it is.
    EXPECT_EQ(cloud::displayNodeName(""), "PointCloud");
    EXPECT_EQ(cloud::displayNodeName("Area"), "Area");
}

} // namespace

// The whole road of one file: PCD -> record -> geometry, the colours as the file has them.
TEST(PcdLoad, FileToGeometry) {
    // Reads the PCD test file with logging and progress attached, then converts it with default
    // options.
    Reports reports;
    cloud::LoadCallbacks callbacks;
    callbacks.progress.log = reports.logger();
    callbacks.progress.step = reports.progressor();
    const std::string path = testDataPath("pcd/milk_color.pcd");
    auto loaded = cloud::readPcdFile(path, cloud::fileStem(path), callbacks);
    ASSERT_TRUE(loaded);
    // The first point's colour and x are saved before the record is moved into the conversion.
    const std::uint8_t r0 = loaded->cloud.r[0], g0 = loaded->cloud.g[0], b0 = loaded->cloud.b[0];
    const float x0 = loaded->cloud.x[0];
    const auto geometry = cloud::buildPointCloudGeometry(std::move(loaded->cloud));
    ASSERT_TRUE(geometry);
    const auto& vertices = dynamic_cast<const osg::Vec3Array&>(*geometry->getVertexArray());
    const auto& colours = dynamic_cast<const osg::Vec4Array&>(*geometry->getColorArray());
    // The test file holds 13704 points; the first vertex keeps its x and its colour is the file's
    // r, g, b divided by 255.
    EXPECT_EQ(vertices.size(), 13704u);
    EXPECT_EQ(vertices[0].x(), x0);
    EXPECT_FLOAT_EQ(colours[0].r(), r0 / 255.0f);
    EXPECT_FLOAT_EQ(colours[0].g(), g0 / 255.0f);
    EXPECT_FLOAT_EQ(colours[0].b(), b0 / 255.0f);
    // After the conversion, the moved-from record's x column is empty.
    EXPECT_TRUE(loaded->cloud.x.empty());
}
