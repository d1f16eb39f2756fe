// The model tree of the main window, on a real window with its 3D view (Xvfb): the roots, the
// rebuild of the node branches from the scene groups, the check boxes that switch node masks, and
// the selected slice.
#include "ModelTreeRoles.h"
#include "TreeItemFixture.h"
#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "Window.h"
#include "ui_Window.h"

#include <osg/Group>

#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr unsigned int Shown = 0xFFFFFFFFu;

osg::ref_ptr<osg::Group> namedNode(const std::string& name) {
    osg::ref_ptr<osg::Group> node = new osg::Group;
    node->setName(name);
    return node;
}

osg::ref_ptr<osg::Group> taggedNode(const std::string& name) {
    osg::ref_ptr<osg::Group> node = namedNode(name);
    node->setUserData(new Pellacord_Utils::MyCustomedData);
    return node;
}

using Pellacord_Utils::keyOf;

class ModelTreeTest : public ::testing::Test {
protected:
    Window window;
    OSGViewer& view = *window.viewer;
    QTreeView& tree = *window.ui->modelTreeView;

    QStandardItem* roots(int row) { return window.treeModel->item(row); }

    void makeCurrent(QStandardItem* item) {
        tree.selectionModel()->setCurrentIndex(item ? item->index() : QModelIndex(),
                                               QItemSelectionModel::ClearAndSelect);
    }

    // Every node below the four scene groups the tree switches, the groups included.
    std::vector<osg::Node*> sceneNodes() {
        std::vector<osg::Node*> nodes;
        std::function<void(osg::Node*)> walk = [&](osg::Node* node) {
            nodes.push_back(node);
            if (osg::Group* group = node->asGroup())
                for (unsigned int i = 0; i < group->getNumChildren(); ++i)
                    walk(group->getChild(i));
        };
        for (osg::Group* group : {view.cloudGroup.get(), view.sliceGroup.get(), view.sketchGroup.get(),
                                  view.segmentationGroup.get()})
            walk(group);
        return nodes;
    }
    std::set<osg::Node*> hiddenNodes() {
        std::set<osg::Node*> hidden;
        for (osg::Node* node : sceneNodes())
            if (node->getNodeMask() == 0) hidden.insert(node);
        return hidden;
    }
};

