// The model tree's actions: deletions, the context panel, the Delete key and the LAS export of a
// slice, on a real main window (its 3D view needs the X display of scripts/xrun.sh).
#include "testing/LogCapture.h"
#include "testing/DialogAnswerer.h"
#include "testing/TreeAndScene.h"
#include "ModelTreeRoles.h"
#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "scene/PointAttributes.h"
#include "TreeItemFixture.h"
#include "Window.h"
#include "ui_Window.h"

#include "pointio/PointReader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

namespace {

// A small point node as the slicing tools make them, with a user-data record of `key` (none when
// the key is empty).
osg::ref_ptr<osg::Node> pointNode(const std::string& name, const std::string& key) {
    // Builds one geometry of three points with a colour and an intensity per vertex, so the delete
    // and export tests work on real point data. By index i the colours are (1, 0.5, 0, 1), (1,
    // 0.5, 0.25, 1) and (1, 0.5, 0.5, 1), and the intensities are 100, 200 and 300.
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array(osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osg::UIntArray> intensities = new osg::UIntArray;
    const osg::Vec3 points[] = {{1.0f, 2.0f, 3.0f}, {1.5f, -2.25f, 0.5f}, {4.0f, 4.0f, 1.25f}};
    for (int i = 0; i < 3; ++i) {
        vertices->push_back(points[i]);
        colours->push_back(osg::Vec4(1.0f, 0.5f, 0.25f * i, 1.0f));
        intensities->push_back(100u * (i + 1));
    }
    geometry->setVertexArray(vertices);
    geometry->setColorArray(colours, osg::Array::BIND_PER_VERTEX);
    // The same colour array is bound twice: as the ordinary colour array and as the
    // PointAttributes::Color vertex attribute. Code that reads either binding therefore sees the
    // same values.
    geometry->setVertexAttribArray(PointAttributes::Color, colours, osg::Array::BIND_PER_VERTEX);
    // The second vertex gets intensity 200, which SliceExport later expects to read back from the
    // LAS file.
    PointAttributes::setIntensity(geometry, intensities, 0.0f);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, 3));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry);
    geode->setName(name);
    // A node with an empty key gets no user-data record at all. The unload tests use such a node
    // as one that no tree key can match.
    if (!key.empty()) {
        osg::ref_ptr<Pellacord_Utils::MyCustomedData> data = new Pellacord_Utils::MyCustomedData;
        data->key = key;
        data->setType(3);
        geode->setUserData(data);
    }
    return geode;
}

// Only the names of the group and its children matter here. The child groups stand in for marker
// and segment nodes, which the deletion code finds by name.
osg::ref_ptr<osg::Group> namedGroup(const std::string& name,
                                    std::initializer_list<std::string> children = {}) {
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->setName(name);
    for (const std::string& child : children) {
        osg::ref_ptr<osg::Node> node = new osg::Group;
        node->setName(child);
        group->addChild(node);
    }
    return group;
}

// Captions are collected in the order findChildren returns the buttons.
// ThePanelOffersTheButtonsOfTheItemsType compares that order exactly.
QStringList buttonTexts(QFrame* panel) {
    QStringList texts;
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        texts << button->text();
    return texts;
}

// The warnings of the program itself: the X server's complaints about input focus under Xvfb
// (no window manager) are left out.
QStringList ownWarnings(LogCapture& capture) {
    QStringList warnings = capture.texts(QtWarningMsg);
    // Keeps every warning except those beginning with "QXcbConnection", using the erase/remove_if
    // idiom.
    warnings.erase(
        std::remove_if(warnings.begin(), warnings.end(),
                       [](const QString& w) { return w.startsWith(QLatin1String("QXcbConnection")); }),
        warnings.end());
    return warnings;
}

