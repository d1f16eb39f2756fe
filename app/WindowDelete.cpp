// Main window: unloading clouds, slices and sketches, the batch deletions, the deletion of
// segmentation and feature results, and the tree's Delete key action.
//
// Every deletion removes scene nodes from one group, drops the stored results that belong to
// them and rebuilds the tree branch it changed. Single deletions ask nothing; only emptying the
// whole slice or sketch group asks first. All on the GUI thread.
#include "Window.h"

#include "ModelTreeRoles.h"
#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "ui_Window.h"

#include "analysis/PreprocessHistory.h"

#include <QDebug>
#include <QMessageBox>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTreeView>

#include <osg/Group>

#include <algorithm>
#include <functional>

namespace {

// Removes every child of `group` whose user data carries `key`, after handing it to `beforeRemove`.
// An empty key (roots, nodes without user data) matches nothing.
void removeChildrenWithKey(osg::Group* group, const std::string& key,
                           const std::function<void(osg::Node*)>& beforeRemove = {}) {
    forEachChildWithKey(group, key, [&](osg::Node* child) {
        if (beforeRemove) beforeRemove(child);
        group->removeChild(child);
    });
}

// Removes every child of `group` named `name`.
void removeChildrenNamed(osg::Group* group, const std::string& name) {
    if (!group) return;
    unsigned int i = 0;
    while (i < group->getNumChildren()) {
        if (group->getChild(i)->getName() == name)
            group->removeChildren(i, 1);
        else
            ++i;
    }
}

osg::Node* firstChildNamed(osg::Group* group, const std::string& name) {
    if (!group) return nullptr;
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
        if (group->getChild(i)->getName() == name) return group->getChild(i);
    return nullptr;
}

template <typename Segment> void eraseFirstNamed(std::vector<Segment>& segments, const std::string& name) {
    const auto found = std::find_if(segments.begin(), segments.end(),
                                    [&name](const Segment& segment) { return segment.name == name; });
    if (found != segments.end()) segments.erase(found);
}

// The number after the last "_" of a feature key ("_feature_ridge_ep1_3" -> 3).
bool featureNumber(const QString& key, int& number) {
    bool ok = false;
    number = key.mid(key.lastIndexOf(QLatin1Char('_')) + 1).toInt(&ok, 10);
    return ok;
}

// Asks before emptying a whole group; true on Yes only.
bool confirmDeleteAll(QWidget* parent, const QString& question) {
    return QMessageBox::question(parent, QStringLiteral("确认删除"), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace

QStandardItem* Window::currentTreeItem() const {
    if (!ui || !ui->modelTreeView || !treeModel) return nullptr;
    const QModelIndex current = ui->modelTreeView->currentIndex();
    if (!current.isValid() || current.model() != treeModel) return nullptr;
    return treeModel->itemFromIndex(current.sibling(current.row(), 0));
}

void Window::deleteSelectedTreeItem() {
    QStandardItem* item = currentTreeItem();
    if (!item) return;
    const QString key = item->data(ItemKeyRole).toString();
    switch (item->data(ItemTypeRole).toInt()) {
    case SketchItem:
        slotUnloadCAD();
        break;
    case CloudItem:
        slotUnloadLodPoint();
        break;
    case SliceItem:
        slotUnloadSlicePoint();
        break;
    case SegmentationFolderItem:
        // The segmentation root (no key) has nothing to delete.
        if (key == QLatin1String(SegmentationPlaneFolderKey) ||
            key == QLatin1String(SegmentationCylinderFolderKey))
            deleteSegmentFolder(key);
        break;
    case SegmentItem:
        deleteSegment(key, item->data(ItemKindRole).toString());
        break;
    case FeatureFolderItem:
        // The features root's empty key removes no feature; the markers are rebuilt.
        deleteFeatureFolder(key);
        break;
    case FeatureItem:
        deleteFeature(item);
        break;
    default: // the roots of clouds, slices and sketches
        break;
    }
}

void Window::slotUnloadLodPoint() {
    QStandardItem* item = currentTreeItem();
    if (!item) return;
    // The rebuild below deletes the item: keep what the log line needs.
    const QString text = item->text();
    removeChildrenWithKey(viewer->cloudGroup.get(), treeItemKey(item), [this](osg::Node* child) {
        // The cloud's cleaning steps go with it, so an undo cannot bring a removed cloud back; the
        // steps of another cloud of the same name stay.
        analysis::dropPreprocessEntriesOf(preprocessUndoStack, preprocessRedoStack, child);
    });
    qInfo() << "点云模型" << text << "卸载成功!";
    updateCloudTree();
    updatePreprocessButtonState();
}

void Window::slotUnloadSlicePoint() {
    QStandardItem* item = currentTreeItem();
    if (!item) return;
    const QString text = item->text();
    removeChildrenWithKey(viewer->sliceGroup.get(), treeItemKey(item));
    qInfo() << "切片点云模型" << text << "卸载成功!";
    updateSliceTree();
}

void Window::slotUnloadCAD() {
    QStandardItem* item = currentTreeItem();
    if (!item) return;
    const QString text = item->text();
    removeChildrenWithKey(viewer->sketchGroup.get(), treeItemKey(item));
    qInfo() << "草图模型" << text << "卸载成功!";
    updateSketchTree();
}

void Window::slotBatchUnloadSlices() {
    if (!confirmDeleteAll(this, QStringLiteral("确定要删除所有切片吗？此操作不可撤销。"))) return;
    viewer->sliceGroup->removeChildren(0, viewer->sliceGroup->getNumChildren());
    qInfo() << "所有切片已成功删除!";
    updateSliceTree();
}

void Window::slotBatchUnloadCADs() {
    if (!confirmDeleteAll(this, QStringLiteral("确定要删除所有草图吗？此操作不可撤销。"))) return;
    // The feature markers live in this group too; they come back with the next feature rebuild.
    viewer->sketchGroup->removeChildren(0, viewer->sketchGroup->getNumChildren());
    qInfo() << "所有草图已成功删除!";
    updateSketchTree();
}

void Window::deleteSegmentFolder(const QString& folderKey) {
    const bool planes = folderKey == QLatin1String(SegmentationPlaneFolderKey);
    if (planes) {
        segmentationResults.planes.clear();
        planeResults.planes.clear();
    } else {
        segmentationResults.cylinders.clear();
        cylinderResults.cylinders.clear();
    }
    osg::Group* group = viewer->segmentationGroup.get();
    if (osg::Node* node = firstChildNamed(group, planes ? SegmentPlanesNodeName : SegmentCylindersNodeName))
        group->removeChild(node);
    updateSegmentationTree();
    updatePreprocessButtonState();
    qInfo() << "分割结果已删除";
}

void Window::deleteSegment(const QString& key, const QString& kind) {
    const std::string name = key.toUtf8().toStdString();
    osg::Group* group = viewer->segmentationGroup.get();
    if (kind == QLatin1String(RemainingSegmentKind)) {
        // The run's record keeps its indices: only the combined view forgets them.
        segmentationResults.remaining.clear();
        const unsigned int count = group->getNumChildren();
        if (count > 0 && group->getChild(count - 1)->getName() == RemainingNodeName)
            group->removeChildren(count - 1, 1);
    } else {
        const bool plane = kind == QLatin1String(PlaneSegmentKind);
        if (plane) {
            eraseFirstNamed(segmentationResults.planes, name);
            eraseFirstNamed(planeResults.planes, name);
        } else if (kind == QLatin1String(CylinderSegmentKind)) {
            eraseFirstNamed(segmentationResults.cylinders, name);
            eraseFirstNamed(cylinderResults.cylinders, name);
        }
        osg::Node* folder = firstChildNamed(group, plane ? SegmentPlanesNodeName : SegmentCylindersNodeName);
        osg::Group* segments = folder ? folder->asGroup() : nullptr;
        if (osg::Node* segment = firstChildNamed(segments, name)) segments->removeChild(segment);
    }
    updateSegmentationTree();
    updatePreprocessButtonState();
    qInfo() << "分割结果已删除";
}

void Window::deleteFeatureFolder(const QString& folderKey) {
    if (folderKey == QLatin1String(FeatureRidgeFolderKey))
        features.ridges.clear();
    else if (folderKey == QLatin1String(FeatureColumnFolderKey))
        features.columns.clear();
    removeChildrenNamed(viewer->sketchGroup.get(), FeatureRootNodeName);
    updateFeatureTree();
    updateFeatureButtonState();
    qInfo() << "特征点已删除";
}

void Window::deleteFeature(QStandardItem* item) {
    if (!item) return;
    const QString key = item->data(ItemKeyRole).toString();
    int number = 0;
    if (key.contains(QLatin1String(FeatureRidgeNamePart))) {
        // Any of a ridge's three points stands for the whole ridge: its position in the list.
        if (featureNumber(key, number) && number >= 0 && number < int(features.ridges.size()))
            features.ridges.erase(features.ridges.begin() + number);
    } else if (key.contains(QLatin1String(FeatureColumnNamePart))) {
        if (featureNumber(key, number)) {
            auto& columns = features.columns;
            const auto found =
                std::find_if(columns.begin(), columns.end(),
                             [number](const ColumnFeature& column) { return column.id == number; });
            if (found != columns.end()) columns.erase(found);
        }
    }
    // The item goes with the rebuild below; nothing reads it from here on.
    deleteFeatureFolder(QString());
}
