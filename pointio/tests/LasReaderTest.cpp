/*
 * Checks that the LAS and LAZ reader returns the points its reference figures describe: the count,
 * extremes exact to the bit, sums within a relative tolerance, and the first point's coordinates,
 * intensity and colour. Other tests read in small blocks, read parts of a file on separate
 * threads, and build every point format in code. Headers corrupted by patching a real file's bytes
 * must throw PointIoError naming the file. Each header is also parsed on its own from a mapped
 * file, only to get the scale and offset that turn printed figures into exact expected
 * coordinates.
 */
#include "pointio/LasHeader.h"
#include "pointio/MappedFile.h"
#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"
#include "PointStats.h"
#include "ReferenceFigures.h"
#include "testing/TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pointio;

namespace {

// Each row follows the field order checkReference reads: file, point count, then min, max and sum
// of x, y and z, and then the first point's raw stored integers. After those come its intensity,
// its RGB (-1 when the file has no colour) and the anyIntensity flag. 1.0_1.las has one point, so
// its min, max and sum coincide.
const Reference kLas[] = {
    {"las/1.0_1.las",
     1,
     {470692.44, 4602888.9, 16.0},
     {470692.44, 4602888.9, 16.0},
     {470692.44, 4602888.9, 16.0},
     {47069244, 460288890, 1600},
     0,
     {-1, -1, -1},
     false},
    {"las/1_4_w_evlr.las",
     1000,
     {1694038.445637, 1816492.706270, 5592.749917},
     {1694539.677014, 1816497.976262, 5599.069687},
     {1694379477.654359, 1816495465.573155, 5597520.532653},
     {1726072618, -860129774, -1746345863},
     41,
     {-1, -1, -1},
     true},
    {"las/autzen-bmx-2010.las",
     829,
     {194472.82, 259222.19, 422.93},
     {194506.92, 259264.09, 434.51},
     {161231037.71, 214912086.4, 354407.02},
     {50686, 23501, 42654},
     25856,
     {41728, 40960, 40704},
     true},
    {"las/autzen_trim.las",
     110000,
     {636001.76, 848935.2, 406.26},
     {637179.22, 849497.9, 520.51},
     {70020104544.599747, 93406036431.280350, 47337127.729999},
     {63717798, 84939395, 41119},
     4,
     {84, 102, 93},
     true},
    {"las/extra-bytes.las",
     1065,
     {635619.85, 848899.7, 406.59},
     {638982.55, 853535.43, 586.38},
     {678721022.97, 906580758.489999, 462314.2},
     {63701224, 84902831, 43166},
     143,
     {68, 77, 88},
     true},
    {"las/point-color.las",
     1065,
     {493994.87, 4877429.62, 123.93},
     {494993.68, 4878817.02, 178.73},
     {526636816.64, 5195213595.259997, 140913.34},
     {49442861, 487745558, 13157},
     143,
     {68, 77, 88},
     true},
    {"las/point-time-color.las",
     1065,
     {493994.87, 4877429.62, 123.93},
     {494993.68, 4878817.02, 178.73},
     {526636816.64, 5195213595.259997, 140913.34},
     {49442861, 487745558, 13157},
     143,
     {68, 77, 88},
     true},
    {"las/point-time.las",
     1065,
     {493994.87, 4877429.62, 123.93},
     {494993.68, 4878817.02, 178.73},
     {526636816.64, 5195213595.259997, 140913.34},
     {49442861, 487745558, 13157},
     143,
     {-1, -1, -1},
     true},
    {"las/point-version-1-point-wise.las",
     11781,
     {2483569.14, 366203.87, 1480.88},
     {2484009.38, 366616.6, 1581.78},
     {29261636336.320473, 4316623974.520004, 17812198.38},
     {248357460, 36658890, 148148},
     159,
     {-1, -1, -1},
     true},
    {"las/point10.las",
     1065,
     {493994.87, 4877429.62, 123.93},
     {494993.68, 4878817.02, 178.73},
     {526636816.64, 5195213595.259997, 140913.34},
     {49442861, 487745558, 13157},
     143,
     {-1, -1, -1},
     true},
    {"las/simple.las",
     1065,
     {635619.85, 848899.7, 406.59},
     {638982.55, 853535.43, 586.38},
     {678721022.97, 906580758.489999, 462314.2},
     {63701224, 84902831, 43166},
     143,
     {68, 77, 88},
     true},
    {"las/simple1_3.las",
     999,
     {-235434.519, 5800843.145, 265.094},
     {-234935.841, 5800946.249, 273.811},
     {-235003707.616, 5795104998.011002, 270480.26},
     {-234935841, 800843145, 265094},
     1,
     {-1, -1, -1},
     true},
    {"las/simple1_4.las",
     22600,
     {1.0, 1.0, 44.0},
     {226.0, 100.0, 254.0},
     {2565100.0, 1141300.0, 3756765.0},
     {0, 0, 100000},
     0,
     {25600, 26624, 26880},
     false},
    {"las/test1_4.las",
     1000,
     {1694038.445637, 1816492.706270, 5592.749917},
     {1694539.677014, 1816497.976262, 5599.069687},
     {1694379477.654359, 1816495465.573155, 5597520.532653},
     {1726072618, -860129774, -1746345863},
     41,
     {-1, -1, -1},
     true},
};

// The README prints extremes with six decimals; the exact value is the stored integer nearest to
// the printed one, times the file's scale, plus its offset, in double: the reader must give it
// bit for bit.
double exactCoordinate(double printed, double scale, double offset) {
    // Example with scale 0.01 and offset 0: printed 470692.44 divides to about 47069244, and
    // rounding removes the printing error. 47069244 * 0.01 is then the double the reader must
    // produce, so EXPECT_EQ can compare exactly.
    return std::round((printed - offset) / scale) * scale + offset;
}

void checkReference(const Reference& ref, PointReader& reader, const LasHeader& header) {
    // LAS and LAZ share one driver name. Every LAS point format carries intensity, so hasIntensity
    // holds for every file.
    EXPECT_EQ(reader.driver(), "readers.las");
    EXPECT_EQ(reader.pointCount(), ref.count);
    EXPECT_EQ(reader.hasColor(), ref.firstRgb[0] >= 0);
    EXPECT_TRUE(reader.hasIntensity());
    const PointStats s = gatherStats(reader);
    // This is ASSERT rather than EXPECT: with a wrong count, the per-axis figures would only add
    // noise.
    ASSERT_EQ(s.count, ref.count);
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(s.min[a], exactCoordinate(ref.min[a], header.scale[a], header.offset[a]));
        EXPECT_EQ(s.max[a], exactCoordinate(ref.max[a], header.scale[a], header.offset[a]));
        // A sum gathers rounding over many additions, so it gets a relative tolerance of 1e-12
        // plus 1e-9 for sums near zero.
        EXPECT_NEAR(s.sum[a], ref.sum[a], std::abs(ref.sum[a]) * 1e-12 + 1e-9);
        // The first point is the raw integer times scale plus offset, the expression the reader is
        // held to.
        EXPECT_EQ(s.first[a], double(ref.firstRaw[a]) * header.scale[a] + header.offset[a]);
    }
    EXPECT_EQ(s.firstIntensity, float(ref.firstIntensity));
    EXPECT_EQ(s.anyIntensity, ref.anyIntensity);
    if (ref.firstRgb[0] >= 0) {
        EXPECT_EQ(s.firstRgb[0], ref.firstRgb[0]);
        EXPECT_EQ(s.firstRgb[1], ref.firstRgb[1]);
        EXPECT_EQ(s.firstRgb[2], ref.firstRgb[2]);
    }
}

