// The LAZ decoder against real files: every record of every LAZ file that has an uncompressed twin
// must come out byte for byte as the twin stores it; the others must give the reference numbers
// of the testdata README (computed by an independent decoder).
#include "pointio/LazDecoder.h"
#include "pointio/PointIoError.h"
#include "laz/ChunkDecoder.h"
#include "las/LasRecordDecoder.h"
#include "LazTestSupport.h"
#include "ReferenceFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

using namespace pointio;
using namespace laztest;

namespace {

struct Twin {
    const char* laz;
    const char* las;
};

const Twin kTwins[] = {
    {"laz/point10.laz", "las/point10.las"},         {"laz/point-time.laz", "las/point-time.las"},
    {"laz/point-color.laz", "las/point-color.las"}, {"laz/point-time-color.laz", "las/point-time-color.las"},
    {"laz/extra-bytes.laz", "las/extra-bytes.las"}, {"laz/simple.laz", "las/simple.las"},
    {"laz/autzen_trim.laz", "las/autzen_trim.las"}, // three chunks
    {"laz/1_4_w_evlr.laz", "las/1_4_w_evlr.las"},   // layered, POINT14, an EVLR after the table
};

void expectSameRecords(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want,
                       std::size_t recordLength) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); i += recordLength)
        if (std::memcmp(got.data() + i, want.data() + i, recordLength) != 0)
            FAIL() << "record " << i / recordLength << " differs";
}

} // namespace

TEST(LazDecoder, DecodesEveryTwinByteForByte) {
    for (const Twin& t : kTwins) {
        SCOPED_TRACE(t.laz);
        const std::vector<std::uint8_t> file = readFile(testDataPath(t.laz));
        const std::vector<std::uint8_t> want = lasRecords(testDataPath(t.las));
        laz::DecoderOptions one;
        one.threads = 1;
        expectSameRecords(decodeAll(file, one), want, headerOf(file).pointRecordLength);
    }
}

// Several threads, pieces smaller than a chunk, a small window and odd block sizes must not change
// a single byte or the order.
TEST(LazDecoder, ParallelDecodingKeepsFileOrder) {
    const std::vector<std::uint8_t> file = readFile(testDataPath("laz/autzen_trim.laz"));
    const std::vector<std::uint8_t> want = lasRecords(testDataPath("las/autzen_trim.las"));
    struct Case {
        unsigned threads;
        std::size_t pieceBytes, chunksInFlight, block;
    };
    const Case cases[] = {
        {2, 2u << 20, 0, 4096},      {3, 2u << 20, 0, 997}, {8, 2u << 20, 0, 110000},
        {3, 34 * 1000 + 7, 0, 4096}, {3, 1000, 1, 333},     {4, 34 * 7, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.threads << " threads, pieces of " << c.pieceBytes << " bytes, block " << c.block);
        laz::DecoderOptions options;
        options.threads = c.threads;
        options.pieceBytes = c.pieceBytes;
        options.chunksInFlight = c.chunksInFlight;
        expectSameRecords(decodeAll(file, options, c.block), want, 34);
    }
}

TEST(LazDecoder, PublicEntryPointReadsTheMappedFile) {
    MappedFile f(testDataPath("laz/autzen_trim.laz"));
    const LasHeader h = parseLasHeader(f.data(), f.size(), f.path());
    std::unique_ptr<LazDecoder> decoder = openLazDecoder(h, f, 0);
    std::vector<std::uint8_t> got(h.pointCount * h.pointRecordLength);
    std::size_t total = 0;
    while (std::size_t n = decoder->read(got.data() + total * h.pointRecordLength, 50000))
        total += n;
    EXPECT_EQ(total, h.pointCount);
    EXPECT_EQ(decoder->read(got.data(), 10), 0u);
    expectSameRecords(got, lasRecords(testDataPath("las/autzen_trim.las")), h.pointRecordLength);
}

TEST(LazDecoder, StoppingEarlyEndsTheWorkers) {
    const std::vector<std::uint8_t> file = readFile(testDataPath("laz/autzen_trim.laz"));
    laz::DecoderOptions options;
    options.threads = 4;
    options.pieceBytes = 3400;
    const LasHeader h = headerOf(file);
    auto decoder = laz::openLazDecoder(h, file.data(), file.size(), "autzen_trim.laz", options);
    std::vector<std::uint8_t> buffer(10 * 34);
    EXPECT_EQ(decoder->read(buffer.data(), 10), 10u);
    decoder.reset(); // must join its threads, not hang
}

