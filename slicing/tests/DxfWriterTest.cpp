/*
 * Tests the DXF writer: formatDxfNumber's digit rule, the exact text buildDxfDocument produces for
 * 3D and flattened 2D drawings, and how writeDxfFile handles files. A DxfHandleCounter can be
 * shared across builds and writes, so hexadecimal entity handles keep rising from one export to
 * the next, and failed exports leave it unchanged. The fixture gives each test a temporary folder,
 * reads files back byte for byte and lists leftover files. When python3 with ezdxf is present, it
 * also has ezdxf read each drawing back and audit it. The failure cases check that existing files,
 * permissions and folders stay as they were.
 */
#include "DxfWriter.h"
#include "testing/EzdxfReadBack.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"
#include "SlicingError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace slicing;
namespace fs = std::filesystem;

namespace {

// Each test gets its own TempDir, and SetUp stops the test if the folder could not be made, so
// every path() points into a real folder.
class DxfWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }

    std::string path(const std::string& name) const { return dir_.file(name); }

    static std::string read(const std::string& file) {
        // Binary mode keeps the bytes as written, so the "\n" line endings compare exactly with
        // the expected strings.
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Files in the folder other than the given ones (leftover temporary files).
    std::vector<std::string> strayFiles(const std::vector<std::string>& expected = {}) const {
        std::vector<std::string> stray;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename().string();
            // The read-back script's file is not counted, since readBack is handed this same
            // folder.
            if (name == "ezdxf_readback.py") continue;
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
        }
        return stray;
    }

    // Reads the file back with ezdxf; the audit must find no error. Empty when ezdxf is missing.
    std::optional<ezdxfcheck::ReadBack> readBack(const std::string& file) const {
        // Without an interpreter nothing is checked and nullopt comes back, so callers dereference
        // the result only after REQUIRE_EZDXF or their own interpreter check.
        if (ezdxfcheck::interpreter().empty()) return std::nullopt;
        ezdxfcheck::ReadBack r = ezdxfcheck::readBack(file, dir_.path());
        EXPECT_TRUE(r.ok) << r.output;
        EXPECT_EQ(r.auditErrors, 0) << r.output;
        // The drawing must hold nothing but the polylines and their vertices.
        EXPECT_EQ(r.otherEntities, 0) << r.output;
        return r;
    }

    TempDir dir_;
};

// This is a fatal assertion, so a missing ezdxf fails the test rather than skipping it, and it
// stops the test before the empty optional from readBack is dereferenced.
#define REQUIRE_EZDXF()                                                                                      \
    ASSERT_FALSE(ezdxfcheck::interpreter().empty())                                                          \
        << "python3 with ezdxf is needed (Debian package python3-ezdxf) for the DXF read-back"

// A horizontal sketch through (1, 2, 3) with an open three-point strip and a three-point Circle,
// which is written as a closed polyline.
morvane::Sketch smallSketch() {
    morvane::Sketch sketch;
    sketch.key = "5f3c2a10-0b7e-4c1d-9a42-d3e8f0a1b2c3";
    sketch.planeNormal = {0, 0, 1};
    sketch.planePoint = {1, 2, 3};
    sketch.lines.push_back({morvane::SketchLineKind::LineStrip, {{1, 2, 3}, {4, 2, 3}, {4, 6, 3}}});
    sketch.lines.push_back({morvane::SketchLineKind::Circle, {{0, 0, 3}, {0.5, 0, 3}, {0.5, 0.5, 3}}});
    return sketch;
}

std::string vertexText(const std::string& handle, const std::string& layer, const std::string& x,
                       const std::string& y, const std::string& z) {
    // One VERTEX entity as code/value line pairs: 0 type, 5 handle, 8 layer, 10/20/30 coordinates.
    return "0\nVERTEX\n5\n" + handle + "\n8\n" + layer + "\n10\n" + x + "\n20\n" + y + "\n30\n" + z + "\n";
}

// The fixed opening: a HEADER with view centre and size, empty TABLES and BLOCKS, then the start
// of ENTITIES. kTail closes ENTITIES and ends the file.
const char* kHead =
    "0\nSECTION\n2\nHEADER\n9\n$VIEWCTR\n10\n0\n20\n0\n9\n$VIEWSIZE\n40\n10\n0\nENDSEC\n"
    "0\nSECTION\n2\nTABLES\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