TEST_F(ModelTreeTest, StartsWithFiveCheckedExpandedRootsAndNoHeader) {
    ASSERT_NE(window.treeModel, nullptr);
    EXPECT_EQ(tree.model(), window.treeModel);
    EXPECT_TRUE(tree.isHeaderHidden());
    EXPECT_EQ(window.treeModel->columnCount(), 1);
    EXPECT_EQ(window.treeModel->horizontalHeaderItem(0)->text(), QStringLiteral("模型列表"));
    EXPECT_EQ(tree.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(tree.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(tree.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(tree.contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(tree.selectionModel()->model(), window.treeModel);

    const struct {
        QString text;
        int type;
        QStandardItem* member;
    } expected[] = {
        {QStringLiteral("点云"), CloudRootItem, window.cloudRootItem},
        {QStringLiteral("切片"), SliceRootItem, window.sliceRootItem},
        {QStringLiteral("草图"), SketchRootItem, window.sketchRootItem},
        {QStringLiteral("分割结果"), SegmentationFolderItem, window.segmentationRootItem},
        {QStringLiteral("特征点"), FeatureFolderItem, window.featureRootItem},
    };
    ASSERT_EQ(window.treeModel->rowCount(), 5);
    for (int row = 0; row < 5; ++row) {
        const auto& e = expected[row];
        QStandardItem* root = roots(row);
        SCOPED_TRACE(e.text.toStdString());
        EXPECT_EQ(root, e.member);
        EXPECT_EQ(root->text(), e.text);
        EXPECT_EQ(root->data(ItemTypeRole).toInt(), e.type);
        EXPECT_FALSE(root->data(ItemKeyRole).isValid());
        EXPECT_EQ(treeItemKey(root), "");
        EXPECT_FALSE(root->isSelectable());
        EXPECT_TRUE(root->isCheckable());
        EXPECT_EQ(root->checkState(), Qt::Checked);
        EXPECT_FALSE(root->icon().isNull());
        EXPECT_TRUE(tree.isExpanded(root->index()));
        EXPECT_FALSE(root->hasChildren());
    }
    EXPECT_EQ(view.currentSliceItem, nullptr);
    // The icons the tree and its segmentation branch show are in the resources.
    for (const char* name : {"folder-out.png", "tool_dianyun.png", "tool_create.png"})
        EXPECT_FALSE(
            QIcon(QStringLiteral(":/resources/icons/") + QLatin1String(name)).availableSizes().isEmpty())
            << name;
}

TEST_F(ModelTreeTest, SceneChangeRebuildsOneItemPerChildInChildOrder) {
    osg::ref_ptr<osg::Group> cloud = taggedNode("教堂 北立面");
    osg::ref_ptr<osg::Group> hiddenCloud = taggedNode("scan-2");
    hiddenCloud->setNodeMask(0);
    view.cloudGroup->addChild(cloud);
    view.cloudGroup->addChild(hiddenCloud);
    osg::ref_ptr<osg::Group> slice = taggedNode("平面切片");
    view.sliceGroup->addChild(slice);
    osg::ref_ptr<osg::Group> sketch = taggedNode("草图");
    view.sketchGroup->addChild(sketch);
    view.sketchGroup->addChild(namedNode(FeatureRootNodeName)); // no user data: an item without key

    // The user collapsed the sketch branch; rebuilds leave expansion alone.
    tree.collapse(window.sketchRootItem->index());
    int changes = 0;
    QObject::connect(window.treeModel, &QStandardItemModel::itemChanged, [&changes] { ++changes; });
    for (int pass = 0; pass < 2; ++pass)
        emit view.onUpdateModelList();
    EXPECT_EQ(changes, 0) << "a rebuild must not switch node masks";

    const struct {
        QStandardItem* root;
        std::vector<osg::Node*> nodes;
        int type;
        bool selectable;
    } branches[] = {
        {window.cloudRootItem, {cloud.get(), hiddenCloud.get()}, CloudItem, false},
        {window.sliceRootItem, {slice.get()}, SliceItem, true},
        {window.sketchRootItem, {sketch.get(), view.sketchGroup->getChild(1)}, SketchItem, false},
    };
    for (const auto& b : branches) {
        SCOPED_TRACE(b.root->text().toStdString());
        ASSERT_EQ(b.root->rowCount(), int(b.nodes.size()));
        for (int row = 0; row < b.root->rowCount(); ++row) {
            QStandardItem* item = b.root->child(row);
            osg::Node* node = b.nodes[row];
            EXPECT_EQ(item->text().toStdString(), node->getName());
            EXPECT_EQ(item->data(ItemTypeRole).toInt(), b.type);
            EXPECT_EQ(item->isSelectable(), b.selectable);
            EXPECT_TRUE(item->isCheckable());
            EXPECT_EQ(item->checkState(), node->getNodeMask() != 0 ? Qt::Checked : Qt::Unchecked);
            EXPECT_FALSE(item->icon().isNull());
            const auto* data = Pellacord_Utils::customDataOf(node);
            EXPECT_EQ(item->data(ItemKeyRole).isValid(), data != nullptr);
            EXPECT_EQ(treeItemKey(item), data ? data->key : std::string());
            EXPECT_FALSE(item->hasChildren());
        }
    }
    EXPECT_EQ(window.segmentationRootItem->rowCount(), 0);
    EXPECT_FALSE(tree.isExpanded(window.sketchRootItem->index()));
    EXPECT_TRUE(tree.isExpanded(window.cloudRootItem->index()));
    EXPECT_EQ(hiddenCloud->getNodeMask(), 0u);

    // Removing a node and announcing it leaves exactly the remaining children.
    view.cloudGroup->removeChild(cloud);
    emit view.onUpdateModelList();
    ASSERT_EQ(window.cloudRootItem->rowCount(), 1);
    EXPECT_EQ(treeItemKey(window.cloudRootItem->child(0)), keyOf(hiddenCloud));
}

// The scene every check-box case works on: clouds (two of them one node and its clone, sharing one
// key), a slice, a sketch, segmentation results and feature markers, with the items the segmentation
// and feature branches would show.
class CheckBoxTest : public ModelTreeTest {
protected:
    osg::ref_ptr<osg::Group> cloud = taggedNode("cloud");
    osg::ref_ptr<osg::Group> cloudClone = namedNode("cloud (copy)");
    osg::ref_ptr<osg::Group> otherCloud = taggedNode("other cloud");
    osg::ref_ptr<osg::Group> plainCloud = namedNode("no user data");
    osg::ref_ptr<osg::Group> slice = taggedNode("平面切片");
    osg::ref_ptr<osg::Group> sketch = taggedNode("草图");
    osg::ref_ptr<osg::Group> planes = namedNode(SegmentPlanesNodeName);
    osg::ref_ptr<osg::Group> plane1 = namedNode("平面_1");
    osg::ref_ptr<osg::Group> plane2 = namedNode("平面_2");
    osg::ref_ptr<osg::Group> cylinders = namedNode(SegmentCylindersNodeName);
    osg::ref_ptr<osg::Group> cylinder1 = namedNode("圆柱_1");
    osg::ref_ptr<osg::Group> remaining = namedNode(RemainingNodeName);
    osg::ref_ptr<osg::Group> features = namedNode(FeatureRootNodeName);
    osg::ref_ptr<osg::Group> peak0 = namedNode("_feature_ridge_peak_0");
    osg::ref_ptr<osg::Group> end0 = namedNode("_feature_ridge_ep1_0");
    osg::ref_ptr<osg::Group> column3 = namedNode("_feature_col_3");

    QStandardItem* planeFolder = nullptr;
    QStandardItem* plane2Item = nullptr;
    QStandardItem* cylinderFolder = nullptr;
    QStandardItem* cylinderItem = nullptr;
    QStandardItem* remainingItem = nullptr;
    QStandardItem* ridgeFolder = nullptr;
    QStandardItem* end0Item = nullptr;
    QStandardItem* columnFolder = nullptr;
    QStandardItem* unknownFeatureFolder = nullptr;

    void SetUp() override {
        cloudClone->setUserData(
            static_cast<osg::Object*>(Pellacord_Utils::customDataOf(cloud.get())->clone(osg::CopyOp())));
        for (osg::Node* node : {cloud.get(), plainCloud.get(), otherCloud.get(), cloudClone.get()})
            view.cloudGroup->addChild(node);
        view.sliceGroup->addChild(slice);
        view.sketchGroup->addChild(sketch);
        view.sketchGroup->addChild(features);
        for (osg::Node* marker : {peak0.get(), end0.get(), column3.get()})
            features->addChild(marker);
        planes->addChild(plane1);
        planes->addChild(plane2);
        cylinders->addChild(cylinder1);
        for (osg::Node* node : {planes.get(), cylinders.get(), remaining.get()})
            view.segmentationGroup->addChild(node);
        emit view.onUpdateModelList();

        QStandardItem* segments = window.segmentationRootItem;
        planeFolder = addTreeItem(segments, QStringLiteral("平面 [2个]"), SegmentationFolderItem,
                                  SegmentationPlaneFolderKey);
        addTreeItem(planeFolder, QStringLiteral("平面_1"), SegmentItem, QStringLiteral("平面_1"),
                    PlaneSegmentKind);
        plane2Item = addTreeItem(planeFolder, QStringLiteral("平面_2"), SegmentItem, QStringLiteral("平面_2"),
                                 PlaneSegmentKind);
        cylinderFolder = addTreeItem(segments, QStringLiteral("圆柱 [1个]"), SegmentationFolderItem,
                                     SegmentationCylinderFolderKey);
        cylinderItem = addTreeItem(cylinderFolder, QStringLiteral("圆柱_1"), SegmentItem,
                                   QStringLiteral("圆柱_1"), CylinderSegmentKind);
        remainingItem = addTreeItem(segments, QStringLiteral("未分类点"), SegmentItem, RemainingSegmentKey,
                                    RemainingSegmentKind);
        QStandardItem* featureRoot = window.featureRootItem;
        ridgeFolder = addTreeItem(featureRoot, QStringLiteral("屋脊点 [1条]"), FeatureFolderItem,
                                  FeatureRidgeFolderKey);
        addTreeItem(ridgeFolder, QStringLiteral("★0-最高点"), FeatureItem,
                    QStringLiteral("_feature_ridge_peak_0"));
        end0Item = addTreeItem(ridgeFolder, QStringLiteral("┗0-端点1"), FeatureItem,
                               QStringLiteral("_feature_ridge_ep1_0"));
        columnFolder = addTreeItem(featureRoot, QStringLiteral("柱础点 [1根]"), FeatureFolderItem,
                                   FeatureColumnFolderKey);
        unknownFeatureFolder =
            addTreeItem(featureRoot, QStringLiteral("?"), FeatureFolderItem, QStringLiteral("x"));
    }

    QStandardItem* cloudItem(int row) { return window.cloudRootItem->child(row); }
};

TEST_F(CheckBoxTest, UncheckingAnItemHidesExactlyItsNodesAndCheckingShowsThemAgain) {
    const struct {
        const char* name;
        std::function<QStandardItem*()> item;
        std::set<osg::Node*> hidden;
    } cases[] = {
        {"cloud root hides the group, not its children",
         [&] { return window.cloudRootItem; },
         {view.cloudGroup.get()}},
        {"slice root", [&] { return window.sliceRootItem; }, {view.sliceGroup.get()}},
        {"sketch root hides sketches and feature markers together",
         [&] { return window.sketchRootItem; },
         {view.sketchGroup.get()}},
        {"segmentation root", [&] { return window.segmentationRootItem; }, {view.segmentationGroup.get()}},
        {"cloud item hides every child with its key",
         [&] { return cloudItem(0); },
         {cloud.get(), cloudClone.get()}},
        {"another cloud item", [&] { return cloudItem(2); }, {otherCloud.get()}},
        {"cloud item without key", [&] { return cloudItem(1); }, {}},
        {"slice item", [&] { return window.sliceRootItem->child(0); }, {slice.get()}},
        {"sketch item", [&] { return window.sketchRootItem->child(0); }, {sketch.get()}},
        {"plane folder hides each plane, not their group",
         [&] { return planeFolder; },
         {plane1.get(), plane2.get()}},
        {"cylinder folder", [&] { return cylinderFolder; }, {cylinder1.get()}},
        {"plane segment", [&] { return plane2Item; }, {plane2.get()}},
        {"cylinder segment", [&] { return cylinderItem; }, {cylinder1.get()}},
        {"remaining points, the last child", [&] { return remainingItem; }, {remaining.get()}},
        {"feature root hides the markers, not their group",
         [&] { return window.featureRootItem; },
         {peak0.get(), end0.get(), column3.get()}},
        {"ridge folder", [&] { return ridgeFolder; }, {peak0.get(), end0.get()}},
        {"column folder", [&] { return columnFolder; }, {column3.get()}},
        {"unknown feature folder", [&] { return unknownFeatureFolder; }, {}},
        {"feature point", [&] { return end0Item; }, {end0.get()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStandardItem* item = c.item();
        ASSERT_NE(item, nullptr);
        item->setCheckState(Qt::Unchecked);
        EXPECT_EQ(hiddenNodes(), c.hidden);
        item->setCheckState(Qt::Checked);
        EXPECT_EQ(hiddenNodes(), std::set<osg::Node*>{});
        for (osg::Node* node : c.hidden)
            EXPECT_EQ(node->getNodeMask(), Shown);
    }
}

TEST_F(CheckBoxTest, HiddenRootKeepsItsChildItemsCheckedAndTheirNodesWaitForIt) {
    window.sliceRootItem->setCheckState(Qt::Unchecked);
    QStandardItem* sliceItem = window.sliceRootItem->child(0);
    EXPECT_EQ(sliceItem->checkState(), Qt::Checked);
    sliceItem->setCheckState(Qt::Unchecked);
    sliceItem->setCheckState(Qt::Checked);
    EXPECT_EQ(slice->getNodeMask(), Shown);
    EXPECT_EQ(view.sliceGroup->getNodeMask(), 0u) << "the slice stays invisible until its root is checked";
    window.sliceRootItem->setCheckState(Qt::Checked);
    EXPECT_EQ(view.sliceGroup->getNodeMask(), Shown);
}

TEST_F(CheckBoxTest, HiddenNodeComesBackUncheckedAfterARebuild) {
    window.sliceRootItem->child(0)->setCheckState(Qt::Unchecked);
    emit view.onUpdateModelList();
    EXPECT_EQ(window.sliceRootItem->child(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(slice->getNodeMask(), 0u);
}

TEST_F(CheckBoxTest, RulesWithoutTheirSceneNodeChangeNothing) {
    // The remaining points count only as the segmentation group's last child.
    view.segmentationGroup->removeChild(remaining);
    view.segmentationGroup->insertChild(0, remaining);
    remainingItem->setCheckState(Qt::Unchecked);
    EXPECT_EQ(hiddenNodes(), std::set<osg::Node*>{});

    // No marker group, or an empty plane group: nothing to switch, nothing breaks.
    view.sketchGroup->removeChild(features);
    window.featureRootItem->setCheckState(Qt::Unchecked);
    end0Item->setCheckState(Qt::Unchecked);
    planes->removeChildren(0, planes->getNumChildren());
    planeFolder->setCheckState(Qt::Unchecked);
    plane2Item->setCheckState(Qt::Unchecked);
    EXPECT_EQ(hiddenNodes(), std::set<osg::Node*>{});
    EXPECT_EQ(features->getNodeMask(), Shown);
}

TEST_F(CheckBoxTest, CurrentSliceItemIsTheSelectedSliceAndOtherItemsClearIt) {
    QStandardItem* sliceItem = window.sliceRootItem->child(0);
    makeCurrent(sliceItem);
    EXPECT_EQ(view.currentSliceItem, sliceItem);
    EXPECT_EQ(treeItemKey(view.currentSliceItem), keyOf(slice));

    const struct {
        const char* name;
        std::function<QStandardItem*()> item;
    } others[] = {
        {"cloud item", [&] { return cloudItem(0); }},
        {"sketch item", [&] { return window.sketchRootItem->child(0); }},
        {"slice root", [&] { return window.sliceRootItem; }},
        {"segment item", [&] { return plane2Item; }},
        {"no current item", [] { return nullptr; }},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(o.name);
        makeCurrent(sliceItem);
        ASSERT_EQ(view.currentSliceItem, sliceItem);
        makeCurrent(o.item());
        EXPECT_EQ(view.currentSliceItem, nullptr);
    }
}

TEST_F(CheckBoxTest, RebuildingTheSliceBranchClearsTheSelectedSlice) {
    // The current slice item goes with its branch: no current item, no selected slice.
    makeCurrent(window.sliceRootItem->child(0));
    ASSERT_NE(view.currentSliceItem, nullptr);
    view.sliceGroup->addChild(taggedNode("立面切片"));
    emit view.onUpdateModelList();
    EXPECT_EQ(view.currentSliceItem, nullptr);
    EXPECT_FALSE(tree.currentIndex().isValid());
    EXPECT_EQ(window.sliceRootItem->rowCount(), 2);

    // A selected slice that is not the current item (the sketch re-edit sets it so) is cleared as
    // well; rebuilding another branch keeps it.
    makeCurrent(window.cloudRootItem);
    view.currentSliceItem = window.sliceRootItem->child(1);
    window.updateCloudTree();
    window.updateSketchTree();
    EXPECT_EQ(view.currentSliceItem, window.sliceRootItem->child(1));
    window.updateSliceTree();
    EXPECT_EQ(view.currentSliceItem, nullptr);
    EXPECT_EQ(tree.currentIndex(), window.cloudRootItem->index());
}

TEST_F(ModelTreeTest, CollectCheckStatesWalksTheBranchAndKeepsTheLastOfOneText) {
    QStandardItem* root = window.segmentationRootItem;
    QStandardItem* folder =
        addTreeItem(root, QStringLiteral("平面 [2个]"), SegmentationFolderItem, SegmentationPlaneFolderKey);
    addTreeItem(folder, QStringLiteral("平面_1"), SegmentItem, QStringLiteral("平面_1"), PlaneSegmentKind)
        ->setCheckState(Qt::Unchecked);
    addTreeItem(folder, QStringLiteral("平面_2"), SegmentItem, QStringLiteral("平面_2"), PlaneSegmentKind);
    QStandardItem* twin = addTreeItem(root, QStringLiteral("平面_1"), SegmentItem);
    folder->setChild(2, 0, nullptr); // a missing cell is skipped
    folder->setRowCount(3);

    QMap<QString, bool> states;
    states.insert(QStringLiteral("old"), false);
    window.collectCheckStates(root, states);
    const QMap<QString, bool> expected = {{QStringLiteral("old"), false},
                                          {QStringLiteral("平面 [2个]"), true},
                                          {QStringLiteral("平面_1"), true}, // the twin, met last
                                          {QStringLiteral("平面_2"), true}};
    EXPECT_EQ(states, expected);

    twin->setCheckState(Qt::Unchecked);
    states.clear();
    window.collectCheckStates(root, states);
    EXPECT_FALSE(states.value(QStringLiteral("平面_1"), true));
}

} // namespace
