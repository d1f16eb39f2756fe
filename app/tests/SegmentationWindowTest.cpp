// Plane and cylinder segmentation on a real main window: the result tree and its rebuild, the reset,
// the deletions of segments, the refusal of an empty radius range, a whole run from the ribbon
// action to the result box, a failed run, and closing the window while a run is going (3D view: Xvfb).
#include "testing/SegmentationScenes.h"
#include "testing/LogCapture.h"
#include "ModelTreeRoles.h"
#include "testing/DialogAnswerer.h"
#include "testing/EventWait.h"
#include "scene/OSGViewer.h"
#include "scene/PointAttributes.h"
#include "Window.h"
#include "analysis/SegmentNodes.h"
#include "ui_Window.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItem>
#include <QThreadPool>
#include <QTreeView>

#include <osg/Geode>
#include <osg/Geometry>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

using namespace segmentation_scenes;

namespace {

// A cloud node as the import makes it, from the scene's points.
osg::ref_ptr<osg::Geode> cloudNode(const SegmentationCloudPtr& cloud, const std::string& name) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    for (const auto& p : cloud->points)
        vertices->push_back(osg::Vec3(p.x, p.y, p.z));
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->assign(vertices->size(), osg::Vec4(0.8f, 0.8f, 0.8f, 1.0f));
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices);
    geometry->setColorArray(colours, osg::Array::BIND_PER_VERTEX);
    geometry->setVertexAttribArray(PointAttributes::Color, colours, osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, GLsizei(vertices->size())));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName(name);
    geode->addDrawable(geometry);
    return geode;
}

PlaneSegment plane(const std::string& name, std::vector<std::int32_t> inliers) {
    PlaneSegment segment;
    segment.name = name;
    segment.inliers = std::move(inliers);
    segment.color = {1.0f, 0.0f, 0.0f, 1.0f};
    return segment;
}

CylinderSegment cylinder(const std::string& name, std::vector<std::int32_t> inliers) {
    CylinderSegment segment;
    segment.name = name;
    segment.inliers = std::move(inliers);
    return segment;
}

std::vector<std::string> childNames(const osg::Group* group) {
    std::vector<std::string> names;
    for (unsigned int i = 0; group && i < group->getNumChildren(); ++i)
        names.push_back(group->getChild(i)->getName());
    return names;
}

QStringList rowTexts(const QStandardItem* parent) {
    QStringList texts;
    for (int row = 0; row < parent->rowCount(); ++row)
        texts << parent->child(row)->text();
    return texts;
}

QStandardItem* findItem(QStandardItem* parent, const QString& text) {
    for (int row = 0; row < parent->rowCount(); ++row) {
        QStandardItem* item = parent->child(row);
        if (item->text() == text) return item;
        if (QStandardItem* inner = findItem(item, text)) return inner;
    }
    return nullptr;
}

// Runs the pool tasks to their end and the GUI thread's share of what they posted.
void finishTasks() {
    for (int round = 0; round < 4; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

class SegmentationWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Window>();
        viewer = window->viewer;
        root = window->segmentationRootItem;
        ASSERT_NE(root, nullptr);
        // A small working cloud of ten points for results made by hand.
        working = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>();
        for (int i = 0; i < 10; ++i) {
            pcl::PointXYZRGB p;
            p.x = float(i), p.y = 0.0f, p.z = 0.0f;
            working->points.push_back(p);
        }
    }

    // Applies a plane run and a cylinder run made by hand, answering their result boxes.
    void applyHandMadeRuns() {
        SegmentationResults planes;
        planes.planes = {plane("平面1（墙面）", {0, 1}), plane("平面2（屋顶/地面）", {2, 3})};
        planes.remaining = {8, 9};
        auto box = answerNextMessageBox(QMessageBox::Ok);
        window->applyPlaneSegmentationResult(planes, 2, working);
        EXPECT_TRUE(box->answered);
        SegmentationResults cylinders;
        cylinders.cylinders = {cylinder("柱子1：R=0.25m", {4, 5})};
        cylinders.remaining = {6, 7};
        box = answerNextMessageBox(QMessageBox::Ok);
        window->applyCylinderSegmentationResult(cylinders, 1, working);
        EXPECT_TRUE(box->answered);
        EXPECT_EQ(box->text, QStringLiteral("检测到 1 个圆柱构件（柱子）\n\n柱子1：R=0.25m\n"));
    }

    std::unique_ptr<Window> window;
    OSGViewer* viewer = nullptr;
    QStandardItem* root = nullptr;
    SegmentationCloudPtr working;
};

} // namespace

