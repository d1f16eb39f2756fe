// The sketch generation tasks on a real 3D view (under Xvfb), with slice nodes built in code.
#include "app/AppSettings.h"
#include "testing/EventWait.h"
#include "CadTransformHandle.h"
#include "testing/LogCapture.h"
#include "testing/SliceNodeFixture.h"
#include "scene/OSGViewer.h"
#include "SliceFixtures.h"
#include "SketchNode.h"
#include "SliceCloudExtraction.h"
#include "SliceNodes.h"
#include "scene/TreeItemRoles.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QStandardItem>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Passed to roomSlice as points per metre of wall face.
constexpr double kDensity = 1500.0; // points per metre of wall face
constexpr double kTolerance = 0.04; // metres

// How long a sketch task may take before a test gives up, in milliseconds.
constexpr int kTaskWait = 60000;

// Worst plan (x, y) distance of any vertex from the rectangle's boundary. It ignores z, so it
// suits horizontal slices only.
double worstDistance(const morvane::SketchPoints& line, const fixtures::Rectangle& box) {
    double worst = 0.0;
    for (const Eigen::Vector3d& p : line)
        worst = std::max(worst, fixtures::distanceToRectangle(box, p.x(), p.y()));
    return worst;
}

// Each test gets a fresh settings file in a temporary folder, a shown 200 x 200 view with the
// handler registered on it, and a spy. The spy counts onUpdateModelList emissions, so tests can
// check how many model-list refreshes a task caused.
class SketchGeneration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The config file lives in the temporary folder, so settings changed by a test are dropped
        // with it.
        settings = std::make_unique<AppSettings>(folder.filePath("config.ini"));
        view = std::make_unique<OSGViewer>();
        view->resize(200, 200);
        view->show();
        handle = new CadTransformHandle(view.get(), *settings);
        // The view is told of its handler as well as registering it, with the handler's helper
        // group.
        view->cadTransformHandle = handle.get();
        view->registerHandler(handle.get(), {handle->getHelperGroup()});
        refreshes = std::make_unique<QSignalSpy>(view.get(), &OSGViewer::onUpdateModelList);
    }
    // The view keeps a plain pointer to the fixture's item, so that pointer is cleared before the
    // view goes. The spy, which watches the view, is reset before the view. The fixture's own
    // reference to the handler is released last.
    void TearDown() override {
        if (view) view->currentSliceItem = nullptr;
        refreshes.reset();
        view.reset();
        handle = nullptr;
    }

    // Adds a slice node and gives back its key.
    std::string addSlice(const osg::ref_ptr<osg::Group>& slice) {
        view->sliceGroup->addChild(slice.get());
        // The key returned here is what select() stores on the item and what sketches record as
        // sliceKey.
        return Pellacord_Utils::keyOf(slice.get());
    }
    // Makes the slice with `key` the selected slice, as the model tree does.
    void select(const std::string& key) {
        // Each call replaces the previous item, and the view's pointer moves to the new one before
        // the old item is freed.
        item = std::make_unique<QStandardItem>(QStringLiteral("slice"));
        item->setData(QString::fromStdString(key), ItemKeyRole);
        view->currentSliceItem = item.get();
    }
    // A running task shows as a QProgressDialog child of the view. idle() means none is left, and
    // tests poll it with processEventsUntil to wait for a task to end.
    QList<QProgressDialog*> busyDialogs() const { return view->findChildren<QProgressDialog*>(); }
    bool idle() const { return busyDialogs().isEmpty(); }
    osg::Node* sketch(unsigned int i) const { return view->sketchGroup->getChild(i); }
    std::vector<morvane::SketchPoints> polylinesOf(unsigned int i) const {
        return sketchNodeLines(sketch(i));
    }

    QTemporaryDir folder;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<OSGViewer> view;
    osg::ref_ptr<CadTransformHandle> handle;
    std::unique_ptr<QSignalSpy> refreshes;
    std::unique_ptr<QStandardItem> item;
    fixtures::Room room;
};

osg::ref_ptr<osg::Group> roomSliceNode(const fixtures::Room& room, const std::string& name,
                                       const Eigen::Vector3d& offset = Eigen::Vector3d::Zero()) {
    // The recorded plane is horizontal through the room's middle at height 1.5, shifted by the
    // offset like the points.
    return fixtures::sliceNodeOf(fixtures::roomSlice(room, kDensity, false, offset), {0, 0, 1},
                                 {offset.x() + 5.0, offset.y() + 3.0, 1.5}, name);
}

osg::ref_ptr<osg::Group> floorSliceNode(const std::string& name) {
    // A floor-only slice of 4 x 3 m at height 0, which the pipeline rejects as all ground.
    return fixtures::sliceNodeOf(fixtures::floorSlice({0.0, 0.0, 4.0, 3.0}, 0.0, 3000.0), {0, 0, 1},
                                 {2.0, 1.5, 0.0}, name);
}

} // namespace

