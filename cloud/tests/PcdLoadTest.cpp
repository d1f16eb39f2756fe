// The PCD road: the shared PCD files and small fixtures written here (upper-case and double
// coordinates, packed colours, organised clouds with holes, empty and broken files).
#include "CloudLoading.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

using cloud::LoadCallbacks;

namespace {

// Wires the test's Reports into the loader: log lines go to its logger, progress steps to its
// progressor, and the optional shift resolver is moved in. When the resolver is left empty, no
// scene shift is requested. The cloud's name is the file stem, so "dir/site.pcd" loads as "site".
std::optional<cloud::LoadedPointCloud> loadPcd(const std::string& path, Reports& reports,
                                               morvane::ShiftResolver resolver = {}) {
    LoadCallbacks callbacks;
    callbacks.progress.log = reports.logger();
    callbacks.progress.step = reports.progressor();
    callbacks.resolveShift = std::move(resolver);
    return cloud::readPcdFile(path, cloud::fileStem(path), callbacks);
}

// Copies the value's bytes exactly as they sit in memory, so binary fixtures are written in the
// machine's own byte order with no conversion.
template <typename T> void append(std::string& bytes, T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

// Builds a PCD 0.7 header from space-separated field, size, type and count lists. POINTS is always
// width × height, so the organised 3 × 2 fixture declares 6 points.
std::string header(const std::string& fields, const std::string& sizes, const std::string& types,
                   const std::string& counts, std::uint64_t width, std::uint64_t height,
                   const std::string& data) {
    return "VERSION 0.7\nFIELDS " + fields + "\nSIZE " + sizes + "\nTYPE " + types + "\nCOUNT " + counts +
           "\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
           "\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + std::to_string(width * height) + "\nDATA " + data + "\n";
}

// Expected shape of one shared file. Colour, normals and intensity say whether the cloud should
// carry a full column of that attribute or none at all; intensity defaults to false so most cases
// can omit it.
struct SharedPcd {
    const char* file;
    std::uint64_t points;
    bool colour;
    bool normals;
    bool intensity = false;
};

TEST(PcdLoad, SharedFilesLoadWithTheirCounts) {
    const SharedPcd cases[] = {
        {"pcd/bunny.pcd", 397, false, false},
        {"pcd/nhood_test.pcd", 36, false, false, true},
        {"pcd/utm17_space.pcd", 10, false, false},
        {"pcd/office1_keypoints.pcd", 1318, false, false, true},
        {"pcd/colored_cloud.pcd", 1000, true, true},
        {"pcd/autzen-utm.pcd", 1065, true, false, true},
        {"pcd/pcl_logo.pcd", 12909, true, false},
        {"pcd/milk_color.pcd", 13704, true, false},
        {"pcd/cturtle.pcd", 167198, false, false, true},
    };
    // Each file gets fresh Reports, so the message checks below see only that file's log lines.
    for (const SharedPcd& c : cases) {
        Reports reports;
        const auto loaded = loadPcd(testDataPath(c.file), reports);
        ASSERT_TRUE(loaded) << c.file;
        const PointCloud& cloud = loaded->cloud;
        EXPECT_EQ(cloud.pointCount, c.points) << c.file;
        EXPECT_EQ(cloud.x.size(), c.points) << c.file;
        // An attribute the file lacks must leave its column empty (size 0), never padded to the
        // point count.
        EXPECT_EQ(cloud.r.size(), c.colour ? c.points : 0) << c.file;
        EXPECT_EQ(cloud.normalX.size(), c.normals ? c.points : 0) << c.file;
        EXPECT_EQ(cloud.intensity.size(), c.intensity ? c.points : 0) << c.file;
        EXPECT_LE(cloud.zMin, cloud.zMax);
        const std::string n = std::to_string(c.points);
        // Both the read total and the processed total are logged with the count in quotes. For
        // these files the two numbers are expected to match.
        EXPECT_TRUE(reports.has("\"PCD文件读取完成，总点数：" + n + "\"")) << c.file;
        EXPECT_TRUE(reports.has("\"数据处理完成，共 " + n + " 个点\"")) << c.file;
        EXPECT_TRUE(reports.has("PCL 加载进度: 100%")) << c.file;
        // The progressor callback must stay unused here; PCD progress appears only as "PCL 加载进度"
        // log lines.
        EXPECT_TRUE(reports.progress.empty()) << "the PCD road reports to the log only";
        // Colours really differ from point to point, so they were read, not zero-filled.
        if (c.colour) {
            // Compares every point with the first one. A coloured file whose points all share one
            // colour, or that has a single point, would fail this check.
            bool varies = false;
            for (std::size_t i = 1; i < cloud.r.size() && !varies; ++i)
                varies = cloud.r[i] != cloud.r[0] || cloud.g[i] != cloud.g[0] || cloud.b[i] != cloud.b[0];
            EXPECT_TRUE(varies) << c.file;
        }
    }
}

TEST(PcdLoad, OrganisedCloudLeavesItsHolesOut) {
    const std::string path = testDataPath("pcd/table_scene_mug_stereo_textured.pcd");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    Reports reports;
    const auto loaded = loadPcd(path, reports);
    ASSERT_TRUE(loaded);
    const PointCloud& cloud = loaded->cloud;
    // The file holds 307200 points, but points with invalid coordinates may be dropped, so the
    // kept count can only be lower or equal.
    EXPECT_LE(cloud.pointCount, 307200u);
    EXPECT_TRUE(reports.has("\"PCD文件读取完成，总点数：307200\""));
    for (std::size_t i = 0; i < cloud.x.size(); ++i)
        ASSERT_TRUE(std::isfinite(cloud.x[i]) && std::isfinite(cloud.y[i]) && std::isfinite(cloud.z[i]));
    // The skip message appears only when points were dropped, exactly once, and it carries the
    // number left out. For example, 300000 kept points must log "已略去 7200 个".
    if (cloud.pointCount < 307200) {
        EXPECT_EQ(reports.count("已略去 " + std::to_string(307200 - cloud.pointCount) + " 个"), 1);
    }
}

// autzen-utm.pcd stores X Y Z as doubles (UTM metres), Red/Green/Blue as 16-bit fields.
TEST(PcdLoad, DoubleCoordinatesKeepTheirPrecisionWithTheShift) {
    Reports reports;
    morvane::SceneShift scene;
    // The SceneShift's resolver chooses the shift, and the loaded cloud must carry the same one.
    const auto loaded = loadPcd(testDataPath("pcd/autzen-utm.pcd"), reports, scene.resolver());
    ASSERT_TRUE(loaded);
    const Eigen::Vector3d shift = loaded->shift;
    EXPECT_EQ(shift, *scene.shift());
    // The shift is stored as an offset added to global coordinates, so subtracting it recovers
    // them. For example, a local x of -505.13 minus -494500 gives 493994.87.
    EXPECT_EQ(shift, Eigen::Vector3d(-494500, -4878100, -200));
    const PointCloud& cloud = loaded->cloud;
    // The points of point-color.las: bounds from its reference numbers, to the millimetre.
    float xmin = cloud.x[0], xmax = cloud.x[0];
    for (float x : cloud.x) {
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
    }
    // The local floats are only hundreds of metres from the origin, so millimetre tolerance holds
    // once the shift is removed.
    EXPECT_NEAR(xmin - shift.x(), 493994.87, 0.001);
    EXPECT_NEAR(xmax - shift.x(), 494993.68, 0.001);
    EXPECT_NEAR(cloud.zMin - shift.z(), 123.93, 0.001);
    EXPECT_NEAR(cloud.zMax - shift.z(), 178.73, 0.001);
}

// Coordinates near (500000, 4400000, 50) in millimetre steps, stored as doubles under upper-case
// names, come back to the millimetre.
TEST(PcdLoad, UpperCaseDoubleFieldsWithMillimetreSteps) {
    TempDir dir;
    std::string body;
    const int n = 500;
    // Each coordinate grows by 1 mm per point, up to 0.499 above its base. A float column without
    // the shift could not tell these steps apart at 4400000.
    for (int i = 0; i < n; ++i) {
        append(body, 500000.0 + 0.001 * i);
        append(body, 4400000.0 + 0.001 * i);
        append(body, 50.0 + 0.001 * i);
    }
    // Upper-case X Y Z with size 8 and type F declare doubles. The loader must accept both the
    // case and the width.
    const std::string path =
        dir.file("site.pcd", header("X Y Z", "8 8 8", "F F F", "1 1 1", n, 1, "binary") + body);
    Reports reports;
    morvane::SceneShift scene;
    const auto loaded = loadPcd(path, reports, scene.resolver());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->fileName, "site");
    const Eigen::Vector3d shift = loaded->shift;
    for (int i = 0; i < n; ++i) {
        // A tolerance of 0.0005 is half a millimetre, so every step must come back distinct and in
        // place.
        ASSERT_NEAR(loaded->cloud.x[i] - shift.x(), 500000.0 + 0.001 * i, 0.0005);
        ASSERT_NEAR(loaded->cloud.y[i] - shift.y(), 4400000.0 + 0.001 * i, 0.0005);
        ASSERT_NEAR(loaded->cloud.z[i] - shift.z(), 50.0 + 0.001 * i, 0.0005);
    }
    EXPECT_TRUE(loaded->cloud.r.empty());
    EXPECT_TRUE(loaded->cloud.normalX.empty());
}

TEST(PcdLoad, PackedColoursAsIntegerAndAsFloat) {
    TempDir dir;
    const std::uint32_t packed[] = {0x00FF8000u, 0x00010203u, 0xFF102030u};
    // The same four colour bytes are declared as unsigned, float and signed. The loader must
    // reinterpret the bits rather than convert the value, or the F case would read a tiny float as
    // black.
    for (const char* type : {"U", "F", "I"}) {
        std::string body;
        for (int i = 0; i < 3; ++i) {
            append(body, float(i));
            append(body, 0.0f);
            append(body, 1.0f);
            append(body, packed[i]); // the same four bytes, whatever the declared type
        }
        const std::string path = dir.file(
            std::string("rgb") + type + ".pcd",
            header("x y z rgb", "4 4 4 4", std::string("F F F ") + type, "1 1 1 1", 3, 1, "binary") + body);
        Reports reports;
        const auto loaded = loadPcd(path, reports);
        ASSERT_TRUE(loaded) << type;
        // Packed as 0x00RRGGBB. 0x00FF8000 gives r 0xFF, g 0x80, b 0x00, and the top byte is
        // ignored, so 0xFF102030 still gives r 0x10.
        EXPECT_EQ(loaded->cloud.r, (std::vector<std::uint8_t>{0xFF, 0x01, 0x10})) << type;
        EXPECT_EQ(loaded->cloud.g, (std::vector<std::uint8_t>{0x80, 0x02, 0x20})) << type;
        EXPECT_EQ(loaded->cloud.b, (std::vector<std::uint8_t>{0x00, 0x03, 0x30})) << type;
    }
}

TEST(PcdLoad, SeparateSixteenBitColourFields) {
    Reports reports;
    const auto loaded = loadPcd(testDataPath("pcd/autzen-utm.pcd"), reports);
    ASSERT_TRUE(loaded);
    // point-color.las keeps 8-bit values in its 16-bit fields: they stay as they are.
    unsigned maxRed = 0;
    for (std::uint8_t r : loaded->cloud.r)
        maxRed = std::max<unsigned>(maxRed, r);
    EXPECT_GT(maxRed, 0u);

    TempDir dir;
    std::string body;
    for (int i = 0; i < 2; ++i) {
        append(body, float(i));
        append(body, 0.0f);
        append(body, 0.0f);
        // These 16-bit values exceed 255, and each comes back as its high byte. Red 0xFF00 becomes
        // 0xFF and 0x1200 becomes 0x12, green 0x3456 becomes 0x34, and blue 0x0078 becomes 0x00.
        append(body, std::uint16_t(i == 0 ? 0xFF00 : 0x1200));
        append(body, std::uint16_t(0x3456));
        append(body, std::uint16_t(0x0078));
    }
    const std::string path = dir.file(
        "rgb16.pcd",
        header("x y z red green blue", "4 4 4 2 2 2", "F F F U U U", "1 1 1 1 1 1", 2, 1, "binary") + body);
    // The Reports object is reused from the first load, so only the loaded colours are checked
    // here, not the log.
    const auto sixteen = loadPcd(path, reports);
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->cloud.r, (std::vector<std::uint8_t>{0xFF, 0x12}));
    EXPECT_EQ(sixteen->cloud.g, (std::vector<std::uint8_t>{0x34, 0x34}));
    EXPECT_EQ(sixteen->cloud.b, (std::vector<std::uint8_t>{0x00, 0x00}));
}

