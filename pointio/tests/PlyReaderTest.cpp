#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"
#include "PointStats.h"
#include "testing/TestData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace pointio;

namespace {

// Figures of the shared PLY files, computed by an independent stdlib-only Python script (struct,
// float32 values widened to double, left-to-right sums). The ascii twins give the very same
// doubles as their binary files.
struct PlyReference {
    const char* file;
    std::uint64_t count;
    double min[3], max[3], sum[3], first[3];
    int firstRgb[3]; // -1: no colour
};

const PlyReference kPly[] = {
    {"ply/cycloidal.ply",
     21384,
     {0.239546000957489, -0.33862999081611633, 0.8106470108032227},
     {2.11454701423645, 1.5359569787979126, 1.9175610542297363},
     {25293.7687599957, 12604.439338912889, 25088.735232949257},
     {0.239546000957489, 0.5984579920768738, 1.3831119537353516},
     {255, 255, 255}},
    {"ply/fuze.ply",
     502,
     {-0.0363910011947155, -0.03671099990606308, 0.004015999846160412},
     {0.03622100129723549, 0.036802999675273895, 0.21914400160312653},
     {0.7008270165752037, 0.21793100057038828, 47.20827499125153},
     {0.0020469999872148037, -0.002870999975129962, 0.004031000193208456},
     {192, 192, 192}},
    {"ply/fuze_ascii.ply",
     502,
     {-0.0363910011947155, -0.03671099990606308, 0.004015999846160412},
     {0.03622100129723549, 0.036802999675273895, 0.21914400160312653},
     {0.7008270165752037, 0.21793100057038828, 47.20827499125153},
     {0.0020469999872148037, -0.002870999975129962, 0.004031000193208456},
     {192, 192, 192}},
    {"ply/points_ascii.ply",
     5,
     {-0.06449999660253525, 0.03597930073738098, 0.04043620079755783},
     {-0.06274999678134918, 0.03672889992594719, 0.042594898492097855},
     {-0.3179999962449074, 0.18187209963798523, 0.20903580263257027},
     {-0.06324999779462814, 0.03597930073738098, 0.04208730161190033},
     {-1, -1, -1}},
    {"ply/points_bin.ply",
     5,
     {-0.06449999660253525, 0.03597930073738098, 0.04043620079755783},
     {-0.06274999678134918, 0.03672889992594719, 0.042594898492097855},
     {-0.3179999962449074, 0.18187209963798523, 0.20903580263257027},
     {-0.06324999779462814, 0.03597930073738098, 0.04208730161190033},
     {-1, -1, -1}},
    {"ply/simple_binary.ply", 3, {-1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {-1, -1, -1}},
    {"ply/simple_text.ply", 3, {-1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {-1, -1, -1}},
    {"ply/text_extradim.ply",
     1,
     {-2.649440050125122, -13.095499992370605, 0.006401150021702051},
     {-2.649440050125122, -13.095499992370605, 0.006401150021702051},
     {-2.649440050125122, -13.095499992370605, 0.006401150021702051},
     {-2.649440050125122, -13.095499992370605, 0.006401150021702051},
     {63, 200, 64}}, // blue is a signed char
};

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Appends the binary encoding of v as PLY type `type`, little or big endian.
void putValue(std::vector<std::uint8_t>& out, const std::string& type, double v, bool bigEndian) {
    std::uint8_t b[8];
    std::size_t n = 0;
    auto store = [&](auto value) {
        n = sizeof(value);
        std::memcpy(b, &value, n);
    };
    if (type == "char" || type == "int8")
        store(std::int8_t(v));
    else if (type == "uchar" || type == "uint8")
        store(std::uint8_t(v));
    else if (type == "short" || type == "int16")
        store(std::int16_t(v));
    else if (type == "ushort" || type == "uint16")
        store(std::uint16_t(v));
    else if (type == "int" || type == "int32")
        store(std::int32_t(v));
    else if (type == "uint" || type == "uint32")
        store(std::uint32_t(v));
    else if (type == "float" || type == "float32")
        store(float(v));
    else
        store(double(v));
    if (bigEndian)
        for (std::size_t i = 0; i < n / 2; ++i)
            std::swap(b[i], b[n - 1 - i]);
    out.insert(out.end(), b, b + n);
}

std::unique_ptr<PointReader> openBytes(const std::vector<std::uint8_t>& bytes,
                                       const std::string& name = "fixture.ply") {
    return openPointBuffer(bytes.data(), bytes.size(), name);
}

} // namespace

TEST(PlyReader, EveryPlyFileGivesTheReferenceFigures) {
    for (const PlyReference& ref : kPly) {
        SCOPED_TRACE(ref.file);
        auto reader = openPointFile(testDataPath(ref.file));
        EXPECT_EQ(reader->driver(), "readers.ply");
        EXPECT_EQ(reader->pointCount(), ref.count);
        EXPECT_EQ(reader->hasColor(), ref.firstRgb[0] >= 0);
        EXPECT_FALSE(reader->hasIntensity());
        const PointStats s = gatherStats(*reader);
        ASSERT_EQ(s.count, ref.count);
        for (int a = 0; a < 3; ++a) {
            SCOPED_TRACE(a);
            EXPECT_EQ(s.min[a], ref.min[a]);
            EXPECT_EQ(s.max[a], ref.max[a]);
            EXPECT_NEAR(s.sum[a], ref.sum[a], std::abs(ref.sum[a]) * 1e-12 + 1e-15);
            EXPECT_EQ(s.first[a], ref.first[a]);
            if (ref.firstRgb[0] >= 0) {
                EXPECT_EQ(s.firstRgb[a], ref.firstRgb[a]);
            }
        }
    }
}

// Every scalar type under both its names, in the three encodings: x = 1, y = -2 (2 for unsigned
// types), z = 100, red = 7, and a float intensity.
TEST(PlyReader, EveryScalarTypeInEveryEncoding) {
    const char* types[] = {"char", "int8",  "uchar", "uint8",  "short", "int16",   "ushort", "uint16",
                           "int",  "int32", "uint",  "uint32", "float", "float32", "double", "float64"};
    const char* formats[] = {"ascii", "binary_little_endian", "binary_big_endian"};
    for (const char* type : types) {
        for (const char* format : formats) {
            SCOPED_TRACE(std::string(type) + " " + format);
            const bool isUnsigned = type[0] == 'u';
            const double y = isUnsigned ? 2 : -2;
            std::string header = std::string("ply\nformat ") + format + " 1.0\nelement vertex 2\n";
            for (const char* name : {"x", "y", "z", "red"})
                header += std::string("property ") + type + " " + name + "\n";
            header += "property float intensity\nend_header\n";
            std::vector<std::uint8_t> file = bytesOf(header);
            for (int row = 0; row < 2; ++row) {
                const double values[] = {1, y, 100, 7};
                if (std::string(format) == "ascii") {
                    std::string line;
                    for (double v : values)
                        line += std::to_string(int(v)) + " ";
                    line += "12.5\n";
                    file.insert(file.end(), line.begin(), line.end());
                } else {
                    const bool big = std::string(format) == "binary_big_endian";
                    for (double v : values)
                        putValue(file, type, v, big);
                    putValue(file, "float", 12.5, big);
                }
            }
            auto reader = openBytes(file);
            ASSERT_EQ(reader->pointCount(), 2u);
            EXPECT_TRUE(reader->hasColor());
            EXPECT_TRUE(reader->hasIntensity());
            const PointView v = readAllPoints(*reader);
            ASSERT_EQ(v.size(), 2u);
            EXPECT_EQ(v.x[1], 1.0);
            EXPECT_EQ(v.y[1], y);
            EXPECT_EQ(v.z[1], 100.0);
            EXPECT_EQ(v.red[1], 7);
            EXPECT_EQ(v.green[1], 0); // absent channels are zero
            EXPECT_EQ(v.intensity[1], 12.5f);
        }
    }
}

// A face element before the vertices (lists of different lengths), an element without
// properties and an element of fixed rows must all be walked over, in every encoding.
TEST(PlyReader, ElementsBeforeTheVerticesAreSkipped) {
    for (const char* format : {"ascii", "binary_little_endian", "binary_big_endian"}) {
        SCOPED_TRACE(format);
        const bool ascii = std::string(format) == "ascii";
        const bool big = std::string(format) == "binary_big_endian";
        std::string header = std::string("ply\nformat ") + format +
                             " 1.0\ncomment faces first\n"
                             "element face 3\nproperty list uchar int vertex_indices\nproperty uchar flags\n"
                             "property list ushort float texcoord\n"
                             "element nothing 1000000\n"
                             "element material 2\nproperty double shine\nproperty short id\n"
                             "element vertex 2\nproperty double x\nproperty double y\nproperty double z\n"
                             "element edge 1\nproperty int a\nend_header\n";
        std::vector<std::uint8_t> file = bytesOf(header);
        const std::vector<std::vector<int>> faces = {{0, 1, 2}, {}, {5, 6, 7, 8, 9}};
        std::string text;
        for (const auto& face : faces) {
            if (ascii) {
                text += std::to_string(face.size());
                for (int i : face)
                    text += " " + std::to_string(i);
                text += " 1 2 0.5 0.25\n";
            } else {
                putValue(file, "uchar", double(face.size()), big);
                for (int i : face)
                    putValue(file, "int", i, big);
                putValue(file, "uchar", 1, big);
                putValue(file, "ushort", 2, big);
                putValue(file, "float", 0.5, big);
                putValue(file, "float", 0.25, big);
            }
        }
        for (int m = 0; m < 2; ++m) {
            if (ascii)
                text += "0.5 3\n";
            else {
                putValue(file, "double", 0.5, big);
                putValue(file, "short", 3, big);
            }
        }
        const double points[2][3] = {{1.25, -2.5, 3.75}, {100000.125, 5000000.25, -0.5}};
        for (int k = 0; k < 2; ++k) {
            if (ascii)
                text += k == 0 ? "1.25 -2.5 3.75\n" : "100000.125 5000000.25 -0.5\n";
            else
                for (double c : points[k])
                    putValue(file, "double", c, big);
        }
        if (ascii)
            text += "42\n";
        else
            putValue(file, "int", 42, big);
        file.insert(file.end(), text.begin(), text.end());

        auto reader = openBytes(file);
        EXPECT_FALSE(reader->hasColor());
        const PointView v = readAllPoints(*reader);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v.x[0], 1.25);
        EXPECT_EQ(v.y[0], -2.5);
        EXPECT_EQ(v.z[0], 3.75);
        EXPECT_EQ(v.x[1], 100000.125);
        EXPECT_EQ(v.y[1], 5000000.25);
        EXPECT_EQ(v.z[1], -0.5);
    }
}

TEST(PlyReader, PropertyNamesMatchWhateverTheirCase) {
    const std::string text = "ply\nformat ascii 1.0\nelement Vertex 1\nproperty float X\nproperty float Y\n"
                             "property float Z\nproperty uchar Diffuse_Red\nproperty uchar DIFFUSE_GREEN\n"
                             "property uchar diffuse_blue\nproperty float scalar_Intensity\nend_header\n"
                             "1 2 3 10 20 30 0.75\n";
    auto reader = openBytes(bytesOf(text));
    ASSERT_TRUE(reader->hasColor());
    ASSERT_TRUE(reader->hasIntensity());
    const PointView v = readAllPoints(*reader);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v.z[0], 3.0);
    EXPECT_EQ(v.red[0], 10);
    EXPECT_EQ(v.green[0], 20);
    EXPECT_EQ(v.blue[0], 30);
    EXPECT_EQ(v.intensity[0], 0.75f);
}