class TreeActions : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a new window, so its node groups and tree branches start empty. An ASSERT
        // failing here ends the test before its body runs.
        window = std::make_unique<Window>();
        tree = window->ui->modelTreeView;
        ASSERT_NE(window->treeModel, nullptr);
        viewer = window->viewer;
    }

    void makeCurrent(QStandardItem* item) {
        // ClearAndSelect together with Rows makes the item both the current index and the only
        // selected row. The window's unload and delete slots act on that current row.
        tree->selectionModel()->setCurrentIndex(item->index(), QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
    }

    // Right-clicks the item's row as the tree view reports it; returns the open panel or null.
    QFrame* openPanel(QStandardItem* item) {
        // A row under a collapsed parent has an empty visual rectangle, so the tree is expanded
        // and the events processed before the rectangle is read.
        tree->expandAll();
        QApplication::processEvents();
        const QRect rect = tree->visualRect(item->index());
        EXPECT_TRUE(rect.isValid()) << item->text().toStdString();
        // The row's centre is passed straight to slotTreeMenu, as a right-click at that point
        // would be. Processing events afterwards lets the panel show before openPanelNow looks for
        // it.
        window->slotTreeMenu(rect.center());
        QApplication::processEvents();
        return openPanelNow();
    }

    QFrame* openPanelNow() {
        QFrame* open = nullptr;
        // Panels are found by the object name "TreeContextPanel", and only visible ones count. A
        // second visible panel fails the test, because each right-click is expected to leave just
        // one panel open.
        for (QFrame* panel : window->findChildren<QFrame*>(QStringLiteral("TreeContextPanel")))
            if (panel->isVisible()) {
                EXPECT_EQ(open, nullptr) << "more than one panel is open";
                open = panel;
            }
        return open;
    }

    // Right-clicks `item` and clicks the panel's button `text`; false when there is no such button.
    bool clickPanelButton(QStandardItem* item, const QString& text) {
        QFrame* panel = openPanel(item);
        // No panel means false, for example on the features root; callers wrap this in
        // ASSERT_TRUE.
        if (!panel) return false;
        for (QPushButton* button : panel->findChildren<QPushButton*>())
            if (button->text() == text) {
                // A real mouse click goes through the button's own signal path. settle() then lets
                // the panel's deferred deletion and the action's tree rebuild finish before
                // anything is inspected.
                QTest::mouseClick(button, Qt::LeftButton);
                settle();
                return true;
            }
        return false;
    }

    // Lets deferred deletions happen.
    static void settle() {
        QApplication::processEvents();
        // processEvents does not deliver the DeferredDelete events posted by deleteLater, so they
        // are sent explicitly. The last processEvents handles whatever those deletions posted in
        // turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    std::unique_ptr<Window> window;
    QTreeView* tree = nullptr;
    OSGViewer* viewer = nullptr;
};

// ---- deletion of one cloud, slice or sketch ----

TEST_F(TreeActions, UnloadingRemovesEveryNodeOfTheItemsKeyAndNothingElse) {
    // Each case ties one item type to its node group, tree root, unload slot and expected log
    // line, so all three kinds of unload are checked against the same node layout.
    struct Case {
        const char* what;
        int type;
        osg::Group* group;
        QStandardItem* root;
        void (Window::*unload)();
        QString logLine;
    };
    const Case cases[] = {
        {"cloud", CloudItem, viewer->cloudGroup.get(), window->cloudRootItem, &Window::slotUnloadLodPoint,
         QStringLiteral("点云模型 \"墙\" 卸载成功!")},
        {"slice", SliceItem, viewer->sliceGroup.get(), window->sliceRootItem, &Window::slotUnloadSlicePoint,
         QStringLiteral("切片点云模型 \"墙\" 卸载成功!")},
        {"sketch", SketchItem, viewer->sketchGroup.get(), window->sketchRootItem, &Window::slotUnloadCAD,
         QStringLiteral("草图模型 \"墙\" 卸载成功!")},
    };
    // All three cases run on the same window. Each case fills and checks only its own group and
    // root.
    for (const Case& c : cases) {
        // Matches side by side, at both ends, and a node without user data in between.
        for (const auto& [name, key] : std::vector<std::pair<std::string, std::string>>{
                 {"a1", "k1"}, {"a2", "k1"}, {"b", "k2"}, {"a3", "k1"}, {"plain", ""}, {"a4", "k1"}})
            c.group->addChild(pointNode(name, key));
        // The tree item's key "k1" matches four nodes: a1, a2, a3 and a4. Unloading must remove
        // exactly those and keep "b" (key k2) and "plain" (no user data).
        QStandardItem* item = addTreeItem(c.root, QStringLiteral("墙"), c.type, QStringLiteral("k1"));
        makeCurrent(item);

        LogCapture capture;
        (window.get()->*c.unload)();
        // The survivors keep their original relative order: "b", then "plain".
        EXPECT_EQ(childNames(c.group), (std::vector<std::string>{"b", "plain"})) << c.what;
        // The branch is rebuilt from what is left.
        ASSERT_EQ(c.root->rowCount(), 2) << c.what;
        // Two rows, one for each node left, with "b" first. The unloaded item is not listed any
        // more.
        EXPECT_EQ(c.root->child(0)->text(), QStringLiteral("b")) << c.what;
        EXPECT_TRUE(capture.texts(QtInfoMsg).contains(c.logLine)) << c.what;
    }
}

TEST_F(TreeActions, UnloadingACloudDropsTheUndoEntriesOfThatCloudOnly) {
    // Two clouds share the name "scan" but have different keys, k1 and k3. Only the key decides
    // which undo entries belong to the unloaded cloud.
    viewer->cloudGroup->addChild(pointNode("scan", "k1"));
    viewer->cloudGroup->addChild(pointNode("other", "k2"));
    viewer->cloudGroup->addChild(pointNode("scan", "k3"));
    // Entries know their cloud by its identity key: the second cloud named "scan" keeps its steps.
    auto entry = [](const char* name, const char* key) {
        // Each entry holds the name, a node, an empty third field and the key; only the key is
        // compared below.
        return PreprocessUndoEntry{name, pointNode(name, key), {}, key};
    };
    window->preprocessUndoStack = {entry("scan", "k1"), entry("other", "k2"), entry("scan", "k3"),
                                   entry("third", "k4")};
    window->preprocessRedoStack = {entry("scan", "k1"), entry("other", "k2")};
    makeCurrent(addTreeItem(window->cloudRootItem, QStringLiteral("scan"), CloudItem, QStringLiteral("k1")));

    // The current tree item has key k1, so both stacks drop their k1 entries. The k3 entry keeps
    // its place even though its name is also "scan".
    window->slotUnloadLodPoint();
    auto keys = [](const std::vector<PreprocessUndoEntry>& stack) {
        std::vector<std::string> list;
        for (const PreprocessUndoEntry& e : stack)
            list.push_back(e.key);
        return list;
    };
    EXPECT_EQ(keys(window->preprocessUndoStack), (std::vector<std::string>{"k2", "k3", "k4"}));
    EXPECT_EQ(keys(window->preprocessRedoStack), (std::vector<std::string>{"k2"}));
    // The cloud group keeps "other" and the second "scan" (key k3), in their original order.
    EXPECT_EQ(childNames(viewer->cloudGroup.get()), (std::vector<std::string>{"other", "scan"}));
}

TEST_F(TreeActions, WithoutACurrentItemNothingIsUnloaded) {
    viewer->sliceGroup->addChild(pointNode("s", "k1"));
    addTreeItem(window->sliceRootItem, QStringLiteral("s"), SliceItem, QStringLiteral("k1"));
    // Without a current index, all three unload slots return without touching any group and log
    // nothing.
    tree->selectionModel()->clearCurrentIndex();
    LogCapture capture;
    window->slotUnloadSlicePoint();
    window->slotUnloadLodPoint();
    window->slotUnloadCAD();
    EXPECT_EQ(viewer->sliceGroup->getNumChildren(), 1u);
    EXPECT_TRUE(capture.texts(QtInfoMsg).isEmpty());
}

TEST_F(TreeActions, ARootAsCurrentItemRemovesNoNodeButStillLogs) {
    viewer->sliceGroup->addChild(pointNode("s", "k1"));
    viewer->sliceGroup->addChild(pointNode("unkeyed", ""));
    // With a root row current, no node is removed, not even the unkeyed one. The success line is
    // still logged, carrying the root's own text "切片" as the name.
    makeCurrent(window->sliceRootItem);
    LogCapture capture;
    window->slotUnloadSlicePoint();
    EXPECT_EQ(viewer->sliceGroup->getNumChildren(), 2u);
    EXPECT_EQ(capture.texts(QtInfoMsg), QStringList{QStringLiteral("切片点云模型 \"切片\" 卸载成功!")});
}

// ---- deleting all slices or all sketches ----

TEST_F(TreeActions, DeletingAllSlicesOrSketchesAsksFirst) {
    struct Case {
        osg::Group* group;
        QStandardItem* root;
        void (Window::*deleteAll)();
        QString question;
        QString done;
    };
    const Case cases[] = {
        {viewer->sliceGroup.get(), window->sliceRootItem, &Window::slotBatchUnloadSlices,
         QStringLiteral("确定要删除所有切片吗？此操作不可撤销。"), QStringLiteral("所有切片已成功删除!")},
        {viewer->sketchGroup.get(), window->sketchRootItem, &Window::slotBatchUnloadCADs,
         QStringLiteral("确定要删除所有草图吗？此操作不可撤销。"), QStringLiteral("所有草图已成功删除!")},
    };
    for (const Case& c : cases) {
        c.group->addChild(pointNode("a", "k1"));
        c.group->addChild(pointNode("b", "k2"));
        // The marker group has no user data. The confirmed deletion below must still remove it
        // together with the keyed nodes.
        c.group->addChild(namedGroup("_feature_root_", {"_feature_col_0"}));

        // Answering No to the confirmation leaves all three children in place.
        auto answer = answerNextMessageBox(QMessageBox::No);
        (window.get()->*c.deleteAll)();
        EXPECT_TRUE(answer->answered);
        EXPECT_EQ(answer->title, QStringLiteral("确认删除"));
        EXPECT_EQ(answer->text, c.question);
        EXPECT_EQ(c.group->getNumChildren(), 3u);

        LogCapture capture;
        // Answering Yes empties the node group and the tree branch, and logs the case's completion
        // line.
        answer = answerNextMessageBox(QMessageBox::Yes);
        (window.get()->*c.deleteAll)();
        EXPECT_TRUE(answer->answered);
        EXPECT_EQ(c.group->getNumChildren(), 0u);
        EXPECT_EQ(c.root->rowCount(), 0);
        EXPECT_TRUE(capture.texts(QtInfoMsg).contains(c.done));
    }
}

// ---- segmentation results ----

class SegmentationDeletion : public TreeActions {
protected:
    void SetUp() override {
        TreeActions::SetUp();
        // Both records get the same three planes, with the name "平面_1" used twice. A deletion by
        // name must then touch both records and only one of the duplicates.
        for (SegmentationResults* record : {&window->segmentationResults, &window->planeResults}) {
            record->planes.resize(3);
            record->planes[0].name = "平面_0";
            record->planes[1].name = "平面_1";
            record->planes[2].name = "平面_1"; // only the first of a name goes
        }
        for (SegmentationResults* record : {&window->segmentationResults, &window->cylinderResults}) {
            record->cylinders.resize(2);
            record->cylinders[0].name = "圆柱_0";
            record->cylinders[1].name = "圆柱_1";
        }
        // The unclassified points are held in the segmentation and plane records only; the
        // cylinder record has none.
        window->segmentationResults.remaining = {1, 2, 3};
        window->planeResults.remaining = {1, 2, 3};
        // The scene side has one folder group per kind, each with one child node per segment name.
        viewer->segmentationGroup->addChild(namedGroup("_seg_planes_", {"平面_0", "平面_1"}));
        viewer->segmentationGroup->addChild(namedGroup("_seg_cylinders_", {"圆柱_0", "圆柱_1"}));
    }

    // Returns the child names of the folder group with this exact name. The sentinel "(no folder)"
    // makes a missing folder fail the comparison with a readable value.
    std::vector<std::string> segmentNodes(const char* folder) {
        for (unsigned int i = 0; i < viewer->segmentationGroup->getNumChildren(); ++i)
            if (viewer->segmentationGroup->getChild(i)->getName() == folder)
                return childNames(viewer->segmentationGroup->getChild(i)->asGroup());
        return {"(no folder)"};
    }
};

TEST_F(SegmentationDeletion, APlaneFolderTakesThePlanesOnly) {
    LogCapture capture;
    // The plane folder key empties the plane lists of both records. It keeps the cylinders and the
    // unclassified points, and removes the "_seg_planes_" node.
    window->deleteSegmentFolder(QStringLiteral("seg_folder_plane"));
    EXPECT_TRUE(window->segmentationResults.planes.empty());
    EXPECT_TRUE(window->planeResults.planes.empty());
    EXPECT_EQ(window->segmentationResults.cylinders.size(), 2u);
    EXPECT_EQ(window->segmentationResults.remaining.size(), 3u);
    EXPECT_EQ(childNames(viewer->segmentationGroup.get()), (std::vector<std::string>{"_seg_cylinders_"}));
    EXPECT_TRUE(capture.texts(QtInfoMsg).contains(QStringLiteral("分割结果已删除")));

    // After the cylinder folder goes as well, the segmentation group has no folder nodes left.
    window->deleteSegmentFolder(QStringLiteral("seg_folder_cylinder"));
    EXPECT_TRUE(window->segmentationResults.cylinders.empty());
    EXPECT_TRUE(window->cylinderResults.cylinders.empty());
    EXPECT_EQ(viewer->segmentationGroup->getNumChildren(), 0u);
}

TEST_F(SegmentationDeletion, OneSegmentGoesFromBothRecordsAndItsFolderNode) {
    // Deleting "平面_1" of kind "plane" removes only the first plane of that name. The duplicate at
    // the old index 2 stays, now at index 1.
    window->deleteSegment(QStringLiteral("平面_1"), QStringLiteral("plane"));
    ASSERT_EQ(window->segmentationResults.planes.size(), 2u);
    EXPECT_EQ(window->segmentationResults.planes[0].name, "平面_0");
    EXPECT_EQ(window->segmentationResults.planes[1].name, "平面_1");
    // The plane record also goes from three planes to two, and the folder node loses its "平面_1"
    // child.
    EXPECT_EQ(window->planeResults.planes.size(), 2u);
    EXPECT_EQ(segmentNodes("_seg_planes_"), (std::vector<std::string>{"平面_0"}));

    // A cylinder deletion leaves the plane lists as they were.
    window->deleteSegment(QStringLiteral("圆柱_0"), QStringLiteral("cylinder"));
    ASSERT_EQ(window->cylinderResults.cylinders.size(), 1u);
    EXPECT_EQ(window->cylinderResults.cylinders[0].name, "圆柱_1");
    EXPECT_EQ(segmentNodes("_seg_cylinders_"), (std::vector<std::string>{"圆柱_1"}));
    EXPECT_EQ(window->segmentationResults.planes.size(), 2u);
}

TEST_F(SegmentationDeletion, UnclassifiedPointsGoFromTheTreeRecordAndTheirNodeOnlyWhenLast) {
    // "Remaining" becomes child 2 and "other" child 3, so "Remaining" is not the last child.
    viewer->segmentationGroup->addChild(namedGroup("Remaining"));
    viewer->segmentationGroup->addChild(namedGroup("other"));
    // The tree's record drops its unclassified points, but the plane record keeps its three. The
    // node stays while another child follows it.
    window->deleteSegment(QStringLiteral("remaining"), QStringLiteral("remaining"));
    EXPECT_TRUE(window->segmentationResults.remaining.empty());
    EXPECT_EQ(window->planeResults.remaining.size(), 3u);
    EXPECT_EQ(viewer->segmentationGroup->getNumChildren(), 4u); // "Remaining" is not last

    // With "other" removed, "Remaining" is the last child, and the second call removes that node.
    viewer->segmentationGroup->removeChildren(3, 1);
    window->deleteSegment(QStringLiteral("remaining"), QStringLiteral("remaining"));
    EXPECT_EQ(childNames(viewer->segmentationGroup.get()),
              (std::vector<std::string>{"_seg_planes_", "_seg_cylinders_"}));
}

TEST_F(SegmentationDeletion, ThePanelsDeleteButtonsPassTheFolderKeyOrTheSegmentsKeyAndKind) {
    // A folder item carries the folder key. A segment item carries the segment's name as its key
    // and its kind as the extra argument.
    QStandardItem* planes = addTreeItem(window->segmentationRootItem, QStringLiteral("平面 [3个]"),
                                        SegmentationFolderItem, QStringLiteral("seg_folder_plane"));
    QStandardItem* cylinder = addTreeItem(window->segmentationRootItem, QStringLiteral("圆柱_0"), SegmentItem,
                                          QStringLiteral("圆柱_0"), QStringLiteral("cylinder"));
    // The segment's "删除" button removes only 圆柱_0, from the cylinder record and from its folder
    // node; the planes stay at three.
    ASSERT_TRUE(clickPanelButton(cylinder, QStringLiteral("删除")));
    ASSERT_EQ(window->cylinderResults.cylinders.size(), 1u);
    EXPECT_EQ(window->cylinderResults.cylinders[0].name, "圆柱_1");
    EXPECT_EQ(segmentNodes("_seg_cylinders_"), (std::vector<std::string>{"圆柱_1"}));
    EXPECT_EQ(window->planeResults.planes.size(), 3u);

    // The folder's "删除" button empties the planes and removes their folder node; the remaining
    // cylinder is left alone.
    ASSERT_TRUE(clickPanelButton(planes, QStringLiteral("删除")));
    EXPECT_TRUE(window->planeResults.planes.empty());
    EXPECT_EQ(window->cylinderResults.cylinders.size(), 1u);
    EXPECT_EQ(childNames(viewer->segmentationGroup.get()), (std::vector<std::string>{"_seg_cylinders_"}));
}

// ---- features ----

class FeatureDeletion : public TreeActions {
protected:
    void SetUp() override {
        TreeActions::SetUp();
        // The ridge ids are 10, 11 and 12, while their positions are 0 to 2. This lets the test
        // tell a deletion by position from a deletion by id.
        window->features.ridges.resize(3);
        for (int i = 0; i < 3; ++i)
            window->features.ridges[i].id = 10 + i;
        window->features.columns.resize(3);
        // The column ids 4, 7 and 9 are also unlike their positions.
        window->features.columns[0].id = 4;
        window->features.columns[1].id = 7;
        window->features.columns[2].id = 9;
        // A sketch node sits before an old marker group holding two markers. Any feature deletion
        // must replace that group with markers built from the current lists.
        viewer->sketchGroup->addChild(pointNode("sketch", "k1"));
        viewer->sketchGroup->addChild(
            namedGroup("_feature_root_", {"_feature_ridge_peak_0", "_feature_col_7"}));
    }
};

TEST_F(FeatureDeletion, AnyPointOfARidgeTakesTheWholeRidgeAndAColumnGoesByItsId) {
    // The key ends in 1, and the ridge at position 1 goes: the one with id 11, not id 1.
    QStandardItem* ridgePoint = addTreeItem(window->featureRootItem, QStringLiteral("┗1-端点1"), FeatureItem,
                                            QStringLiteral("_feature_ridge_ep1_1"));
    LogCapture capture;
    window->deleteFeature(ridgePoint);
    ASSERT_EQ(window->features.ridges.size(), 2u);
    EXPECT_EQ(window->features.ridges[0].id, 10);
    EXPECT_EQ(window->features.ridges[1].id, 12);
    // The old markers go; the new ones are made from what the store holds now.
    EXPECT_EQ(childNames(viewer->sketchGroup.get()), (std::vector<std::string>{"sketch", "_feature_root_"}));
    // The new group lists, for each remaining ridge by position, a peak and both end points, and
    // then one marker per column by id.
    EXPECT_EQ(
        childNames(viewer->sketchGroup->getChild(1)->asGroup()),
        (std::vector<std::string>{"_feature_ridge_peak_0", "_feature_ridge_ep1_0", "_feature_ridge_ep2_0",
                                  "_feature_ridge_peak_1", "_feature_ridge_ep1_1", "_feature_ridge_ep2_1",
                                  "_feature_col_4", "_feature_col_7", "_feature_col_9"}));
    EXPECT_TRUE(capture.texts(QtInfoMsg).contains(QStringLiteral("特征点已删除")));

    // A column key names an id: "_feature_col_7" removes the column with id 7, which sits at
    // position 1.
    window->deleteFeature(addTreeItem(window->featureRootItem, QStringLiteral("●柱-7"), FeatureItem,
                                      QStringLiteral("_feature_col_7")));
    ASSERT_EQ(window->features.columns.size(), 2u);
    EXPECT_EQ(window->features.columns[0].id, 4);
    EXPECT_EQ(window->features.columns[1].id, 9);

    // Positions and ids that name nothing change no list.
    for (const char* key :
         {"_feature_ridge_peak_2", "_feature_ridge_peak_-1", "_feature_ridge_peak_x", "_feature_col_5"})
        window->deleteFeature(
            addTreeItem(window->featureRootItem, QStringLiteral("?"), FeatureItem, QString::fromUtf8(key)));
    EXPECT_EQ(window->features.ridges.size(), 2u);
    EXPECT_EQ(window->features.columns.size(), 2u);
}

TEST_F(FeatureDeletion, ThePanelsDeleteButtonsTakeTheFolderOrTheClickedPoint) {
    QStandardItem* column = addTreeItem(window->featureRootItem, QStringLiteral("●柱-7"), FeatureItem,
                                        QStringLiteral("_feature_col_7"));
    // The column's panel button takes the same path as deleteFeature: id 7 goes, and ids 4 and 9
    // stay.
    ASSERT_TRUE(clickPanelButton(column, QStringLiteral("删除")));
    ASSERT_EQ(window->features.columns.size(), 2u);
    EXPECT_EQ(window->features.columns[1].id, 9);

    // A point whose row is gone by the time its button is clicked deletes nothing.
    QStandardItem* gone = addTreeItem(window->featureRootItem, QStringLiteral("●柱-4"), FeatureItem,
                                      QStringLiteral("_feature_col_4"));
    // The panel is opened while the row exists, and the row is removed before the button is used.
    QFrame* panel = openPanel(gone);
    ASSERT_NE(panel, nullptr);
    window->featureRootItem->removeRow(gone->row());
    // The click reaches a button whose row no longer exists, and the column list stays at two.
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("删除")) button->click();
    settle();
    EXPECT_EQ(window->features.columns.size(), 2u);

    // A folder item carries the folder key, and its button empties the whole ridge list while the
    // columns stay.
    QStandardItem* ridges = addTreeItem(window->featureRootItem, QStringLiteral("屋脊点 [3条]"),
                                        FeatureFolderItem, QStringLiteral("feature_folder_ridge"));
    ASSERT_TRUE(clickPanelButton(ridges, QStringLiteral("删除")));
    EXPECT_TRUE(window->features.ridges.empty());
    EXPECT_EQ(window->features.columns.size(), 2u);
}