const char* kTail = "0\nENDSEC\n0\nEOF\n";

// The handles of the POLYLINE entities of a drawing's text, in order.
std::vector<std::string> polylineHandles(const std::string& text) {
    std::vector<std::string> handles;
    std::istringstream in(text);
    std::string line;
    // This assumes the handle group (code 5) comes right after the POLYLINE line, as the writer
    // emits it. The code line is read and dropped.
    while (std::getline(in, line))
        if (line == "POLYLINE") {
            std::string code, handle;
            std::getline(in, code);
            std::getline(in, handle);
            handles.push_back(handle);
        }
    return handles;
}

// The value lines that follow a group code, in order.
std::vector<std::string> values(const std::string& text, const std::string& code) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string c, v;
    // Lines are read as strict code/value pairs from the start, so a value that happens to equal
    // the code is never taken for one. This holds only while every group is exactly two lines.
    while (std::getline(in, c) && std::getline(in, v))
        if (c == code) out.push_back(v);
    return out;
}

} // namespace

TEST(FormatDxfNumber, SixSignificantDigitsUnlessThatLosesATenthOfAMillimetre) {
    // Six significant digits are kept when they stay close enough. 12.3456789 gives 12.3457, off
    // by 2.1e-5. At six digits, 1234.56789 would be 1234.57, off by 2.1e-3, so it widens to
    // 1234.5679. 5123456.78 keeps every digit instead of 5.12346e+06, while 2500000 loses nothing
    // as 2.5e+06. Negative zero prints without a sign.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {10.0, "10"},
        {0.5, "0.5"},
        {-3.25, "-3.25"},
        {12.3456789, "12.3457"},
        {654.321987, "654.322"},
        {2500000.0, "2.5e+06"},
        {0.00001234, "1.234e-05"},
        {1234.56789, "1234.5679"},
        {5123456.78, "5123456.78"},
        {-5123456.78, "-5123456.78"},
        {4123456.7891, "4123456.7891"},
        {512345.6789, "512345.6789"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(formatDxfNumber(value), text) << value;
    // Any magnitude a survey meets is kept within 0.05 mm.
    for (double v : {3.14159e7, -9876543.21012, 123456.000049, 7.000051}) {
        // Round trip: parse the text back and compare it with the input.
        const double back = std::strtod(formatDxfNumber(v).c_str(), nullptr);
        EXPECT_LE(std::abs(back - v), 5e-5) << formatDxfNumber(v);
    }
}

TEST_F(DxfWriterTest, ThreeDimensionalDrawingHasTheFixedLayout) {
    DxfHandleCounter counter;
    const DxfOptions options{DxfDrawing::World3D, DxfLayers::AllOnLayer0};
    // Handles start at 1. Each polyline takes one for itself, one per vertex and one for SEQEND,
    // so two polylines of three vertices use 1 to a (ten handles) and peek reports 11 as the next.
    const DxfDocument document = buildDxfDocument({smallSketch()}, options, counter);
    // Group 66 = 1 announces the vertices that follow. Flag 8 marks a 3D polyline, and the closed
    // circle adds bit 1 to give 9.
    const std::string expected = std::string(kHead) + "0\nPOLYLINE\n5\n1\n8\n0\n66\n1\n70\n8\n" +
                                 vertexText("2", "0", "1", "2", "3") + vertexText("3", "0", "4", "2", "3") +
                                 vertexText("4", "0", "4", "6", "3") + "0\nSEQEND\n5\n5\n" +
                                 "0\nPOLYLINE\n5\n6\n8\n0\n66\n1\n70\n9\n" +
                                 vertexText("7", "0", "0", "0", "3") + vertexText("8", "0", "0.5", "0", "3") +
                                 vertexText("9", "0", "0.5", "0.5", "3") + "0\nSEQEND\n5\na\n" + kTail;
    EXPECT_EQ(document.text, expected);
    EXPECT_EQ(document.polylines, 2u);
    EXPECT_EQ(document.vertices, 6u);
    EXPECT_EQ(counter.peek(), 11);

    const std::string file = path("small3d.dxf");
    // A fresh counter makes the file repeat the same handles as the built text.
    DxfHandleCounter fresh;
    const DxfWriteResult result = writeDxfFile(file, {smallSketch()}, options, fresh);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(read(file), expected);
    // No temporary file may remain beside the drawing.
    EXPECT_TRUE(strayFiles({"small3d.dxf"}).empty());

    REQUIRE_EZDXF();
    const auto back = readBack(file);
    ASSERT_EQ(back->polylines.size(), 2u);
    EXPECT_EQ(back->polylines[0].flags, 8);
    EXPECT_EQ(back->polylines[1].flags, 9);
    EXPECT_EQ(back->polylines[0].layer, "0");
    const auto& v = back->polylines[0].vertices;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2], (std::array<double, 3>{4, 6, 3}));
}