// Reads a whole file. An unreadable path gives an empty vector rather than an error, which the
// size assertion on simple.las would catch.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Overwrites sizeof(T) bytes at offset with the value's bytes in host order; the caller keeps that
// range inside the vector.
template <typename T> void patch(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

} // namespace

TEST(LasReader, EveryLasFileGivesTheReferenceFigures) {
    for (const Reference& ref : kLas) {
        SCOPED_TRACE(ref.file);
        const std::string path = testDataPath(ref.file);
        MappedFile f(path);
        // The header is parsed only for its scale and offset; the reader opens the path on its
        // own.
        const LasHeader header = parseLasHeader(f.data(), f.size(), path);
        auto reader = openPointFile(path);
        checkReference(ref, *reader, header);
    }
}

TEST(LasReader, EveryLazFileGivesTheReferenceFigures) {
    for (const Reference& ref : kLaz) {
        SCOPED_TRACE(ref.file);
        const std::string path = testDataPath(ref.file);
        MappedFile f(path);
        const LasHeader header = parseLasHeader(f.data(), f.size(), path);
        // This ensures every kLaz entry is compressed, so the test goes through decompression.
        ASSERT_TRUE(header.compressed);
        auto reader = openPointFile(path);
        checkReference(ref, *reader, header);
    }
}

