// E57 decoding details checked on files written in code: the page checksum, bit-packed values of
// every width straddling packet boundaries, skipped index and empty packets, invalid states,
// colour and intensity scaling, and block-wise reading of scans larger than one block.
#include "pointio/bench/E57FileWriter.h"
#include "E57TestFiles.h"
#include "e57/Crc32c.h"
#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace pointio;
using namespace pointio::bench;
using namespace e57test;

// The first two checks use the published CRC-32C check value of the nine ASCII digits. The loop
// then requires crc32c and crc32cPortable to agree on random data for every pairing of length and
// start offset, including the empty range.
TEST(E57Crc32c, MatchesTheCheckValueAndTheTableLoop) {
    const char* check = "123456789";
    EXPECT_EQ(crc32c(reinterpret_cast<const std::uint8_t*>(check), 9), 0xE3069283u);
    EXPECT_EQ(crc32cPortable(reinterpret_cast<const std::uint8_t*>(check), 9), 0xE3069283u);
    // A fixed seed makes any failing length and offset repeat on every run.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> data(3100);
    for (auto& b : data)
        b = std::uint8_t(rng());
    // Lengths just below, at and above 8, with starts 1 and 3, put the range at uneven offsets and
    // sizes. The largest case, 2999 bytes from offset 3, ends at 3002, inside the 3100 bytes
    // filled above.
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 1020u, 2999u})
        for (std::size_t start : {0u, 1u, 3u})
            EXPECT_EQ(crc32c(data.data() + start, n), crc32cPortable(data.data() + start, n))
                << n << " " << start;
}

namespace {

// Exactly representable values of a ScaledInteger field, so a round trip can be compared exactly.
E57WriterScan scaledScan(std::uint64_t records, std::vector<E57WriterField> fields) {
    E57WriterScan scan;
    scan.fields = std::move(fields);
    scan.records = records;
    // The lambda keeps its own copy of the fields, taken after the move into scan.fields, so it
    // does not refer to this function's locals once the scan is returned. It gives the same value
    // for the same field index and record, which lets the tests recompute their expectations by
    // calling it again.
    scan.value = [fields = scan.fields](std::size_t k, std::uint64_t r) {
        E57WriterValue v;
        const E57WriterField& f = fields[k];
        // A spread of raw values over the whole range, ends included.
        const std::uint64_t span = std::uint64_t(f.maximum) - std::uint64_t(f.minimum);
        // Records cycle through the minimum (r % 3 == 0), the maximum (r % 3 == 1) and a scrambled
        // value below the span whose multiplication wraps modulo 2^64. A constant field with span
        // 0 takes the modulus 1, so pick is 0 there and no division by zero happens.
        const std::uint64_t pick = r % 3 == 0   ? 0
                                   : r % 3 == 1 ? span
                                                : (r * 0x9E3779B97F4A7C15ull) % (span ? span : 1);
        // The sum wraps in unsigned arithmetic and converts back to a signed value inside
        // minimum..maximum: for -3..3 with pick 6 the result is 3.
        v.raw = std::int64_t(std::uint64_t(f.minimum) + pick);
        // Floating fields get r / 4, which is exact in binary: record 5 gives 1.25.
        v.real = double(r) * 0.25;
        return v;
    };
    return scan;
}

} // namespace

