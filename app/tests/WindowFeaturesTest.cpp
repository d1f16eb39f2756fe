// Survey features in the main window: the markers and the "特征点" branch built from the store, their
// check boxes and deletions, the CSV export, automatic extraction, and the manual ridge from the
// dialog and from two picks in the 3D view (under Xvfb, with real clicks).
#include "analysis/DialogManualRidge.h"
#include "analysis/FeatureCsv.h"
#include "ModelTreeRoles.h"
#include "scene/OSGViewer.h"
#include "scene/PointAttributes.h"
#include "Window.h"
#include "testing/DialogAnswerer.h"
#include "testing/EventWait.h"
#include "testing/Fixtures.h"
#include "testing/LogCapture.h"
#include "testing/TempDir.h"
#include "testing/TreeAndScene.h"

#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItem>
#include <QTest>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Shape>
#include <osg/ShapeDrawable>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace {

const double kRidgeZ = fixtures::GableHouse().ridgeHeight();

// Builds a level ridge on y = 0 from x0 to x1 at height z, with its top at the midpoint and its
// length x1 - x0. For example, ridge(1, "屋脊", -1.5, 2.5, 4.0) gives top (0.5, 0, 4.0) and length
// 4.0, and those are the values the tree rows show. The plane ids are always 1 and 2.
RidgeFeature ridge(int id, const char* type, double x0, double x1, double z) {
    RidgeFeature r;
    r.id = id;
    r.type = type;
    r.start = {x0, 0.0, z};
    r.end = {x1, 0.0, z};
    r.top = {0.5 * (x0 + x1), 0.0, z};
    r.length = x1 - x0;
    r.planeId1 = 1;
    r.planeId2 = 2;
    return r;
}

// Every column gets base height 0.2, diameter 0.5 and height 3.8, and cylinderId repeats id. So
// column(3, -1.5, 2.25) appears in the tree as "(-1.50, 2.25, 0.20) D=0.500m H=3.80m".
ColumnFeature column(int id, double x, double y) {
    ColumnFeature c;
    c.id = id;
    c.base = {x, y, 0.2};
    c.diameter = 0.5;
    c.height = 3.8;
    c.cylinderId = id;
    return c;
}

// Searches only the direct children and returns the first one with that name as a group. It
// returns nullptr for a null group, for no match, or when the matching child is not a group,
// because asGroup gives null then.
osg::Group* childGroupNamed(osg::Group* group, const std::string& name) {
    for (unsigned int i = 0; group && i < group->getNumChildren(); ++i)
        if (group->getChild(i)->getName() == name) return group->getChild(i)->asGroup();
    return nullptr;
}

// Searches depth first: each row's key is compared before its own descendants are searched, then
// the next sibling is tried. A null parent or no match gives nullptr.
QStandardItem* rowWithKey(QStandardItem* parent, const QString& key) {
    for (int i = 0; parent && i < parent->rowCount(); ++i) {
        QStandardItem* child = parent->child(i);
        if (child->data(ItemKeyRole).toString() == key) return child;
        if (QStandardItem* below = rowWithKey(child, key)) return below;
    }
    return nullptr;
}

std::string readFile(const std::string& path) {
    // Read in binary so the text compares byte for byte with featureCsvText, line endings
    // included. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A cloud node built as the display conversion builds it.
osg::ref_ptr<osg::Geode> cloudNode(const fixtures::PointList& points, const std::string& name) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    for (const Eigen::Vector3d& p : points) {
        vertices->push_back(osg::Vec3(float(p.x()), float(p.y()), float(p.z())));
        colours->push_back(osg::Vec4(0.8f, 0.8f, 0.8f, 1.0f));
    }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices);
    geometry->setColorArray(colours, osg::Array::BIND_PER_VERTEX);
    // The same colour array is bound twice: as the ordinary colour array and as the
    // PointAttributes::Color vertex attribute.
    geometry->setVertexAttribArray(PointAttributes::Color, colours, osg::Array::BIND_PER_VERTEX);
    // One GL_POINTS primitive covers every vertex, with the count taken from the vertex array.
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, GLsizei(vertices->size())));
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName(name);
    geode->addDrawable(geometry);
    return geode;
}