// The branch lists the planes, the cylinders and the remaining points with their roles; the
// remaining list is the run's applied last; a check mark survives a rebuild.
TEST_F(SegmentationWindow, TreeListsSegmentsAndKeepsCheckMarks) {
    window->updateSegmentationTree();
    EXPECT_EQ(root->rowCount(), 0) << "nothing found, no folders";

    applyHandMadeRuns();
    ASSERT_EQ(rowTexts(root), (QStringList{"平面 [2个]", "圆柱 [1个]", "未分类点"}));
    QStandardItem* planes = root->child(0);
    EXPECT_EQ(planes->data(ItemTypeRole).toInt(), int(SegmentationFolderItem));
    EXPECT_EQ(planes->data(ItemKeyRole).toString(), QStringLiteral("seg_folder_plane"));
    EXPECT_FALSE(planes->isSelectable());
    EXPECT_EQ(root->child(1)->data(ItemKeyRole).toString(), QStringLiteral("seg_folder_cylinder"));
    QStandardItem* wall = planes->child(0);
    EXPECT_EQ(wall->text(), QStringLiteral("平面1（墙面）"));
    EXPECT_EQ(wall->data(ItemTypeRole).toInt(), int(SegmentItem));
    EXPECT_EQ(wall->data(ItemKeyRole).toString(), wall->text());
    EXPECT_EQ(wall->data(ItemKindRole).toString(), QStringLiteral("plane"));
    EXPECT_EQ(root->child(1)->child(0)->data(ItemKindRole).toString(), QStringLiteral("cylinder"));
    QStandardItem* remaining = root->child(2);
    EXPECT_EQ(remaining->data(ItemKeyRole).toString(), QStringLiteral("remaining"));
    EXPECT_EQ(remaining->data(ItemKindRole).toString(), QStringLiteral("remaining"));
    // The cylinder run came last: its remaining list is the combined one; the planes stay.
    EXPECT_EQ(window->segmentationResults.remaining, (std::vector<std::int32_t>{6, 7}));
    EXPECT_EQ(window->planeResults.remaining, (std::vector<std::int32_t>{8, 9}));
    EXPECT_EQ(window->segmentationResults.planes.size(), 2u);
    EXPECT_TRUE(window->planeResults.cylinders.empty());
    EXPECT_TRUE(window->cylinderResults.planes.empty());
    EXPECT_EQ(window->planeWorkingCloud, working);
    EXPECT_EQ(window->cylinderWorkingCloud, working);
    // Scene: the cylinder group first, then the planes, the grey remaining points last.
    EXPECT_EQ(childNames(viewer->segmentationGroup.get()),
              (std::vector<std::string>{"_seg_cylinders_", "_seg_planes_", "Remaining"}));

    // An unchecked plane stays unchecked through a rebuild; the others stay checked.
    wall->setCheckState(Qt::Unchecked);
    window->updateSegmentationTree();
    EXPECT_EQ(findItem(root, QStringLiteral("平面1（墙面）"))->checkState(), Qt::Unchecked);
    EXPECT_EQ(findItem(root, QStringLiteral("平面2（屋顶/地面）"))->checkState(), Qt::Checked);
    EXPECT_EQ(findItem(root, QStringLiteral("未分类点"))->checkState(), Qt::Checked);

    // Only remaining points: just "未分类点".
    window->segmentationResults.planes.clear();
    window->segmentationResults.cylinders.clear();
    window->updateSegmentationTree();
    EXPECT_EQ(rowTexts(root), (QStringList{"未分类点"}));
}

