// Sketches through the main window, end to end under Xvfb: a scanned room in the cloud group, slices
// cut out of it, "生成草图" and "一键生成所有切片草图", re-editing, and the 3D drawing of a
// georeferenced room in its original frame.
#include "testing/EzdxfReadBack.h"
#include "AppSettings.h"
#include "slicing/CadTransformHandle.h"
#include "testing/LogCapture.h"
#include "slicing/SketchNode.h"
#include "draw3d/Draw3DHelperHandle.h"
#include "SketchScene.h"

#include <QFile>
#include <QInputDialog>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sketchscene;

namespace {

constexpr double kDensity = 2000.0; // points per square metre of scanned surface
constexpr double kTolerance = 0.04; // metres: "a few centimetres"

using Box = fixtures::Rectangle;
using fixtures::distanceToRectangle;

Box innerFaces(const Room& r) {
    return r.inner;
}
Box outerFaces(const Room& r) {
    return r.outer();
}

// Largest distance of the polyline's vertices from the box outline; and whether the polyline
// reaches every side of the box (so a short piece of one wall does not count as the room).
bool follows(const morvane::SketchPoints& line, const Box& box, double* worstOut = nullptr) {
    double worst = 0.0, x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const Eigen::Vector3d& p : line) {
        worst = std::max(worst, distanceToRectangle(box, p.x(), p.y()));
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    }
    if (worstOut) *worstOut = worst;
    return worst <= kTolerance && std::abs(x0 - box.x0) <= kTolerance &&
           std::abs(x1 - box.x1) <= kTolerance && std::abs(y0 - box.y0) <= kTolerance &&
           std::abs(y1 - box.y1) <= kTolerance;
}

// Every vertex lies on a wall face or on the column, within the tolerance.
bool onRoomFaces(const morvane::SketchPoints& line, const Room& r) {
    for (const Eigen::Vector3d& p : line) {
        const double d =
            std::min({distanceToRectangle(innerFaces(r), p.x(), p.y()),
                      distanceToRectangle(outerFaces(r), p.x(), p.y()),
                      std::abs(std::hypot(p.x() - r.centreX(), p.y() - r.centreY()) - r.columnRadius)});
        if (d > kTolerance) return false;
    }
    return !line.empty();
}

// The sketch of a horizontal slice through the room at height z: closed polylines on the wall
// faces (or the column), one of them the outline along the outer faces.
//
// With outer contours only one polyline is the goal. Where the raster of the contour pipeline puts
// the slice's outermost face on its last pixel column, the outline can open up at a corner; the
// outline then runs back along the inside of the wall and the inner faces come out as a polyline of
// their own. Both still lie on the wall faces.
void expectRoomSketch(const std::vector<morvane::SketchPoints>& polylines, const Room& room, double z,
                      double zTolerance = 1e-4) {
    ASSERT_FALSE(polylines.empty());
    int outer = 0;
    for (const morvane::SketchPoints& line : polylines) {
        EXPECT_EQ(line.front(), line.back());
        EXPECT_TRUE(onRoomFaces(line, room));
        outer += follows(line, outerFaces(room)) ? 1 : 0;
        for (const Eigen::Vector3d& p : line)
            EXPECT_NEAR(p.z(), z, zTolerance);
    }
    EXPECT_GE(outer, 1);
}

bool followsColumn(const morvane::SketchPoints& line, const Room& r) {
    for (const Eigen::Vector3d& p : line)
        if (std::abs(std::hypot(p.x() - r.centreX(), p.y() - r.centreY()) - r.columnRadius) > kTolerance)
            return false;
    return !line.empty();
}

std::vector<morvane::SketchPoints> polylinesOf(const osg::Node* sketch) {
    return sketchNodeLines(sketch);
}