TEST_F(DxfWriterTest, TwoDimensionalDrawingFlattensIntoThePlaneFrame) {
    // Horizontal slice: world (x, y, z) is drawn at (y - o.y, -(x - o.x)); group 30 reads "0.0".
    DxfHandleCounter counter;
    const DxfOptions options{DxfDrawing::Flat2D, DxfLayers::AllOnLayer0};
    const DxfDocument document = buildDxfDocument({smallSketch()}, options, counter);
    // With o = (1, 2, 3), the point (4, 2, 3) maps to (2 - 2, -(4 - 1)) = (0, -3) and the circle's
    // (0.5, 0.5, 3) maps to (0.5 - 2, -(0.5 - 1)) = (-1.5, 0.5). The flags drop the 3D bit: 0 for
    // open, 1 for closed.
    const std::string expected =
        std::string(kHead) + "0\nPOLYLINE\n5\n1\n8\n0\n66\n1\n70\n0\n" +
        vertexText("2", "0", "0", "0", "0.0") + vertexText("3", "0", "0", "-3", "0.0") +
        vertexText("4", "0", "4", "-3", "0.0") + "0\nSEQEND\n5\n5\n" +
        "0\nPOLYLINE\n5\n6\n8\n0\n66\n1\n70\n1\n" + vertexText("7", "0", "-2", "1", "0.0") +
        vertexText("8", "0", "-2", "0.5", "0.0") + vertexText("9", "0", "-1.5", "0.5", "0.0") +
        "0\nSEQEND\n5\na\n" + kTail;
    EXPECT_EQ(document.text, expected);

    // Vertical slice with normal (1, 0, 0): drawn at (-(y - o.y), -(z - o.z)).
    morvane::Sketch wall;
    wall.planeNormal = {1, 0, 0};
    wall.planePoint = {7, 1, 2};
    wall.lines.push_back({morvane::SketchLineKind::LineStrip, {{7, 4, 5}, {7, -1, 2.5}}});
    // (7, 4, 5) maps to (-(4 - 1), -(5 - 2)) = (-3, -3) and (7, -1, 2.5) maps to (2, -0.5). The
    // header's $VIEWCTR adds the leading "0" to both lists.
    const DxfDocument section = buildDxfDocument({wall}, options, counter);
    EXPECT_EQ(values(section.text, "10"), (std::vector<std::string>{"0", "-3", "2"})); // header first
    EXPECT_EQ(values(section.text, "20"), (std::vector<std::string>{"0", "-3", "-0.5"}));

    const std::string file = path("small2d.dxf");
    // The counter goes on from the two builds above, so only the geometry and flags are checked
    // here.
    ASSERT_TRUE(writeDxfFile(file, {smallSketch(), wall}, options, counter).ok());
    REQUIRE_EZDXF();
    const auto back = readBack(file);
    ASSERT_EQ(back->polylines.size(), 3u);
    EXPECT_EQ(back->polylines[1].flags, 1);
    // The third polyline is the wall's strip, and its first vertex is the (-3, -3) traced above,
    // with z = 0.
    EXPECT_EQ(back->polylines[2].vertices[0], (std::array<double, 3>{-3, -3, 0}));
}