TEST_F(SketchGeneration, HandlerTakesNoInputAndReadsItsSettings) {
    // The handler is not active on its own. sketchParameters() reads the settings when called, so
    // values changed after construction show up.
    EXPECT_FALSE(handle->isActive());
    settings->DownsampleBeforeSketch = false;
    settings->IsInnerContour = true;
    settings->SimplifyLines = false;
    settings->SimplifyStrength = 7.5f;
    const slicing::SketchParameters p = handle->sketchParameters();
    EXPECT_FALSE(p.DownsampleBeforeSketch);
    EXPECT_TRUE(p.IsInnerContour);
    EXPECT_FALSE(p.SimplifyLines);
    EXPECT_EQ(p.SimplifyStrength, 7.5f);
}

TEST_F(SketchGeneration, NoSelectedSliceIsReportedAndNothingStarts) {
    LogCapture log;
    handle->generateCad();
    EXPECT_EQ(log.texts(QtInfoMsg), QStringList{QStringLiteral("未选中任何切片节点！")});
    EXPECT_TRUE(idle());

    // A selected item whose key is empty or names no slice: nothing at all.
    addSlice(roomSliceNode(room, "平面切片"));
    // An empty key or one naming no slice adds no log line and starts nothing, so only the first
    // message is ever logged.
    for (const std::string& key : {std::string(), std::string("no-such-slice")}) {
        select(key);
        handle->generateCad();
        EXPECT_TRUE(idle());
    }
    EXPECT_EQ(log.texts(QtInfoMsg).size(), 1);
    EXPECT_EQ(view->sketchGroup->getNumChildren(), 0u);
}

TEST_F(SketchGeneration, OneSliceBecomesARedSketchInWorldCoordinates) {
    // The slice's points lie under a transform far from the origin; the sketch is in world coordinates.
    room.inner = {2000.0, 5000.0, 2010.0, 5006.0};
    const Eigen::Vector3d offset(2000.0, 5000.0, 0.0);
    const std::string key = addSlice(roomSliceNode(room, "平面切片", offset));
    select(key);

    // generateCad returns while the task runs, leaving one window-modal busy dialog: maximum 0
    // makes its bar indeterminate, and it has no close button.
    handle->generateCad();
    const QList<QProgressDialog*> dialogs = busyDialogs();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->labelText(), QStringLiteral("处理点云中..."));
    EXPECT_EQ(dialogs[0]->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(dialogs[0]->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialogs[0]->maximum(), 0);

    // Once the dialog is gone there must be exactly one sketch and one model-list refresh.
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kTaskWait));
    ASSERT_EQ(view->sketchGroup->getNumChildren(), 1u);
    EXPECT_EQ(refreshes->count(), 1);
    EXPECT_EQ(sketch(0)->getName(), "平面切片草图");
    const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(sketch(0));
    ASSERT_NE(data, nullptr);
    // Type 4, the slice key and the plane normal in the user data tie the sketch back to the slice
    // it came from.
    EXPECT_EQ(data->type, 4);
    EXPECT_EQ(data->sliceKey, key);
    EXPECT_EQ(data->planeNormal, osg::Vec3d(0, 0, 1));

    const std::vector<morvane::SketchPoints> polylines = polylinesOf(0);
    ASSERT_EQ(polylines.size(), 1u); // outer contours only, by default
    EXPECT_LE(worstDistance(polylines[0], room.outer()), kTolerance);
    EXPECT_EQ(polylines[0].front(), polylines[0].back());
    for (const Eigen::Vector3d& p : polylines[0])
        EXPECT_NEAR(p.z(), 1.5, 1e-4);
}

// Running twice on one slice adds a second sketch rather than replacing the first. Both share the
// name but have distinct keys.
TEST_F(SketchGeneration, SameSliceTwiceGivesTwoSketchesOfOneName) {
    select(addSlice(roomSliceNode(room, "平面切片")));
    handle->generateCad();
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kTaskWait));
    handle->generateCad();
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kTaskWait));
    ASSERT_EQ(view->sketchGroup->getNumChildren(), 2u);
    EXPECT_EQ(sketch(0)->getName(), sketch(1)->getName());
    EXPECT_NE(Pellacord_Utils::keyOf(sketch(0)), Pellacord_Utils::keyOf(sketch(1)));
}