TEST_F(FeatureDeletion, AFolderEmptiesItsListOnly) {
    // The ridge folder empties only the ridges. The marker group is rebuilt with the three column
    // markers alone, and stays after the sketch node.
    window->deleteFeatureFolder(QStringLiteral("feature_folder_ridge"));
    EXPECT_TRUE(window->features.ridges.empty());
    EXPECT_EQ(window->features.columns.size(), 3u);
    EXPECT_EQ(childNames(viewer->sketchGroup.get()), (std::vector<std::string>{"sketch", "_feature_root_"}));
    EXPECT_EQ(childNames(viewer->sketchGroup->getChild(1)->asGroup()),
              (std::vector<std::string>{"_feature_col_4", "_feature_col_7", "_feature_col_9"}));
    // With both lists empty, the marker group itself is removed rather than left empty.
    window->deleteFeatureFolder(QStringLiteral("feature_folder_column"));
    EXPECT_TRUE(window->features.columns.empty());
    // Nothing left: no marker group at all.
    EXPECT_EQ(childNames(viewer->sketchGroup.get()), (std::vector<std::string>{"sketch"}));
}

// ---- the context panel ----

TEST_F(TreeActions, ThePanelOffersTheButtonsOfTheItemsType) {
    // The plane folder is also the parent of the "segment" case below.
    QStandardItem* planes = addTreeItem(window->segmentationRootItem, QStringLiteral("平面 [2个]"),
                                        SegmentationFolderItem, QStringLiteral("seg_folder_plane"));
    // Each case gives an item, the button captions expected in order, and whether a separator line
    // is expected.
    const struct {
        const char* what;
        QStandardItem* item;
        QStringList buttons;
        bool separator;
    } cases[] = {
        {"cloud",
         addTreeItem(window->cloudRootItem, QStringLiteral("scan"), CloudItem, QStringLiteral("k1")),
         {"去噪", "降采样", "删除"},
         false},
        {"plane folder", planes, {"删除", "重置"}, false},
        {"cylinder folder",
         addTreeItem(window->segmentationRootItem, QStringLiteral("圆柱 [1个]"), SegmentationFolderItem,
                     QStringLiteral("seg_folder_cylinder")),
         {"删除", "重置"},
         false},
        {"segmentation root", window->segmentationRootItem, {"重置"}, false},
        {"segment",
         addTreeItem(planes, QStringLiteral("平面_0"), SegmentItem, QStringLiteral("平面_0"),
                     QStringLiteral("plane")),
         {"删除"},
         false},
        {"ridge folder",
         addTreeItem(window->featureRootItem, QStringLiteral("屋脊点 [1条]"), FeatureFolderItem,
                     QStringLiteral("feature_folder_ridge")),
         {"删除"},
         false},
        {"feature point",
         addTreeItem(window->featureRootItem, QStringLiteral("●柱-0"), FeatureItem,
                     QStringLiteral("_feature_col_0")),
         {"删除"},
         false},
        {"slice",
         addTreeItem(window->sliceRootItem, QStringLiteral("平面切片"), SliceItem, QStringLiteral("k2")),
         {"生成草图", "删除切片", "导出切片点云"},
         false},
        {"sketch",
         addTreeItem(window->sketchRootItem, QStringLiteral("草图"), SketchItem, QStringLiteral("k3")),
         {"编辑草图-3D绘制", "删除草图", "导出2D图纸", "导出3D图纸"},
         false},
        {"slices root",
         window->sliceRootItem,
         {"一键生成所有切片草图", "批量删除所有切片", "展开", "折叠"},
         true},
        {"sketches root",
         window->sketchRootItem,
         {"一键导出所有2D图纸-拆分图层", "一键导出所有3D图纸-拆分图层", "批量删除所有草图", "展开", "折叠"},
         true},
        {"clouds root", window->cloudRootItem, {"展开", "折叠"}, false},
    };
    // Each open call right-clicks a new item; the panel from the previous case is expected to
    // close on it.
    for (const auto& c : cases) {
        QFrame* panel = openPanel(c.item);
        ASSERT_NE(panel, nullptr) << c.what;
        EXPECT_EQ(buttonTexts(panel), c.buttons) << c.what;
        const QList<QFrame*> lines = panel->findChildren<QFrame*>();
        // A separator is an HLine frame exactly one pixel high. Only the slices root and the
        // sketches root expect one.
        const bool hasSeparator = std::any_of(lines.begin(), lines.end(), [](QFrame* f) {
            return f->frameShape() == QFrame::HLine && f->height() == 1;
        });
        EXPECT_EQ(hasSeparator, c.separator) << c.what;
        // The clicked row is the current one, and a slice becomes the selected slice.
        EXPECT_EQ(tree->currentIndex(), c.item->index()) << c.what;
        // The opened item becomes the current slice only when it is a slice item; every other type
        // must leave currentSliceItem pointing elsewhere.
        EXPECT_EQ(viewer->currentSliceItem == c.item, treeItemType(c.item) == SliceItem) << c.what;
        // The panel is a child widget of the window and not a separate top-level window.
        EXPECT_EQ(panel->parentWidget(), window.get()) << c.what;
        EXPECT_FALSE(panel->isWindow()) << c.what;
        for (QPushButton* button : panel->findChildren<QPushButton*>())
            EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor) << c.what;
    }
    // After the deferred deletions run, only one panel object is left for all twelve right-clicks.
    settle();
    EXPECT_EQ(window->findChildren<QFrame*>(QStringLiteral("TreeContextPanel")).size(), 1)
        << "each right click closes the panel before it";
}