// The gable house centred on the origin: ridge along x from -5 to 5 at y = 0, z = 5.399.
fixtures::PointList centredGableHouse(double density) {
    fixtures::GableHouse house;
    house.density = density;
    fixtures::PointList points = fixtures::gableHouse(house);
    // The same shift of (-5, -3, 0) applies to every point, so the fixture's own ridge lies at x 0
    // to 10 and y 3.
    for (Eigen::Vector3d& p : points)
        p += Eigen::Vector3d(-5.0, -3.0, 0.0);
    return points;
}

// Each test builds a fresh Window. The spy on logMessage is created after the window is built, so
// it records only the messages from the test body.
class WindowFeatures : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Window>();
        viewer = window->viewer;
        logged = std::make_unique<QSignalSpy>(window.get(), &Window::logMessage);
    }

    // The lines logged through Window::log so far.
    QStringList windowLog() const {
        QStringList lines;
        for (const QList<QVariant>& call : *logged)
            lines << call.at(1).toString();
        return lines;
    }
    bool windowLogContains(const QString& text) const {
        for (const QString& line : windowLog())
            if (line.contains(text)) return true;
        return false;
    }

    // The marker group is the sketch-group child named FeatureRootNodeName. It is nullptr once the
    // store is empty, and the deletion checks rely on that.
    osg::Group* markers() const { return childGroupNamed(viewer->sketchGroup.get(), FeatureRootNodeName); }

    std::unique_ptr<Window> window;
    OSGViewer* viewer = nullptr;
    // Declared after window, so the spy is destroyed before the window it watches.
    std::unique_ptr<QSignalSpy> logged;
};