TEST_F(SketchGeneration, InnerContoursSettingReachesThePipeline) {
    settings->IsInnerContour = true;
    select(addSlice(roomSliceNode(room, "平面切片")));
    handle->generateCad();
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kTaskWait));
    ASSERT_EQ(view->sketchGroup->getNumChildren(), 1u);
    const std::vector<morvane::SketchPoints> polylines = polylinesOf(0);
    ASSERT_GE(polylines.size(), 2u);
    int inner = 0, outer = 0;
    for (const morvane::SketchPoints& line : polylines) {
        inner += worstDistance(line, room.inner) <= kTolerance ? 1 : 0;
        outer += worstDistance(line, room.outer()) <= kTolerance ? 1 : 0;
    }
    EXPECT_GE(inner, 1);
    EXPECT_GE(outer, 1);
}

TEST_F(SketchGeneration, SliceWithoutOutlineGivesNoSketchAndNoRefresh) {
    LogCapture log;
    select(addSlice(floorSliceNode("地面切片")));
    handle->generateCad();
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kTaskWait));
    // An extra event pass delivers any queued refresh before the count is checked, so a zero count
    // is meaningful.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->sketchGroup->getNumChildren(), 0u);
    EXPECT_EQ(refreshes->count(), 0);
    EXPECT_TRUE(log.texts(QtInfoMsg).contains(QStringLiteral("所有点都是地面点或移除地面后点数不足")));
}

TEST_F(SketchGeneration, FailureInsideTheTaskIsLoggedAndTheDialogCloses) {
    // A slice whose recorded plane has no normal: the pipeline refuses it with an exception.
    LogCapture log;
    osg::ref_ptr<osg::Group> broken = roomSliceNode(room, "坏切片");
    // A zero normal in the slice's user data makes the pipeline throw inside the task. The test
    // expects a warning naming the slice, a closed dialog and no sketch.
    Pellacord_Utils::customDataOf(broken.get())->planeNormal = osg::Vec3d(0, 0, 0);
    select(addSlice(broken));
    handle->generateCad();
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kTaskWait));
    EXPECT_EQ(view->sketchGroup->getNumChildren(), 0u);
    EXPECT_EQ(refreshes->count(), 0);
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("切片 坏切片 生成草图失败:")))
        << log.texts(QtWarningMsg).join('\n').toStdString();
}

// Generating for all slices gives one task with a single dialog, sketches only for slices 1, 3 and
// 5 in slice order, and one refresh for the whole batch. The group without user data is skipped
// silently, and the broken slice gets a warning.
TEST_F(SketchGeneration, AllSlicesGiveOneSketchEachThatHasAnOutline) {
    LogCapture log;
    // Five slices, of which two yield nothing (a floor, a broken plane), and a helper without user data.
    std::vector<std::string> keys;
    keys.push_back(addSlice(roomSliceNode(room, "切片1")));
    keys.push_back(addSlice(floorSliceNode("切片2")));
    fixtures::Room moved = room;
    moved.inner = {20.0, 0.0, 26.0, 4.0};
    keys.push_back(addSlice(roomSliceNode(moved, "切片3", {20.0, 0.0, 0.0})));
    osg::ref_ptr<osg::Group> broken = roomSliceNode(room, "切片4");
    Pellacord_Utils::customDataOf(broken.get())->planeNormal = osg::Vec3d(0, 0, 0);
    keys.push_back(addSlice(broken));
    view->sliceGroup->addChild(new osg::Group); // no user data: passed over
    keys.push_back(addSlice(roomSliceNode(room, "切片5")));

    handle->generateMultiCad();
    const QList<QProgressDialog*> dialogs = busyDialogs();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->labelText(), QStringLiteral("处理多个切片节点..."));
    EXPECT_EQ(dialogs[0]->windowModality(), Qt::WindowModal);

    // The slices were copied before the task started: emptying the slice group and the slices'
    // vertex arrays meanwhile changes nothing of the result (the pool thread never reads the scene
    // graph).
    const unsigned int sliceCount = view->sliceGroup->getNumChildren();
    std::vector<osg::ref_ptr<osg::Node>> kept;
    for (unsigned int i = 0; i < sliceCount; ++i)
        kept.push_back(view->sliceGroup->getChild(i));
    // The slices are detached and their points cleared after the task has started. The expected
    // results depend only on the copies taken at start.
    view->sliceGroup->removeChildren(0, sliceCount);
    for (const osg::ref_ptr<osg::Node>& slice : kept) {
        auto* transform = dynamic_cast<osg::MatrixTransform*>(slice.get());
        if (!transform) continue;
        // This assumes the layout the fixtures build: MatrixTransform over a Geode whose first
        // drawable is the point Geometry. Children that are not transforms were skipped just
        // above.
        osg::Geometry* geometry = transform->getChild(0)->asGeode()->getDrawable(0)->asGeometry();
        static_cast<osg::Vec3Array*>(geometry->getVertexArray())->clear();
    }

    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kTaskWait));
    ASSERT_EQ(view->sketchGroup->getNumChildren(), 3u);
    EXPECT_EQ(refreshes->count(), 1);
    EXPECT_EQ(sketch(0)->getName(), "切片1草图");
    EXPECT_EQ(sketch(1)->getName(), "切片3草图");
    EXPECT_EQ(sketch(2)->getName(), "切片5草图");
    EXPECT_EQ(Pellacord_Utils::customDataOf(sketch(0))->sliceKey, keys[0]);
    EXPECT_EQ(Pellacord_Utils::customDataOf(sketch(1))->sliceKey, keys[2]);
    EXPECT_EQ(Pellacord_Utils::customDataOf(sketch(2))->sliceKey, keys[4]);
    EXPECT_LE(worstDistance(polylinesOf(1)[0], moved.outer()), kTolerance);
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("切片 切片4 生成草图失败:")));
}