// The slices root's batch button, once confirmed, empties the slice group and leaves the sketch
// group untouched.
TEST_F(TreeActions, TheRootsBatchDeleteButtonsAskAndEmptyTheirGroup) {
    viewer->sliceGroup->addChild(pointNode("s1", "k1"));
    viewer->sliceGroup->addChild(pointNode("s2", "k2"));
    viewer->sketchGroup->addChild(pointNode("c1", "k3"));
    auto answer = answerNextMessageBox(QMessageBox::Yes);
    ASSERT_TRUE(clickPanelButton(window->sliceRootItem, QStringLiteral("批量删除所有切片")));
    EXPECT_TRUE(answer->answered);
    EXPECT_EQ(viewer->sliceGroup->getNumChildren(), 0u);
    EXPECT_EQ(viewer->sketchGroup->getNumChildren(), 1u);

    answer = answerNextMessageBox(QMessageBox::Yes);
    ASSERT_TRUE(clickPanelButton(window->sketchRootItem, QStringLiteral("批量删除所有草图")));
    EXPECT_TRUE(answer->answered);
    EXPECT_EQ(viewer->sketchGroup->getNumChildren(), 0u);
}

// The features root opens no panel.
TEST_F(TreeActions, TheFeaturesRootAndEmptySpaceShowNoPanel) {
    EXPECT_EQ(openPanel(window->featureRootItem), nullptr);
    window->slotTreeMenu(QPoint(5, tree->viewport()->height() - 2)); // below the last row
    // A point on no row opens nothing either, even after deferred events are handled.
    settle();
    EXPECT_TRUE(window->findChildren<QFrame*>(QStringLiteral("TreeContextPanel")).isEmpty());
}

