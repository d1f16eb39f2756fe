// DXF export of sketch nodes: reading the nodes, and the files as an independent reader
// (python3-ezdxf) sees them.
#include "testing/EzdxfReadBack.h"
#include "testing/TempDir.h"
#include "scene/MyCustomedData.h"
#include "SketchNode.h"
#include "ToolCadCloud.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One geometry of a test sketch node; the first test shows that a drawable is read only when its
// name and mode agree ("Line_Strip" with strips, "Circle" with loops), so both fields decide
// whether it turns into a polyline.
struct Drawable {
    std::string name;
    GLenum mode;
    std::vector<osg::Vec3> vertices;
    std::vector<GLuint> indices; // DrawElements when given, else DrawArrays over all vertices
};

// A sketch node as the writers make it: transform at `origin`, Geode of the drawables, user data
// of type 4 with the plane.
osg::ref_ptr<osg::MatrixTransform> sketchNode(const osg::Vec3d& origin,
                                              const std::vector<Drawable>& drawables,
                                              const osg::Vec3d& normal = {0, 0, 1},
                                              const osg::Vec3d& point = {0, 0, 0}) {
    // Each drawable becomes its own Geometry in one Geode, in the given order, and the first test
    // expects the read lines in that same order.
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    for (const Drawable& d : drawables) {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setName(d.name);
        geometry->setVertexArray(new osg::Vec3Array(d.vertices.begin(), d.vertices.end()));
        // Indices are copied into DrawElementsUInt without any range check, so a bad index such as
        // 7 reaches the reader and exercises its own check.
        if (d.indices.empty())
            geometry->addPrimitiveSet(
                new osg::DrawArrays(d.mode, 0, static_cast<GLsizei>(d.vertices.size())));
        else
            geometry->addPrimitiveSet(new osg::DrawElementsUInt(d.mode, d.indices.begin(), d.indices.end()));
        geode->addDrawable(geometry.get());
    }
    // Vertices stay relative to the transform; the translation puts them in scene coordinates,
    // e.g. local (1, 1, 0) under origin (100, 200, 1.5) reads as (101, 201, 1.5).
    osg::ref_ptr<osg::MatrixTransform> node = new osg::MatrixTransform(osg::Matrixd::translate(origin));
    node->addChild(geode.get());
    // User data of type 4 marks the node as a sketch; without it readSketchNode returns false. The
    // plane point is set apart from the origin, so a test can make the two differ.
    osg::ref_ptr<Pellacord_Utils::MyCustomedData> data = new Pellacord_Utils::MyCustomedData;
    data->setType(4);
    data->planeNormal = normal;
    data->planePoint = point;
    node->setUserData(data.get());
    return node;
}

// Places `sides` points evenly on a circle around the local origin in z = 0, the first at (radius,
// 0, 0), with no closing duplicate; for 40 sides and radius 0.5, point 0 is (0.5, 0, 0).
std::vector<osg::Vec3> circle(int sides, float radius) {
    std::vector<osg::Vec3> points;
    for (int i = 0; i < sides; ++i) {
        const double a = 2.0 * osg::PI * i / sides;
        points.emplace_back(radius * std::cos(a), radius * std::sin(a), 0.0f);
    }
    return points;
}

using Pellacord_Utils::keyOf;

// Every test gets a fresh temporary folder; SetUp stops the test when the folder could not be
// made.
class ToolCadCloudTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }

    std::string path(const std::string& name) const { return dir_.file(name); }

    // Reads the file back with ezdxf; the audit must find no error. Empty (the caller fails) when ezdxf
    // is missing.
    std::optional<ezdxfcheck::ReadBack> readBack(const std::string& file) const {
        // With no Python interpreter the read-back is skipped, and the caller's ASSERT_TRUE fails
        // with its message about ezdxf.
        if (ezdxfcheck::interpreter().empty()) return std::nullopt;
        ezdxfcheck::ReadBack r = ezdxfcheck::readBack(file, dir_.path());
        // The read-back has to succeed, and the audit must report no errors and nothing beyond the
        // polylines it counts.
        EXPECT_TRUE(r.ok) << r.output;
        EXPECT_EQ(r.auditErrors, 0) << r.output;
        EXPECT_EQ(r.otherEntities, 0) << r.output;
        return r;
    }

    TempDir dir_;
};

} // namespace