TEST(PcdLoad, SevenPointsLogProgressSevenTimes) {
    TempDir dir;
    std::string text = header("x y z", "4 4 4", "F F F", "1 1 1", 7, 1, "ascii");
    for (int i = 0; i < 7; ++i)
        text += std::to_string(i) + " 0 " + std::to_string(i % 3) + "\n";
    Reports reports;
    const auto loaded = loadPcd(dir.file("seven.pcd", text), reports);
    ASSERT_TRUE(loaded);
    // One progress line per point, truncated toward zero. 1/7 gives 14, 3/7 = 42.86 gives 42, and
    // 6/7 gives 85; the last point gives 100.
    EXPECT_EQ(reports.withPrefix("PCL 加载进度: "),
              (std::vector<std::string>{"PCL 加载进度: 14%", "PCL 加载进度: 28%", "PCL 加载进度: 42%",
                                        "PCL 加载进度: 57%", "PCL 加载进度: 71%", "PCL 加载进度: 85%",
                                        "PCL 加载进度: 100%"}));
    EXPECT_EQ(loaded->cloud.zMin, 0.0f);
    EXPECT_EQ(loaded->cloud.zMax, 2.0f);
    EXPECT_EQ(loaded->cloud.intensity.size(), 0u);
}

TEST(PcdLoad, IntensityFieldFillsTheColumnUnlessItIsAllZero) {
    TempDir dir;
    const std::string withValues = header("x y z intensity", "4 4 4 2", "F F F U", "1 1 1 1", 3, 1, "ascii") +
                                   "0 0 0 10\n1 0 0 0\n2 0 0 65535\n";
    Reports reports;
    auto loaded = loadPcd(dir.file("scan.pcd", withValues), reports);
    ASSERT_TRUE(loaded);
    // Two-byte unsigned intensities are kept as plain floats with no scaling, so 65535 stays
    // 65535.
    EXPECT_EQ(loaded->cloud.intensity, (std::vector<float>{10, 0, 65535}));

    const std::string zeros =
        header("x y z Intensity", "4 4 4 4", "F F F F", "1 1 1 1", 2, 1, "ascii") + "0 0 0 0\n1 0 0 0\n";
    // Here every intensity is zero, and the expected result is an empty column, the same as a file
    // without intensity.
    loaded = loadPcd(dir.file("zeros.pcd", zeros), reports);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->cloud.intensity.empty());
}

