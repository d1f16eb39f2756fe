// Small damaged copies of the shared test files, made here: each must give a clear PointIoError
// that names the file, before anything is sized by the damaged field, or (for points that carry no
// position) the file's other points with the left-out ones counted.
#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"
#include "LazTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace pointio;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes testFile(const char* name) {
    return laztest::readFile(testDataPath(name));
}

template <typename T> Bytes patched(Bytes file, std::size_t offset, T value) {
    std::memcpy(file.data() + offset, &value, sizeof(T));
    return file;
}

Bytes replaced(const Bytes& file, const std::string& from, const std::string& to) {
    std::string text(file.begin(), file.end());
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("test file lacks \"" + from + "\"");
    text.replace(at, from.size(), to);
    return Bytes(text.begin(), text.end());
}

// Opening and reading every point must fail with a message naming the file and holding `expected`.
void expectRefused(const Bytes& file, const std::string& name, const std::string& expected) {
    try {
        auto reader = openPointBuffer(file.data(), file.size(), name);
        PointBlock block;
        while (reader->read(block, 4096) > 0) {
        }
        ADD_FAILURE() << name << ": no error, expected \"" << expected << "\"";
    } catch (const PointIoError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind(name, 0), 0u) << "the message does not begin with the file name: " << message;
        EXPECT_NE(message.find(expected), std::string::npos) << message;
    }
}

} // namespace

// A LAZ header's point count is bounded by what its compressed bytes can hold, before the chunks
// (or a caller trusting the count) are sized by it; a point takes at least a bit of the stream.
TEST(DamagedInput, LazPointCountsBeyondWhatTheBytesHold) {
    const Bytes laz = testFile("laz/point10.laz");
    // No chunk table (offset 0 at the start of the point data) and a chunk of 0xFFFFFFFE points:
    // without the bound one chunk would hold them all, and a load reserved 1.6 GB for 100 M points.
    const Bytes noTable = patched<std::uint32_t>(patched<std::int64_t>(laz, 321, 0), 293, 0xFFFFFFFEu);
    for (std::uint32_t count : {100000000u, 0xFFFFFFFFu, std::uint32_t(8 * laz.size())}) {
        SCOPED_TRACE(count);
        expectRefused(patched<std::uint32_t>(noTable, 107, count), "claims.laz", "can hold");
        expectRefused(patched<std::uint32_t>(laz, 107, count), "claims.laz", "can hold");
    }
    // A claim the bytes can hold but the data does not: the decoder runs out, and says in which
    // file. The reader lets the caller reserve no more than the file's size in points.
    const Bytes modest = patched<std::uint32_t>(noTable, 107, 20000);
    auto reader = openPointBuffer(modest.data(), modest.size(), "modest.laz");
    EXPECT_EQ(reader->pointCount(), 20000u);
    EXPECT_LE(reader->reservablePoints(), modest.size());
    expectRefused(modest, "modest.laz", "LAZ chunk");
    // A chunk table that ends right after its count: its compressed sizes end before they begin.
    Bytes shortTable = patched<std::int64_t>(laz, 321, std::int64_t(laz.size()));
    for (std::uint8_t b : {0, 0, 0, 0, 1, 0, 0, 0})
        shortTable.push_back(b);
    expectRefused(shortTable, "table.laz", "compressed data ends early");
    // Cut inside the compressed points.
    expectRefused(Bytes(laz.begin(), laz.begin() + 4000), "cut.laz", "");
}

// A scale whose steps are wider than the header's whole box (or that leaves double precision)
// cannot give the file's coordinates.
TEST(DamagedInput, LasScalesThatCannotExpressTheBounds) {
    const Bytes las = testFile("las/point10.las");
    for (double scale : {1e300, 1e12, -1e9, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(scale);
        expectRefused(patched<double>(las, 131, scale), "scale.las", "scale");
        expectRefused(patched<double>(las, 147, scale), "scale.las", "scale");
    }
    // The real files keep loading, the one with unscaled header bounds among them.
    for (const char* name : {"las/simple1_3.las", "las/test1_4.las", "las/simple1_4.las", "laz/simple.laz"}) {
        SCOPED_TRACE(name);
        auto reader = openPointFile(testDataPath(name));
        EXPECT_GT(readAllPoints(*reader).size(), 0u);
    }
}

TEST(DamagedInput, PlyHeadersMayHoldOnlyTheFormatsKeywords) {
    const Bytes ply = testFile("ply/cycloidal.ply");
    // One changed byte in a property line: read as an unknown keyword before, it dropped the
    // property and shifted every binary row after it (NaN sums, extremes of 3.4e38).
    expectRefused(replaced(ply, "property float y", "pr0perty float y"), "keyword.ply", "pr0perty");
    expectRefused(replaced(ply, "element face", "elemant face"), "keyword.ply", "elemant");
    // Comments and obj_info stay allowed.
    const Bytes commented = replaced(ply, "comment VCGLIB generated", "obj_info VCGLIB generated");
    auto reader = openPointBuffer(commented.data(), commented.size(), "commented.ply");
    EXPECT_EQ(readAllPoints(*reader).size(), 21384u);
}

TEST(DamagedInput, AsciiPlyCutInsideItsLastNumber) {
    const Bytes ply = testFile("ply/points_ascii.ply");
    ASSERT_EQ(ply.back(), '\n');
    // Without its line end the last number may have lost digits: cut "0.0424662" to "0.04246".
    const std::string text(ply.begin(), ply.end());
    const std::size_t last = text.rfind("0.0424662");
    ASSERT_NE(last, std::string::npos);
    const Bytes cut(ply.begin(), ply.begin() + std::ptrdiff_t(last + 7));
    expectRefused(cut, "cut.ply", "cut short");
    // The whole file still reads.
    auto reader = openPointBuffer(ply.data(), ply.size(), "whole.ply");
    EXPECT_EQ(readAllPoints(*reader).size(), reader->pointCount());
}

// Points without a finite position are left out by every reader, and counted.
TEST(DamagedInput, NonFinitePlyCoordinatesAreLeftOutAndCounted) {
    const std::string text = "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\n"
                             "property float z\nend_header\n"
                             "1 2 3\nnan 2 3\n4 inf 6\n7 8 -inf\n9 10 11\n";
    const Bytes ascii(text.begin(), text.end());
    auto reader = openPointBuffer(ascii.data(), ascii.size(), "holes.ply");
    const PointView view = readAllPoints(*reader);
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(view.x[0], 1.0);
    EXPECT_EQ(view.z[1], 11.0);
    EXPECT_EQ(reader->nonFinitePoints(), 3u);

    // Binary: a block of holes only is passed over, not taken for the end.
    const std::string head = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty double x\n"
                             "property double y\nproperty double z\nend_header\n";
    Bytes binary(head.begin(), head.end());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double v : {nan, 0.0, 0.0, nan, nan, nan, 5.0, 6.0, 7.0}) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        binary.insert(binary.end(), p, p + 8);
    }
    auto binaryReader = openPointBuffer(binary.data(), binary.size(), "holes.ply");
    PointBlock block;
    ASSERT_EQ(binaryReader->read(block, 2), 1u);
    EXPECT_EQ(block.x[0], 5.0);
    EXPECT_EQ(binaryReader->read(block, 2), 0u);
    EXPECT_EQ(binaryReader->nonFinitePoints(), 2u);
}