TEST_F(ToolCadCloudTest, SketchNodeReadsAsWorldPolylinesAlongItsPrimitiveSet) {
    // Capture starts before the read so that the warning about index 7 lands in `console`.
    testing::internal::CaptureStderr();
    osg::ref_ptr<osg::MatrixTransform> node = sketchNode(
        {100, 200, 1.5},
        {{"Line_Strip", GL_LINE_STRIP, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {}},
         {"Circle", GL_LINE_LOOP, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, {}},
         {"Line_Strip", GL_LINE_LOOP, {{5, 5, 0}}, {}}, // name and mode disagree: left out
         {"Label", GL_LINE_STRIP, {{5, 5, 0}}, {}},     // not a sketch drawable: left out
         {"Line_Strip", GL_LINE_STRIP, {{0, 0, 0}, {3, 0, 0}}, {1, 7, 0}}}); // index 7 does not exist
    morvane::Sketch sketch;
    ASSERT_TRUE(readSketchNode(node.get(), sketch));
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("无效的顶点索引: 7"), std::string::npos) << console;

    EXPECT_EQ(sketch.key, keyOf(node.get()));
    EXPECT_EQ(sketch.planeNormal, Eigen::Vector3d(0, 0, 1));
    // Three lines are expected: drawables 0, 1 and 4; the loop named "Line_Strip" and the "Label"
    // one are dropped.
    ASSERT_EQ(sketch.lines.size(), 3u);
    EXPECT_FALSE(sketch.lines[0].closed());
    EXPECT_TRUE(sketch.lines[1].closed());
    EXPECT_EQ(sketch.lines[0].points[2], Eigen::Vector3d(101, 201, 1.5));
    EXPECT_EQ(sketch.lines[1].points[1], Eigen::Vector3d(102, 200, 1.5));
    // Of the indices 1, 7 and 0 only 1 and 0 remain: local (3, 0, 0) and (0, 0, 0) plus the origin
    // give (103, 200, 1.5) and then (100, 200, 1.5).
    ASSERT_EQ(sketch.lines[2].points.size(), 2u);
    EXPECT_EQ(sketch.lines[2].points[0], Eigen::Vector3d(103, 200, 1.5));
    EXPECT_EQ(sketch.lines[2].points[1], Eigen::Vector3d(100, 200, 1.5));
}

TEST_F(ToolCadCloudTest, NodesThatAreNoSketches) {
    // No user data: not readable, and no file is written.
    osg::ref_ptr<osg::MatrixTransform> bare =
        sketchNode({}, {{"Line_Strip", GL_LINE_STRIP, {{0, 0, 0}, {1, 0, 0}}, {}}});
    // Clearing the user data makes the node no sketch, while the geometry stays in place.
    bare->setUserData(nullptr);
    morvane::Sketch sketch;
    EXPECT_FALSE(readSketchNode(bare.get(), sketch));
    testing::internal::CaptureStderr();
    const slicing::DxfWriteResult none = ToolCadCloud::exportGeodeToDXF_3D(bare.get(), path("none.dxf"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("无法从节点中获取用户数据！"), std::string::npos);
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.message, "无法从节点中获取用户数据！");
    EXPECT_FALSE(fs::exists(path("none.dxf")));

    // Child 0 is no Geode: the sketch has no polylines, so there is nothing to write.
    osg::ref_ptr<osg::MatrixTransform> wrapped = sketchNode({}, {});
    // Swapping the Geode for a plain Group leaves a node that still reads as a sketch, but with no
    // polylines.
    wrapped->removeChildren(0, 1);
    wrapped->addChild(new osg::Group);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(readSketchNode(wrapped.get(), sketch));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("节点不是 osg::Geode 类型！"), std::string::npos);
    EXPECT_TRUE(sketch.lines.empty());
    testing::internal::CaptureStderr();
    // The plane-frame export of an empty sketch reports NothingToWrite and creates no file.
    EXPECT_EQ(ToolCadCloud::exportGeodeToDXF(wrapped.get(), path("empty.dxf")).status,
              slicing::DxfWriteResult::Status::NothingToWrite);
    // The output is read only to end the capture.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(path("empty.dxf")));
}