TEST(LazDecoder, MatchesTheReferenceNumbers) {
    for (const Reference& r : kLaz) {
        SCOPED_TRACE(r.file);
        const std::vector<std::uint8_t> file = readFile(testDataPath(r.file));
        const LasHeader h = headerOf(file);
        const std::vector<std::uint8_t> records = decodeAll(file);
        const std::size_t n = records.size() / h.pointRecordLength;
        ASSERT_EQ(n, r.count);
        double min[3] = {INFINITY, INFINITY, INFINITY}, max[3] = {-INFINITY, -INFINITY, -INFINITY},
               sum[3] = {};
        for (std::size_t i = 0; i < n; ++i)
            for (int a = 0; a < 3; ++a) {
                const double v =
                    field<std::int32_t>(&records[i * h.pointRecordLength], 4 * a) * h.scale[a] + h.offset[a];
                min[a] = std::min(min[a], v);
                max[a] = std::max(max[a], v);
                sum[a] += v;
            }
        for (int a = 0; a < 3; ++a) {
            // The README prints six decimals.
            EXPECT_NEAR(min[a], r.min[a], 5e-7);
            EXPECT_NEAR(max[a], r.max[a], 5e-7);
            EXPECT_NEAR(sum[a], r.sum[a], std::abs(r.sum[a]) * 1e-12 + 5e-7);
            EXPECT_EQ(field<std::int32_t>(records.data(), 4 * a), r.firstRaw[a]);
        }
        EXPECT_EQ(int(field<std::uint16_t>(records.data(), 12)), r.firstIntensity);
        if (r.firstRgb[0] >= 0) {
            const std::size_t rgb = LasRecordDecoder::colourOffset(h.pointFormat);
            ASSERT_NE(rgb, 0u);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(field<std::uint16_t>(records.data(), rgb + 2 * c), r.firstRgb[c]);
        }
    }
}

// The COPC file holds the points of simple.las in another order, with other scales and as point
// format 7: as a multiset of world coordinates in centimetres and the fields both formats share
// they must agree.
TEST(LazDecoder, CopcVariableChunksHoldThePointsOfSimpleLas) {
    using Key =
        std::tuple<long long, long long, long long, int, int, int, int, int, int, double, int, int, int>;
    auto keys = [](const std::vector<std::uint8_t>& records, const LasHeader& h) {
        const bool las14 = h.pointFormat >= 6;
        const std::size_t rgb = LasRecordDecoder::colourOffset(h.pointFormat);
        std::map<Key, int> m;
        for (std::size_t i = 0; i < records.size(); i += h.pointRecordLength) {
            const std::uint8_t* p = &records[i];
            long long c[3];
            for (int a = 0; a < 3; ++a)
                c[a] = std::llround((field<std::int32_t>(p, 4 * a) * h.scale[a] + h.offset[a]) * 100.0);
            const int returnNumber = las14 ? p[14] & 15 : p[14] & 7;
            const int returns = las14 ? p[14] >> 4 : (p[14] >> 3) & 7;
            const int classification = las14 ? p[16] : p[15] & 31;
            const int pointSource = field<std::uint16_t>(p, las14 ? 20 : 18);
            const double gps = field<double>(p, las14 ? 22 : 20);
            ++m[Key(c[0], c[1], c[2], field<std::uint16_t>(p, 12), returnNumber, returns, classification,
                    p[17], pointSource, gps, field<std::uint16_t>(p, rgb), field<std::uint16_t>(p, rgb + 2),
                    field<std::uint16_t>(p, rgb + 4))];
        }
        return m;
    };
    const std::vector<std::uint8_t> copc = readFile(testDataPath("laz/1.2-with-color.copc.laz"));
    const std::vector<std::uint8_t> las = readFile(testDataPath("las/simple.las"));
    const auto want = keys(lasRecords(testDataPath("las/simple.las")), headerOf(las));
    for (unsigned threads : {1u, 4u}) {
        laz::DecoderOptions options;
        options.threads = threads;
        const auto got = keys(decodeAll(copc, options), headerOf(copc));
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    }
}

TEST(LazDecoder, RefusesThePointwiseStreamOfLaszip10) {
    const std::vector<std::uint8_t> file = readFile(testDataPath("laz/point-version-1-point-wise.laz"));
    try {
        decodeAll(file);
        FAIL() << "decoded a compressor 1 file";
    } catch (const PointIoError& e) {
        EXPECT_NE(std::string(e.what()).find("compressor 1"), std::string::npos) << e.what();
    }
}

// LASzip 1.0 wrote the whole point data as one stream of version 1 POINT10 items: the chunk
// decoder, given that stream as one chunk, must give the twin's records and end at the file's
// last byte. (The same items may appear in chunked files.)
TEST(LazDecoder, Point10Version1MatchesItsTwin) {
    const std::vector<std::uint8_t> file = readFile(testDataPath("laz/point-version-1-point-wise.laz"));
    const LasHeader h = headerOf(file);
    laz::LaszipVlr vlr;
    vlr.compressor = std::uint16_t(laz::LazCompressor::PointwiseChunked);
    vlr.items = {{laz::LazItemType::Point10, 20, 1}};
    auto decoder = laz::makeChunkDecoder(vlr, h.pointRecordLength, file.data() + h.offsetToPointData,
                                         file.data() + file.size(), h.pointCount);
    std::vector<std::uint8_t> records(h.pointCount * h.pointRecordLength);
    decoder->decode(records.data(), 1000); // in two calls, across the end check
    decoder->decode(records.data() + 1000 * h.pointRecordLength, h.pointCount - 1000);
    EXPECT_EQ(decoder->position(), file.data() + file.size());
    expectSameRecords(records, lasRecords(testDataPath("las/point-version-1-point-wise.las")),
                      h.pointRecordLength);
}

TEST(LazDecoder, EmptyFileYieldsNoPoints) {
    std::vector<std::uint8_t> file = readFile(testDataPath("laz/simple.laz"));
    std::memset(file.data() + 107, 0, 4); // legacy point count
    EXPECT_TRUE(decodeAll(file).empty());
}