TEST(PcdLoad, OrganisedFixtureWithNaNHoles) {
    TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A 3 × 2 organised grid. Point 1 is fully NaN and point 3 has only a NaN z; both must be
    // dropped, so a single NaN coordinate is enough to remove a point.
    const float points[6][3] = {{0, 0, 1}, {nan, nan, nan}, {2, 0, 3}, {0, 1, nan}, {1, 1, 5}, {2, 1, 4}};
    std::string body;
    for (const auto& p : points) {
        append(body, p[0]);
        append(body, p[1]);
        append(body, p[2]);
        append(body, 0x00102030u);
    }
    const std::string path = dir.file(
        "organised.pcd", header("x y z rgb", "4 4 4 4", "F F F U", "1 1 1 1", 3, 2, "binary") + body);
    Reports reports;
    const auto loaded = loadPcd(path, reports);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->cloud.pointCount, 4u);
    // The kept points are 0, 2, 4 and 5 in file order. Their z values 1, 3, 5, 4 give zMin 1 and
    // zMax 5, and colour is kept only for these four.
    EXPECT_EQ(loaded->cloud.x, (std::vector<float>{0, 2, 1, 2}));
    EXPECT_EQ(loaded->cloud.r.size(), 4u);
    EXPECT_EQ(loaded->cloud.zMin, 1.0f);
    EXPECT_EQ(loaded->cloud.zMax, 5.0f);
    EXPECT_TRUE(reports.has("\"PCD文件读取完成，总点数：6\""));
    EXPECT_TRUE(reports.has("已略去 2 个坐标无效（NaN）的点: " + path));
    EXPECT_TRUE(reports.has("\"数据处理完成，共 4 个点\""));
}