// With shift (-512300, -4123500, 0) the scene origin is (1.234, 2.468, 1.5); the export gets the
// shift back, and the file holds scene minus shift, e.g. 1.234 - (-512300) = 512301.234, checked
// within 1e-3.
TEST_F(ToolCadCloudTest, OneSketch3DIsInTheFilesOriginalFrame) {
    // A georeferenced room outline: the scene holds file coordinates plus the scene shift.
    const osg::Vec3d shift(-512300.0, -4123500.0, 0.0);
    const osg::Vec3d world0(512301.234, 4123502.468, 1.5);
    const osg::Vec3d origin = world0 + shift;
    const std::vector<osg::Vec3d> world = {world0, world0 + osg::Vec3d(10.4, 0, 0),
                                           world0 + osg::Vec3d(10.4, 6.4, 0), world0 + osg::Vec3d(0, 6.4, 0),
                                           world0};
    morvane::Sketch scene;
    scene.name = "平面切片草图";
    scene.planePoint = {origin.x(), origin.y(), origin.z()};
    scene.sourceSliceKey = "slice";
    scene.lines.resize(1);
    for (const osg::Vec3d& w : world)
        scene.lines[0].points.emplace_back(w.x() + shift.x(), w.y() + shift.y(), w.z() + shift.z());
    osg::ref_ptr<osg::MatrixTransform> node = writeSketchNode(scene);
    ASSERT_TRUE(node);

    testing::internal::CaptureStdout();
    const slicing::DxfWriteResult result =
        ToolCadCloud::exportGeodeToDXF_3D(node.get(), path("room3d.dxf"), shift);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(console, "[ToolCadCloud::exportGeodeToDXF_3D] DXF 文件已保存到 " + path("room3d.dxf") + "\n");

    const auto back = readBack(path("room3d.dxf"));
    ASSERT_TRUE(back) << "python3-ezdxf is needed for the DXF read-back";
    ASSERT_EQ(back->polylines.size(), 1u);
    const ezdxfcheck::Polyline& line = back->polylines[0];
    EXPECT_EQ(line.layer, "0");
    // Flag 8 in DXF marks a 3D polyline without the closed bit; the outline is closed only because
    // its fifth vertex repeats the first.
    EXPECT_EQ(line.flags, 8);
    ASSERT_EQ(line.vertices.size(), world.size());
    for (std::size_t i = 0; i < world.size(); ++i) {
        EXPECT_NEAR(line.vertices[i][0], world[i].x(), 1e-3);
        EXPECT_NEAR(line.vertices[i][1], world[i].y(), 1e-3);
        EXPECT_NEAR(line.vertices[i][2], world[i].z(), 1e-3);
    }
}

// Tracing the expectations: local (2, 0, 0) is world (7, 3), so drawing (0, -2); local (2, 1, 0)
// is world (7, 4), so drawing (1, -2). The shift (-100, -200, 0) leaves these values unchanged.
TEST_F(ToolCadCloudTest, OneSketch2DLiesInItsPlaneFrame) {
    // Horizontal plane through (5, 3, 1.5): drawing x = world y - 3, drawing y = -(world x - 5).
    osg::ref_ptr<osg::MatrixTransform> node =
        sketchNode({5, 3, 1.5},
                   {{"Line_Strip", GL_LINE_STRIP, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}}, {}},
                    {"Circle", GL_LINE_LOOP, circle(40, 0.3f), {}}},
                   {0, 0, 1}, {5, 3, 1.5});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ToolCadCloud::exportGeodeToDXF(node.get(), path("flat.dxf"), {-100, -200, 0}).ok());
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("[ToolCadCloud::exportGeodeToDXF] DXF 文件已保存到 "),
        std::string::npos);

    const auto back = readBack(path("flat.dxf"));
    ASSERT_TRUE(back) << "python3-ezdxf is needed for the DXF read-back";
    ASSERT_EQ(back->polylines.size(), 2u);
    // Flag 0 is the open strip and flag 1 is the closed circle loop, whose 40 vertices carry no
    // repeated point.
    EXPECT_EQ(back->polylines[0].flags, 0);
    EXPECT_EQ(back->polylines[1].flags, 1);
    EXPECT_EQ(back->polylines[1].vertices.size(), 40u);
    const auto& v = back->polylines[0].vertices;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[1][0], 0.0, 1e-6);
    EXPECT_NEAR(v[1][1], -2.0, 1e-6);
    EXPECT_NEAR(v[2][0], 1.0, 1e-6);
    EXPECT_NEAR(v[2][1], -2.0, 1e-6);
    for (const auto& p : v)
        EXPECT_EQ(p[2], 0.0);
}

