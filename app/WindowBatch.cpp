// Main window: converted-scene cache set-up, batch import, the metadata manager and the batch
// progress.
#include "Window.h"

#include "cloud/BatchImportList.h"
#include "cloud/CloudLoading.h"
#include "cloud/DialogBatchImport.h"
#include "scene/OSGViewer.h"
#include "cloud/OsgbCache.h"

#include <osg/Group>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <string_view>

namespace {

QSettings nativeStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Venmoor"),
                     QStringLiteral("Morvane"));
}

} // namespace

void Window::createSceneCache() {
    osgbCache = std::make_shared<OsgbCache>();
}

void Window::initializeSceneCache() {
    osgbCache->initialize();
}

bool Window::onBatchImport() {
    const QString directory =
        nativeStore().value(QStringLiteral("LastOpenDirectory"), QDir::homePath()).toString();
    QString selectedFilter = QStringLiteral("All files (*.*)");
    const QStringList files =
        QFileDialog::getOpenFileNames(this, QStringLiteral("选择点云文件"), directory,
                                      DialogBatchImport::pointFileFilter(), &selectedFilter);
    if (files.isEmpty()) return false;
    return batchImportFiles(files);
}

bool Window::batchImportFiles(const QStringList& files) {
    if (files.isEmpty()) return false;
    std::vector<BatchImportEntry> entries = DialogBatchImport::loadEntries();
    nativeStore().setValue(QStringLiteral("LastOpenDirectory"), QFileInfo(files.first()).absolutePath());
    std::vector<std::string> paths;
    paths.reserve(std::size_t(files.size()));
    for (const QString& file : files)
        paths.push_back(toGb2312String(file));
    cloud::mergeReplacingListed(entries, DialogBatchImport::probeFiles(paths));
    cloud::refreshLoadStatus(entries, cloudNodeNames());
    DialogBatchImport::saveEntries(entries);
    createBatchDialog(entries)->exec();
    return true;
}

bool Window::onMetadataManager() {
    std::vector<BatchImportEntry> entries = DialogBatchImport::loadEntries();
    if (entries.empty()) {
        QMessageBox::information(this, QStringLiteral("提示"),
                                 QStringLiteral("暂无元数据，请先通过批量导入添加文件。"));
        return false;
    }
    cloud::refreshLoadStatus(entries, cloudNodeNames());
    DialogBatchImport::saveEntries(entries);
    DialogBatchImport* dialog = createBatchDialog(entries);
    dialog->setTitle(QStringLiteral("元数据管理"));
    dialog->exec();
    return true;
}

DialogBatchImport* Window::createBatchDialog(const std::vector<BatchImportEntry>& entries) {
    auto* dialog = new DialogBatchImport(entries, this);
    connect(dialog, &DialogBatchImport::processFiles, this,
            [this, dialog](const std::vector<std::string>& paths) { processBatchFiles(dialog, paths); });
    connect(dialog, &QDialog::finished, this, [this, dialog](int) { onBatchDialogFinished(dialog); });
    return dialog;
}

void Window::onBatchDialogFinished(DialogBatchImport* dialog) {
    DialogBatchImport::saveEntries(dialog->entries());
    if (batchDialog != dialog) return;
    // Files that finish loading from now on still enter the scene, but are not counted.
    batchDialog = nullptr;
    batchTotal = 0;
    batchCount = 0;
    batchPending.clear();
}

void Window::processBatchFiles(DialogBatchImport* dialog, const std::vector<std::string>& filePaths) {
    batchDialog = dialog;
    batchTotal = int(filePaths.size());
    batchCount = 0;
    batchPending.clear();
    for (const std::string& path : filePaths)
        batchPending.push_back(cloud::fileStem(path));
    dialog->updateProgress(0, batchTotal);
    // Each call starts its own load (a pool task, or a cache hit whose completion report is queued),
    // so the files load side by side. A file that starts nothing (an unsupported extension) will
    // never report: it is counted as failed here.
    for (const std::string& path : filePaths) {
        const std::string stem = cloud::fileStem(path);
        currentLoadName = stem;
        if (!openPointCloudFile(path)) countBatchFailure(stem);
    }
}

void Window::countBatchFile(const std::string& fileName) {
    if (!batchDialog) return;
    const auto pending = std::find(batchPending.begin(), batchPending.end(), fileName);
    batchDialog->markFileLoaded(fileName);
    // A further cloud of a file counted already (several point views): marked, not counted again.
    if (pending == batchPending.end()) return;
    batchPending.erase(pending);
    ++batchCount;
    advanceBatch();
}

void Window::countBatchFailure(const std::string& fileName) {
    if (!batchDialog) return;
    const auto pending = std::find(batchPending.begin(), batchPending.end(), fileName);
    if (pending == batchPending.end()) return;
    batchPending.erase(pending);
    ++batchCount;
    batchDialog->markFileFailed(fileName);
    log(QtWarningMsg, "[批量导入] 加载失败: " + fileName);
    advanceBatch();
}

void Window::advanceBatch() {
    batchDialog->updateProgress(batchCount, batchTotal);
    if (batchCount < batchTotal) return;
    batchDialog->updateProgress(batchTotal, batchTotal);
    // Accepting closes the dialog; its finished handler stores the list and ends the batch before
    // accept returns.
    batchDialog->accept();
}

std::vector<std::string> Window::cloudNodeNames() const {
    std::vector<std::string> names;
    if (!viewer || !viewer->cloudGroup) return names;
    for (unsigned i = 0; i < viewer->cloudGroup->getNumChildren(); ++i)
        names.push_back(viewer->cloudGroup->getChild(i)->getName());
    return names;
}