TEST_F(TreeActions, APanelStaysEightPixelsInsideTheWindow) {
    // The panel is 160 by 100 pixels; each case gives the requested corner, the window size and
    // the expected corner.
    const QSize panel(160, 100);
    const struct {
        QPoint requested;
        QSize window;
        QPoint expected;
    } cases[] = {
        {{50, 60}, {1000, 700}, {50, 60}},
        {{990, 690}, {1000, 700}, {1000 - 160 - 8, 700 - 100 - 8}}, // bottom-right corner
        {{2, 3}, {1000, 700}, {8, 8}},
        {{50, 60}, {120, 90}, {8, 8}}, // a window smaller than the panel
    };
    // Case two: x becomes 1000 - 160 - 8 = 832 and y becomes 700 - 100 - 8 = 592. Case three
    // raises (2, 3) to (8, 8). Case four gives a far-edge limit of 120 - 160 - 8 = -48, yet
    // expects (8, 8), so the near margin wins.
    for (const auto& c : cases)
        EXPECT_EQ(Window::contextPanelPosition(c.requested, panel, c.window), c.expected) << c.requested.x();
}

TEST_F(TreeActions, AButtonClosesThePanelAndRunsItsAction) {
    viewer->sliceGroup->addChild(pointNode("s1", "k1"));
    viewer->sliceGroup->addChild(pointNode("s2", "k2"));
    QStandardItem* slice =
        addTreeItem(window->sliceRootItem, QStringLiteral("s1"), SliceItem, QStringLiteral("k1"));
    // The panel is opened on slice s1 (key k1) through a right-click at its row.
    QFrame* panel = openPanel(slice);
    ASSERT_NE(panel, nullptr);
    // The placed panel keeps at least eight pixels from the window's left, top and right edges.
    const QPoint corner = panel->pos();
    EXPECT_GE(corner.x(), 8);
    EXPECT_GE(corner.y(), 8);
    EXPECT_LE(corner.x() + panel->width(), window->width() - 8);

    QPushButton* remove = nullptr;
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("删除切片")) remove = button;
    ASSERT_NE(remove, nullptr);
    // The QPointer turns null once the panel is deleted, which tells a deleted panel from one that
    // is only hidden.
    QPointer<QFrame> guard(panel);
    QTest::mouseClick(remove, Qt::LeftButton);
    settle();
    // The click closed and deleted the panel, and its action unloaded s1 but not s2.
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(childNames(viewer->sliceGroup.get()), (std::vector<std::string>{"s2"}));
}