TEST(LasReader, SmallBlocksGiveTheSamePointsAsLargeOnes) {
    const std::string path = testDataPath("las/autzen_trim.las");
    auto whole = openPointFile(path);
    const PointView all = readAllPoints(*whole);
    auto reader = openPointFile(path);
    PointBlock b;
    // at indexes the whole-file view and counts points consumed, while blocks counts non-empty
    // reads.
    std::size_t at = 0, blocks = 0;
    // 997 does not divide 110000, so the last block is short.
    while (std::size_t n = reader->read(b, 997)) {
        ++blocks;
        ASSERT_LE(n, 997u);
        for (std::size_t i = 0; i < n; ++i, ++at) {
            ASSERT_EQ(b.x[i], all.x[at]);
            ASSERT_EQ(b.z[i], all.z[at]);
            ASSERT_EQ(b.blue[i], all.blue[at]);
            ASSERT_EQ(b.intensity[i], all.intensity[at]);
        }
    }
    EXPECT_EQ(at, 110000u);
    // 110 full blocks of 997 make 109670 points, so the 111th block carries the last 330; (110000
    // + 996) / 997 is that ceiling, 111.
    EXPECT_EQ(blocks, (110000u + 996) / 997);
    // Once the reader is exhausted, read keeps returning 0 and leaves the block marked empty.
    EXPECT_EQ(reader->read(b, 997), 0u);
    EXPECT_EQ(b.count, 0u);
}