TEST_F(SketchGeneration, AllSlicesWithoutSlicesIsReported) {
    LogCapture log;
    handle->generateMultiCad();
    // Both the empty group and a group holding only a child without user data give the same "no
    // slices" message and start no task.
    view->sliceGroup->addChild(new osg::Group); // a child without user data is no slice
    handle->generateMultiCad();
    EXPECT_EQ(log.texts(QtInfoMsg),
              QStringList({QStringLiteral("没有任何切片节点！"), QStringLiteral("没有任何切片节点！")}));
    EXPECT_TRUE(idle());
    EXPECT_EQ(refreshes->count(), 0);
}

TEST_F(SketchGeneration, SketchesStopArrivingWhenTheHandlerIsGone) {
    // The view (and with it the handler) goes while the task still runs: the result is dropped
    // with the handler's watcher instead of reaching a destroyed scene.
    select(addSlice(roomSliceNode(room, "平面切片")));
    handle->generateCad();
    view->currentSliceItem = nullptr;
    // The view, and the fixture's handler reference, go while the task still runs. Waiting for the
    // pool and then processing events delivers whatever result is pending. The test passes if
    // nothing touches the destroyed scene.
    view.reset();
    handle = nullptr;
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    SUCCEED();
}

TEST_F(SketchGeneration, SliceCutByTheSlicingToolsBecomesASketch) {
    // A scanned room (both wall faces, 3 m high) as a cloud node: a transform at the cloud's offset
    // over a Geode of points relative to it; the slice is cut as the slicing tools cut it.
    const Eigen::Vector3d offset(500.0, 300.0, 0.0);
    room.inner = {500.0, 300.0, 510.0, 306.0};
    room.pointsPerMetre = 6000.0;
    room.floorDensity = 500.0;
    room.floorUnderWalls = false;
    const slicing::SliceCloud scan = fixtures::sliceCloudOf(fixtures::room(room), offset);
    // The cloud node is a transform at the scan offset over points relative to it, the same layout
    // cutSliceNode expects from a loaded cloud.
    osg::ref_ptr<osg::Group> cloud = fixtures::sliceNodeOf(scan, {0, 0, 1}, {}, "room");

    // A 20 cm slab centred at z = 1.5, so every kept point is within 0.1 m of that height, as the
    // extraction check below requires.
    const slicing::SlabFilter filter({505.0, 303.0, 1.5}, {0, 0, 1}, 20);
    osg::ref_ptr<osg::Node> slice = slicing::cutSliceNode(cloud.get(), filter, slicing::HorizontalSliceName,
                                                          {0, 0, 1}, {505.0, 303.0, 1.5});
    ASSERT_TRUE(slice);
    const std::string key = Pellacord_Utils::keyOf(slice.get());
    view->sliceGroup->addChild(slice.get());

    // The extraction sees the slab's points in the cloud's frame.
    const slicing::SliceCloud extracted = slicing::extractSliceCloud(slice.get());
    ASSERT_GT(extracted.points.size(), 1000u);
    // The extraction keeps points in the cloud's local frame and reports the cloud's offset, which
    // lets the sketch come back in world coordinates.
    EXPECT_EQ(extracted.offset, offset);
    for (const Eigen::Vector3f& p : extracted.points)
        ASSERT_NEAR(p.z(), 1.5, 0.1 + 1e-6);

    select(key);
    handle->generateCad();
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }, kTaskWait));
    ASSERT_EQ(view->sketchGroup->getNumChildren(), 1u);
    EXPECT_EQ(sketch(0)->getName(), "平面切片草图");
    const std::vector<morvane::SketchPoints> polylines = polylinesOf(0);
    ASSERT_FALSE(polylines.empty());
    int outer = 0;
    for (const morvane::SketchPoints& line : polylines) {
        // Each polyline must follow one face of the wall, outer or inner, and at least one of them
        // must follow the outer face.
        EXPECT_LE(std::min(worstDistance(line, room.outer()), worstDistance(line, room.inner)), kTolerance);
        outer += worstDistance(line, room.outer()) <= kTolerance ? 1 : 0;
    }
    EXPECT_GE(outer, 1);
}