TEST_F(TreeActions, TheFocusLeavingThePanelClosesItWithoutAnAction) {
    // Focus changes are only delivered to an active window, so the test waits for activation
    // before opening the panel.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    viewer->sliceGroup->addChild(pointNode("s1", "k1"));
    QPointer<QFrame> panel =
        openPanel(addTreeItem(window->sliceRootItem, QStringLiteral("s1"), SliceItem, QStringLiteral("k1")));
    ASSERT_FALSE(panel.isNull());
    // The panel takes focus when it opens.
    EXPECT_TRUE(panel->hasFocus());
    // Moving focus to the log list closes and deletes the panel, and runs no action: the slice is
    // still there.
    window->ui->logListWidget->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_TRUE(panel.isNull());
    EXPECT_EQ(viewer->sliceGroup->getNumChildren(), 1u);
}

TEST_F(TreeActions, ExpandAndCollapseActOnTheCurrentRoot) {
    addTreeItem(window->sliceRootItem, QStringLiteral("s1"), SliceItem, QStringLiteral("k1"));
    // openPanel calls expandAll, so the tree is collapsed again after opening the panel. The "展开"
    // button must then expand the root itself.
    tree->collapseAll();
    QFrame* panel = openPanel(window->sliceRootItem);
    ASSERT_NE(panel, nullptr);
    tree->collapseAll();
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("展开")) button->click();
    EXPECT_TRUE(tree->isExpanded(window->sliceRootItem->index()));
    // The expand and collapse slots are also called directly and act on the current root.
    window->slotTreeMenuCollapse(false);
    EXPECT_FALSE(tree->isExpanded(window->sliceRootItem->index()));
    window->slotTreeMenuExpand(true);
    EXPECT_TRUE(tree->isExpanded(window->sliceRootItem->index()));
}

