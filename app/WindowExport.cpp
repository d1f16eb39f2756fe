// Main window: DXF export of sketches and the path conversion for the file writers.
#include "Window.h"

#include "ModelTreeRoles.h"
#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "slicing/ToolCadCloud.h"
#include "ui_Window.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QTreeView>

namespace {

enum class Scope { CurrentSketch, AllSketches };

// Logs the outcome for the user: success only when the file was written, else the reason.
void logResult(const QString& path, const slicing::DxfWriteResult& result) {
    if (result.ok())
        qInfo() << "图纸" << path << "保存成功!";
    else
        (qWarning() << "图纸" << path << "保存失败:").noquote() << QString::fromStdString(result.message);
}

// The four DXF exports: the current tree item must be valid; the user picks the file; the
// sketch of the current item (its key) or every sketch is written, 3D drawings in the files'
// original frame (the scene shift taken off).
void exportDxf(Window& window, Scope scope, slicing::DxfDrawing drawing) {
    OSGViewer* viewer = window.viewer;
    if (!viewer) return;
    const QModelIndex index = window.ui->modelTreeView->currentIndex();
    if (!index.isValid()) return;

    const QString path = QFileDialog::getSaveFileName(&window, QStringLiteral("选择保存路径"), QString(),
                                                      QStringLiteral("DXF 文件 (*.dxf);;所有文件 (*.*)"));
    if (path.isEmpty()) {
        qWarning() << "未选择保存路径，操作已取消。";
        return;
    }
    const std::string file = Window::toGb2312String(path);
    const osg::Vec3d shift = viewer->sceneShift.shift();
    const bool flat = drawing == slicing::DxfDrawing::Flat2D;

    slicing::DxfWriteResult result;
    if (scope == Scope::AllSketches) {
        result = flat ? ToolCadCloud::exportAllGeodesToDXF_2D(viewer->sketchGroup.get(), file, shift)
                      : ToolCadCloud::exportAllGeodesToDXF_3D(viewer->sketchGroup.get(), file, shift);
    } else {
        const std::string key = index.data(ItemKeyRole).toString().toStdString();
        osg::Node* sketch = key.empty() ? nullptr : findChildByKey(viewer->sketchGroup.get(), key);
        if (!sketch) {
            // A stale or non-sketch item: nothing is written, and the user is told so.
            result.status = slicing::DxfWriteResult::Status::InvalidInput;
            result.message = "未找到所选草图";
        } else {
            result = flat ? ToolCadCloud::exportGeodeToDXF(sketch, file, shift)
                          : ToolCadCloud::exportGeodeToDXF_3D(sketch, file, shift);
        }
    }
    logResult(path, result);
}

} // namespace

std::string Window::toGb2312String(const QString& path) {
    // Readers and writers open files by the bytes of the system's file-name encoding (UTF-8 on
    // Linux), which is what a path from a dialog must become to name the same file.
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void Window::saveCADPoint2DXF() {
    exportDxf(*this, Scope::CurrentSketch, slicing::DxfDrawing::Flat2D);
}

void Window::saveCADPoint3DXF() {
    exportDxf(*this, Scope::CurrentSketch, slicing::DxfDrawing::World3D);
}

void Window::saveCAD2DXF_Layer_2D() {
    exportDxf(*this, Scope::AllSketches, slicing::DxfDrawing::Flat2D);
}

void Window::saveCAD2DXF_Layer_3D() {
    exportDxf(*this, Scope::AllSketches, slicing::DxfDrawing::World3D);
}