TEST(PcdLoad, EmptyFileYieldsNoCloud) {
    TempDir dir;
    // Width 0 makes POINTS 0. The read itself is logged, but no cloud is returned.
    const std::string path = dir.file("empty.pcd", header("x y z", "4 4 4", "F F F", "1 1 1", 0, 1, "ascii"));
    Reports reports;
    EXPECT_FALSE(loadPcd(path, reports));
    EXPECT_TRUE(reports.has("\"PCD文件读取完成，总点数：0\""));
    EXPECT_TRUE(reports.has("点云不含任何点，未加载: " + path));
}

// Files PCL would crash on or allocate for by a lying header: each is refused with the error line
// "读取失败: " and the path (followed by what is wrong), and nothing else is reported.
TEST(PcdLoad, UnreadableFilesLogAnErrorLine) {
    TempDir dir;
    // Compressed data starts with two 32-bit sizes, compressed then uncompressed. This one claims
    // 1000 compressed bytes but supplies only the five bytes of "short". The 120 matches 10 points
    // × 12 bytes.
    std::string compressedLie = header("x y z", "4 4 4", "F F F", "1 1 1", 10, 1, "binary_compressed");
    append(compressedLie, std::uint32_t(1000));
    append(compressedLie, std::uint32_t(120));
    compressedLie += "short";
    // The compressed size here matches the 16 bytes present, but those bytes are all 0xFF and must
    // not decompress into 120 bytes of points.
    std::string compressedGarbage = header("x y z", "4 4 4", "F F F", "1 1 1", 10, 1, "binary_compressed");
    append(compressedGarbage, std::uint32_t(16));
    append(compressedGarbage, std::uint32_t(120));
    compressedGarbage += std::string(16, '\xff');
    // Cases: a missing file, non-PCD text, 3 bytes where 12000 are declared, a header claiming
    // 10^11 points over one data line, the two compressed files, a float of size 3, no x/y/z
    // fields, POINTS 5000 against a 2 × 1 grid, and a header with no DATA line.
    const std::string paths[] = {
        dir.path() + "/missing.pcd",
        dir.file("garbage.pcd", "this is not a point cloud\n\x01\x02"),
        dir.file("binary-truncated.pcd",
                 header("x y z", "4 4 4", "F F F", "1 1 1", 1000, 1, "binary") + "abc"),
        dir.file("ascii-huge.pcd",
                 header("x y z", "4 4 4", "F F F", "1 1 1", 100000000, 1000, "ascii") + "1 2 3\n"),
        dir.file("compressed-lie.pcd", compressedLie),
        dir.file("compressed-garbage.pcd", compressedGarbage),
        dir.file("bad-type.pcd", header("x y z", "4 4 3", "F F F", "1 1 1", 1, 1, "ascii") + "1 2 3\n"),
        dir.file("no-xyz.pcd", header("a b c", "4 4 4", "F F F", "1 1 1", 1, 1, "ascii") + "1 2 3\n"),
        dir.file("points-mismatch.pcd", "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nWIDTH 2\nHEIGHT "
                                        "1\nPOINTS 5000\nDATA ascii\n1 2 3\n"),
        dir.file("header-only.pcd", "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nWIDTH 2\n"),
    };
    for (const std::string& path : paths) {
        Reports reports;
        std::optional<cloud::LoadedPointCloud> loaded;
        // Some files are rejected by throwing instead of returning nothing. The exception must
        // then name the path.
        try {
            loaded = loadPcd(path, reports);
        } catch (const std::exception& error) {
            // Files PCL reads but that have no coordinates end as our error, for the task to log.
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
            continue;
        }
        EXPECT_FALSE(loaded) << path;
        ASSERT_EQ(reports.lines.size(), 1u) << path;
        EXPECT_EQ(reports.lines[0].first, cloud::LogLevel::Error) << path;
        // rfind with position 0 checks that the line starts with the prefix; a result of 0 means
        // the error line begins with "读取失败: " and the path.
        EXPECT_EQ(reports.lines[0].second.rfind("读取失败: " + path, 0), 0u) << reports.lines[0].second;
    }
}

} // namespace