TEST_F(DxfWriterTest, HandlesContinueAcrossExports) {
    DxfHandleCounter counter;
    const DxfOptions options;
    const std::string first = path("first.dxf"), second = path("second.dxf");
    ASSERT_TRUE(writeDxfFile(first, {smallSketch()}, options, counter).ok());
    // A failed export takes no handles.
    EXPECT_FALSE(writeDxfFile(path("missing/x.dxf"), {smallSketch()}, options, counter).ok());
    ASSERT_TRUE(writeDxfFile(second, {smallSketch()}, options, counter).ok());
    // Handles are hexadecimal. The first export used 1 to a, so the second starts at b and its
    // second polyline gets 0x10. Its last handle is 0x14 = 20, which leaves peek at 21.
    EXPECT_EQ(polylineHandles(read(first)), (std::vector<std::string>{"1", "6"}));
    EXPECT_EQ(polylineHandles(read(second)), (std::vector<std::string>{"b", "10"}));
    EXPECT_EQ(counter.peek(), 21);

    REQUIRE_EZDXF();
    readBack(first);
    readBack(second);
}

TEST_F(DxfWriterTest, ClosedLoopOfFortyVertices) {
    morvane::Sketch sketch;
    sketch.planeNormal = {0, 0, 1};
    morvane::SketchLine circle;
    circle.kind = morvane::SketchLineKind::Circle;
    for (int i = 0; i < 40; ++i)
        circle.points.emplace_back(2.0 * std::cos(i * M_PI / 20.0), 2.0 * std::sin(i * M_PI / 20.0), 1.25);
    sketch.lines.push_back(circle);

    for (const DxfDrawing drawing : {DxfDrawing::World3D, DxfDrawing::Flat2D}) {
        const bool flat = drawing == DxfDrawing::Flat2D;
        const std::string file = path(flat ? "circle2d.dxf" : "circle3d.dxf");
        // This overload takes no counter, and the result still reports the vertex count.
        const DxfWriteResult result = writeDxfFile(file, {sketch}, {drawing, DxfLayers::AllOnLayer0});
        ASSERT_TRUE(result.ok()) << result.message;
        EXPECT_EQ(result.vertices, 40u);
        const std::string text = read(file);
        // The polyline's flags are the only group 70 in the file: 1 for closed flat, 9 for closed
        // 3D.
        EXPECT_EQ(values(text, "70"), std::vector<std::string>{flat ? "1" : "9"});
        EXPECT_EQ(values(text, "0").size(), 40u + 11u); // 40 VERTEX, POLYLINE, SEQEND and 9 section lines
        // Without ezdxf only the read-back is skipped, so both drawings' text checks still run and
        // the test passes.
        if (ezdxfcheck::interpreter().empty()) continue;
        const auto back = readBack(file);
        ASSERT_EQ(back->polylines.size(), 1u);
        ASSERT_EQ(back->polylines[0].vertices.size(), 40u);
        for (int i = 0; i < 40; ++i) {
            const auto& v = back->polylines[0].vertices[i];
            const Eigen::Vector3d& p = circle.points[i];
            // 2D frame of a horizontal plane through the origin: (y, -x).
            EXPECT_NEAR(v[0], flat ? p.y() : p.x(), 5e-5);
            EXPECT_NEAR(v[1], flat ? -p.x() : p.y(), 5e-5);
            EXPECT_NEAR(v[2], flat ? 0.0 : 1.25, 5e-5);
        }
    }
}

TEST_F(DxfWriterTest, OneLayerPerSketchNamedByItsKey) {
    // Four copies, each with two lines.
    std::vector<morvane::Sketch> sketches(4, smallSketch());
    sketches[0].key = "aaaaaaaa-0000-0000-0000-000000000001";
    sketches[1].key = ""; // a child without a key (the feature marker group) is left out
    sketches[2].key = "aaaaaaaa-0000-0000-0000-000000000002";
    // A key with a colon and a newline, neither of which may reach a layer name as is.
    sketches[3].key = "bad:name\nline";
    const std::string file = path("layers.dxf");
    const DxfWriteResult result =
        writeDxfFile(file, sketches, {DxfDrawing::World3D, DxfLayers::OneLayerPerSketch});
    ASSERT_TRUE(result.ok()) << result.message;
    // The keyless sketch adds nothing, so three sketches of two lines give 6 polylines.
    EXPECT_EQ(result.polylines, 6u);
    std::vector<std::string> layers = values(read(file), "8");
    // Vertices repeat their polyline's layer, so removing adjacent duplicates leaves one name per
    // sketch in order. The odd key comes back with both characters replaced by '_'.
    layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
    EXPECT_EQ(layers, (std::vector<std::string>{sketches[0].key, sketches[2].key, "bad_name_line"}));

    REQUIRE_EZDXF();
    const auto back = readBack(file);
    ASSERT_EQ(back->polylines.size(), 6u);
    EXPECT_EQ(back->polylines[0].layer, sketches[0].key);
    EXPECT_EQ(back->polylines[2].layer, sketches[2].key);
}

