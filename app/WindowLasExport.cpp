// Main window: LAS export of the slice of the tree's current item ("导出切片点云").
#include "Window.h"

#include "ModelTreeRoles.h"
#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "cloud/SliceLasExport.h"

#include <QDebug>
#include <QFileDialog>
#include <QStandardItem>

#include <osg/Group>

void Window::saveSlicePoint() {
    QStandardItem* item = currentTreeItem();
    if (!item) return;
    // The dialog runs an event loop in which the tree may be rebuilt: take what is needed first.
    const QString text = item->text();
    const std::string key = treeItemKey(item);

    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("选择保存路径"), QString(),
                                                      QStringLiteral("LAS 文件 (*.las);;所有文件 (*.*)"));
    if (path.isEmpty()) {
        qWarning() << "未选择保存路径，操作已取消。";
        return;
    }

    // Files keep the coordinates of the loaded files: the writer subtracts the scene shift.
    const osg::Vec3d shift = viewer->sceneShift.shift();
    const std::string filePath = toGb2312String(path);
    int matched = 0;
    forEachChildWithKey(viewer->sliceGroup.get(), key, [&](osg::Node* child) {
        ++matched;
        const SliceLasExportResult result = exportSliceNodeToLas(child, filePath, shift);
        if (result.written)
            qInfo() << QStringLiteral("切片点云模型") << text << QStringLiteral("保存成功!");
        else
            qWarning() << QStringLiteral("切片点云模型") << text << QStringLiteral("保存失败:")
                       << QString::fromStdString(result.failure);
    });
    if (matched == 0)
        qWarning() << QStringLiteral("切片点云模型") << text << QStringLiteral("保存失败:")
                   << QStringLiteral("未找到切片节点");
}