// The settings record is the program's one record; each test leaves it as it found it.
class SketchWindow : public ::testing::Test {
protected:
    void SetUp() override { saved = settingsCopy(); }
    void TearDown() override {
        AppSettings& s = AppSettings::instance();
        s.IsInnerContour = saved.IsInnerContour;
        s.SimplifyLines = saved.SimplifyLines;
        s.DownsampleBeforeSketch = saved.DownsampleBeforeSketch;
    }
    struct Saved {
        bool IsInnerContour, SimplifyLines, DownsampleBeforeSketch;
    };
    static Saved settingsCopy() {
        const AppSettings& s = AppSettings::instance();
        return {s.IsInnerContour, s.SimplifyLines, s.DownsampleBeforeSketch};
    }

    // The room as a cloud node in the cloud group, and a slice of it in the slice group.
    osg::Node* loadRoom(Window& window, const osg::Vec3d& shift = osg::Vec3d()) {
        cloud = cloudNode(roomCloud(room, kDensity, shift), "room");
        window.viewer->cloudGroup->addChild(cloud.get());
        return cloud.get();
    }
    osg::Node* addSlice(Window& window, const osg::Vec3d& planePoint) {
        osg::ref_ptr<osg::Geode> slice = cutSlice(*cloud, planePoint);
        window.viewer->sliceGroup->addChild(slice.get());
        // The cloud is hidden, as a user does to look at the slices; the software renderer then
        // draws a few thousand points per frame instead of half a million.
        cloud->setNodeMask(0);
        return slice.get();
    }

    Saved saved{};
    Room room;
    osg::ref_ptr<osg::Geode> cloud;
};

} // namespace

TEST_F(SketchWindow, GenerateWithoutSelectedSliceOnlyTellsSo) {
    Window window;
    ASSERT_NE(window.viewer->cadTransformHandle, nullptr);
    LogCapture capture;
    window.slotGenerateCad();
    EXPECT_TRUE(capture.texts(QtInfoMsg).contains(QStringLiteral("未选中任何切片节点！")));
    window.slotGenerateMultiCad();
    EXPECT_TRUE(capture.texts(QtInfoMsg).contains(QStringLiteral("没有任何切片节点！")));
    EXPECT_TRUE(sketchTasksIdle(window));
    EXPECT_EQ(window.viewer->sketchGroup->getNumChildren(), 0u);
}

TEST_F(SketchWindow, RoomSliceBecomesARedSketchAlongTheWallFaces) {
    Window window;
    loadRoom(window);
    osg::Node* slice = addSlice(window, {room.centreX(), room.centreY(), 1.5});
    selectSlice(window, slice);
    ASSERT_NE(window.viewer->currentSliceItem, nullptr);
    QSignalSpy refreshes(window.viewer, &OSGViewer::onUpdateModelList);

    // Outer contours (the default): the room's outline along the outer wall faces.
    window.slotGenerateCad();
    EXPECT_FALSE(sketchTasksIdle(window)); // the busy dialog is up while the task runs
    ASSERT_TRUE(waitForSketchTasks(window));
    ASSERT_EQ(window.viewer->sketchGroup->getNumChildren(), 1u);
    EXPECT_GE(refreshes.count(), 1);
    osg::Node* sketch = window.viewer->sketchGroup->getChild(0);
    EXPECT_EQ(sketch->getName(), "平面切片草图");
    EXPECT_EQ(Pellacord_Utils::customDataOf(sketch)->sliceKey, keyOf(slice));
    std::vector<morvane::SketchPoints> polylines = polylinesOf(sketch);
    expectRoomSketch(polylines, room, 1.5);
    RecordProperty("polylines", std::to_string(polylines.size()));

    // The model tree was rebuilt: the sketch is listed under "草图".
    ASSERT_NE(itemForKey(window, keyOf(sketch)), nullptr);
    EXPECT_EQ(itemForKey(window, keyOf(sketch))->parent(), window.sketchRootItem);

    // All contours: both wall faces and the column, each a closed polyline.
    AppSettings::instance().IsInnerContour = true;
    selectSlice(window, slice); // the rebuild cleared the selection
    window.slotGenerateCad();
    ASSERT_TRUE(waitForSketchTasks(window));
    ASSERT_EQ(window.viewer->sketchGroup->getNumChildren(), 2u);
    polylines = polylinesOf(window.viewer->sketchGroup->getChild(1));
    int inner = 0, outer = 0, column = 0;
    for (const morvane::SketchPoints& line : polylines) {
        EXPECT_EQ(line.front(), line.back());
        inner += follows(line, innerFaces(room)) ? 1 : 0;
        outer += follows(line, outerFaces(room)) ? 1 : 0;
        column += followsColumn(line, room) ? 1 : 0;
    }
    EXPECT_GE(inner, 1);
    EXPECT_GE(outer, 1);
    EXPECT_GE(column, 1);
}

