// Main window: the model tree in the dock "模型". It mirrors the scene groups: one branch each for
// the clouds, slices, sketches, segmentation results and features. Branches are emptied and rebuilt
// whole whenever the scene changes; the user never edits an item. A node item's check box shows and
// hides its node; the current item, when it is a slice, becomes the 3D view's selected slice.
#include "Window.h"

#include "ModelTreeRoles.h"
#include "scene/MyCustomedData.h"
#include "scene/CameraCenterHandler.h"
#include "scene/OSGViewer.h"
#include "ui_Window.h"

#include <osg/Group>
#include <osg/Node>

#include <QAbstractItemView>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

const QString FolderIcon = QStringLiteral(":/resources/icons/folder-out.png");
const QString NodeIcon = QStringLiteral(":/resources/icons/tool_dianyun.png");

constexpr osg::Node::NodeMask ShownMask = 0xFFFFFFFFu;
constexpr osg::Node::NodeMask HiddenMask = 0u;

QStandardItem* createRootItem(const QString& text, TreeItemType type) {
    auto* item = new QStandardItem(QIcon(FolderIcon), text);
    item->setData(int(type), ItemTypeRole);
    item->setSelectable(false);
    item->setEditable(false);
    item->setCheckable(true);
    item->setCheckState(Qt::Checked);
    return item;
}

// Empties `root` and appends one item per child of `group`, in child order. Each item is complete
// before it is appended, so the rebuild emits no itemChanged and touches no node mask.
void rebuildNodeBranch(QStandardItem* root, osg::Group* group, TreeItemType type, bool selectable) {
    if (!root) return;
    root->setRowCount(0);
    if (!group) return;
    for (unsigned int i = 0; i < group->getNumChildren(); ++i) {
        osg::Node* child = group->getChild(i);
        if (!child) continue;
        auto* item = new QStandardItem(QString::fromStdString(child->getName()));
        item->setData(int(type), ItemTypeRole);
        item->setIcon(QIcon(NodeIcon));
        item->setSelectable(selectable);
        item->setEditable(false);
        item->setCheckable(true);
        item->setCheckState(child->getNodeMask() != 0 ? Qt::Checked : Qt::Unchecked);
        if (const auto* data = Pellacord_Utils::customDataOf(child))
            item->setData(QString::fromStdString(data->key), ItemKeyRole);
        root->appendRow(item);
    }
}

// The first child of `group` named `name`, or null.
osg::Node* firstChildNamed(osg::Group* group, const std::string& name) {
    if (!group) return nullptr;
    for (unsigned int i = 0; i < group->getNumChildren(); ++i) {
        osg::Node* child = group->getChild(i);
        if (child && child->getName() == name) return child;
    }
    return nullptr;
}

// The first child of `group` named `name` when it is a group with children, else null.
osg::Group* nonEmptyChildGroup(osg::Group* group, const std::string& name) {
    osg::Node* node = firstChildNamed(group, name);
    osg::Group* found = node ? node->asGroup() : nullptr;
    return found && found->getNumChildren() > 0 ? found : nullptr;
}

// Outlines the selected slice for a moment; the camera-centre handler draws the outline. A view
// built without the tool installer (tests) has no handler and outlines nothing.
void outlineSlice(OSGViewer* view, osg::Node* slice) {
    if (!view || !view->cameraCenterHandler || !slice) return;
    view->cameraCenterHandler->highlightNode(slice);
}

} // namespace

