// LAZ files that were cut, patched or garbled, and files written without a chunk table: a clear
// PointIoError (or, where the layout allows it, the right points), never a crash, a hang or an
// allocation sized by a lying field.
#include "pointio/PointIoError.h"
#include "laz/ChunkDecoder.h"
#include "laz/ChunkTable.h"
#include "laz/LaszipVlr.h"
#include "LazTestSupport.h"

#include <gtest/gtest.h>

using namespace pointio;
using namespace laztest;

namespace {

std::vector<std::uint8_t> testFile(const char* name) {
    return readFile(testDataPath(name));
}

template <typename T> void patch(std::vector<std::uint8_t>& file, std::size_t offset, T value) {
    std::memcpy(file.data() + offset, &value, sizeof(T));
}

std::int64_t tableOffset(const std::vector<std::uint8_t>& file) {
    return field<std::int64_t>(file.data(), headerOf(file).offsetToPointData);
}

std::size_t laszipVlrOffset(const std::vector<std::uint8_t>& file) {
    return std::size_t(headerOf(file).findVlr("laszip encoded", 22204)->dataOffset);
}

laz::ChunkTable chunksOf(const std::vector<std::uint8_t>& file) {
    const LasHeader h = headerOf(file);
    const std::size_t vlr = laszipVlrOffset(file);
    const laz::LaszipVlr v = laz::parseLaszipVlr(file.data() + vlr, file.size() - vlr, "test.laz");
    return laz::readChunkTable(v, h, file.data(), file.size(), "test.laz");
}

// Decoding must fail with a PointIoError whose message holds `expected`.
void expectError(const std::vector<std::uint8_t>& file, const std::string& expected, unsigned threads = 1) {
    laz::DecoderOptions options;
    options.threads = threads;
    try {
        decodeAll(file, options);
        ADD_FAILURE() << "no error, expected one containing \"" << expected << "\"";
    } catch (const PointIoError& e) {
        EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
}

} // namespace

// Our chunk table writer reproduces the tables LASzip wrote, fixed-size and variable alike.
TEST(LazChunkTable, EncodingReproducesTheWrittenTables) {
    for (const char* name : {"laz/autzen_trim.laz", "laz/1.2-with-color.copc.laz", "laz/append-bug.laz"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> file = testFile(name);
        const laz::ChunkTable table = chunksOf(file);
        const bool variable = field<std::uint32_t>(file.data(), laszipVlrOffset(file) + 12) == 0xFFFFFFFFu;
        const std::vector<std::uint8_t> encoded = laz::encodeChunkTable(table.chunks, variable);
        const std::size_t at = std::size_t(tableOffset(file));
        ASSERT_LE(at + encoded.size(), file.size());
        EXPECT_TRUE(std::equal(encoded.begin(), encoded.end(), file.begin() + std::ptrdiff_t(at)));
    }
}

// Writers that could not seek back store -1 and append the table offset at the end of the file;
// interrupted writers leave no table: point-wise chunks are then found one after the other,
// layered chunks by their own directories.
TEST(LazChunkTable, FilesWithoutATableAtItsOffsetStillDecode) {
    struct Case {
        const char* laz;
        const char* las; // twin, or null: compare with the file as written
        bool trailingOffset;
    };
    const Case cases[] = {
        {"laz/autzen_trim.laz", "las/autzen_trim.las", true},
        {"laz/autzen_trim.laz", "las/autzen_trim.las", false},
        {"laz/1_4_w_evlr.laz", "las/1_4_w_evlr.las", false},
        {"laz/1.2-with-color.copc.laz", nullptr, false},
        {"laz/append-bug.laz", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.laz << (c.trailingOffset ? " with the offset at the end" : " without table"));
        std::vector<std::uint8_t> file = testFile(c.laz);
        const std::vector<std::uint8_t> want = c.las ? lasRecords(testDataPath(c.las)) : decodeAll(file);
        const std::size_t pointData = headerOf(file).offsetToPointData;
        if (c.trailingOffset) {
            const std::int64_t offset = tableOffset(file);
            patch<std::int64_t>(file, pointData, -1);
            file.resize(file.size() + 8);
            patch(file, file.size() - 8, offset);
        } else {
            patch<std::int64_t>(file, pointData, std::int64_t(pointData));
        }
        for (unsigned threads : {1u, 3u}) {
            laz::DecoderOptions options;
            options.threads = threads;
            EXPECT_TRUE(decodeAll(file, options) == want) << threads << " threads";
        }
    }
}

TEST(LazCorruption, ChunkTableOffsetOutsideTheFile) {
    for (std::int64_t offset :
         {std::int64_t(1) << 62, std::int64_t(-5), std::int64_t(700000), std::int64_t(100)}) {
        SCOPED_TRACE(offset);
        std::vector<std::uint8_t> file = testFile("laz/autzen_trim.laz");
        patch(file, headerOf(file).offsetToPointData, offset);
        expectError(file, "chunk table offset");
    }
    // -1 with nothing sensible in the last 8 bytes.
    std::vector<std::uint8_t> file = testFile("laz/autzen_trim.laz");
    patch<std::int64_t>(file, headerOf(file).offsetToPointData, -1);
    expectError(file, "chunk table");
}

TEST(LazCorruption, TruncatedFiles) {
    const std::vector<std::uint8_t> whole = testFile("laz/autzen_trim.laz");
    const std::size_t table = std::size_t(tableOffset(whole));
    for (std::size_t size : {std::size_t(2144 + 4), std::size_t(2144 + 8 + 100), std::size_t(300000),
                             table - 1, table + 5, whole.size() - 1}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> file(whole.begin(), whole.begin() + std::ptrdiff_t(size));
        expectError(file, "test.laz: ");
    }
}

// A file cut inside its last chunk whose table was then appended again: the table's chunk sizes
// no longer fit before it.
TEST(LazCorruption, ChunkRunningPastTheTable) {
    const std::vector<std::uint8_t> whole = testFile("laz/autzen_trim.laz");
    const std::size_t table = std::size_t(tableOffset(whole));
    std::vector<std::uint8_t> file(whole.begin(), whole.begin() + std::ptrdiff_t(table - 1000));
    file.insert(file.end(), whole.begin() + std::ptrdiff_t(table), whole.end());
    patch(file, headerOf(file).offsetToPointData, std::int64_t(table - 1000));
    expectError(file, "runs past the chunk table");
}

TEST(LazCorruption, CountsThatDoNotFit) {
    {
        SCOPED_TRACE("header claims more points than the chunks hold");
        std::vector<std::uint8_t> file = testFile("laz/autzen_trim.laz");
        patch<std::uint32_t>(file, 107, 110000 + 50001);
        expectError(file, "too few");
    }
    {
        SCOPED_TRACE("header of a variable-chunk file claims more points");
        std::vector<std::uint8_t> file = testFile("laz/1.2-with-color.copc.laz");
        patch<std::uint64_t>(file, 247, 1066);
        expectError(file, "fewer than");
    }
    {
        SCOPED_TRACE("chunk table lists four billion chunks");
        std::vector<std::uint8_t> file = testFile("laz/autzen_trim.laz");
        patch<std::uint32_t>(file, std::size_t(tableOffset(file)) + 4, 0xFFFFFFFFu);
        expectError(file, "more than the");
    }
    {
        SCOPED_TRACE("unknown chunk table version");
        std::vector<std::uint8_t> file = testFile("laz/autzen_trim.laz");
        patch<std::uint32_t>(file, std::size_t(tableOffset(file)), 7);
        expectError(file, "version");
    }
    {
        SCOPED_TRACE("layered chunk holds another count than the table");
        std::vector<std::uint8_t> file = testFile("laz/1_4_w_evlr.laz");
        const std::size_t count = headerOf(file).offsetToPointData + 8 + 30;
        patch<std::uint32_t>(file, count, 999);
        expectError(file, "chunk table says");
    }
    {
        SCOPED_TRACE("layer larger than its chunk");
        std::vector<std::uint8_t> file = testFile("laz/1_4_w_evlr.laz");
        const std::size_t zLayer = headerOf(file).offsetToPointData + 8 + 30 + 4 + 4;
        patch<std::uint32_t>(file, zLayer, 0x7FFFFFFFu);
        expectError(file, "runs past the end of the chunk");
    }
    {
        SCOPED_TRACE("the decoders of a huge chunk are bounded by the chunk's bytes, not its count");
        std::vector<std::uint8_t> file = testFile("laz/1_4_w_evlr.laz");
        const std::size_t pointData = headerOf(file).offsetToPointData;
        // As many points as the header may claim for these bytes (a point takes at least a bit).
        const std::uint32_t most = std::uint32_t(4 * (file.size() - pointData));
        patch<std::uint64_t>(file, 247, most);
        patch<std::uint32_t>(file, pointData + 8 + 30, most);
        patch<std::uint32_t>(file, laszipVlrOffset(file) + 12, most);
        expectError(file, "LAZ chunk 1 of 1");
    }
    {
        SCOPED_TRACE("a count beyond what the compressed bytes can hold is refused before any chunk");
        std::vector<std::uint8_t> file = testFile("laz/1_4_w_evlr.laz");
        patch<std::uint64_t>(file, 247, 4000000000ull);
        expectError(file, "can hold");
    }
}

// A garbled arithmetic stream decodes to other symbols and so ends elsewhere than its writer
// ended it: caught at the end of the chunk (or layer), before the chunk's points are handed out.
// (A flip in the last bytes of a stream may only change the last values and goes unnoticed; the
// format has no checksum.) Here: flips in the body of the point-wise stream, or of the coordinate
// layer, of a few chunks of each file.
TEST(LazCorruption, FlippedBytesInTheStreams) {
    for (const char* name : {"laz/autzen_trim.laz", "laz/simple.laz", "laz/extra-bytes.laz",
                             "laz/append-bug.laz", "laz/1_4_w_evlr.laz", "laz/1.2-with-color.copc.laz"}) {
        const std::vector<std::uint8_t> whole = testFile(name);
        const LasHeader h = headerOf(whole);
        const laz::ChunkTable table = chunksOf(whole);
        const bool layered = h.pointFormat >= 6;
        const std::size_t vlr = laszipVlrOffset(whole);
        const std::size_t layers =
            laz::layerCount(laz::parseLaszipVlr(whole.data() + vlr, whole.size() - vlr, name));
        for (std::size_t c = 0; c < table.chunks.size(); c += 1 + table.chunks.size() / 3) {
            const laz::LazChunk& chunk = table.chunks[c];
            // The stream: after the raw first record, or the coordinate layer after the directory.
            std::size_t begin = std::size_t(chunk.offset) + h.pointRecordLength,
                        size = std::size_t(chunk.bytes) - h.pointRecordLength;
            if (layered) {
                size = field<std::uint32_t>(whole.data(), begin + 4);
                begin += 4 + 4 * layers;
            }
            if (chunk.points < 10 || size < 64) continue;
            for (double at : {0.05, 0.4, 0.8}) {
                const std::size_t pos = begin + std::size_t(double(size) * at);
                SCOPED_TRACE(::testing::Message() << name << " chunk " << c << " byte " << pos);
                std::vector<std::uint8_t> file = whole;
                file[pos] ^= 0x5A;
                for (unsigned threads : {1u, 3u})
                    expectError(file, "corrupt", threads);
            }
        }
    }
}

// Garbage anywhere in the point data (raw records, directories, streams, the table): an error or
// the header's number of records, never a crash (run under the sanitizers).
TEST(LazCorruption, FlippedBytesAnywhereNeverCrash) {
    for (const char* name : {"laz/simple.laz", "laz/append-bug.laz", "laz/1.2-with-color.copc.laz"}) {
        const std::vector<std::uint8_t> whole = testFile(name);
        const LasHeader h = headerOf(whole);
        std::size_t errors = 0, runs = 0;
        const std::size_t step = (whole.size() - h.offsetToPointData) / 60 + 1;
        for (std::size_t pos = h.offsetToPointData; pos < whole.size(); pos += step, ++runs) {
            std::vector<std::uint8_t> file = whole;
            file[pos] ^= 0xFF;
            try {
                EXPECT_EQ(decodeAll(file).size(), h.pointCount * h.pointRecordLength)
                    << name << " byte " << pos;
            } catch (const PointIoError&) {
                ++errors;
            }
        }
        EXPECT_GT(errors, runs / 2) << name;
    }
}

// A stream whose first four bytes are all 0xFF cannot come from an encoder; decoding it anyway
// would leave the decoder's interval and index its tables out of bounds (found by the fuzzer).
TEST(LazCorruption, StreamsStartingWithFourFFBytes) {
    const std::vector<std::uint8_t> whole = testFile("laz/1_4_w_evlr.laz");
    const std::size_t directory = headerOf(whole).offsetToPointData + 8 + 30 + 4;
    std::size_t layer = directory + 4 * 9;
    for (int i = 0; i < 9; ++i) {
        const std::uint32_t size = field<std::uint32_t>(whole.data(), directory + 4 * i);
        if (size >= 4) {
            SCOPED_TRACE(::testing::Message() << "layer " << i + 1);
            std::vector<std::uint8_t> file = whole;
            patch<std::uint32_t>(file, layer, 0xFFFFFFFFu);
            expectError(file, "corrupt");
        }
        layer += size;
    }
    std::vector<std::uint8_t> file = testFile("laz/simple.laz");
    patch<std::uint32_t>(file, headerOf(file).offsetToPointData + 8 + 34, 0xFFFFFFFFu);
    expectError(file, "corrupt");
}

TEST(LazCorruption, UnsupportedOrInconsistentItems) {
    struct Case {
        const char* file;
        std::size_t offset; // within the laszip VLR
        std::uint16_t value;
        const char* expected;
    };
    const Case cases[] = {
        {"laz/simple.laz", 0, 1, "compressor 1"},
        {"laz/simple.laz", 0, 9, "unknown LAZ compressor 9"},
        {"laz/simple.laz", 2, 1, "coder 1"},
        {"laz/simple.laz", 34, 99, "item type 99"},
        {"laz/simple.laz", 34, 2, "LAZ INT items are not supported"},
        {"laz/simple.laz", 34 + 6 + 4, 3, "GPSTIME11 items of version 3"},
        {"laz/simple.laz", 34 + 12, 9, "WAVEPACKET13"},
        {"laz/simple.laz", 34 + 12, 0, "(POINT10, GPSTIME11, BYTE) do not match point format 3"},
        {"laz/simple.laz", 34 + 12 + 2, 8, "RGB12 item of 8 bytes"},
        {"laz/1_4_w_evlr.laz", 34 + 4, 4, "POINT14 items of version 4"},
        {"laz/1_4_w_evlr.laz", 0, 2, "need layered chunks"},
        {"laz/append-bug.laz", 34 + 12 + 2, 4, "cover 42 bytes of a 41-byte point record"},
        {"laz/extra-bytes.laz", 34 + 18 + 2, 20, "cover 54 bytes of a 61-byte point record"},
        {"laz/extra-bytes.laz", 32, 200, "lists 200 items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.file << " byte " << c.offset << " = " << c.value);
        std::vector<std::uint8_t> file = testFile(c.file);
        patch(file, laszipVlrOffset(file) + c.offset, c.value);
        expectError(file, c.expected);
    }
}