TEST_F(SketchWindow, AllSlicesOfTheRoomGiveThreeSketches) {
    Window window;
    loadRoom(window);
    std::vector<std::string> keys;
    for (double z : {0.8, 1.5, 2.2})
        keys.push_back(keyOf(addSlice(window, {room.centreX(), room.centreY(), z})));
    QSignalSpy refreshes(window.viewer, &OSGViewer::onUpdateModelList);

    window.slotGenerateMultiCad();
    ASSERT_TRUE(waitForSketchTasks(window));
    ASSERT_EQ(window.viewer->sketchGroup->getNumChildren(), 3u);
    EXPECT_EQ(refreshes.count(), 1);
    const double heights[] = {0.8, 1.5, 2.2};
    for (unsigned int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        osg::Node* sketch = window.viewer->sketchGroup->getChild(i);
        EXPECT_EQ(Pellacord_Utils::customDataOf(sketch)->sliceKey, keys[i]);
        expectRoomSketch(polylinesOf(sketch), room, heights[i]);
    }
}

TEST_F(SketchWindow, ReEditNeedsTheSketchsSliceAndTheDrawingTool) {
    Window window;
    LogCapture capture;
    // No current item.
    window.reEditCadFile();
    EXPECT_EQ(capture.texts(QtWarningMsg), QStringList{QStringLiteral("未找到原始切片,无法编辑!")});

    // A sketch whose slice was deleted.
    osg::ref_ptr<osg::MatrixTransform> orphan = writeSketchNode(slicing::generatedSketch(
        {{{0, 0, 1.5}, {1, 0, 1.5}, {0, 0, 1.5}}}, {0, 0, 1}, {0, 0, 1.5}, "平面切片", "gone"));
    window.viewer->sketchGroup->addChild(orphan.get());
    makeCurrent(window, keyOf(orphan.get()));
    window.reEditCadFile();
    EXPECT_EQ(capture.texts(QtWarningMsg).size(), 2);
    EXPECT_EQ(capture.texts(QtWarningMsg).last(), QStringLiteral("未找到原始切片,无法编辑!"));

    // A sketch whose slice exists: without the 3D drawing tool nothing changes, and the user is told.
    // (A view whose tool installer made no 3D drawing handler.)
    Draw3DHelperHandle* const handler = window.viewer->draw3DHelperHandle;
    window.viewer->draw3DHelperHandle = nullptr;
    osg::ref_ptr<osg::Geode> slice = new osg::Geode;
    slice->setUserData(new Pellacord_Utils::MyCustomedData);
    window.viewer->sliceGroup->addChild(slice.get());
    osg::ref_ptr<osg::MatrixTransform> sketch = writeSketchNode(slicing::generatedSketch(
        {{{0, 0, 1.5}, {1, 0, 1.5}, {0, 0, 1.5}}}, {0, 0, 1}, {0, 0, 1.5}, "平面切片", keyOf(slice.get())));
    window.viewer->sketchGroup->addChild(sketch.get());
    QStandardItem* item = makeCurrent(window, keyOf(sketch.get()));
    window.reEditCadFile();
    EXPECT_EQ(capture.texts(QtWarningMsg).last(), QStringLiteral("3D绘制工具不可用,无法编辑草图!"));
    EXPECT_EQ(item->checkState(), Qt::Checked);
    EXPECT_EQ(window.viewer->currentSliceItem, nullptr);
    EXPECT_NE(sketch->getNodeMask(), 0u);

    // "保存草图" without the tool asks nothing.
    window.onSaveSketch();
    EXPECT_EQ(capture.texts(QtWarningMsg).last(), QStringLiteral("3D绘制工具不可用,无法保存草图!"));
    window.viewer->draw3DHelperHandle = handler;
}