// Parts of an uncompressed file, read on threads of their own, give the points of the whole read
// at their places; the reader they came from reads on undisturbed, and parts outlive it.
TEST(LasReader, PartsOfAFileGiveItsPointsAtTheirPlaces) {
    const std::string path = testDataPath("las/autzen_trim.las");
    const PointView all = readAllPoints(*openPointFile(path));
    const std::size_t n = all.size();
    ASSERT_EQ(n, 110000u);
    struct Part {
        std::uint64_t first, count;
    };
    // The parts are the whole file, the first point, the middle third, an arbitrary run and the
    // last point. Two more are empty: one at the end, with first equal to n, and one inside the
    // file.
    const Part parts[] = {{0, n}, {0, 1}, {n / 3, n / 3}, {12345, 54321}, {n - 1, 1}, {n, 0}, {500, 0}};
    auto reader = openPointFile(path);
    PointBlock b;
    // The parent reads its first 1000 points before the parts are made, so each part must start at
    // its own first point, not at the parent's position. The reset afterwards checks that the
    // parts outlive the parent.
    ASSERT_EQ(reader->read(b, 1000), 1000u);
    std::vector<std::unique_ptr<PointReader>> readers;
    for (const Part& part : parts)
        readers.push_back(reader->readerOfPart(part.first, part.count));
    reader.reset();
    std::vector<std::thread> threads;
    // There is one slot per thread, written only by that thread, so no lock is needed; all threads
    // are joined before any slot is read.
    std::vector<std::string> faults(std::size(parts));
    for (std::size_t k = 0; k < std::size(parts); ++k)
        threads.emplace_back([&, k] {
            ASSERT_TRUE(readers[k]);
            // A part reader still reports the whole file's point count, not the size of its part.
            EXPECT_EQ(readers[k]->pointCount(), n);
            std::uint64_t at = parts[k].first;
            PointBlock block;
            while (const std::size_t got = readers[k]->read(block, 777)) {
                for (std::size_t i = 0; i < got; ++i, ++at)
                    if (block.x[i] != all.x[at] || block.y[i] != all.y[at] || block.z[i] != all.z[at] ||
                        block.red[i] != all.red[at] || block.intensity[i] != all.intensity[at])
                        faults[k] = "point " + std::to_string(at) + " differs";
            }
            // The end position catches parts that read too many or too few points, including the
            // two empty parts, which must read none.
            if (at != parts[k].first + parts[k].count)
                faults[k] = "ended at " + std::to_string(at) + " of " +
                            std::to_string(parts[k].first + parts[k].count);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t k = 0; k < std::size(parts); ++k)
        EXPECT_EQ(faults[k], "") << "part " << parts[k].first << " + " << parts[k].count;
}

TEST(LasReader, PartsOutsideTheFileAreErrorsAndCompressedFilesHaveNone) {
    auto reader = openPointFile(testDataPath("las/autzen_trim.las"));
    const std::uint64_t n = reader->pointCount();
    // first equal to n with count 1 runs past the end, and first n + 1 starts past it even with
    // count 0. A count of ~0 from 1 makes first + count wrap, which must be refused rather than
    // wrapped around. An empty part at n itself is accepted in the test above.
    EXPECT_THROW(reader->readerOfPart(n, 1), PointIoError);
    EXPECT_THROW(reader->readerOfPart(n + 1, 0), PointIoError);
    EXPECT_THROW(reader->readerOfPart(1, ~std::uint64_t(0)), PointIoError);
    // A compressed point depends on the ones before it.
    auto compressed = openPointFile(testDataPath("laz/autzen_trim.laz"));
    // For a compressed file, readerOfPart returns nullptr instead of throwing.
    EXPECT_EQ(compressed->readerOfPart(0, 10), nullptr);
}

TEST(LasReader, AFileWithoutPointsIsEmptyNotAnError) {
    auto reader = openPointFile(testDataPath("las/no-points.las"));
    EXPECT_EQ(reader->pointCount(), 0u);
    // A file without points still has a format: no-points.las is format 3, which carries colour,
    // so hasColor stays true.
    EXPECT_TRUE(reader->hasColor());
    PointBlock b;
    EXPECT_EQ(reader->read(b, 1000), 0u);
    EXPECT_EQ(readAllPoints(*reader).size(), 0u);
}

TEST(LasReader, TheExtensionChoosesTheReaderWhateverItsCase) {
    // The driver is chosen from the extension of the last path component, in any case. cloud.pcd
    // gets no driver here, and dir.las/file has no extension in its file name. openPointFile
    // throws for a path with no driver.
    EXPECT_EQ(inferReaderDriver("/data/Area.LAS"), "readers.las");
    EXPECT_EQ(inferReaderDriver("scan.Laz"), "readers.las");
    EXPECT_EQ(inferReaderDriver("mesh.PLY"), "readers.ply");
    EXPECT_EQ(inferReaderDriver("site.e57"), "readers.e57");
    EXPECT_EQ(inferReaderDriver("cloud.pcd"), "");
    EXPECT_EQ(inferReaderDriver("dir.las/file"), "");
    EXPECT_EQ(inferReaderDriver("noextension"), "");
    EXPECT_THROW(openPointFile("/tmp/cloud.xyz"), PointIoError);
}

TEST(LasReader, MissingFilesAndFoldersAreErrorsNamingThePath) {
    char folder[] = "/tmp/pointio-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // A folder named like a LAS file gets past the extension check, so its error must come from
    // opening it.
    const std::string dirNamedLas = std::string(folder) + "/scan.las";
    ASSERT_EQ(mkdir(dirNamedLas.c_str(), 0700), 0);
    for (const std::string& path : {std::string("/nonexistent/folder/a.las"), dirNamedLas}) {
        SCOPED_TRACE(path);
        try {
            openPointFile(path);
            ADD_FAILURE() << "no error";
        } catch (const PointIoError& e) {
            // Both errors must contain the full path exactly as given.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    rmdir(dirNamedLas.c_str());
    rmdir(folder);
}

// Headers that lie or files cut short, made from a real file: each must be refused with an
// error naming the file, before any point is read or any buffer is sized by the header.
TEST(LasReader, CorruptedHeadersAreRefused) {
    const std::vector<std::uint8_t> simple = fileBytes(testDataPath("las/simple.las"));
    const std::vector<std::uint8_t> v14 = fileBytes(testDataPath("las/1_4_w_evlr.las"));
    // The size fixes the arithmetic of the cuts: 1065 records of 34 bytes take 36210 bytes,
    // leaving 227 ahead of them. A cut at 227 therefore leaves a header but no points, and
    // removing one byte leaves the last record short.
    ASSERT_EQ(simple.size(), 36437u);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Each case copies a base file and applies one change, so it differs from a readable file in
    // one way only.
    auto add = [&](const char* what, const std::vector<std::uint8_t>& base, auto change) {
        std::vector<std::uint8_t> b = base;
        change(b);
        cases.push_back({what, std::move(b)});
    };
    add("empty file", simple, [](auto& b) { b.clear(); });
    add("cut inside the header", simple, [](auto& b) { b.resize(100); });
    add("cut after the header", simple, [](auto& b) { b.resize(227); });
    add("cut inside the points", simple, [](auto& b) { b.resize(b.size() - 1); });
    add("wrong signature", simple, [](auto& b) { b[0] = 'X'; });
    // The legacy count sits at 107: 1066 needs 34 more bytes, and 0xFFFFFFF0 times 34 overflows 32
    // bits. The record length at 105 follows: 35 makes 1065 records 37275 bytes, past 36437, and
    // 33 is below format 3's 34. The offset to points at 96, the header size at 94, the point
    // format at 104 and the version major at 24 complete the list.
    add("count larger than the file", simple, [](auto& b) { patch<std::uint32_t>(b, 107, 1066); });
    add("count near 2^32", simple, [](auto& b) { patch<std::uint32_t>(b, 107, 0xFFFFFFF0u); });
    add("record length too long for the file", simple, [](auto& b) { patch<std::uint16_t>(b, 105, 35); });
    add("record length below the format", simple, [](auto& b) { patch<std::uint16_t>(b, 105, 33); });
    add("offset to points past the end", simple, [](auto& b) { patch<std::uint32_t>(b, 96, 40000); });
    add("offset to points inside the header", simple, [](auto& b) { patch<std::uint32_t>(b, 96, 100); });
    add("header size past the end", simple, [](auto& b) { patch<std::uint16_t>(b, 94, 65535); });
    add("unknown point format", simple, [](auto& b) { b[104] = 11; });
    add("version 2.0", simple, [](auto& b) { b[24] = 2; });
    // 131 holds the x scale and 163 the y offset, the places the format test writes scales and
    // offsets (131 + 8a and 155 + 8a).
    add("zero scale", simple, [](auto& b) { patch<double>(b, 131, 0.0); });
    add("NaN offset", simple, [](auto& b) { patch<double>(b, 163, std::nan("")); });
    // A million VLRs cannot fit in a 36437-byte file.
    add("VLR count past the point data", simple, [](auto& b) { patch<std::uint32_t>(b, 100, 1000000); });
    // The 1.4 cases patch 1_4_w_evlr.las, whose legacy count is 0, so the 64-bit count at 247 is
    // the one used. ~0 there overflows once multiplied by the record length, and 235 holds the
    // EVLR start.
    add("64-bit count larger than the file", v14, [](auto& b) { patch<std::uint64_t>(b, 247, 1u << 20); });
    add("64-bit count near 2^64", v14, [](auto& b) { patch<std::uint64_t>(b, 247, ~std::uint64_t(0)); });
    add("EVLR start past the end", v14, [](auto& b) { patch<std::uint64_t>(b, 235, 1u << 30); });
    // The EVLR start is read back from 235, and the 8 bytes 20 past it are overwritten with 1 <<
    // 30.
    add("EVLR payload past the end", v14, [](auto& b) {
        std::uint64_t start = 0;
        std::memcpy(&start, b.data() + 235, 8);
        patch<std::uint64_t>(b, std::size_t(start) + 20, 1u << 30);
    });
    // A 1.4 file declaring the 1.2 header size of 227 is too small to hold its own 1.4 fields.
    add("LAS 1.4 header size below 375", v14, [](auto& b) { patch<std::uint16_t>(b, 94, 227); });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening and reading are both inside the try, so a fault found only while reading points
        // also counts. An exception of another type is not caught and fails the test.
        try {
            auto reader = openPointBuffer(c.bytes.data(), c.bytes.size(), "corrupt.las");
            readAllPoints(*reader);
            ADD_FAILURE() << "accepted";
        } catch (const PointIoError& e) {
            // The message must contain the name passed to openPointBuffer, as a buffer has no path
            // of its own.
            EXPECT_NE(std::string(e.what()).find("corrupt.las"), std::string::npos) << e.what();
        }
    }
}

TEST(LasReader, TheInMemoryPathReadsLikeTheFile) {
    const std::string path = testDataPath("las/extra-bytes.las");
    const std::vector<std::uint8_t> bytes = fileBytes(path);
    auto fromFile = openPointFile(path);
    // Given the same bytes and a name, the in-memory reader must yield vectors identical to the
    // file reader's.
    auto fromMemory = openPointBuffer(bytes.data(), bytes.size(), "extra-bytes.las");
    const PointView a = readAllPoints(*fromFile);
    const PointView b = readAllPoints(*fromMemory);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.red, b.red);
    EXPECT_EQ(a.intensity, b.intensity);
}

// Every point format, built in code (the shared files lack uncompressed formats 5, 8, 9 and 10):
// coordinates, intensity and colour must come from each format's own byte offsets, with three
// extra bytes after each record.
TEST(LasReader, EveryPointFormatReadsItsOwnFields) {
    for (std::uint8_t format = 0; format <= 10; ++format) {
        SCOPED_TRACE(int(format));
        // Formats 6 to 10 need a 1.4 header: 375 bytes, minor version 4, the legacy count left at
        // 0, and the count of 2 written to the 64-bit field at 247.
        const bool v14 = format >= 6;
        const std::uint16_t headerSize = v14 ? 375 : 227;
        // Each record gets three extra bytes, set to 0xEE below, so a read that runs past the
        // format's own fields would pick them up.
        const std::uint16_t length = LasHeader::baseRecordLength(format) + 3;
        std::vector<std::uint8_t> f(headerSize + 2 * length, 0);
        std::memcpy(f.data(), "LASF", 4);
        f[24] = 1;
        f[25] = v14 ? 4 : 2;
        patch<std::uint16_t>(f, 94, headerSize);
        // There are no VLRs, so the points start right after the header.
        patch<std::uint32_t>(f, 96, headerSize);
        f[104] = format;
        patch<std::uint16_t>(f, 105, length);
        patch<std::uint32_t>(f, 107, v14 ? 0 : 2);
        if (v14) patch<std::uint64_t>(f, 247, 2);
        for (int a = 0; a < 3; ++a) {
            // Scale is 0.001 on every axis; the offsets are 1000, 2000 and 3000 for x, y and z.
            patch<double>(f, 131 + 8 * a, 0.001);
            patch<double>(f, 155 + 8 * a, 1000.0 * (a + 1));
        }
        // RGB sits at byte 20 for format 2, at 28 for formats 3 and 5, and at 30 for formats 7, 8
        // and 10. Formats 0, 1, 4, 6 and 9 have none and must report no colour.
        const std::size_t rgb = format == 2                    ? 20
                                : (format == 3 || format == 5) ? 28
                                : format >= 7 && format != 9   ? 30
                                                               : 0;
        for (int p = 0; p < 2; ++p) {
            const std::size_t r = headerSize + std::size_t(p) * length;
            // Coordinates are at 0, 4 and 8 and intensity at 12 in every format. The second point
            // differs in x, intensity and blue, so reading the first record twice would show.
            patch<std::int32_t>(f, r, 1500 + p);
            patch<std::int32_t>(f, r + 4, -2500);
            patch<std::int32_t>(f, r + 8, 42);
            patch<std::uint16_t>(f, r + 12, std::uint16_t(300 + p));
            if (rgb) {
                patch<std::uint16_t>(f, r + rgb, 1000);
                patch<std::uint16_t>(f, r + rgb + 2, 2000);
                patch<std::uint16_t>(f, r + rgb + 4, std::uint16_t(3000 + p));
            }
            for (int k = 1; k <= 3; ++k)
                f[r + length - k] = 0xEE; // extra bytes
        }
        auto reader = openPointBuffer(f.data(), f.size(), "formats.las");
        EXPECT_EQ(reader->hasColor(), rgb != 0);
        const PointView v = readAllPoints(*reader);
        ASSERT_EQ(v.size(), 2u);
        // Point 1 has raw x 1501, so x is 1501 * 0.001 + 1000.0, about 1001.501, built here with
        // the same expression so the comparison is exact.
        EXPECT_EQ(v.x[1], 1501 * 0.001 + 1000.0);
        EXPECT_EQ(v.y[1], -2500 * 0.001 + 2000.0);
        EXPECT_EQ(v.z[1], 42 * 0.001 + 3000.0);
        EXPECT_EQ(v.intensity[1], 301.0f);
        if (rgb) {
            EXPECT_EQ(v.red[1], 1000);
            EXPECT_EQ(v.green[1], 2000);
            EXPECT_EQ(v.blue[1], 3001);
        }
    }
}