// Damaged copies of a real file's header. PCL stops reading its header at the first line it does
// not know and then reads points from the wrong place (one changed byte, VERSION -> XERSION, made
// it crash): every header line must be one of the format's, each once and in an order PCL reads.
TEST(PcdLoad, DamagedHeadersOfARealFileAreRefused) {
    std::ifstream in(testDataPath("pcd/bunny.pcd"), std::ios::binary);
    ASSERT_TRUE(in);
    // Reads the whole shared file into memory, so each case below can damage its own copy.
    const std::string bunny((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Replaces only the first occurrence. If the text is missing, it throws, so a changed shared
    // file makes the test fail instead of quietly loading an undamaged copy.
    auto damaged = [&](const std::string& from, const std::string& to) {
        std::string copy = bunny;
        const std::size_t at = copy.find(from);
        if (at == std::string::npos) throw std::runtime_error("bunny.pcd lacks \"" + from + "\"");
        // The lambda's return type is deduced as std::string, so the edited copy is returned by
        // value, not as a reference to the local.
        return copy.replace(at, from.size(), to);
    };
    TempDir dir;
    struct Case {
        const char* what;
        std::string contents;
        const char* problem;
    };
    // Each case names the damage, gives the damaged file and a fragment the error must contain.
    // 4294967697 is 2^32 + 401; cut to 32 bits it would read as a plausible 401.
    const Case cases[] = {
        {"xersion", damaged("VERSION", "XERSION"), "unknown header line \"XERSION\""},
        {"keyword with a tail", damaged("FIELDS x y z", "FIELDSX x y z"), "unknown header line"},
        {"lower case", damaged("WIDTH", "width"), "unknown header line"},
        {"blank line of spaces", damaged("\nWIDTH", "\n  \nWIDTH"), "blank header line"},
        {"control byte", damaged("FIELDS x y z", "FIELDS x\vy z"), "control character"},
        {"fields twice", damaged("WIDTH", "FIELDS x y z\nWIDTH"), "appears twice"},
        {"type before size", damaged("SIZE 4 4 4\nTYPE F F F", "TYPE F F F\nSIZE 4 4 4"), "TYPE before SIZE"},
        {"width beyond 32 bits", damaged("WIDTH 397", "WIDTH 4294967697"), "bad WIDTH"},
        {"short viewpoint", damaged("POINTS 397", "VIEWPOINT 0 0 0 1\nPOINTS 397"), "VIEWPOINT"},
        {"no points line", damaged("POINTS 397\n", ""), "no POINTS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case rewrites the same file name, so the path in the expected message is the same
        // each time.
        const std::string path = dir.file("bunny.pcd", c.contents);
        Reports reports;
        EXPECT_FALSE(loadPcd(path, reports));
        ASSERT_EQ(reports.lines.size(), 1u);
        EXPECT_EQ(reports.lines[0].first, cloud::LogLevel::Error);
        // A header problem is reported as the path, ": ", and then the reason, all on one Error
        // line.
        EXPECT_EQ(reports.lines[0].second.rfind("读取失败: " + path + ": ", 0), 0u)
            << reports.lines[0].second;
        EXPECT_NE(reports.lines[0].second.find(c.problem), std::string::npos) << reports.lines[0].second;
    }
    // The undamaged copy, with comments and empty lines added, still loads.
    Reports reports;
    // Comment lines and empty lines before VERSION are accepted. In contrast, a line of spaces
    // between keywords is refused above.
    const std::string commented = damaged("VERSION", "# a comment\n\nVERSION");
    EXPECT_TRUE(loadPcd(dir.file("fine.pcd", commented), reports));
}