TEST_F(SketchWindow, ReEditOpensTheSketchOnItsSliceInTheDrawingTool) {
    Window window;
    Draw3DHelperHandle* drawing = window.viewer->draw3DHelperHandle;
    ASSERT_NE(drawing, nullptr);
    QSignalSpy announced(drawing, &ToolBaseHandle::onActiveChange);

    loadRoom(window);
    osg::Node* slice = addSlice(window, {room.centreX(), room.centreY(), 1.5});
    // A sketch as the 3D drawing handler saves it: one polyline and one loop.
    osg::ref_ptr<osg::MatrixTransform> sketch = writeSketchNode(slicing::generatedSketch(
        {{{10, 20, 1.5}, {11, 20, 1.5}, {11, 21, 1.5}}}, {0, 0, 1}, {10, 20, 1.5}, "立面切片", keyOf(slice)));
    osg::ref_ptr<osg::Geometry> loop = new osg::Geometry;
    loop->setName("Circle");
    osg::ref_ptr<osg::Vec3Array> loopVertices = new osg::Vec3Array;
    for (const osg::Vec3& v : {osg::Vec3(1, 1, 0), osg::Vec3(2, 1, 0), osg::Vec3(2, 2, 0)})
        loopVertices->push_back(v);
    loop->setVertexArray(loopVertices.get());
    loop->addPrimitiveSet(new osg::DrawArrays(GL_LINE_LOOP, 0, 3));
    sketch->getChild(0)->asGeode()->addDrawable(loop.get());
    window.viewer->sketchGroup->addChild(sketch.get());

    QStandardItem* item = makeCurrent(window, keyOf(sketch.get()));
    ASSERT_EQ(item->checkState(), Qt::Checked);
    window.reEditCadFile();

    // Announced, the sketch hidden, its slice selected, the handler on with the sketch's lines.
    ASSERT_EQ(announced.count(), 1);
    EXPECT_TRUE(announced[0][0].toBool());
    EXPECT_EQ(item->checkState(), Qt::Unchecked);
    EXPECT_EQ(sketch->getNodeMask(), 0u);
    ASSERT_NE(window.viewer->currentSliceItem, nullptr);
    EXPECT_EQ(treeItemKey(window.viewer->currentSliceItem), keyOf(slice));
    EXPECT_TRUE(drawing->isActive());
    EXPECT_EQ(drawing->sliceKey, keyOf(slice));
    ASSERT_TRUE(drawing->sliceCloud);
    EXPECT_FALSE(drawing->sliceCloud->points.empty());
    ASSERT_EQ(drawing->lines.size(), 1u);
    EXPECT_EQ(drawing->lines[0], (draw3d::Polyline{{10, 20, 1.5}, {11, 20, 1.5}, {11, 21, 1.5}}));
    ASSERT_EQ(drawing->circles.size(), 1u);
    EXPECT_EQ(drawing->circles[0], (draw3d::Polyline{{11, 21, 1.5}, {12, 21, 1.5}, {12, 22, 1.5}}));
    EXPECT_GT(drawing->linesGroup->getNumChildren(), 0u); // redrawn
    EXPECT_EQ(drawing->circlesGroup->getNumChildren(), 1u);
    EXPECT_EQ(window.viewer->sketchGroup->getNumChildren(), 1u); // the sketch node itself stays

    // While the handler is on, a second re-edit changes nothing.
    LogCapture capture;
    window.reEditCadFile();
    EXPECT_EQ(capture.texts(QtWarningMsg),
              QStringList{QStringLiteral("当前已有正在编辑的切片,清关闭后重试!")});
    EXPECT_EQ(announced.count(), 1);

    // "保存草图": the name goes to the handler; a cancelled dialog saves nothing.
    QString label, proposed;
    auto named = answerNextDialog<QInputDialog>([&](QInputDialog* dialog, DialogWatch&) {
        label = dialog->labelText();
        proposed = dialog->textValue();
        dialog->setTextValue(QStringLiteral("一层平面"));
        dialog->accept();
    });
    window.onSaveSketch();
    EXPECT_TRUE(named->answered);
    EXPECT_EQ(named->title, QStringLiteral("请输入名称"));
    EXPECT_EQ(label, QStringLiteral("名称:"));
    EXPECT_EQ(proposed, QStringLiteral("草图"));
    auto cancelled =
        answerNextDialog<QInputDialog>([](QInputDialog* dialog, DialogWatch&) { dialog->reject(); });
    window.onSaveSketch();
    EXPECT_TRUE(cancelled->answered);
    ASSERT_EQ(window.viewer->sketchGroup->getNumChildren(), 2u);
    EXPECT_EQ(window.viewer->sketchGroup->getChild(1)->getName(), "一层平面");
    drawing->setActive(false);
}