// Three circle sketches at x = 0, 1 and 2 sit in one group, with a feature group between the first
// and second that has no user data; the read finds only the three sketches.
TEST_F(ToolCadCloudTest, AllSketchesOneLayerEachHelpersPassedOver) {
    osg::ref_ptr<osg::Group> sketches = new osg::Group;
    std::vector<std::string> keys;
    for (int i = 0; i < 3; ++i) {
        osg::ref_ptr<osg::MatrixTransform> node = sketchNode(
            {double(i), 0, 1.5}, {{"Circle", GL_LINE_LOOP, circle(40, 0.5f), {}}}, {0, 0, 1}, {0, 0, 1.5});
        keys.push_back(keyOf(node.get()));
        sketches->addChild(node.get());
        if (i == 0) {
            osg::ref_ptr<osg::Group> features = new osg::Group; // feature markers: no user data
            features->setName("_feature_root_");
            features->addChild(sketchNode({}, {{"Line_Strip", GL_LINE_STRIP, {{0, 0, 0}, {1, 1, 1}}, {}}}));
            sketches->addChild(features.get());
        }
    }
    EXPECT_EQ(readSketchNodes(sketches.get()).size(), 3u);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(ToolCadCloud::exportAllGeodesToDXF_3D(sketches.get(), path("all3d.dxf")).ok());
    ASSERT_TRUE(ToolCadCloud::exportAllGeodesToDXF_2D(sketches.get(), path("all2d.dxf")).ok());
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("[ToolCadCloud::exportAllGeodesToDXF_3D] DXF 文件已保存到 "), std::string::npos);
    EXPECT_NE(console.find("[ToolCadCloud::exportAllGeodesToDXF_2D] DXF 文件已保存到 "), std::string::npos);

    // Sketch 2 sits at origin x = 2, so its first point (0.5, 0, 0) gives x = 2.5 in 3D, and flag
    // 9 marks it as 3D and closed. In 2D it is measured from plane point (0, 0, 1.5), so world x
    // 2.5 becomes drawing y = -2.5.
    for (const char* file : {"all3d.dxf", "all2d.dxf"}) {
        SCOPED_TRACE(file);
        const auto back = readBack(path(file));
        ASSERT_TRUE(back) << "python3-ezdxf is needed for the DXF read-back";
        ASSERT_EQ(back->polylines.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            // Each sketch gets a layer named by its key, in the order the sketches were added.
            EXPECT_EQ(back->polylines[i].layer, keys[i]);
            EXPECT_EQ(back->polylines[i].flags, std::string(file) == "all3d.dxf" ? 9 : 1);
            EXPECT_EQ(back->polylines[i].vertices.size(), 40u);
        }
        // 3D keeps each sketch where it is; 2D puts every sketch around its own plane point.
        if (std::string(file) == "all3d.dxf")
            EXPECT_NEAR(back->polylines[2].vertices[0][0], 2.5, 1e-6);
        else
            EXPECT_NEAR(back->polylines[2].vertices[0][1], -2.5, 1e-6);
    }
}

// The subfolder "missing" does not exist and the export does not create it; the open fails with
// CannotOpen, and the same message appears on stderr.
TEST_F(ToolCadCloudTest, UnwritableFolderFailsWithItsReason) {
    osg::ref_ptr<osg::MatrixTransform> node =
        sketchNode({}, {{"Line_Strip", GL_LINE_STRIP, {{0, 0, 0}, {1, 0, 0}}, {}}});
    testing::internal::CaptureStderr();
    const slicing::DxfWriteResult result =
        ToolCadCloud::exportGeodeToDXF_3D(node.get(), path("missing/x.dxf"));
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.status, slicing::DxfWriteResult::Status::CannotOpen);
    EXPECT_FALSE(result.message.empty());
    EXPECT_NE(console.find(result.message), std::string::npos);
}