// ---- the Delete key ----

TEST_F(TreeActions, DeleteOnTheTreeDeletesTheCurrentItemAndNowhereElse) {
    viewer->sliceGroup->addChild(pointNode("s1", "k1"));
    viewer->sliceGroup->addChild(pointNode("s2", "k2"));
    makeCurrent(addTreeItem(window->sliceRootItem, QStringLiteral("s1"), SliceItem, QStringLiteral("k1")));

    // Delete pressed on the 3D view or the log list removes nothing.
    QTest::keyClick(window->viewerWidget, Qt::Key_Delete);
    QTest::keyClick(window->ui->logListWidget, Qt::Key_Delete);
    EXPECT_EQ(viewer->sliceGroup->getNumChildren(), 2u);

    // Only Delete on the tree acts, and it removes the current item's node s1.
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(childNames(viewer->sliceGroup.get()), (std::vector<std::string>{"s2"}));
}

TEST_F(TreeActions, DeleteActsByTheCurrentItemsType) {
    viewer->cloudGroup->addChild(pointNode("c", "kc"));
    viewer->sketchGroup->addChild(pointNode("d", "kd"));
    // One plane, one cylinder, one column and one ridge, so each deletion below empties exactly
    // one list.
    window->segmentationResults.planes.resize(1);
    window->segmentationResults.planes[0].name = "平面_0";
    window->segmentationResults.cylinders.resize(1);
    window->segmentationResults.cylinders[0].name = "圆柱_0";
    window->features.columns.resize(1);
    window->features.ridges.resize(1);

    // Makes the item current and presses Delete on the tree, the only widget that reacts to the
    // key.
    auto pressDelete = [this](QStandardItem* item) {
        makeCurrent(item);
        QTest::keyClick(tree, Qt::Key_Delete);
    };

    // Roots of clouds, slices, sketches and segmentation: nothing.
    LogCapture quiet;
    // Delete on these four roots removes nothing and logs nothing.
    for (QStandardItem* root :
         {window->cloudRootItem, window->sliceRootItem, window->sketchRootItem, window->segmentationRootItem})
        pressDelete(root);
    EXPECT_TRUE(quiet.texts(QtInfoMsg).isEmpty());
    EXPECT_EQ(viewer->cloudGroup->getNumChildren(), 1u);
    EXPECT_EQ(window->segmentationResults.planes.size(), 1u);

    // The features root removes no feature but rebuilds the markers and says so.
    LogCapture capture;
    // On the features root, Delete logs one line but keeps both feature lists at one entry each.
    pressDelete(window->featureRootItem);
    EXPECT_EQ(capture.texts(QtInfoMsg), QStringList{QStringLiteral("特征点已删除")});
    EXPECT_EQ(window->features.ridges.size(), 1u);
    EXPECT_EQ(window->features.columns.size(), 1u);

    // Each item is made just before its key press: a deletion rebuilds its branch.
    pressDelete(addTreeItem(window->segmentationRootItem, QStringLiteral("平面 [1个]"),
                            SegmentationFolderItem, QStringLiteral("seg_folder_plane")));
    // The plane folder empties the planes, and the cylinder stays until its own segment row is
    // deleted.
    EXPECT_TRUE(window->segmentationResults.planes.empty());
    EXPECT_EQ(window->segmentationResults.cylinders.size(), 1u);
    pressDelete(addTreeItem(window->segmentationRootItem, QStringLiteral("圆柱_0"), SegmentItem,
                            QStringLiteral("圆柱_0"), QStringLiteral("cylinder")));
    EXPECT_TRUE(window->segmentationResults.cylinders.empty());
    pressDelete(addTreeItem(window->featureRootItem, QStringLiteral("●柱-0"), FeatureItem,
                            QStringLiteral("_feature_col_0")));
    EXPECT_TRUE(window->features.columns.empty());
    EXPECT_EQ(window->features.ridges.size(), 1u);
    pressDelete(addTreeItem(window->featureRootItem, QStringLiteral("屋脊点 [1条]"), FeatureFolderItem,
                            QStringLiteral("feature_folder_ridge")));
    EXPECT_TRUE(window->features.ridges.empty());
    // The cloud item with key kc removes cloud "c"; the sketch group keeps "d" until its own item
    // is deleted.
    pressDelete(addTreeItem(window->cloudRootItem, QStringLiteral("c"), CloudItem, QStringLiteral("kc")));
    EXPECT_EQ(viewer->cloudGroup->getNumChildren(), 0u);
    EXPECT_EQ(viewer->sketchGroup->getNumChildren(), 1u);
    pressDelete(addTreeItem(window->sketchRootItem, QStringLiteral("d"), SketchItem, QStringLiteral("kd")));
    EXPECT_EQ(viewer->sketchGroup->getNumChildren(), 0u);
}