TEST_F(SketchWindow, GeoreferencedRoomExportsItsDrawingInTheOriginalFrame) {
    // A room at UTM-like coordinates: the view's scene shift keeps the scene small, the drawing
    // carries the file's coordinates.
    room.inner = {512301.0, 4123502.0, 512311.0, 4123508.0};
    Window window;
    const osg::Vec3d worldMin(room.outer().x0, room.outer().y0, room.z0);
    const osg::Vec3d worldMax(room.outer().x1, room.outer().y1, room.z1);
    ASSERT_TRUE(window.viewer->sceneShift.adoptFromBounds(worldMin, worldMax));
    const osg::Vec3d shift = window.viewer->sceneShift.shift();
    ASSERT_GT(std::abs(shift.x()), 1e5);

    loadRoom(window, shift);
    const osg::Vec3d centre = window.viewer->sceneShift.toScene({room.centreX(), room.centreY(), 1.5});
    osg::Node* slice = addSlice(window, centre);
    selectSlice(window, slice);
    window.slotGenerateCad();
    ASSERT_TRUE(waitForSketchTasks(window));
    ASSERT_EQ(window.viewer->sketchGroup->getNumChildren(), 1u);
    osg::Node* sketch = window.viewer->sketchGroup->getChild(0);

    // The sketch itself is in the scene frame.
    Room scene = room;
    scene.inner = {room.inner.x0 + shift.x(), room.inner.y0 + shift.y(), room.inner.x1 + shift.x(),
                   room.inner.y1 + shift.y()};
    expectRoomSketch(polylinesOf(sketch), scene, 1.5);
    const std::size_t count = polylinesOf(sketch).size();

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("房间3D.dxf"));
    makeCurrent(window, keyOf(sketch));
    LogCapture capture;
    auto answer = answerNextFileDialog(file);
    window.saveCADPoint3DXF();
    ASSERT_TRUE(answer->answered);
    ASSERT_TRUE(QFile::exists(file)) << capture.texts(QtWarningMsg).join('\n').toStdString();

    ASSERT_FALSE(ezdxfcheck::interpreter().empty()) << "python3-ezdxf is needed for the DXF read-back";
    const ezdxfcheck::ReadBack back = ezdxfcheck::readBack(file.toStdString(), folder.path().toStdString());
    ASSERT_TRUE(back.ok) << back.output;
    EXPECT_EQ(back.auditErrors, 0) << back.output;
    ASSERT_EQ(back.polylines.size(), count);
    std::vector<morvane::SketchPoints> world;
    for (const ezdxfcheck::Polyline& line : back.polylines) {
        world.emplace_back();
        for (const auto& v : line.vertices)
            world.back().emplace_back(v[0], v[1], v[2]);
    }
    expectRoomSketch(world, room, 1.5, 1e-3); // the DXF keeps the coordinates to 0.05 mm
}