// Deleting one segment, a folder, or with the Delete key removes exactly that; reset clears all,
// twice without harm.
TEST_F(SegmentationWindow, DeletionsRemoveExactlyTheirSegmentsAndResetClearsAll) {
    applyHandMadeRuns();
    osg::Group* group = viewer->segmentationGroup.get();
    auto segmentNames = [group](const char* name) {
        for (unsigned int i = 0; i < group->getNumChildren(); ++i)
            if (group->getChild(i)->getName() == name) return childNames(group->getChild(i)->asGroup());
        return std::vector<std::string>{"(no group)"};
    };
    EXPECT_EQ(segmentNames("_seg_planes_"),
              (std::vector<std::string>{"平面1（墙面）", "平面2（屋顶/地面）"}));

    // The Delete key on the first plane item.
    QTreeView* tree = window->ui->modelTreeView;
    tree->expandAll();
    tree->setCurrentIndex(findItem(root, QStringLiteral("平面1（墙面）"))->index());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(tree, &press);
    QApplication::processEvents();
    EXPECT_EQ(segmentNames("_seg_planes_"), (std::vector<std::string>{"平面2（屋顶/地面）"}));
    ASSERT_EQ(window->planeResults.planes.size(), 1u);
    EXPECT_EQ(window->planeResults.planes[0].name, "平面2（屋顶/地面）");
    EXPECT_EQ(rowTexts(root), (QStringList{"平面 [1个]", "圆柱 [1个]", "未分类点"}));

    // The cylinder folder.
    window->deleteSegmentFolder(QStringLiteral("seg_folder_cylinder"));
    EXPECT_EQ(childNames(group), (std::vector<std::string>{"_seg_planes_", "Remaining"}));
    EXPECT_TRUE(window->cylinderResults.cylinders.empty());
    EXPECT_EQ(rowTexts(root), (QStringList{"平面 [1个]", "未分类点"}));

    // The remaining points.
    window->deleteSegment(QStringLiteral("remaining"), QStringLiteral("remaining"));
    EXPECT_EQ(childNames(group), (std::vector<std::string>{"_seg_planes_"}));
    EXPECT_EQ(rowTexts(root), (QStringList{"平面 [1个]"}));

    // "重置": first the ribbon action, enabled while a segment is left; then once more by the slot,
    // with everything empty and the action disabled.
    ASSERT_TRUE(window->actionResetSegmentation);
    EXPECT_EQ(window->actionResetSegmentation->text(), QStringLiteral("重置"));
    for (int round = 0; round < 2; ++round) {
        LogCapture capture;
        if (round == 0) {
            ASSERT_TRUE(window->actionResetSegmentation->isEnabled());
            window->actionResetSegmentation->trigger();
        } else {
            EXPECT_FALSE(window->actionResetSegmentation->isEnabled());
            window->onResetSegmentation();
        }
        EXPECT_EQ(group->getNumChildren(), 0u);
        EXPECT_EQ(root->rowCount(), 0);
        EXPECT_TRUE(window->segmentationResults.planes.empty() && window->planeResults.planes.empty() &&
                    window->cylinderResults.cylinders.empty() &&
                    window->segmentationResults.remaining.empty());
        EXPECT_FALSE(window->planeWorkingCloud);
        EXPECT_FALSE(window->cylinderWorkingCloud);
        EXPECT_TRUE(capture.contains(QtInfoMsg, QStringLiteral("分割结果已重置")));
    }
}

// A minimum radius not below the maximum is refused before any run starts.
TEST_F(SegmentationWindow, EmptyRadiusRangeIsRefused) {
    viewer->cloudGroup->addChild(cloudNode(floorWithColumns(50.0).cloud(), "floor"));
    auto dialog = answerNextDialog<QDialog>([](QDialog* shown, DialogWatch&) {
        shown->findChild<QDoubleSpinBox*>(QStringLiteral("minRadius"))->setValue(0.6);
        shown->findChild<QDoubleSpinBox*>(QStringLiteral("maxRadius"))->setValue(0.6);
        shown->accept();
    });
    // The warning comes after the settings dialog closed.
    auto warning = answerNextMessageBox(QMessageBox::Ok);
    LogCapture capture;
    window->onCylinderSegmentation();
    finishTasks();
    EXPECT_TRUE(dialog->answered);
    EXPECT_EQ(dialog->title, QStringLiteral("圆柱分割 — RANSAC"));
    EXPECT_TRUE(warning->answered);
    EXPECT_EQ(warning->title, QStringLiteral("参数错误"));
    EXPECT_EQ(warning->text, QStringLiteral("最小半径必须小于最大半径"));
    EXPECT_FALSE(capture.contains(QtInfoMsg, QStringLiteral("开始圆柱分割")));
    EXPECT_EQ(viewer->segmentationGroup->getNumChildren(), 0u);
}