TEST_F(WindowFeatures, TheTreeAndTheMarkersShowTheStore) {
    window->features.ridges = {ridge(0, "正脊", -5, 5, 5.399), ridge(1, "屋脊", -1.5, 2.5, 4.0)};
    window->features.columns = {column(3, -1.5, 2.25)};
    // The stores are filled directly. updateFeatureTree then rebuilds both the tree branch and the
    // marker group from window->features.
    window->updateFeatureTree();

    QStandardItem* root = window->featureRootItem;
    // Each folder row shows a count: 2 ridges and 1 column.
    ASSERT_EQ(rowTexts(root), (QStringList{QStringLiteral("屋脊点 [2条]"), QStringLiteral("柱础点 [1根]")}));
    QStandardItem* ridges = root->child(0);
    QStandardItem* columns = root->child(1);
    EXPECT_EQ(ridges->data(ItemKeyRole).toString(), QStringLiteral("feature_folder_ridge"));
    EXPECT_EQ(ridges->data(ItemTypeRole).toInt(), 15);
    EXPECT_EQ(columns->data(ItemKeyRole).toString(), QStringLiteral("feature_folder_column"));
    // Each ridge adds three rows in order: its top, then its two ends. Coordinates are printed to
    // two decimals, so 5.399 shows as 5.40.
    EXPECT_EQ(rowTexts(ridges), (QStringList{
                                    QStringLiteral("★正脊-最高点 (0.00, 0.00, 5.40)"),
                                    QStringLiteral("┗正脊-端点1 (-5.00, 0.00, 5.40)"),
                                    QStringLiteral("┗正脊-端点2 (5.00, 0.00, 5.40)"),
                                    QStringLiteral("★屋脊-最高点 (0.50, 0.00, 4.00)"),
                                    QStringLiteral("┗屋脊-端点1 (-1.50, 0.00, 4.00)"),
                                    QStringLiteral("┗屋脊-端点2 (2.50, 0.00, 4.00)"),
                                }));
    EXPECT_EQ(rowTexts(columns), QStringList{QStringLiteral("●柱-3 (-1.50, 2.25, 0.20) D=0.500m H=3.80m")});
    // Folder rows and point rows behave alike. ridges->child(4) is the second ridge's first end.
    for (QStandardItem* item : {ridges, columns, ridges->child(4), columns->child(0)}) {
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->checkState(), Qt::Checked);
        EXPECT_FALSE(item->isSelectable());
    }
    EXPECT_EQ(ridges->child(4)->data(ItemTypeRole).toInt(), 16);

    // One marker per item, named like its key, in the store's order.
    ASSERT_NE(markers(), nullptr);
    // Ridge keys carry the ridge's index in the store (0, 1), while the column key carries the
    // column id (3). The marker order follows the store: each ridge's top and ends, then the
    // columns.
    const std::vector<std::string> names = {
        "_feature_ridge_peak_0", "_feature_ridge_ep1_0", "_feature_ridge_ep2_0", "_feature_ridge_peak_1",
        "_feature_ridge_ep1_1",  "_feature_ridge_ep2_1", "_feature_col_3"};
    EXPECT_EQ(childNames(markers()), names);
    for (int i = 0; i < ridges->rowCount(); ++i)
        EXPECT_EQ(ridges->child(i)->data(ItemKeyRole).toString().toStdString(), names[std::size_t(i)]);
    const auto* peak =
        dynamic_cast<const osg::ShapeDrawable*>(markers()->getChild(0)->asGeode()->getDrawable(0));
    ASSERT_NE(peak, nullptr);
    // The top marker is a sphere of radius 0.08 centred exactly on the ridge top (0, 0, 5.399).
    EXPECT_EQ(peak->getColor(), osg::Vec4(1.0f, 0.2f, 0.2f, 1.0f));
    const auto* sphere = dynamic_cast<const osg::Sphere*>(peak->getShape());
    ASSERT_NE(sphere, nullptr);
    EXPECT_FLOAT_EQ(sphere->getRadius(), 0.08f);
    EXPECT_EQ(sphere->getCenter(), osg::Vec3(0.0f, 0.0f, 5.399f));

    // Check boxes: one point, then a folder, switch their markers only.
    rowWithKey(root, QStringLiteral("_feature_ridge_ep2_1"))->setCheckState(Qt::Unchecked);
    // Child 5 is the second ridge's second end. Unchecking it sets its mask to 0, and its
    // neighbour keeps every bit set.
    EXPECT_EQ(markers()->getChild(5)->getNodeMask(), 0u);
    EXPECT_EQ(markers()->getChild(4)->getNodeMask(), 0xFFFFFFFFu);
    // Unchecking the ridge folder hides children 0 to 5, and the column marker at 6 is untouched.
    ridges->setCheckState(Qt::Unchecked);
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(markers()->getChild(i)->getNodeMask(), 0u) << i;
    EXPECT_EQ(markers()->getChild(6)->getNodeMask(), 0xFFFFFFFFu);
    columns->setCheckState(Qt::Unchecked);
    EXPECT_EQ(markers()->getChild(6)->getNodeMask(), 0u);
    // The "特征点" root (no key) switches every marker.
    ASSERT_TRUE(root->isCheckable());
    // Unchecking and then checking the root sets every marker to the full mask, including those
    // turned off one by one above.
    root->setCheckState(Qt::Unchecked);
    root->setCheckState(Qt::Checked);
    for (unsigned int i = 0; i < markers()->getNumChildren(); ++i)
        EXPECT_EQ(markers()->getChild(i)->getNodeMask(), 0xFFFFFFFFu) << i;

    // Deleting the first ridge renumbers the other's keys and markers; it keeps its id, and every
    // rebuilt marker is visible again.
    window->deleteFeature(rowWithKey(root, QStringLiteral("_feature_ridge_ep1_0")));
    // The row clicked was an end of ridge 0, and the whole ridge goes with it, not just that
    // point.
    ASSERT_EQ(window->features.ridges.size(), 1u);
    EXPECT_EQ(window->features.ridges[0].id, 1);
    EXPECT_EQ(childNames(markers()),
              (std::vector<std::string>{"_feature_ridge_peak_0", "_feature_ridge_ep1_0",
                                        "_feature_ridge_ep2_0", "_feature_col_3"}));
    for (unsigned int i = 0; i < markers()->getNumChildren(); ++i)
        EXPECT_EQ(markers()->getChild(i)->getNodeMask(), 0xFFFFFFFFu);
    EXPECT_EQ(rowTexts(root->child(0)).first(), QStringLiteral("★屋脊-最高点 (0.50, 0.00, 4.00)"));
    // The CSV uses the kept id, so it says ridge_1, while the marker key now says _0.
    EXPECT_NE(featureCsvText(window->features, {0, 0, 0}).find("屋脊最高点,ridge_1,屋脊,"),
              std::string::npos);

    // The column folder, then the last ridge: the branch and the marker group go.
    window->deleteFeatureFolder(QStringLiteral("feature_folder_column"));
    EXPECT_EQ(rowTexts(root), QStringList{QStringLiteral("屋脊点 [1条]")});
    // Only the remaining ridge's three markers are left.
    EXPECT_EQ(childNames(markers()).size(), 3u);
    window->deleteFeature(rowWithKey(root, QStringLiteral("_feature_ridge_peak_0")));
    EXPECT_EQ(root->rowCount(), 0);
    // Once the store is empty, the marker group itself is removed from the sketch group.
    EXPECT_EQ(markers(), nullptr);
}