TEST(PlyReader, ColoursAreWidenedOrClampedNeverWrapped) {
    const std::string text =
        "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
        "property float z\nproperty char red\nproperty ushort green\nproperty float blue\n"
        "end_header\n0 0 0 -5 60000 1e9\n";
    const PointView v = readAllPoints(*openBytes(bytesOf(text)));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v.red[0], 0);
    EXPECT_EQ(v.green[0], 60000);
    EXPECT_EQ(v.blue[0], 65535);
}

TEST(PlyReader, ZeroVerticesIsEmptyNotAnError) {
    for (const char* format : {"ascii", "binary_little_endian"}) {
        const std::string text =
            std::string("ply\nformat ") + format +
            " 1.0\nelement vertex 0\nproperty float x\nproperty float y\nproperty float z\n"
            "end_header\n";
        auto reader = openBytes(bytesOf(text));
        EXPECT_EQ(reader->pointCount(), 0u);
        EXPECT_EQ(readAllPoints(*reader).size(), 0u);
    }
}

TEST(PlyReader, WindowsLineEndsInTheHeaderAndTheText) {
    const std::string text =
        "ply\r\nformat ascii 1.0\r\nelement vertex 2\r\nproperty float x\r\nproperty float y\r\n"
        "property float z\r\nend_header\r\n1 2 3\r\n4 5 6\r\n";
    const PointView v = readAllPoints(*openBytes(bytesOf(text)));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v.z[1], 6.0);
}