// Too few points to search (99 points, one below the plane run's limit): the run still reports,
// with 0 planes in the log line and the result box, an empty "_seg_planes_" group and no grey node.
TEST_F(SegmentationWindow, TooFewPointsReportNoPlane) {
    SegmentationCloudPtr few = gableHouse(300.0).cloud();
    few->points.resize(99);
    few->width = 99;
    viewer->cloudGroup->addChild(cloudNode(few, "few"));
    auto dialog = answerNextDialog<QDialog>([](QDialog* shown, DialogWatch&) { shown->accept(); });
    LogCapture capture;
    window->onPlaneSegmentation();
    ASSERT_TRUE(dialog->answered);
    auto box = answerNextMessageBox(QMessageBox::Ok);
    finishTasks();
    ASSERT_TRUE(box->answered);
    EXPECT_EQ(box->text, QStringLiteral("检测到 0 个平面构件\n\n详情请查看左侧「分割结果」列表"));
    EXPECT_TRUE(capture.contains(QtInfoMsg, QStringLiteral("平面分割完成！检测到 0 个平面")));
    EXPECT_EQ(childNames(viewer->segmentationGroup.get()), (std::vector<std::string>{"_seg_planes_"}));
    EXPECT_EQ(viewer->segmentationGroup->getChild(0)->asGroup()->getNumChildren(), 0u);
    EXPECT_EQ(root->rowCount(), 0);
    EXPECT_FALSE(window->statusProgressBar->isVisible());
}

// The whole road: the ribbon action, the dialog, the pool task, the result nodes, the tree, the log
// and the result box, on a gable house with a NaN vertex among its points.
TEST_F(SegmentationWindow, PlaneRunFromTheRibbonShowsTheRoofPlanes) {
    SegmentationCloudPtr house = gableHouse(300.0).cloud();
    house->points[5].x = std::numeric_limits<float>::quiet_NaN();
    viewer->cloudGroup->addChild(cloudNode(house, "house"));
    window->updatePreprocessButtonState();
    auto dialog = answerNextDialog<QDialog>([](QDialog* shown, DialogWatch&) { shown->accept(); });
    LogCapture capture;
    window->onPlaneSegmentation();
    ASSERT_TRUE(dialog->answered);
    EXPECT_EQ(dialog->title, QStringLiteral("平面分割 — RANSAC"));
    auto box = answerNextMessageBox(QMessageBox::Ok);
    finishTasks();
    ASSERT_TRUE(box->answered);
    EXPECT_EQ(box->title, QStringLiteral("平面分割结果"));
    const int planes = int(window->planeResults.planes.size());
    EXPECT_GE(planes, 7);
    EXPECT_EQ(box->text,
              QStringLiteral("检测到 %1 个平面构件\n\n详情请查看左侧「分割结果」列表").arg(planes));
    EXPECT_TRUE(capture.contains(QtInfoMsg, QStringLiteral("开始平面分割… 点数: %1").arg(house->size() - 1)));
    EXPECT_TRUE(capture.contains(QtInfoMsg, QStringLiteral("平面分割完成！检测到 %1 个平面").arg(planes)));
    EXPECT_TRUE(capture.contains(QtInfoMsg, QStringLiteral("读取进度")));

    int roofs = 0;
    for (const PlaneSegment& plane : window->planeResults.planes)
        if (std::fabs(std::fabs(plane.b) - 0.423f) < 0.01f && std::fabs(plane.c - 0.906f) < 0.01f) ++roofs;
    EXPECT_EQ(roofs, 2);
    ASSERT_EQ(root->rowCount(), window->segmentationResults.remaining.empty() ? 1 : 2);
    EXPECT_EQ(root->child(0)->text(), QStringLiteral("平面 [%1个]").arg(planes));
    osg::Group* group = viewer->segmentationGroup.get();
    ASSERT_GE(group->getNumChildren(), 1u);
    EXPECT_EQ(group->getChild(0)->getName(), "_seg_planes_");
    EXPECT_EQ(group->getChild(0)->asGroup()->getNumChildren(), unsigned(planes));
    EXPECT_FALSE(window->statusProgressBar->isVisible());
}