TEST_F(DxfWriterTest, GeoreferencedCoordinatesKeepATenthOfAMillimetre) {
    // The scene holds file coordinates plus the shift; the drawing holds the file coordinates.
    const Eigen::Vector3d shift(-512300.0, -4123500.0, 0.0);
    const std::vector<Eigen::Vector3d> file{{512345.6789, 4123456.7891, 81.2345},
                                            {512350.0001, 4123460.1234, 81.2345},
                                            {5123456.78, 4123456.7, 81.0}};
    morvane::Sketch sketch;
    sketch.key = "geo";
    morvane::SketchLine line;
    for (const Eigen::Vector3d& p : file)
        line.points.push_back(p + shift);
    sketch.lines.push_back(line);

    const std::string dxf = path("geo.dxf");
    DxfOptions options(DxfDrawing::World3D, DxfLayers::AllOnLayer0);
    // The writer subtracts sceneShift, so the drawing gets the file coordinates back.
    options.sceneShift = shift;
    ASSERT_TRUE(writeDxfFile(dxf, {sketch}, options).ok());
    const std::string text = read(dxf);
    // 5123456.78 must not appear as 5.12346e+06, which would be off by more than 3.
    EXPECT_EQ(text.find("e+06"), std::string::npos);
    EXPECT_EQ(values(text, "10"),
              (std::vector<std::string>{"0", "512345.6789", "512350.0001", "5123456.78"}));

    REQUIRE_EZDXF();
    const auto back = readBack(dxf);
    ASSERT_EQ(back->polylines.size(), 1u);
    ASSERT_EQ(back->polylines[0].vertices.size(), file.size());
    for (std::size_t i = 0; i < file.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back->polylines[0].vertices[i][k], file[i][k], 5e-5);
}