// Headers that lie and damaged data: each is refused with a message naming the file, before
// anything is sized by a count the data cannot hold.
TEST(PlyReader, BrokenFilesAreRefused) {
    const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
    auto binary = [&](const std::string& elements, std::size_t dataBytes) {
        std::vector<std::uint8_t> b =
            bytesOf("ply\nformat binary_little_endian 1.0\n" + elements + "end_header\n");
        b.resize(b.size() + dataBytes, 0);
        return b;
    };
    auto ascii = [&](const std::string& elements, const std::string& data) {
        return bytesOf("ply\nformat ascii 1.0\n" + elements + "end_header\n" + data);
    };
    std::vector<std::uint8_t> truncatedReal;
    {
        std::ifstream in(testDataPath("ply/cycloidal.ply"), std::ios::binary);
        truncatedReal.assign(std::istreambuf_iterator<char>(in), {});
        truncatedReal.resize(100000);
    }
    std::vector<std::uint8_t> negativeList =
        binary("element face 1\nproperty list char int v\nelement vertex 1\n" + xyz, 13);
    negativeList[negativeList.size() - 13] = 0xFF;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"not ply", bytesOf("plx\nformat ascii 1.0\nend_header\n")},
        {"no end_header", bytesOf("ply\nformat ascii 1.0\nelement vertex 1\n" + xyz + "1 2 3\n")},
        {"no format", bytesOf("ply\nelement vertex 1\n" + xyz + "end_header\n1 2 3\n")},
        {"unknown format",
         bytesOf("ply\nformat binary_middle_endian 1.0\nelement vertex 0\n" + xyz + "end_header\n")},
        {"unknown type",
         ascii("element vertex 1\nproperty float x\nproperty float y\nproperty real z\n", "1 2 3\n")},
        {"property before element", ascii(xyz + "element vertex 1\n", "1 2 3\n")},
        {"count not a number", ascii("element vertex many\n" + xyz, "1 2 3\n")},
        {"negative count", ascii("element vertex -1\n" + xyz, "1 2 3\n")},
        {"no vertex element", ascii("element face 0\nproperty list uchar int v\n", "")},
        {"vertex without z", ascii("element vertex 1\nproperty float x\nproperty float y\n", "1 2\n")},
        {"list count of type float",
         ascii("element face 0\nproperty list float int v\nelement vertex 0\n" + xyz, "")},
        {"binary count larger than the data", binary("element vertex 3\n" + xyz, 24)},
        {"binary count near 2^64", binary("element vertex 18446744073709551615\n" + xyz, 24)},
        {"ascii count larger than the data", ascii("element vertex 3\n" + xyz, "1 2 3\n4 5 6\n")},
        {"ascii count far larger than the file", ascii("element vertex 1000000000000\n" + xyz, "1 2 3\n")},
        {"ascii row cut short", ascii("element vertex 2\n" + xyz, "1 2 3\n4 5\n")},
        {"ascii garbage number", ascii("element vertex 1\n" + xyz, "1 2 three\n")},
        {"face count larger than the data (binary)",
         binary("element face 1000000\nproperty list uchar int v\nelement vertex 1\n" + xyz, 100)},
        {"face list past the end (binary)",
         [&] {
             auto b = binary("element face 1\nproperty list uchar int v\nelement vertex 1\n" + xyz, 13);
             b[b.size() - 13] = 200;
             return b;
         }()},
        {"negative list length (binary)", negativeList},
        {"face rows past the end (ascii)",
         ascii("element face 5\nproperty list uchar int v\nelement vertex 1\n" + xyz,
               "3 0 1 2\n3 0 1 2\n1 2 3\n")},
        {"negative list length (ascii)",
         ascii("element face 1\nproperty list char int v\nelement vertex 1\n" + xyz, "-3 0 1 2\n1 2 3\n")},
        {"fixed rows before the vertices past the end",
         binary("element material 1000\nproperty double shine\nelement vertex 1\n" + xyz, 12)},
        {"real binary file cut inside the vertices", truncatedReal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            readAllPoints(*openBytes(c.bytes, "broken.ply"));
            ADD_FAILURE() << "accepted";
        } catch (const PointIoError& e) {
            EXPECT_NE(std::string(e.what()).find("broken.ply"), std::string::npos) << e.what();
        }
    }
}