// A run that fails (here the analysis throws) keeps the last good result of both kinds: the error
// line "分割失败: …", no result box, the previous planes and cylinders with their nodes, records,
// working clouds and tree as they were, and the progress bar hidden again.
TEST_F(SegmentationWindow, FailedRunKeepsThePreviousResult) {
    applyHandMadeRuns();
    viewer->cloudGroup->addChild(cloudNode(gableHouse(300.0).cloud(), "house"));
    window->segmentationRunner = [](const Window::SegmentationTaskArgs&,
                                    const SegmentationProgress&) -> SegmentationRun {
        throw std::runtime_error("no memory for the normals");
    };
    osg::Group* group = viewer->segmentationGroup.get();
    const std::vector<std::string> scene = childNames(group);
    const QStringList tree = rowTexts(root);
    for (bool planes : {true, false}) {
        SCOPED_TRACE(planes ? "plane run" : "cylinder run");
        QSignalSpy lines(window.get(), &Window::logMessage);
        auto dialog = answerNextDialog<QDialog>([](QDialog* shown, DialogWatch&) { shown->accept(); });
        if (planes)
            window->onPlaneSegmentation();
        else
            window->onCylinderSegmentation();
        ASSERT_TRUE(dialog->answered);
        EXPECT_FALSE(window->statusProgressBar->isHidden()) << "the run is going";
        auto box = answerNextMessageBox(QMessageBox::Ok);
        finishTasks();
        EXPECT_FALSE(box->answered) << box->title.toStdString() << ": " << box->text.toStdString();
        box->disarm();
        bool failureLogged = false;
        for (const QList<QVariant>& line : lines)
            if (line.at(0).value<QtMsgType>() == QtFatalMsg &&
                line.at(1).toString().contains(QStringLiteral("分割失败: no memory for the normals")))
                failureLogged = true;
        EXPECT_TRUE(failureLogged);

        ASSERT_EQ(window->planeResults.planes.size(), 2u);
        EXPECT_EQ(window->segmentationResults.planes.size(), 2u);
        ASSERT_EQ(window->cylinderResults.cylinders.size(), 1u);
        EXPECT_EQ(window->segmentationResults.cylinders.size(), 1u);
        EXPECT_EQ(window->segmentationResults.remaining, (std::vector<std::int32_t>{6, 7}));
        EXPECT_EQ(window->planeWorkingCloud, working);
        EXPECT_EQ(window->cylinderWorkingCloud, working);
        EXPECT_EQ(childNames(group), scene);
        EXPECT_EQ(group->getChild(1)->asGroup()->getNumChildren(), 2u) << "the two planes' nodes";
        EXPECT_EQ(rowTexts(root), tree);
        EXPECT_TRUE(window->statusProgressBar->isHidden());
    }
}

