// Main window: sketch generation from slices, re-editing of sketches in the 3D drawing handler and
// saving the 3D drawing.
#include "Window.h"

#include "slicing/CadTransformHandle.h"
#include "draw3d/Draw3DHelperHandle.h"
#include "ModelTreeRoles.h"
#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "slicing/SketchNode.h"
#include "ui_Window.h"

#include <QDebug>
#include <QInputDialog>
#include <QStandardItemModel>
#include <QTreeView>

void Window::slotGenerateCad() {
    if (viewer && viewer->cadTransformHandle) viewer->cadTransformHandle->generateCad();
}

void Window::slotGenerateMultiCad() {
    if (viewer && viewer->cadTransformHandle) viewer->cadTransformHandle->generateMultiCad();
}

void Window::reEditCadFile() {
    if (!viewer) return;
    // The sketch of the model tree's current item, and the key of the slice it was made from.
    osg::Node* sketch = nullptr;
    QStandardItem* sketchItem = nullptr;
    std::string sliceKey;
    const QModelIndex index = ui->modelTreeView->currentIndex();
    if (index.isValid()) {
        if (auto* model = qobject_cast<QStandardItemModel*>(ui->modelTreeView->model()))
            sketchItem = model->itemFromIndex(index);
        const std::string key = index.data(ItemKeyRole).toString().toStdString();
        if (!key.empty()) sketch = findChildByKey(viewer->sketchGroup.get(), key);
        if (const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(sketch))
            sliceKey = data->sliceKey;
    }

    // One slice at a time.
    Draw3DHelperHandle* drawing = viewer->draw3DHelperHandle;
    if (drawing && drawing->isActive()) {
        qWarning() << "当前已有正在编辑的切片,清关闭后重试!";
        return;
    }

    // The slice must still exist: the handler draws on its plane and traces its points.
    if (sliceKey.empty() || !findChildByKey(viewer->sliceGroup.get(), sliceKey)) {
        qWarning() << "未找到原始切片,无法编辑!";
        return;
    }

    // Without a 3D drawing handler nothing can be edited; nothing is changed either.
    if (!drawing) {
        qWarning() << "3D绘制工具不可用,无法编辑草图!";
        return;
    }

    // The ribbon's "3D绘制" shows as checked.
    emit drawing->onActiveChange(true);

    // The sketch is hidden while it is edited (the tree's check box switches its node).
    const bool hideSketch = sketchItem && sketchItem->isCheckable();
    const Qt::CheckState shownBefore = hideSketch ? sketchItem->checkState() : Qt::Unchecked;
    if (hideSketch) sketchItem->setCheckState(Qt::Unchecked);

    // The sketch's slice becomes the selected slice.
    for (int row = 0; sliceRootItem && row < sliceRootItem->rowCount(); ++row) {
        QStandardItem* item = sliceRootItem->child(row);
        if (treeItemKey(item) == sliceKey) {
            viewer->currentSliceItem = item;
            break;
        }
    }

    // The handler loads that slice and takes over the sketch's polylines and loops. The sketch
    // node itself stays as it is; saving adds a new one.
    drawing->setActive(true);
    // Switching on fails when the slice cannot be loaded (the tool says why): nothing is edited, so
    // the sketch shows as it did before, and its lines stay out of the switched-off tool (they would
    // turn up in its next session).
    if (!drawing->isActive()) {
        if (hideSketch) sketchItem->setCheckState(shownBefore);
        return;
    }
    morvane::Sketch record;
    readSketchNode(sketch, record);
    drawing->showSketch(record);
}

void Window::onSaveSketch() {
    if (!viewer || !viewer->draw3DHelperHandle) {
        qWarning() << "3D绘制工具不可用,无法保存草图!";
        return;
    }
    bool accepted = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("请输入名称"), QStringLiteral("名称:"),
                                               QLineEdit::Normal, QStringLiteral("草图"), &accepted);
    if (!accepted || name.isEmpty()) return;
    viewer->draw3DHelperHandle->saveSketch(name.toUtf8().toStdString());
}