void Window::initModelTree() {
    // The model lives as long as the window; the window (its Qt parent) deletes it after the
    // tree view and the 3D view, which both hold pointers into it.
    treeModel = new QStandardItemModel(this);
    treeModel->setHorizontalHeaderLabels({QStringLiteral("模型列表")});

    // The five roots, in display order.
    cloudRootItem = createRootItem(QStringLiteral("点云"), CloudRootItem);
    sliceRootItem = createRootItem(QStringLiteral("切片"), SliceRootItem);
    sketchRootItem = createRootItem(QStringLiteral("草图"), SketchRootItem);
    segmentationRootItem = createRootItem(QStringLiteral("分割结果"), SegmentationFolderItem);
    featureRootItem = createRootItem(QStringLiteral("特征点"), FeatureFolderItem);
    for (QStandardItem* root :
         {cloudRootItem, sliceRootItem, sketchRootItem, segmentationRootItem, featureRootItem})
        treeModel->appendRow(root);

    QTreeView* view = ui->modelTreeView;
    view->setModel(treeModel);
    view->setHeaderHidden(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (QStandardItem* root :
         {cloudRootItem, sliceRootItem, sketchRootItem, segmentationRootItem, featureRootItem})
        view->expand(root->index());

    // Our own selection model in place of the one setModel made (which the view would keep).
    QItemSelectionModel* previousSelection = view->selectionModel();
    auto* selection = new QItemSelectionModel(treeModel, view);
    view->setSelectionModel(selection);
    delete previousSelection;

    connect(viewer, &OSGViewer::onUpdateModelList, this, &Window::refreshModelTree);

    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->installEventFilter(this);

    connect(view, &QTreeView::customContextMenuRequested, this, &Window::slotTreeMenu);
    connect(treeModel, &QStandardItemModel::itemChanged, this, &Window::slotTreeItemChange);
    connect(selection, &QItemSelectionModel::currentChanged, this, &Window::onTreeCurrentChanged);
}

void Window::refreshModelTree() {
    updateCloudTree();
    updateSliceTree();
    updateSketchTree();
    updateSegmentationTree();
}

void Window::updateCloudTree() {
    rebuildNodeBranch(cloudRootItem, viewer->cloudGroup.get(), CloudItem, false);
}

void Window::updateSliceTree() {
    // The selected slice may point at a slice item that is not the current item (the sketch re-edit
    // sets it so); removing the rows would leave it dangling.
    if (sliceRootItem && viewer->currentSliceItem) {
        for (int row = 0; row < sliceRootItem->rowCount(); ++row) {
            if (sliceRootItem->child(row) == viewer->currentSliceItem) {
                viewer->currentSliceItem = nullptr;
                break;
            }
        }
    }
    rebuildNodeBranch(sliceRootItem, viewer->sliceGroup.get(), SliceItem, true);
}

void Window::updateSketchTree() {
    rebuildNodeBranch(sketchRootItem, viewer->sketchGroup.get(), SketchItem, false);
}

void Window::onTreeCurrentChanged(const QModelIndex& current, const QModelIndex& /*previous*/) {
    QStandardItem* item = current.isValid() ? treeModel->itemFromIndex(current) : nullptr;
    if (!item || treeItemType(item) != SliceItem) {
        viewer->currentSliceItem = nullptr;
        return;
    }
    viewer->currentSliceItem = item;
    const std::string key = treeItemKey(item);
    if (key.empty()) return;
    outlineSlice(viewer, findChildByKey(viewer->sliceGroup.get(), key));
}

void Window::setNodesVisibleByKey(osg::Group* group, QStandardItem* item) {
    if (!group || !item) return;
    const std::string key = treeItemKey(item);
    const osg::Node::NodeMask mask = item->checkState() == Qt::Checked ? ShownMask : HiddenMask;
    // Every match, not only the first: a node and a clone of it share one key.
    forEachChildWithKey(group, key, [mask](osg::Node* child) { child->setNodeMask(mask); });
}

void Window::slotTreeItemChange(QStandardItem* item) {
    if (!item) return;
    const int type = treeItemType(item);
    const std::string key = treeItemKey(item);
    const osg::Node::NodeMask mask = item->checkState() == Qt::Checked ? ShownMask : HiddenMask;

    // Roots switch their whole group; the children keep their own masks and check marks.
    if (key.empty()) {
        osg::Group* group = nullptr;
        if (type == CloudRootItem)
            group = viewer->cloudGroup.get();
        else if (type == SliceRootItem)
            group = viewer->sliceGroup.get();
        else if (type == SketchRootItem)
            group = viewer->sketchGroup.get();
        else if (type == SegmentationFolderItem)
            group = viewer->segmentationGroup.get();
        if (group) group->setNodeMask(mask);
    }

    // Node items.
    if (type == CloudItem)
        setNodesVisibleByKey(viewer->cloudGroup.get(), item);
    else if (type == SliceItem)
        setNodesVisibleByKey(viewer->sliceGroup.get(), item);
    else if (type == SketchItem)
        setNodesVisibleByKey(viewer->sketchGroup.get(), item);

    osg::Group* segmentation = viewer->segmentationGroup.get();

    // Segmentation folders switch each segment node of their kind, not the holding group.
    if (type == SegmentationFolderItem && !key.empty()) {
        osg::Group* segments = nullptr;
        if (key == SegmentationPlaneFolderKey)
            segments = nonEmptyChildGroup(segmentation, SegmentPlanesNodeName);
        else if (key == SegmentationCylinderFolderKey)
            segments = nonEmptyChildGroup(segmentation, SegmentCylindersNodeName);
        if (segments)
            for (unsigned int i = 0; i < segments->getNumChildren(); ++i)
                segments->getChild(i)->setNodeMask(mask);
    }

    // One segment: the remaining points are the segmentation group's last child; a plane or
    // cylinder segment is the child of its kind's group named like the item's key.
    if (type == SegmentItem) {
        const std::string kind = item->data(ItemKindRole).toString().toStdString();
        if (kind == RemainingSegmentKind) {
            const unsigned int count = segmentation ? segmentation->getNumChildren() : 0;
            osg::Node* last = count > 0 ? segmentation->getChild(count - 1) : nullptr;
            if (last && last->getName() == RemainingNodeName) last->setNodeMask(mask);
        } else {
            osg::Group* segments = nonEmptyChildGroup(
                segmentation, kind == PlaneSegmentKind ? SegmentPlanesNodeName : SegmentCylindersNodeName);
            if (osg::Node* node = firstChildNamed(segments, key)) node->setNodeMask(mask);
        }
    }

    // Feature root and folders switch the markers, not the marker group itself.
    if (type == FeatureFolderItem) {
        osg::Node* rootNode = firstChildNamed(viewer->sketchGroup.get(), FeatureRootNodeName);
        osg::Group* markers = rootNode ? rootNode->asGroup() : nullptr;
        if (markers) {
            const char* part = nullptr;
            if (key.empty())
                part = "";
            else if (key == FeatureRidgeFolderKey)
                part = FeatureRidgeNamePart;
            else if (key == FeatureColumnFolderKey)
                part = FeatureColumnNamePart;
            if (part)
                for (unsigned int i = 0; i < markers->getNumChildren(); ++i) {
                    osg::Node* marker = markers->getChild(i);
                    if (marker->getName().find(part) != std::string::npos) marker->setNodeMask(mask);
                }
        }
    }

    // One feature point: the marker named like the item's key.
    if (type == FeatureItem && !key.empty()) {
        osg::Node* rootNode = firstChildNamed(viewer->sketchGroup.get(), FeatureRootNodeName);
        if (osg::Node* marker = firstChildNamed(rootNode ? rootNode->asGroup() : nullptr, key))
            marker->setNodeMask(mask);
    }
}

void Window::collectCheckStates(QStandardItem* parent, QMap<QString, bool>& states) {
    if (!parent) return;
    for (int row = 0; row < parent->rowCount(); ++row) {
        QStandardItem* item = parent->child(row, 0);
        if (!item) continue;
        states.insert(item->text(), item->checkState() == Qt::Checked);
        if (item->hasChildren()) collectCheckStates(item, states);
    }
}