TEST(E57Format, BitPackedValuesOfEveryWidthCrossPacketBoundaries) {
    TempDir dir;
    // Widths from 1 to 64 bits; few records per packet so values keep straddling packet ends.
    struct Case {
        std::int64_t minimum, maximum;
        std::size_t perPacket;
    };
    // Each range fixes the bit width by the E57 rule of the fewest bits that hold maximum -
    // minimum + 1 values. So 0..1 needs 1 bit, -3..3 has seven values and needs 3, 0..(2^57 + 5)
    // needs 58, and INT64_MIN..INT64_MAX needs all 64. A perPacket of 1 puts a single record in
    // each packet of X.
    const Case cases[] = {{0, 1, 5},
                          {-3, 3, 7},
                          {0, 255, 3},
                          {-1048576, 1048575, 11},
                          {0, 8191, 13},
                          {-8388608, 8388607, 1},
                          {INT32_MIN, INT32_MAX, 9},
                          {0, (1ll << 37) - 1, 6},
                          {-(1ll << 56), (1ll << 56) - 1, 4},
                          {0, (1ll << 57) + 5, 3},
                          {INT64_MIN / 2, INT64_MAX / 2, 5},
                          {INT64_MIN, INT64_MAX, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        // A power of two, so multiplying a raw value by it adds no rounding and ASSERT_EQ can
        // compare the decoded coordinates exactly.
        const double scale = 1.0 / 1024; // exact in binary
        E57WriterScan scan =
            scaledScan(257, {E57WriterField::scaled("cartesianX", c.minimum, c.maximum, scale),
                             E57WriterField::scaled("cartesianY", c.minimum, c.maximum, scale, 3.0),
                             E57WriterField::floating("cartesianZ", true)});
        // One entry per field in field order, so the packet boundaries of X, Y and Z fall mostly
        // at different records.
        scan.recordsPerPacket = {c.perPacket, c.perPacket + 2, 10};
        // Every case writes to the same path in the one temporary directory.
        const std::string path = dir.file("widths.e57");
        E57FileWriter::write(path, {scan});
        auto reader = openPointFile(path);
        const PointView v = readAllPoints(*reader);
        ASSERT_EQ(v.size(), 257u);
        for (std::uint64_t r = 0; r < 257; ++r) {
            // The generator recomputes record r's raw value. X and Y share the same limits, so
            // field 0's value is also Y's raw value, to which Y's offset 3.0 is added.
            const double raw = double(scan.value(0, r).raw);
            ASSERT_EQ(v.x[r], raw * scale) << r;
            ASSERT_EQ(v.y[r], raw * scale + 3.0) << r;
            // Z is expected at single precision, matching the true flag given to its floating
            // field.
            ASSERT_EQ(v.z[r], double(float(r * 0.25))) << r;
        }
    }
}

TEST(E57Format, FieldsFillPacketsAtTheirOwnPaceAndOtherPacketsAreSkipped) {
    TempDir dir;
    // The fields mix a double, a scaled integer, an integer field the reader does not deliver, a
    // zero-width constant and three colour channels, blue with the odd limits 10..20.
    E57WriterScan scan = scaledScan(
        1000, {E57WriterField::floating("cartesianX", false),
               E57WriterField::scaled("cartesianY", -5000, 5000, 0.001),
               E57WriterField::integer("rowIndex", 0, 999),           // not delivered
               E57WriterField::scaled("cartesianZ", 0, 0, 1.0, 42.0), // a constant: no bits
               E57WriterField::integer("colorRed", 0, 255), E57WriterField::integer("colorGreen", 0, 255),
               E57WriterField::integer("colorBlue", 10, 20)});
    // Packet sizes per field range from 1 to 999 records, so each field's packets end at different
    // records; the 999 of colorRed leaves one record for a second packet.
    scan.recordsPerPacket = {100, 37, 500, 1, 999, 3, 64};
    // With junkPackets set, the file also carries packets the reader has to pass over; all 1000
    // records must still come out in order.
    scan.junkPackets = true;
    const std::string path = dir.file("pace.e57");
    E57FileWriter::write(path, {scan});
    auto reader = openPointFile(path);
    ASSERT_TRUE(reader->hasColor());
    const PointView v = readAllPoints(*reader);
    ASSERT_EQ(v.size(), 1000u);
    for (std::uint64_t r = 0; r < 1000; ++r) {
        // X is a double-precision floating field, so r / 4 comes back exactly.
        ASSERT_EQ(v.x[r], r * 0.25);
        // The scale 0.001 is not exact in binary, so this comparison allows a few ulps.
        ASSERT_DOUBLE_EQ(v.y[r], scan.value(1, r).raw * 0.001);
        // cartesianZ spans 0..0, so its raw value is always 0 and every point gets 0 * 1.0 + 42.0.
        ASSERT_EQ(v.z[r], 42.0);
        // Red stored 0..255 is expected multiplied by 257, so 255 maps to 65535. For blue, raw 15
        // expects lround(5 * 65535.0 / 10) = lround(32767.5) = 32768.
        ASSERT_EQ(v.red[r], scan.value(4, r).raw * 257);
        // Without colorLimits, blue is scaled from its field's own limits 10..20.
        ASSERT_EQ(v.blue[r], std::lround((scan.value(6, r).raw - 10) * 65535.0 / 10));
    }
}

TEST(E57Format, InvalidRecordsAreLeftOutAcrossBlocks) {
    TempDir dir;
    // 100000 records (several read blocks); the first 40000 all invalid, then states cycle 0, 1, 2.
    E57WriterScan scan;
    scan.fields = {E57WriterField::floating("sphericalRange", true),
                   E57WriterField::floating("sphericalAzimuth", true),
                   E57WriterField::floating("sphericalElevation", true),
                   E57WriterField::integer("sphericalInvalidState", 0, 2),
                   E57WriterField::floating("intensity", true),
                   E57WriterField::integer("isIntensityInvalid", 0, 1)};
    scan.records = 100000;
    // Records 0..39999 are all state 2; after that only r % 3 == 0 is state 0 and is expected as a
    // point. The first such record is 40002, since 40000 % 3 == 1, giving 20000 points in all.
    const auto state = [](std::uint64_t r) { return r < 40000 ? 2 : int(r % 3); };
    // The lambda captures state by reference, so scan.value must not be called after this test's
    // locals are gone.
    scan.value = [&](std::size_t k, std::uint64_t r) {
        E57WriterValue v;
        switch (k) {
        case 0:
            v.real = 2.0;
            break;
        case 1:
            v.real = 0.5;
            break;
        case 2:
            v.real = -0.25;
            break;
        case 3:
            v.raw = state(r);
            break;
        case 4:
            v.real = (r % 5) / 4.0;
            break; // 0..1 without limits: the E57 convention
        default:
            // isIntensityInvalid is 1 on every seventh record, starting with record 0.
            v.raw = r % 7 == 0;
            break;
        }
        return v;
    };
    const std::string path = dir.file("states.e57");
    E57FileWriter::write(path, {scan});
    auto reader = openPointFile(path);
    // pointCount counts every record, valid or not, so it reports 100000 while only 20000 points
    // are delivered.
    EXPECT_EQ(reader->pointCount(), 100000u);
    // Small blocks too, so a block boundary falls inside every decoded block.
    std::vector<std::uint64_t> expected;
    for (std::uint64_t r = 0; r < 100000; ++r)
        if (state(r) == 0) expected.push_back(r);
    PointBlock block;
    std::size_t seen = 0;
    // read returns at most the requested 1000 points, and 0 once the scan is exhausted, which ends
    // the loop.
    while (std::size_t got = reader->read(block, 1000)) {
        ASSERT_LE(got, 1000u);
        for (std::size_t i = 0; i < got; ++i, ++seen) {
            // at() throws if the reader delivers more points than there are state-0 records.
            const std::uint64_t r = expected.at(seen);
            // The expected conversion is x = range cos(elevation) cos(azimuth), y = range
            // cos(elevation) sin(azimuth), z = range sin(elevation), with range 2, azimuth 0.5 and
            // elevation -0.25.
            ASSERT_NEAR(block.x[i], 2.0 * std::cos(-0.25f) * std::cos(0.5f), 1e-6);
            ASSERT_NEAR(block.y[i], 2.0 * std::cos(-0.25f) * std::sin(0.5f), 1e-6);
            ASSERT_NEAR(block.z[i], 2.0 * std::sin(-0.25f), 1e-6);
            // A flagged intensity is expected as 0; otherwise the 0..1 value scales to 0..65535,
            // so r % 5 == 2 gives 32767.5.
            const float want = r % 7 == 0 ? 0.0f : float((r % 5) / 4.0 * 65535.0);
            ASSERT_FLOAT_EQ(block.intensity[i], want) << r;
        }
    }
    // Every state-0 record arrived exactly once, and a further read past the end keeps returning
    // 0.
    EXPECT_EQ(seen, expected.size());
    EXPECT_EQ(reader->read(block, 1000), 0u);
}

TEST(E57Format, ADimensionMissingFromOneScanIsLeftOutEverywhere) {
    TempDir dir;
    E57WriterScan coloured = scaledScan(
        10, {E57WriterField::floating("cartesianX", true), E57WriterField::floating("cartesianY", true),
             E57WriterField::floating("cartesianZ", true), E57WriterField::integer("colorRed", 0, 255),
             E57WriterField::integer("colorGreen", 0, 255), E57WriterField::integer("colorBlue", 0, 255)});
    E57WriterScan plain = scaledScan(5, {E57WriterField::floating("cartesianX", true),
                                         E57WriterField::floating("cartesianY", true),
                                         E57WriterField::floating("cartesianZ", true)});
    // A scan with the same three fields but zero records.
    E57WriterScan empty = plain;
    empty.records = 0;
    const std::string both = dir.file("both.e57"), withEmpty = dir.file("withEmpty.e57");
    E57FileWriter::write(both, {coloured, plain});
    E57FileWriter::write(withEmpty, {coloured, empty});
    auto a = openPointFile(both);
    // The plain scan has no colour fields, so colour is dropped for the whole file while all 10 +
    // 5 points are still delivered.
    EXPECT_FALSE(a->hasColor());
    EXPECT_EQ(readAllPoints(*a).size(), 15u);
    // A scan without points does not take colour away from the others.
    auto b = openPointFile(withEmpty);
    EXPECT_TRUE(b->hasColor());
    EXPECT_EQ(readAllPoints(*b).size(), 10u);
}

TEST(E57Format, ColourLimitsOfTheScanWinOverTheFieldLimits) {
    TempDir dir;
    E57WriterScan scan = scaledScan(
        4, {E57WriterField::floating("cartesianX", true), E57WriterField::floating("cartesianY", true),
            E57WriterField::floating("cartesianZ", true), E57WriterField::integer("colorRed", 0, 4095),
            E57WriterField::integer("colorGreen", 0, 4095), E57WriterField::integer("colorBlue", 0, 4095)});
    // Coordinates are all 0 and each colour channel holds r * 1000, that is 0, 1000, 2000 and
    // 3000.
    scan.value = [](std::size_t k, std::uint64_t r) {
        E57WriterValue v;
        v.raw = k < 3 ? 0 : std::int64_t(r * 1000);
        return v;
    };
    // The scan's colorLimits give red 0..3000 and green 1000..2000, and leave blue's limits as
    // empty Integer elements.
    scan.extraXml = R"(<colorLimits type="Structure">
        <colorRedMinimum type="Integer">0</colorRedMinimum><colorRedMaximum type="Integer">3000</colorRedMaximum>
        <colorGreenMinimum type="Integer">1000</colorGreenMinimum><colorGreenMaximum type="Integer">2000</colorGreenMaximum>
        <colorBlueMinimum type="Integer"/><colorBlueMaximum type="Integer"/></colorLimits>)";
    const std::string path = dir.file("limits.e57");
    E57FileWriter::write(path, {scan});
    auto reader = openPointFile(path);
    const PointView v = readAllPoints(*reader);
    ASSERT_EQ(v.size(), 4u);
    // Red over 0..3000: 1000 * 65535 / 3000 = 21845, and 2000 gives 43690.
    const std::uint16_t red[] = {0, 21845, 43690, 65535};
    const std::uint16_t green[] = {0, 0, 65535, 65535}; // clamped outside 1000..2000
    // Green's 0 and 3000 fall outside 1000..2000 and end at 0 and 65535. Blue's 1000 expects 1000
    // * 65535 / 4095 ≈ 16003.7, which lround makes 16004.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v.red[i], red[i]);
        EXPECT_EQ(v.green[i], green[i]);
        // Blue's limits are degenerate (0..0): the field's 0..4095 applies.
        EXPECT_EQ(v.blue[i], std::lround(i * 1000 * 65535.0 / 4095));
    }
}