TEST_F(WindowFeatures, TheCsvExportWritesTheTableOrSaysItFailed) {
    TempDir folder;
    ASSERT_TRUE(folder.ok());
    {
        // With both stores empty, only a message box is answered here, and the export stops at the
        // hint.
        auto box = answerNextMessageBox(QMessageBox::Ok);
        window->onExportFeatureCSV();
        EXPECT_EQ(box->title, QStringLiteral("提示"));
        EXPECT_EQ(box->text, QStringLiteral("没有可导出的特征点，请先执行特征提取"));
    }

    window->features.ridges = {ridge(1, "正脊", -5, 5, 5.399)};
    window->features.columns = {column(0, 3, -3)};
    const std::string path = folder.file("特征点.csv");
    {
        auto file = answerNextFileDialog(QString::fromStdString(path));
        auto box = answerNextMessageBox(QMessageBox::Ok);
        window->onExportFeatureCSV();
        EXPECT_EQ(file->title, QStringLiteral("导出特征点CSV"));
        EXPECT_EQ(file->filters, QStringList{QStringLiteral("CSV Files (*.csv)")});
        EXPECT_EQ(box->title, QStringLiteral("导出成功"));
        // The count is 3 ridge points (the top and two ends of the one ridge) plus 1 column.
        EXPECT_EQ(box->text, QStringLiteral("已导出 3 个屋脊特征点 + 1 个柱特征点"));
    }
    const std::string text = readFile(path);
    EXPECT_EQ(text, featureCsvText(window->features, {0, 0, 0}));
    // rfind at position 0 succeeds only if the file begins with the header itself.
    EXPECT_EQ(text.rfind("type,id,ridge_type,", 0), 0u) << "no byte-order mark";
    // The file has five lines, each ending in a newline: the header, three ridge rows and one
    // column row.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    // Lets any queued logMessage emission reach the spy before the log is read.
    QApplication::processEvents();
    EXPECT_TRUE(windowLogContains(QStringLiteral("特征点已导出至: ") + QString::fromStdString(path)));

    // A folder that does not exist, and a file that cannot be written whole (the size limit cuts
    // it after 64 bytes): "导出失败", no success, nothing logged, nothing left behind.
    struct Case {
        const char* what;
        std::string path;
        rlim_t sizeLimit;
    };
    const Case cases[] = {{"missing folder", folder.file("nowhere/f.csv"), RLIM_INFINITY},
                          {"cut short", folder.file("short.csv"), 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the spy makes each case's log check cover only that case.
        logged->clear();
        rlimit saved{};
        // The current limits are saved so they can be put back right after the export.
        getrlimit(RLIMIT_FSIZE, &saved);
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending
        // the process, as POSIX specifies.
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // The soft limit may not exceed the hard one. For the missing-folder case, RLIM_INFINITY
        // is clamped to the hard limit, so the limit does not change in that case.
        limited.rlim_cur = std::min(c.sizeLimit, saved.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limited);
        auto file = answerNextFileDialog(QString::fromStdString(c.path));
        auto box = answerNextMessageBox(QMessageBox::Ok);
        window->onExportFeatureCSV();
        // The limit and the signal handler are restored straight after the export, before any
        // check or other file access in the test.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousSignal);
        EXPECT_EQ(box->title, QStringLiteral("导出失败"));
        EXPECT_EQ(box->text, QStringLiteral("无法写入文件，请检查路径权限"));
        QApplication::processEvents();
        EXPECT_TRUE(windowLog().isEmpty()) << windowLog().join('\n').toStdString();
        // The stream is not good when no file exists at the path, so neither case leaves a partial
        // file.
        EXPECT_FALSE(std::ifstream(c.path).good());
    }
    // Only the successful export remains in the folder.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"特征点.csv"});
}

TEST_F(WindowFeatures, AutomaticExtractionNeedsASegmentation) {
    window->features.columns = {column(5, 0, 0)};
    auto box = answerNextMessageBox(QMessageBox::Ok);
    // Without plane or cylinder results, extraction is refused and the existing column stays in
    // the store.
    window->onAutoExtract();
    EXPECT_EQ(box->title, QStringLiteral("提示"));
    EXPECT_EQ(box->text, QStringLiteral("请先进行平面分割或圆柱分割"));
    EXPECT_EQ(window->features.columns.size(), 1u);
}

// Small hand-made runs: three level planes find no ridge, one cylinder one column; the tree then
// shows only the columns and the summary only their lines.
TEST_F(WindowFeatures, AutomaticExtractionShowsWhatItFound) {
    auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>();
    // Appends a point and returns its index in the cloud, which the segments use as an inlier
    // index.
    auto add = [&cloud](float x, float y, float z) {
        pcl::PointXYZRGB p;
        p.x = x, p.y = y, p.z = z;
        cloud->push_back(p);
        return std::int32_t(cloud->size() - 1);
    };
    // Three planes at heights 0, 1 and 2 with two inliers each. Their inliers and the cylinder's
    // share one cloud, which serves as both working clouds.
    for (int level = 0; level < 3; ++level) {
        PlaneSegment plane;
        plane.id = level;
        plane.c = 1.0f;
        plane.d = -float(level);
        plane.centroid = {0, 0, float(level)};
        plane.inliers = {add(0, 0, float(level)), add(1, 0, float(level))};
        window->planeResults.planes.push_back(plane);
    }
    window->planeWorkingCloud = cloud;
    CylinderSegment cylinder;
    cylinder.id = 4;
    cylinder.radius = 0.2f;
    cylinder.axisPoint = {2, 3, 0};
    // There are eleven inliers at x = 2.2, which is 0.2 from the axis at x = 2. Their z runs from
    // 0 to 3.25 in steps of 0.325, matching the summary's diameter 0.400 and height 3.25.
    for (int i = 0; i <= 10; ++i)
        cylinder.inliers.push_back(add(2.2f, 3, 0.325f * float(i)));
    window->cylinderResults.cylinders.push_back(cylinder);
    window->cylinderWorkingCloud = cloud;
    // This earlier ridge is gone after the run (checked below), so extraction replaces the stored
    // features.
    window->features.ridges = {ridge(0, "手动屋脊", 0, 1, 1)};

    auto box = answerNextMessageBox(QMessageBox::Ok);
    window->onAutoExtract();
    EXPECT_EQ(box->title, QStringLiteral("特征提取结果"));
    EXPECT_EQ(box->text,
              QStringLiteral("特征提取完成\n\n柱特征：\n  提取到 1 根柱子\n  - 直径范围: 0.400 m ~ 0.400 m\n"
                             "  - 高度范围: 3.25 m ~ 3.25 m\n"));
    EXPECT_TRUE(window->features.ridges.empty());
    ASSERT_EQ(window->features.columns.size(), 1u);
    EXPECT_EQ(window->features.columns[0].cylinderId, 4);
    // Only the column folder appears, because no ridge was found.
    EXPECT_EQ(rowTexts(window->featureRootItem), QStringList{QStringLiteral("柱础点 [1根]")});
    QApplication::processEvents();
    EXPECT_TRUE(windowLogContains(QStringLiteral("特征提取完成：0 条屋脊, 1 根柱子")));

    // Without the cylinders nothing is found: the old features and markers are gone.
    window->cylinderResults.cylinders.clear();
    auto none = answerNextMessageBox(QMessageBox::Ok);
    window->onAutoExtract();
    EXPECT_EQ(none->text,
              QStringLiteral("未能提取到任何特征点。\n\n请确认：\n  - 平面分割已检测到至少2个屋顶平面\n"
                             "  - 圆柱分割已检测到至少1个柱子"));
    // The second run empties the store, the tree branch and the marker group.
    EXPECT_TRUE(window->features.columns.empty());
    EXPECT_EQ(window->featureRootItem->rowCount(), 0);
    EXPECT_EQ(markers(), nullptr);
}

// The view shown, the gable house loaded as a cloud and seen from straight above.
class WindowManualRidge : public WindowFeatures {
protected:
    void SetUp() override {
        WindowFeatures::SetUp();
        // The window is shown and exposed so the view can draw and take real mouse clicks.
        window->resize(900, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        viewer->cloudGroup->addChild(cloudNode(centredGableHouse(400.0), "gable"));
        // The eye is at z = 30 looking down at (0, 0, 5) with y up, so the ridge at x = ±5 lies
        // across the view.
        viewer->manipulator->setTransformation({0.0, 0.0, 30.0}, {0.0, 0.0, 5.0}, {0.0, 1.0, 0.0});
        ASSERT_TRUE(drawFrame());
        ASSERT_NE(window->actionManualRidge, nullptr);
        // The action is enabled explicitly before the tests trigger it.
        window->actionManualRidge->setEnabled(true);
    }

    bool drawFrame() {
        // Records the current frame number, then waits until it has advanced by at least two. That
        // ensures a frame drawn after the update request has finished. The result is
        // processEventsUntil's.
        const unsigned int frame = viewer->viewer->getFrameStamp()->getFrameNumber();
        viewer->update();
        return processEventsUntil(
            [&] { return viewer->viewer->getFrameStamp()->getFrameNumber() > frame + 1; });
    }

    // A left click on the view where `world` is drawn.
    void clickAt(const osg::Vec3d& world) {
        osg::Camera* camera = viewer->getCamera();
        // Maps a world point through view, projection and viewport to window coordinates in device
        // pixels, with y growing upward.
        const osg::Vec3d w = world * camera->getViewMatrix() * camera->getProjectionMatrix() *
                             camera->getViewport()->computeWindowMatrix();
        const double ratio = viewer->devicePixelRatio;
        // Qt wants logical pixels with y growing downward, so both coordinates are divided by the
        // ratio and y is flipped. For example, with ratio 2, w.y = 800 and a 700-high view, y
        // becomes 700 - 400 = 300.
        const QPoint at(int(std::lround(w.x() / ratio)), int(std::lround(viewer->height() - w.y() / ratio)));
        QTest::mouseClick(viewer, Qt::LeftButton, Qt::NoModifier, at);
    }

    // Runs "手动屋脊" and answers its dialog in point-pick mode.
    void startPicking() {
        auto dialog = answerNextDialog<dvOsgViewer::DialogManualRidge>(
            [](dvOsgViewer::DialogManualRidge* d, DialogWatch&) { d->okButton->click(); });
        window->actionManualRidge->trigger();
        ASSERT_TRUE(dialog->answered);
    }
};

TEST_F(WindowManualRidge, TwoPicksNearTheEndsGiveTheRidge) {
    // A hidden cloud holds points 0.3 m above the middle of the ridge: they must not become its top.
    fixtures::PointList above;
    // 41 points from x = -1 to 1, every 5 cm, 0.3 m above the ridge. The node mask 0 below hides
    // them.
    for (int i = -20; i <= 20; ++i)
        above.emplace_back(0.05 * i, 0.0, kRidgeZ + 0.3);
    osg::ref_ptr<osg::Geode> hidden = cloudNode(above, "hidden");
    hidden->setNodeMask(0);
    viewer->cloudGroup->addChild(hidden);
    // The capture starts before picking so it records the prompt that picking logs.
    LogCapture capture;
    startPicking();
    ASSERT_TRUE(window->manualRidgePicking);
    EXPECT_TRUE(window->actionManualRidge->isChecked());
    EXPECT_TRUE(
        capture.texts(QtInfoMsg).contains(QStringLiteral("请依次在3D视图中点选屋脊线的左端点和右端点")));

    // A click beside the house hits nothing and changes nothing.
    clickAt({0.0, 9.0, 40.0});
    // A frame is drawn and events are run, so any pick that click caused has been handled before
    // the count is read.
    ASSERT_TRUE(drawFrame());
    QApplication::processEvents();
    EXPECT_EQ(window->manualRidgePickCount, 0);

    // Each click lands 0.4 m inside a gable end. The checks below expect the ends to reach x = ±5.
    clickAt({-4.6, 0.0, kRidgeZ});
    ASSERT_TRUE(processEventsUntil([&] { return window->manualRidgePickCount == 1; }));
    clickAt({4.6, 0.0, kRidgeZ});
    ASSERT_TRUE(processEventsUntil([&] { return !window->features.ridges.empty(); }));

    const RidgeFeature& r = window->features.ridges[0];
    EXPECT_EQ(r.type, "手动屋脊");
    EXPECT_EQ(r.id, 0);
    // A manual ridge has a plane id of -1.
    EXPECT_EQ(r.planeId1, -1);
    // The ends reach the gables, on the true ridge within 5 cm.
    for (const auto* p : {&r.start, &r.end}) {
        // abs lets either end be the left one, and the order is checked separately below.
        EXPECT_NEAR(std::abs((*p)[0]), 5.0, 0.05);
        EXPECT_NEAR((*p)[1], 0.0, 0.05);
        EXPECT_NEAR((*p)[2], kRidgeZ, 0.05);
    }
    EXPECT_LT(r.start[0], r.end[0]);
    EXPECT_NEAR(r.top[2], kRidgeZ, 0.05);
    EXPECT_NEAR(r.length, 10.0, 0.1);

    EXPECT_FALSE(window->manualRidgePicking);
    EXPECT_FALSE(window->actionManualRidge->isChecked());
    // Once the second pick is made, picking ends: the mode flag, the checked action and the pick
    // handler are all cleared.
    EXPECT_EQ(window->manualRidgeHandler, nullptr);
    EXPECT_EQ(rowTexts(window->featureRootItem), QStringList{QStringLiteral("屋脊点 [1条]")});
    // Exactly one message for the left end and one for the finished ridge.
    EXPECT_EQ(capture.texts(QtInfoMsg).filter(QStringLiteral("已选取左端点 (")).size(), 1);
    EXPECT_EQ(capture.texts(QtInfoMsg).filter(QStringLiteral("，屋脊已生成")).size(), 1);
}

TEST_F(WindowManualRidge, ARejectedDialogLeavesTheActionUncheckedAndATriggerCancelsPicking) {
    auto rejected = answerNextDialog<dvOsgViewer::DialogManualRidge>(
        [](dvOsgViewer::DialogManualRidge* d, DialogWatch&) { d->cancelButton->click(); });
    window->actionManualRidge->trigger();
    ASSERT_TRUE(rejected->answered);
    EXPECT_FALSE(window->actionManualRidge->isChecked());
    EXPECT_FALSE(window->manualRidgePicking);

    startPicking();
    clickAt({-4.6, 0.0, kRidgeZ});
    ASSERT_TRUE(processEventsUntil([&] { return window->manualRidgePickCount == 1; }));
    // Created after the first pick, so the capture sees only what the cancelling trigger logs.
    LogCapture capture;
    // Triggering the action again while picking cancels it. The pick count resets, the handler is
    // removed and no ridge is stored.
    window->actionManualRidge->trigger();
    EXPECT_FALSE(window->manualRidgePicking);
    EXPECT_EQ(window->manualRidgePickCount, 0);
    EXPECT_FALSE(window->actionManualRidge->isChecked());
    EXPECT_EQ(window->manualRidgeHandler, nullptr);
    EXPECT_TRUE(capture.texts(QtInfoMsg).contains(QStringLiteral("手动屋脊选取已取消")));
    EXPECT_TRUE(window->features.ridges.empty());
}

} // namespace