// The plane and cylinder runs share the one progress bar: while a plane run is going, a cylinder run
// that ends, by failing or with its result, leaves the bar shown; it goes once the plane run has
// ended as well.
TEST_F(SegmentationWindow, TheProgressBarStaysWhileARunOfTheOtherKindIsGoing) {
    viewer->cloudGroup->addChild(cloudNode(gableHouse(300.0).cloud(), "house"));
    QThreadPool* pool = QThreadPool::globalInstance();
    const int idleThreads = pool->activeThreadCount();
    for (bool cylinderFails : {true, false}) {
        SCOPED_TRACE(cylinderFails ? "the cylinder run fails" : "the cylinder run has a result");
        // The first run to reach the runner is the plane run, held there until `release`; the cylinder
        // run starts only after that, so it is the second.
        auto entered = std::make_shared<std::promise<void>>();
        auto release = std::make_shared<std::promise<void>>();
        const std::shared_future<void> released = release->get_future().share();
        auto calls = std::make_shared<std::atomic<int>>(0);
        window->segmentationRunner = [entered, released, calls, cylinderFails,
                                      working = working](const Window::SegmentationTaskArgs&,
                                                         const SegmentationProgress&) -> SegmentationRun {
            SegmentationRun run;
            run.workingCloud = working;
            if (calls->fetch_add(1) == 0) {
                entered->set_value();
                released.wait();
                return run;
            }
            if (cylinderFails) throw std::runtime_error("no memory for the normals");
            return run;
        };
        auto acceptDialog = [] {
            return answerNextDialog<QDialog>([](QDialog* shown, DialogWatch&) { shown->accept(); });
        };

        auto planeDialog = acceptDialog();
        window->onPlaneSegmentation();
        ASSERT_TRUE(planeDialog->answered);
        entered->get_future().wait();

        QSignalSpy lines(window.get(), &Window::logMessage);
        auto cylinderDialog = acceptDialog();
        auto cylinderBox = answerNextMessageBox(QMessageBox::Ok);
        window->onCylinderSegmentation();
        ASSERT_TRUE(cylinderDialog->answered);
        // Until the cylinder task has run to its end; what it posted is then delivered.
        ASSERT_TRUE(processEventsUntil(
            [&] { return calls->load() == 2 && pool->activeThreadCount() == idleThreads + 1; }));
        processPendingEvents();
        if (cylinderFails) {
            EXPECT_FALSE(cylinderBox->answered);
            cylinderBox->disarm();
            bool failureLogged = false;
            for (const QList<QVariant>& line : lines)
                failureLogged |= line.at(1).toString().contains(QStringLiteral("分割失败: no memory"));
            EXPECT_TRUE(failureLogged);
        } else {
            EXPECT_TRUE(cylinderBox->answered);
            EXPECT_EQ(cylinderBox->title, QStringLiteral("圆柱分割结果"));
        }
        EXPECT_FALSE(window->statusProgressBar->isHidden()) << "the plane run is still going";

        auto planeBox = answerNextMessageBox(QMessageBox::Ok);
        release->set_value();
        finishTasks();
        EXPECT_TRUE(planeBox->answered);
        EXPECT_TRUE(window->statusProgressBar->isHidden()) << "no run is left";
    }
}

// Destroying the window while a run is going: the run stops at its next step and never reaches the
// window (its channel is closed); the pool is free again soon after.
TEST_F(SegmentationWindow, ClosingDuringARunNeitherCrashesNorWaits) {
    viewer->cloudGroup->addChild(cloudNode(gableHouse(2000.0).cloud(), "house"));
    auto dialog = answerNextDialog<QDialog>([](QDialog* shown, DialogWatch&) { shown->accept(); });
    window->onPlaneSegmentation();
    ASSERT_TRUE(dialog->answered);
    window.reset();
    auto box = answerNextMessageBox(QMessageBox::Ok);
    finishTasks();
    EXPECT_FALSE(box->answered) << "no result box after the window is gone";
    box->disarm();
}

// The child half of the test below, run in a process of its own: a plane run starts on a cloud big
// enough to last, the user closes the main window and answers "是否确认退出程序？" with Yes (which
// asks the run to stop), the event loop ends as the program's does, the run stops at its next step,
// the window is destroyed and the process returns from main.
TEST(SegmentationShutdown, DISABLED_ChildClosesTheProgramDuringARun) {
    auto window = std::make_unique<Window>();
    window->show();
    window->viewer->cloudGroup->addChild(cloudNode(gableHouse(4000.0).cloud(), "house"));
    auto dialog = answerNextDialog<QDialog>([](QDialog* shown, DialogWatch&) { shown->accept(); });
    LogCapture capture;
    window->onPlaneSegmentation();
    ASSERT_TRUE(dialog->answered);
    ASSERT_TRUE(capture.contains(QtInfoMsg, QStringLiteral("开始平面分割")));
    auto exitQuestion = answerNextMessageBox(QMessageBox::Yes);
    QMetaObject::invokeMethod(window.get(), "close", Qt::QueuedConnection);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(exitQuestion->answered);
    EXPECT_EQ(exitQuestion->text, QStringLiteral("是否确认退出程序？"));
    // The run was asked to stop when the quit was confirmed: it reports no 90 % and delivers no result,
    // even to a window that still exists.
    auto resultBox = answerNextMessageBox(QMessageBox::Ok);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    const QStringList progress = capture.texts(QtInfoMsg).filter(QStringLiteral("读取进度"));
    EXPECT_EQ(progress.filter(QRegularExpression(QStringLiteral("\\b10 %"))).size(), 1)
        << progress.join('|').toStdString();
    EXPECT_TRUE(progress.filter(QRegularExpression(QStringLiteral("\\b90 %"))).isEmpty());
    EXPECT_FALSE(resultBox->answered);
    resultBox->disarm();
    window.reset();
}