TEST_F(DxfWriterTest, FailuresAreReportedAndWriteNothing) {
    const std::string existing = path("existing.dxf");
    {
        std::ofstream out(existing);
        out << "old drawing";
    }
    morvane::Sketch flatless = smallSketch();
    // A zero normal gives no plane frame for a 2D drawing.
    flatless.planeNormal = Eigen::Vector3d::Zero();
    morvane::Sketch broken = smallSketch();
    // A NaN coordinate in one vertex of the second sketch.
    broken.lines[1].points[1].x() = std::numeric_limits<double>::quiet_NaN();
    morvane::Sketch empty = smallSketch();
    // Sketches whose lines have no points yield no polyline at all.
    for (morvane::SketchLine& line : empty.lines)
        line.points.clear();
    morvane::Sketch keyless = smallSketch();
    keyless.key.clear();
    // A folder named like a drawing, so opening succeeds as a path but writing cannot.
    fs::create_directory(path("folder.dxf"));
    {
        std::ofstream out(path("plain.txt"));
        out << "notes";
    }

    using Status = DxfWriteResult::Status;
    const DxfOptions flat3d{DxfDrawing::World3D, DxfLayers::AllOnLayer0};
    const DxfOptions flat2d{DxfDrawing::Flat2D, DxfLayers::AllOnLayer0};
    const DxfOptions perSketch{DxfDrawing::World3D, DxfLayers::OneLayerPerSketch};
    struct Case {
        const char* what;
        std::string file;
        std::vector<morvane::Sketch> sketches;
        DxfOptions options;
        Status status;
    };
    const Case cases[] = {
        {"missing folder", path("no/such/folder/a.dxf"), {smallSketch()}, flat3d, Status::CannotOpen},
        {"folder is a file", path("plain.txt/a.dxf"), {smallSketch()}, flat3d, Status::CannotOpen},
        {"target is a folder", path("folder.dxf"), {smallSketch()}, flat3d, Status::CannotWrite},
        {"no sketch", existing, {}, flat3d, Status::NothingToWrite},
        {"only empty polylines", existing, {empty}, flat3d, Status::NothingToWrite},
        {"only keyless sketches per layer", existing, {keyless}, perSketch, Status::NothingToWrite},
        {"2D of a plane without normal", existing, {flatless}, flat2d, Status::InvalidInput},
        {"non-finite vertex", existing, {smallSketch(), broken}, flat3d, Status::InvalidInput},
        {"empty path", "", {smallSketch()}, flat3d, Status::CannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at 100 shows that no failure, whatever its stage, takes a handle.
        DxfHandleCounter counter(100);
        const DxfWriteResult result = writeDxfFile(c.file, c.sketches, c.options, counter);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.status, c.status);
        EXPECT_FALSE(result.message.empty());
        // Open failures name the path. An empty path gives nothing to look for.
        if (c.status == Status::CannotOpen && !c.file.empty()) {
            EXPECT_NE(result.message.find(c.file), std::string::npos) << result.message;
        }
        EXPECT_EQ(counter.peek(), 100);
    }
    // Cases that fail after opening, such as InvalidInput and NothingToWrite, also leave the old
    // content untouched.
    EXPECT_EQ(read(existing), "old drawing");
    EXPECT_EQ(read(path("plain.txt")), "notes");
    EXPECT_TRUE(fs::is_directory(path("folder.dxf")));
    EXPECT_TRUE(strayFiles({"existing.dxf", "folder.dxf", "plain.txt"}).empty());
    // A 2D drawing of a sketch without a plane normal names it.
    DxfHandleCounter counter;
    // The build itself throws here, while writeDxfFile turns the same case into InvalidInput.
    EXPECT_THROW(buildDxfDocument({flatless}, flat2d, counter), SlicingError);
}

TEST_F(DxfWriterTest, ReplacesAnExistingDrawingAndKeepsItsPermissions) {
    const std::string file = path("replace.dxf");
    {
        std::ofstream out(file);
        out << "old drawing";
    }
    // A non-default mode, to see whether the replacement keeps it.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(writeDxfFile(file, {smallSketch()}, {}).ok());
    // The file must start with the new drawing, so the old text was replaced and not appended to.
    EXPECT_EQ(read(file).rfind("0\nSECTION\n", 0), 0u);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The replaced file keeps the 0640 mode it had before.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(strayFiles({"replace.dxf"}).empty());
}

TEST_F(DxfWriterTest, ReadOnlyFolderRefusesNewDrawingsButOverwritesAWritableOne) {
    const std::string locked = path("locked");
    fs::create_directory(locked);
    const std::string existing = locked + "/existing.dxf";
    {
        std::ofstream out(existing);
        out << "old drawing";
    }
    // Root writes anywhere: the writes run as an unprivileged user, for whom the folder is read-only.
    ASSERT_TRUE(handOverToUnprivileged(dir_.path()));
    // Write permission is removed from the folder, but the file inside stays writable.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    DxfWriteResult fresh, over;
    {
        UnprivilegedScope user;
        ASSERT_TRUE(user.ok()) << user.error();
        fresh = writeDxfFile(locked + "/new.dxf", {smallSketch()}, {});
        over = writeDxfFile(existing, {smallSketch()}, {});
    }
    ::chmod(locked.c_str(), 0755);
    // A new file cannot be created in the read-only folder.
    EXPECT_EQ(fresh.status, DxfWriteResult::Status::CannotOpen);
    EXPECT_NE(fresh.message.find(locked + "/new.dxf"), std::string::npos) << fresh.message;
    // An existing, writable file in that folder can still be overwritten.
    EXPECT_TRUE(over.ok()) << over.message;
    EXPECT_EQ(read(existing).rfind("0\nSECTION\n", 0), 0u);
    // No temporary file was left in either attempt.
    std::vector<std::string> left;
    // Exactly one entry may remain: the original drawing, now rewritten.
    for (const auto& entry : fs::directory_iterator(locked))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"existing.dxf"});
}