// ---- LAS export of a slice ----

class SliceExport : public TreeActions {
protected:
    // The slice is a transform translated by (100, 200, 30) with a keyless point geode inside. The
    // key k1 sits on the transform, so the export must apply the transform's matrix to the points.
    void SetUp() override {
        TreeActions::SetUp();
        ASSERT_TRUE(dir.isValid());
        osg::ref_ptr<osg::MatrixTransform> slice =
            new osg::MatrixTransform(osg::Matrixd::translate(100, 200, 30));
        slice->addChild(pointNode("geode", ""));
        slice->setName("平面切片");
        osg::ref_ptr<Pellacord_Utils::MyCustomedData> data = new Pellacord_Utils::MyCustomedData;
        data->key = "k1";
        slice->setUserData(data);
        viewer->sliceGroup->addChild(slice);
        item =
            addTreeItem(window->sliceRootItem, QStringLiteral("平面切片"), SliceItem, QStringLiteral("k1"));
        // saveSlicePoint acts on the current tree item, so the slice row is made current here.
        makeCurrent(item);
    }

    QTemporaryDir dir;
    QStandardItem* item = nullptr;
};

TEST_F(SliceExport, TheSliceIsWrittenInTheFileFrameAndSuccessIsLoggedAfterwards) {
    // A scene shift is set from UTM-like bounds, so the written file must add the scene back into
    // the file's frame.
    viewer->sceneShift.adoptFromBounds(osg::Vec3d(500000, 4000000, 0), osg::Vec3d(500400, 4000400, 50));
    ASSERT_TRUE(viewer->sceneShift.isSet());
    const osg::Vec3d shift = viewer->sceneShift.shift();
    // The file name has a space and non-ASCII characters, and it is encoded with QFile::encodeName
    // when it is read back.
    const QString path = dir.filePath(QStringLiteral("切片 1.las"));

    LogCapture capture;
    const auto answer = answerNextFileDialog(path);
    // The dialog's title and its two filters are checked, as well as the path it returns.
    window->saveSlicePoint();
    EXPECT_EQ(answer->title, QStringLiteral("选择保存路径"));
    EXPECT_EQ(answer->filters,
              (QStringList{QStringLiteral("LAS 文件 (*.las)"), QStringLiteral("所有文件 (*.*)")}));
    // Success gives exactly one info line, and the program itself logs no warning.
    EXPECT_EQ(capture.texts(QtInfoMsg),
              QStringList{QStringLiteral("\"切片点云模型\" \"平面切片\" \"保存成功!\"")});
    EXPECT_TRUE(ownWarnings(capture).isEmpty());

    std::unique_ptr<pointio::PointReader> reader =
        pointio::openPointFile(QFile::encodeName(path).toStdString());
    const pointio::PointView view = pointio::readAllPoints(*reader);
    ASSERT_EQ(view.size(), 3u);
    // Second vertex (1.5, -2.25, 0.5) under the translation (100, 200, 30), minus the shift.
    EXPECT_NEAR(view.x[1], 101.5 - shift.x(), 0.005);
    EXPECT_NEAR(view.y[1], 197.75 - shift.y(), 0.005);
    EXPECT_NEAR(view.z[1], 30.5 - shift.z(), 0.005);
    // Colours come back as 16-bit values: 1.0 becomes 65535, 0.5 becomes 32768 and 0.25 becomes
    // 16384.
    EXPECT_EQ(view.red[1], 65535);
    EXPECT_EQ(view.green[1], 32768);
    EXPECT_EQ(view.blue[1], 16384);
    // The intensity of the second vertex, 200, is written unchanged.
    EXPECT_EQ(view.intensity[1], 200.0f);
}

TEST_F(SliceExport, CancellingTheDialogWritesNothing) {
    LogCapture capture;
    // An empty path is how a cancelled save dialog is answered.
    const auto answer = answerNextFileDialog(QString());
    window->saveSlicePoint();
    // The only message is the cancellation warning, and the temporary folder stays empty.
    EXPECT_EQ(ownWarnings(capture), QStringList{QStringLiteral("未选择保存路径，操作已取消。")});
    EXPECT_TRUE(capture.texts(QtInfoMsg).isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(SliceExport, AFailedWriteIsReportedAsAWarningNotAsSuccess) {
    // A plain file where the folder should be.
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    { std::ofstream(QFile::encodeName(blocker).toStdString()) << "x"; }
    LogCapture capture;
    // The target path lies under a plain file, so no file can be created there.
    const auto answer = answerNextFileDialog(blocker + QStringLiteral("/slice.las"));
    window->saveSlicePoint();
    EXPECT_TRUE(capture.texts(QtInfoMsg).isEmpty());
    const QStringList warnings = ownWarnings(capture);
    ASSERT_EQ(warnings.size(), 1);
    // Only the warning's prefix is fixed; the exception text that follows it varies, so the test
    // checks the start alone.
    EXPECT_TRUE(
        warnings[0].startsWith(QStringLiteral("\"切片点云模型\" \"平面切片\" \"保存失败:\" \"Exception: ")))
        << warnings[0].toStdString();
}

TEST_F(SliceExport, ASliceItemWhoseNodeIsGoneIsReportedAsAWarning) {
    // The tree row for k1 stays while its node is removed from the slice group.
    viewer->sliceGroup->removeChildren(0, viewer->sliceGroup->getNumChildren());
    LogCapture capture;
    const auto answer = answerNextFileDialog(dir.filePath(QStringLiteral("gone.las")));
    window->saveSlicePoint();
    EXPECT_TRUE(capture.texts(QtInfoMsg).isEmpty());
    // The export reports that the slice node was not found, gives no success line, and creates no
    // file.
    EXPECT_EQ(ownWarnings(capture),
              QStringList{QStringLiteral("\"切片点云模型\" \"平面切片\" \"保存失败:\" \"未找到切片节点\"")});
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("gone.las"))));
}

} // namespace