// Watches one widget for its hide event and runs `hidden` inside it.
class HideWatch : public QObject {
public:
    HideWatch(QWidget* widget, std::function<void()> hidden) : hidden_(std::move(hidden)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && hidden_) {
            watched->removeEventFilter(this);
            std::exchange(hidden_, nullptr)();
        }
        return false;
    }

private:
    std::function<void()> hidden_;
};

// The child half of the test below: a plane run is held until the main window has gone after the
// user answered "是否确认退出程序？" with Yes; then it goes on, and the window waits for the whole
// task before it goes on towards quitting (so whatever the task posts is queued before the quit).
// A confirmed quit has asked the run to stop: its step says stop, it delivers nothing, no result box
// opens (one would hold the event loop, which drops the pending quit when it enters its own) and the
// event loop ends.
TEST(SegmentationShutdown, DISABLED_ChildConfirmedQuitStopsTheRun) {
    auto window = std::make_unique<Window>();
    window->show();
    const SegmentationCloudPtr house = gableHouse(300.0).cloud();
    window->viewer->cloudGroup->addChild(cloudNode(house, "house"));

    std::promise<void> hidden;
    const std::shared_future<void> windowHidden = hidden.get_future().share();
    std::atomic<int> firstStep{-1}; // what the run's stop step first answered: 1 go on, 0 stop
    window->segmentationRunner = [windowHidden, house, &firstStep](const Window::SegmentationTaskArgs&,
                                                                   const SegmentationProgress& progress) {
        windowHidden.wait();
        return runPlaneSegmentation(PlaneSegmentParams(), house, true, [&](double fraction) {
            const bool goOn = progress(fraction);
            int unset = -1;
            firstStep.compare_exchange_strong(unset, goOn ? 1 : 0);
            return goOn;
        });
    };
    // Armed once the question is answered (it is a message box too). A result box that opens anyway
    // is answered and the loop ended, so the child reports.
    std::shared_ptr<DialogWatch> resultBox;
    HideWatch watch(window.get(), [&hidden, &resultBox] {
        resultBox = answerNextDialog<QMessageBox>([](QMessageBox* box, DialogWatch& seen) {
            seen.text = box->text();
            box->button(QMessageBox::Ok)->click();
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        hidden.set_value();
        QThreadPool::globalInstance()->waitForDone();
    });

    auto dialog = answerNextDialog<QDialog>([](QDialog* shown, DialogWatch&) { shown->accept(); });
    LogCapture capture;
    window->onPlaneSegmentation();
    ASSERT_TRUE(dialog->answered);
    auto exitQuestion = answerNextMessageBox(QMessageBox::Yes);
    QMetaObject::invokeMethod(window.get(), "close", Qt::QueuedConnection);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(exitQuestion->answered);
    ASSERT_TRUE(resultBox) << "the window did not go";
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(firstStep.load(), 0) << "the run was not asked to stop";
    EXPECT_FALSE(resultBox->answered)
        << resultBox->title.toStdString() << ": " << resultBox->text.toStdString();
    resultBox->disarm();
    const QStringList progress = capture.texts(QtInfoMsg).filter(QStringLiteral("读取进度"));
    EXPECT_TRUE(progress.filter(QRegularExpression(QStringLiteral("\\b90 %"))).isEmpty())
        << progress.join('|').toStdString();
    EXPECT_TRUE(window->planeResults.planes.empty());
    window.reset();
}

// Closing the program while a run is going neither crashes nor hangs, nor shows anything after the
// quit was confirmed: the run is asked to stop, and the process ends with the test passed. Each case
// is a child test run in a process of its own.
TEST(SegmentationShutdown, ClosingTheProgramDuringARunEndsTheProcess) {
    for (const char* child :
         {"DISABLED_ChildClosesTheProgramDuringARun", "DISABLED_ChildConfirmedQuitStopsTheRun"}) {
        SCOPED_TRACE(child);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=SegmentationShutdown.") + QLatin1String(child),
                       QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(process.waitForStarted());
        // A bound for a hang only; the child ends within seconds.
        const bool finished = process.waitForFinished(300000);
        if (!finished) process.kill();
        const QString output = QString::fromLocal8Bit(process.readAll());
        ASSERT_TRUE(finished) << "the program did not end:\n" << output.toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    }
}
