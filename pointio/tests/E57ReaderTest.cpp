// The E57 reader on the real files of the shared test data, and on corrupted copies of them.
#include "E57TestFiles.h"
#include "testing/TestData.h"
#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace pointio;
using namespace e57test;

namespace {

// The expected box of the points: lo and hi hold the minimum and maximum of x, y and z in that
// order.
struct Bounds {
    double lo[3], hi[3];
};

// Opens a file of the shared test data and reads all its points. When keep is given, the reader is
// handed back after reading, so the caller can still ask it for counts and dimensions.
PointView readFile(const std::string& relative, std::unique_ptr<PointReader>* keep = nullptr) {
    auto reader = openPointFile(testDataPath(relative));
    PointView view = readAllPoints(*reader);
    if (keep) *keep = std::move(reader);
    return view;
}

} // namespace

// For each file, compares record count, delivered count and colour and intensity presence against
// the table, then checks the points against the file's stated box.
TEST(E57Reader, ReadsEveryFileWithItsCountsDimensionsAndBounds) {
    struct Case {
        const char* file;
        std::uint64_t records; // pointCount(): the scans' record counts
        std::size_t points;    // delivered: records without the invalid ones
        bool color, intensity;
        bool hasBounds;
        Bounds bounds;           // the file's own cartesianBounds (for A_B: of both scans)
        double tolerance = 1e-9; // of the bounds: writers round them to their storage resolution
    };
    // points differs from records only for tiny_spherical. Files with hasBounds false, including
    // empty_pc with no records at all, skip the box checks.
    const Case cases[] = {
        {"e57/tinyCartesianFloatRgb.e57",
         2090,
         2090,
         true,
         false,
         true,
         {{-9.7795295715332031, 4.5138792991638184, 295.52468872070312},
          {-6.774238109588623, 7.5154604911804199, 298.53216552734375}},
         1e-9},
        // Half of the records are flagged sphericalInvalidState 1 (range not meaningful).
        {"e57/tiny_spherical.e57", 360, 180, false, false, false, {}},
        {"e57/spherical_rgb_intensity_2651.e57", 2651, 2651, true, true, false, {}},
        {"e57/bunnyDouble.e57",
         30571,
         30571,
         false,
         false,
         true,
         {{-0.094688999999999995, 0.040010999999999998, -0.061872999999999997},
          {0.061008999999999994, 0.18732099999999999, 0.058798999999999997}},
         1e-8},
        {"e57/bunnyFloat.e57",
         30571,
         30571,
         false,
         false,
         true,
         {{-0.094688999999999995, 0.040010999999999998, -0.061872999999999997},
          {0.061008999999999994, 0.18732099999999999, 0.058798999999999997}},
         1e-8},
        {"e57/bunnyInt21.e57",
         30571,
         30571,
         false,
         false,
         true,
         {{-0.094688999999999995, 0.040010999999999998, -0.061872999999999997},
          {0.061008999999999994, 0.18732099999999999, 0.058798999999999997}},
         1e-8},
        {"e57/bunnyInt32.e57",
         30571,
         30571,
         false,
         false,
         true,
         {{-0.094688999999999995, 0.040010999999999998, -0.061872999999999997},
          {0.061008999999999994, 0.18732099999999999, 0.058798999999999997}},
         1e-8},
        {"e57/pumpAVisualReferenceImage.e57",
         155201,
         155201,
         true,
         true,
         true,
         {{-2.9037639999999998, -5.3011029999999995, -1.899705},
          {1.7216039999999999, -0.79264699999999999, 1.8430029999999999}},
         1.5e-6}, // loose by one 1e-6 step
        {"e57/A_B.e57",
         6,
         6,
         true,
         true,
         true,
         {{-44.952201843261719, -1.3493000268936157, -0.60769999027252197},
          {-42.639499664306641, 2.0578000545501709, 0.66670000553131104}}},
        {"e57/A_B_different_dims.e57",
         2,
         2,
         false,
         false,
         true,
         {{83.197845458984375, 537.27032470703125, 4.59027576446533203},
          {84.174026489257812, 538.46844482421875, 4.62872600555419922}}},
        {"e57/translationWithoutRotation.e57", 4, 4, false, false, true, {{4, 5, 6}, {5, 6, 6}}},
        {"e57/ColouredCubeFloat.e57", 7680, 7680, true, false, true, {{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}}},
        {"e57/integer_intensity.e57", 2, 2, false, true, true, {{1.1, 2.2, 3.3}, {4.4, 5.5, 6.6}}},
        {"e57/scaled_integer_intensity.e57", 2, 2, false, true, true, {{1.1, 2.2, 3.3}, {4.4, 5.5, 6.6}}},
        {"e57/empty_pc.e57", 0, 0, false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<PointReader> reader;
        const PointView v = readFile(c.file, &reader);
        // openPointFile must pick the E57 reader, which reports the driver name readers.e57.
        EXPECT_EQ(reader->driver(), "readers.e57");
        EXPECT_EQ(reader->pointCount(), c.records);
        ASSERT_EQ(v.size(), c.points);
        EXPECT_EQ(reader->hasColor(), c.color);
        EXPECT_EQ(reader->hasIntensity(), c.intensity);
        // Without colour or intensity the arrays stay empty rather than holding zeros, so their
        // sizes are 0.
        EXPECT_EQ(v.red.size(), c.color ? c.points : 0u);
        EXPECT_EQ(v.intensity.size(), c.intensity ? c.points : 0u);
        // Skipping empty views also keeps minmax_element from returning the end pointer, which
        // must not be dereferenced.
        if (!c.hasBounds || v.size() == 0) continue;
        // Every point inside the stated box, and the points reach its faces.
        const double* col[3] = {v.x.data(), v.y.data(), v.z.data()};
        for (int k = 0; k < 3; ++k) {
            // minmax_element yields pointers to the smallest and largest value of one axis.
            const auto [lo, hi] = std::minmax_element(col[k], col[k] + v.size());
            // The two bound checks keep every point inside the box widened by the tolerance. The
            // two NEAR checks require the extremes to reach its faces, so a box that is too loose
            // also fails.
            EXPECT_GE(*lo, c.bounds.lo[k] - c.tolerance) << "axis " << k;
            EXPECT_LE(*hi, c.bounds.hi[k] + c.tolerance) << "axis " << k;
            EXPECT_NEAR(*lo, c.bounds.lo[k], c.tolerance) << "axis " << k;
            EXPECT_NEAR(*hi, c.bounds.hi[k], c.tolerance) << "axis " << k;
        }
    }
}

TEST(E57Reader, TheFourBunnyEncodingsGiveTheSamePoints) {
    // The double-precision file is the reference the other three encodings are compared to.
    const PointView reference = readFile("e57/bunnyDouble.e57");
    // Float keeps about 7 digits; the scaled integers have a scale of 1e-6 m.
    const struct {
        const char* file;
        double tolerance;
    } others[] = {{"e57/bunnyFloat.e57", 1e-8},
                  {"e57/bunnyInt21.e57", 0.5e-6 + 1e-12},
                  {"e57/bunnyInt32.e57", 0.5e-6 + 1e-12}};
    for (const auto& other : others) {
        SCOPED_TRACE(other.file);
        const PointView v = readFile(other.file);
        ASSERT_EQ(v.size(), reference.size());
        // worst is the largest absolute difference over all points and all three axes.
        double worst = 0;
        for (std::size_t i = 0; i < v.size(); ++i)
            worst = std::max({worst, std::fabs(v.x[i] - reference.x[i]), std::fabs(v.y[i] - reference.y[i]),
                              std::fabs(v.z[i] - reference.z[i])});
        EXPECT_LE(worst, other.tolerance);
    }
}

TEST(E57Reader, SphericalRecordsBecomeCartesianPoints) {
    // tiny_spherical: range 1 m, azimuth and elevation stepping together; the first record is at
    // azimuth 0, elevation 0.
    const PointView v = readFile("e57/tiny_spherical.e57");
    // Only the 180 valid records of the 360 are delivered.
    ASSERT_EQ(v.size(), 180u);
    EXPECT_NEAR(v.x[0], 1.0, 1e-12);
    EXPECT_NEAR(v.y[0], 0.0, 1e-12);
    EXPECT_NEAR(v.z[0], 0.0, 1e-12);
    // With range 1, every converted point must lie on the unit sphere.
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_NEAR(std::sqrt(v.x[i] * v.x[i] + v.y[i] * v.y[i] + v.z[i] * v.z[i]), 1.0, 1e-12);
    // Record 90 (the 46th valid one): azimuth = elevation = 0.785 rad.
    const double a = 0.785;
    // At azimuth = elevation = a, the point is x = cos(a) cos(a), y = cos(a) sin(a), z = sin(a).
    EXPECT_NEAR(v.x[45], std::cos(a) * std::cos(a), 1e-12);
    EXPECT_NEAR(v.y[45], std::cos(a) * std::sin(a), 1e-12);
    EXPECT_NEAR(v.z[45], std::sin(a), 1e-12);
}

TEST(E57Reader, ThePoseMovesEveryPoint) {
    const Bytes file = loadFile(testDataPath("e57/translationWithoutRotation.e57"));
    const std::string xml = xmlOf(file);
    // The pose element is cut from its opening tag through "</pose>", whose seven characters the
    // to + 7 below steps over.
    const std::size_t from = xml.find("<pose"), to = xml.find("</pose>");
    ASSERT_NE(from, std::string::npos);
    const std::string withoutPose = xml.substr(0, from) + xml.substr(to + 7);
    // Without the pose the points stay in the scan's own frame; with it, each point should move by
    // the translation (4, 5, 6).
    const PointView local = readBytes(withXml(file, withoutPose));
    const PointView world = readBytes(file);
    ASSERT_EQ(world.size(), 4u);
    ASSERT_EQ(local.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // The difference is exact, so the translation is added without any other change to the
        // coordinates.
        EXPECT_EQ(world.x[i] - local.x[i], 4.0);
        EXPECT_EQ(world.y[i] - local.y[i], 5.0);
        EXPECT_EQ(world.z[i] - local.z[i], 6.0);
    }

    // A quarter turn about z (w = z = sqrt(1/2)) before the translation: (x, y, z) -> (-y, x, z).
    const std::string rotated = replaced(xml, "<translation", R"(<rotation type="Structure">
        <w type="Float">0.70710678118654757</w><x type="Float"/><y type="Float"/>
        <z type="Float">0.70710678118654757</z></rotation><translation)");
    // The rotation element is inserted just before the translation, inside the same pose.
    const PointView turned = readBytes(withXml(file, rotated));
    ASSERT_EQ(turned.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // For the quarter turn, local (x, y, z) maps to (-y, x, z) and then (4, 5, 6) is added;
        // local (1, 0, 0) lands at (4, 6, 6).
        EXPECT_NEAR(turned.x[i], -local.y[i] + 4.0, 1e-12);
        EXPECT_NEAR(turned.y[i], local.x[i] + 5.0, 1e-12);
        EXPECT_NEAR(turned.z[i], local.z[i] + 6.0, 1e-12);
    }
}

TEST(E57Reader, MultiScanFileGivesThePointsOfBothScansInOrder) {
    const PointView v = readFile("e57/A_B.e57");
    ASSERT_EQ(v.size(), 6u);
    // Points come scan by scan in the file's order: two from the first scan, then four from the
    // second.
    for (std::size_t i = 0; i < 2; ++i) // scan "B2 - Cloud"
        EXPECT_NEAR(v.x[i], -42.64, 0.01);
    for (std::size_t i = 2; i < 6; ++i) // scan "A4 - Cloud"
        EXPECT_LT(v.x[i], -44.2);
    // Colours stored 0..255 become 0..65535 (a multiple of 257); intensities lie in 0..65535.
    for (std::size_t i = 0; i < 6; ++i) {
        // A 0..255 colour multiplied by 257 leaves no remainder; 128 becomes 32896.
        EXPECT_EQ(v.red[i] % 257, 0);
        EXPECT_EQ(v.green[i] % 257, 0);
        EXPECT_EQ(v.blue[i] % 257, 0);
        EXPECT_GE(v.intensity[i], 0.0f);
        EXPECT_LE(v.intensity[i], 65535.0f);
    }
}

TEST(E57Reader, IntensityIsScaledFromItsLimits) {
    // Both files hold intensities at their lower and upper limit (-66..66 and -66.6..66.6).
    for (const char* f : {"e57/integer_intensity.e57", "e57/scaled_integer_intensity.e57"}) {
        SCOPED_TRACE(f);
        const PointView v = readFile(f);
        ASSERT_EQ(v.intensity.size(), 2u);
        // The record at the lower limit maps to 0 and the one at the upper limit to 65535.
        EXPECT_FLOAT_EQ(v.intensity[0], 0.0f);
        EXPECT_FLOAT_EQ(v.intensity[1], 65535.0f);
    }
}

// Reading a file with a bad page checksum must raise PointIoError, with a message that names both
// the checksum kind and the file.
TEST(E57Reader, CorruptPageChecksumIsAnError) {
    try {
        readFile("e57/corrupt_crc.e57");
        // Reaching this line means the read succeeded, which fails the test.
        FAIL() << "no error";
    } catch (const PointIoError& e) {
        EXPECT_NE(std::string(e.what()).find("CRC-32C"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("corrupt_crc.e57"), std::string::npos) << e.what();
    }
}

TEST(E57Reader, CorruptedCopiesGiveClearErrors) {
    const Bytes ab = loadFile(testDataPath("e57/A_B.e57"));
    // The XML text of the copy, which the cases below edit and put back with withXml.
    const std::string xml = xmlOf(ab);
    // A_B.e57: scan 0's section at logical 48 (id, length at 56, first packet at 64), its one
    // data packet at 80 (type, length - 1 at 82, bytestream count at 84, lengths from 86).
    const auto edit = [&](auto change) {
        Bytes b = ab;
        change(b);
        return b;
    };
    // sealed redoes the checksums after the change, so the damage gets past the CRC-32C check and
    // reaches the check whose message the case expects. Setting bytes 82 and 83 to 0xFF makes the
    // stored length - 1 0xFFFF, a 65536-byte packet.
    const auto sealed = [&](auto change) {
        Bytes b = ab;
        change(b);
        reseal(b);
        return b;
    };
    // what names the case in the trace, file holds the damaged bytes, and message is text the
    // error must contain.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    // Header edits follow the E57 layout: version at 8, file length at 16, XML offset at 24, XML
    // length at 32, page size at 40. Offset 1021 lies in bytes 1020..1023, the checksum of the
    // first 1024-byte page. 6000 is not a multiple of 1024, and 600 bytes is less than one page. A
    // record count of 3 where the data holds 2 runs out of data.
    const Case cases[] = {
        {"empty file", Bytes{}, "signature"},
        {"wrong signature", edit([](Bytes& b) { b[4] = 'X'; }), "signature"},
        {"one short page", Bytes(ab.begin(), ab.begin() + 600), "shorter than one"},
        {"flipped byte in a data page", edit([](Bytes& b) { b[100] ^= 0x10; }), "CRC-32C"},
        {"flipped byte in the XML", edit([](Bytes& b) { b[b.size() - 1500] ^= 1; }), "CRC-32C"},
        {"last page cut off", Bytes(ab.begin(), ab.end() - 1024), "truncated"},
        {"length not whole pages", sealed([](Bytes& b) { set64(b, 16, 6000); }), "whole number of pages"},
        {"version 2", sealed([](Bytes& b) { b[8] = 2; }), "version"},
        {"page size 2048", sealed([](Bytes& b) { set64(b, 40, 2048); }), "page size"},
        {"XML offset past the end", sealed([](Bytes& b) { set64(b, 24, 1 << 20); }), "outside the file"},
        {"XML offset into a checksum", sealed([](Bytes& b) { set64(b, 24, 1021); }), "checksum"},
        {"XML length past the end", sealed([](Bytes& b) { set64(b, 32, 1ull << 40); }), "runs past the end"},
        {"XML not well formed", withXml(ab, xml.substr(0, xml.size() / 2)), "does not parse"},
        {"XML without e57Root", withXml(ab, "<?xml version=\"1.0\"?><root/>"), "e57Root"},
        {"section outside the file",
         withXml(ab, replaced(xml, "fileOffset=\"48\"", "fileOffset=\"9000000\"")), "outside the file"},
        {"section offset not a number", withXml(ab, replaced(xml, "fileOffset=\"48\"", "fileOffset=\"4x8\"")),
         "bad count or offset"},
        {"record count beyond the section",
         withXml(ab, replaced(xml, "recordCount=\"2\"", "recordCount=\"99999999999999\"")), "claims"},
        {"record count beyond the data", withXml(ab, replaced(xml, "recordCount=\"2\"", "recordCount=\"3\"")),
         "data ends"},
        {"field missing from the prototype",
         withXml(ab, replaced(xml, "<colorBlue type=\"Integer\" minimum=\"0\" maximum=\"255\"/>", "")),
         "bytestreams"},
        {"no coordinates",
         withXml(ab, replaced(replaced(xml, "<cartesianX", "<somethingElse"), "</cartesianX>",
                              "</somethingElse>")),
         "neither cartesian"},
        {"maximum below minimum",
         withXml(ab, replaced(xml, "<colorRed type=\"Integer\" minimum=\"0\" maximum=\"255\"/>",
                              "<colorRed type=\"Integer\" minimum=\"10\" maximum=\"5\"/>")),
         "maximum below"},
        {"unknown field type",
         withXml(ab, replaced(xml, "<colorRed type=\"Integer\"", "<colorRed type=\"Blob\"")),
         "unsupported type"},
        {"zero rotation",
         withXml(ab,
                 replaced(xml, "<cartesianBounds",
                          "<pose type=\"Structure\"><rotation type=\"Structure\"/></pose><cartesianBounds")),
         "quaternion"},
        {"not a compressed vector section", sealed([](Bytes& b) { b[48] = 3; }), "not a compressed vector"},
        {"first packet outside its section", sealed([](Bytes& b) { set64(b, 64, 600); }), "first packet"},
        {"unknown packet type", sealed([](Bytes& b) { b[80] = 7; }), "unknown packet type"},
        {"packet longer than its section", sealed([](Bytes& b) { b[82] = b[83] = 0xFF; }),
         "past the end of its section"},
        {"bytestream lengths overrun the packet", sealed([](Bytes& b) { b[86] = 0xF0; }), "overrun"},
    };
    // Every case must fail with PointIoError; reading any damaged copy successfully fails the
    // test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const PointView v = readBytes(c.file);
            FAIL() << "no error, " << v.size() << " points";
        } catch (const PointIoError& e) {
            // Only a substring is matched, so the message may carry more context, such as the file
            // name.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(E57Reader, EditedCopiesStillReadWhenOnlyTheChecksumsWereRedone) {
    // The helpers above must not damage a file by themselves.
    const Bytes ab = loadFile(testDataPath("e57/A_B.e57"));
    Bytes copy = ab;
    // Resealing an untouched copy must reproduce the original bytes, and putting back the same XML
    // must still give all 6 points. So an error in the cases above comes from the edit, not from
    // the helpers.
    reseal(copy);
    EXPECT_EQ(copy, ab);
    EXPECT_EQ(readBytes(withXml(ab, xmlOf(ab))).size(), 6u);
}

TEST(E57Reader, ADamagedDataPageIsFoundWhileReading) {
    // Pages of point data are checked as they are read, each once; the header and XML pages at open.
    Bytes file = loadFile(testDataPath("e57/tinyCartesianFloatRgb.e57"));
    // Byte 10 * 1024 + 5 lies in page 10, counting from 0 with 1024-byte pages. The header and XML
    // pages are checked at open, so the error must surface during readAllPoints.
    file[10 * 1024 + 5] ^= 0x01;
    // Opening must succeed here, since the open is outside the try.
    auto reader = openE57ReaderFromMemory(file.data(), file.size(), "damaged.e57");
    try {
        readAllPoints(*reader);
        FAIL() << "no error";
    } catch (const PointIoError& e) {
        // The trailing space keeps "page 100" or "page 101" from matching.
        EXPECT_NE(std::string(e.what()).find("page 10 "), std::string::npos) << e.what();
    }
}

TEST(E57Reader, AMalformedLimitFallsBackToTheFieldLimits) {
    const Bytes ab = loadFile(testDataPath("e57/A_B.e57"));
    const std::string xml = xmlOf(ab);
    // The unedited file's colours are the reference.
    const PointView good = readBytes(ab);
    // Scan 0's red maximum unreadable: the colorRed field's own 0..255 gives the same colours.
    const std::string bad = replaced(xml, "<colorRedMaximum type=\"Integer\">255</colorRedMaximum>",
                                     "<colorRedMaximum type=\"String\">2x5</colorRedMaximum>");
    // If the replaced text were not found, the XML would be unchanged and the test would prove
    // nothing.
    ASSERT_NE(bad, xml);
    const PointView v = readBytes(withXml(ab, bad));
    ASSERT_EQ(v.size(), 6u);
    // Equal colours show that the field's 0..255 range takes the place of the unreadable limit, so
    // 255 still maps to 65535.
    EXPECT_EQ(v.red, good.red);
}
