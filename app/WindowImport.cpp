// Main window: opening point-cloud files, the load tasks and the display conversion on Qt's global
// thread pool, the display end that puts a finished cloud node into the scene, and the progress
// reports.
//
// The road of one file:
//   openPointCloudFile (GUI)  -> cache hit: the stored node goes into the scene at once
//                             -> loadPointCloudWithPDAL / loadPointCloudWithPCL (GUI)
//   readPointCloudWithPDAL / readPointCloudWithPCL (pool): file -> PointCloud record
//   startDisplayConversion (GUI) -> buildPointCloudGeometry (pool): record -> point geometry
//   addPointCloudNode (GUI): Geode, user data, cache, and the end every load shares
//   (showLoadedCloudNode): cloud group, view, model tree, analysis actions
//
// Pool tasks never touch the window directly: everything they report (log lines, progress, their
// results) goes through the window's TaskChannel as queued calls, which the GUI thread runs in the
// order they were posted, and which are dropped once the window is going away. Records travel in
// shared pointers, so a hand-over moves them and never copies a cloud.
#include "Window.h"

#include "cloud/CloudLoading.h"
#include "scene/OSGViewer.h"
#include "cloud/OsgbCache.h"
#include "cloud/PointCloudGeometry.h"
#include "cloud/PointCloudMetaType.h"
#include "scene/OsgEigen.h"
#include "scene/PointNode.h"

#include <osg/Geode>
#include <osgDB/ReadFile>
#include <osgUtil/Optimizer>

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMetaObject>
#include <QSettings>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <mutex>

namespace {

// Queued calls by slot name carry these types; registering twice is harmless.
[[maybe_unused]] const int kRegisteredTypes = [] {
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<PointCloud>("PointCloud");
    return 0;
}();

// A line of the cloud library, complete as it should read, into the log on the GUI thread. Error
// lines use the fatal type, shown as "[ERROR] " rows; they do not end the program.
void writeLogLine(Window& window, cloud::LogLevel level, const std::string& text) {
    const QString line = QString::fromStdString(text);
    switch (level) {
    case cloud::LogLevel::Debug:
        qDebug().noquote() << line;
        break;
    case cloud::LogLevel::Info:
        qInfo().noquote() << line;
        break;
    case cloud::LogLevel::Warning:
        qWarning().noquote() << line;
        break;
    case cloud::LogLevel::Error:
        window.log(QtFatalMsg, text);
        break;
    }
}

std::string exceptionMessage(const std::exception& error) {
    const std::string message = error.what();
    return message.empty() ? std::string("Unknown exception") : message;
}

using morvane::toOsg;

QString shiftText(const osg::Vec3d& shift) {
    return QStringLiteral("(%1, %2, %3)")
        .arg(shift.x(), 0, 'f', 0)
        .arg(shift.y(), 0, 'f', 0)
        .arg(shift.z(), 0, 'f', 0);
}

} // namespace

// ---- the task channel ----

Window::TaskChannelEnd::TaskChannelEnd(Window* window)
    : channel(std::make_shared<TaskChannel>(
          window,
          [window](cloud::LogLevel level, const std::string& text) { writeLogLine(*window, level, text); },
          [window](const Eigen::Vector3d& shift) { window->takeSceneShift(shift); })) {}

Window::TaskChannelEnd::~TaskChannelEnd() {
    channel->close();
}

bool Window::adoptCachedShift(const osg::Vec3d& shift) {
    const bool same = taskChannel.channel->adoptShift(Eigen::Vector3d(shift.x(), shift.y(), shift.z()));
    // The cached node joins the scene now, so the view's copy takes the shift at once (the channel's
    // queued publication repeats it and logs it).
    if (same && shift != osg::Vec3d() && viewer) viewer->sceneShift.publish(shift);
    return same;
}

void Window::takeSceneShift(const Eigen::Vector3d& shift) {
    if (viewer) viewer->sceneShift.publish(toOsg(shift));
    qInfo().noquote() << QStringLiteral("坐标平移: 点云坐标较大，场景坐标 = 文件坐标 + %1 m；"
                                        "导出的 LAS、DXF 和 CSV 文件保持原坐标")
                             .arg(shiftText(toOsg(shift)));
}

// ---- task records ----

struct Window::LoadTaskArgs {
    std::shared_ptr<TaskChannel> channel;
    std::string filePath; // in the file-name encoding
    std::string fileName; // the file's stem
};

struct Window::DisplayTaskArgs {
    std::shared_ptr<TaskChannel> channel;
    PointCloud cloud;
    std::uint64_t pointCount = 0;
    std::string nodeName;
    std::string filePath;
    std::string sourceName;
    osg::Vec3d shift;
};

struct Window::DisplayResult {
    osg::ref_ptr<osg::Geometry> geometry;
    std::string nodeName;
    std::uint64_t pointCount = 0;
    std::string filePath;
    std::string sourceName;
    osg::Vec3d shift;
};

// ---- opening ----

bool Window::onOpen() {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Venmoor"),
                    QStringLiteral("Morvane"));
    const QString folder = store.value(QStringLiteral("LastOpenDirectory"), QDir::homePath()).toString();
    const QString chosen =
        QFileDialog::getOpenFileName(this, QStringLiteral("选择点云文件"), folder,
                                     QString::fromStdString(morvane::pointFileDialogFilter()));
    if (chosen.isEmpty()) return false;
    store.setValue(QStringLiteral("LastOpenDirectory"), QFileInfo(chosen).absolutePath());
    return openPointCloudFile(toGb2312String(chosen));
}

bool Window::openPointCloudFile(const std::string& filePath) {
    const std::string stem = cloud::fileStem(filePath);
    currentLoadName = stem;

    if (osgbCache && osgbCache->contains(filePath)) {
        osg::ref_ptr<osg::Node> cached = osgbCache->load(filePath);
        if (!cached) {
            qInfo() << "[缓存损坏] 回退到正常加载: " << stem.c_str();
        } else if (!adoptCachedShift(sceneShiftOf(*cached))) {
            // The stored vertices were made with another scene shift than this scene has: reading
            // the file again puts the cloud where it belongs.
            qInfo() << "[缓存] 场景平移不同，回退到正常加载: " << stem.c_str();
        } else {
            qInfo() << "[缓存命中] 直接加载: " << stem.c_str();
            osg::ref_ptr<osg::Node> node = static_cast<osg::Node*>(cached->clone(osg::CopyOp::DEEP_COPY_ALL));
            PointNodeIdentity identity;
            identity.name = stem;
            identity.sourceName = stem;
            tagPointNode(*node, identity);
            showLoadedCloudNode(node.get());
            // The completion report of a cached file (it counts the file in a running batch).
            QMetaObject::invokeMethod(this, "onExportProcess", Qt::QueuedConnection, Q_ARG(std::string, stem),
                                      Q_ARG(int, 100));
            log(QtInfoMsg, "加载完成(缓存): " + stem);
            return true;
        }
    }

    qInfo() << "开始加载: " << stem.c_str();
    switch (morvane::pointFileRoad(filePath)) {
    case morvane::PointFileRoad::Pcd:
        return loadPointCloudWithPCL(filePath, stem);
    case morvane::PointFileRoad::PointIo:
        return loadPointCloudWithPDAL(filePath, stem);
    case morvane::PointFileRoad::Unsupported:
        break;
    }
    log(QtWarningMsg, "不支持的格式: " + filePath);
    return false;
}

bool Window::loadPointCloudWithPDAL(std::string filepath, std::string filename) {
    taskChannel.channel->post<Window>(
        [filepath](Window&) { qInfo() << "PDAL 正在读取: " << filepath.c_str(); });
    auto args = std::make_shared<LoadTaskArgs>(LoadTaskArgs{taskChannel.channel, filepath, filename});
    QtConcurrent::run(QThreadPool::globalInstance(), [args] { readPointCloudWithPDAL(*args); });
    return true;
}

bool Window::loadPointCloudWithPCL(std::string filepath, std::string filename) {
    taskChannel.channel->post<Window>(
        [filepath](Window& window) { window.log(QtInfoMsg, "PCL 正在读取: " + filepath); });
    auto args = std::make_shared<LoadTaskArgs>(LoadTaskArgs{taskChannel.channel, filepath, filename});
    QtConcurrent::run(QThreadPool::globalInstance(), [args] { readPointCloudWithPCL(*args); });
    return true;
}

namespace {

// The callbacks of a load task; `progressName` empty: no progress bar reports.
cloud::LoadCallbacks loadCallbacks(const std::shared_ptr<TaskChannel>& channel,
                                   const std::string& progressName) {
    cloud::LoadCallbacks callbacks;
    callbacks.progress = channel->taskProgress(progressName);
    callbacks.resolveShift = channel->shiftResolver();
    // The reader fills the geometry's arrays, which the display conversion then takes as they are.
    callbacks.makeDisplayColumns = cloud::geometryDisplayColumns;
    return callbacks;
}

// Hands a cloud read by a load task to the display conversion, moving the record.
void postLoadedCloud(TaskChannel& channel, cloud::LoadedPointCloud&& loaded) {
    auto record = std::make_shared<cloud::LoadedPointCloud>(std::move(loaded));
    channel.post<Window>([record](Window& window) {
        window.startDisplayConversion(std::move(record->cloud), record->fileName, record->filePath,
                                      record->fileName, toOsg(record->shift));
    });
}

// Tells a running batch that a file ended without a cloud, so the batch does not wait for it.
void postBatchFailure(TaskChannel& channel, const std::string& fileName) {
    channel.post<Window>([fileName](Window& window) { window.countBatchFailure(fileName); });
}

} // namespace

namespace {

// Runs a load task's reading: `read` hands its cloud on and returns true, or returns false when
// the file gave no cloud. A file without a cloud, or one whose reading threw (logged as an error
// row), is counted as failed in a running batch.
template <class Read> void runLoadTask(TaskChannel& channel, const std::string& fileName, Read&& read) {
    try {
        if (read()) return;
    } catch (const std::exception& error) {
        channel.log(cloud::LogLevel::Error, exceptionMessage(error));
    } catch (...) {
        channel.log(cloud::LogLevel::Error, "Unknown exception");
    }
    postBatchFailure(channel, fileName);
}

} // namespace

void Window::readPointCloudWithPDAL(const LoadTaskArgs& args) {
    runLoadTask(*args.channel, args.fileName, [&args] {
        std::optional<cloud::LoadedPointCloud> loaded =
            cloud::readPointFile(args.filePath, args.fileName, loadCallbacks(args.channel, args.filePath));
        if (!loaded) return false;
        postLoadedCloud(*args.channel, std::move(*loaded));
        return true;
    });
}

void Window::readPointCloudWithPCL(const LoadTaskArgs& args) {
    runLoadTask(*args.channel, args.fileName, [&args] {
        // The PCD road reports its reading progress to the log only.
        std::optional<cloud::LoadedPointCloud> loaded =
            cloud::readPcdFile(args.filePath, args.fileName, loadCallbacks(args.channel, std::string()));
        if (!loaded) return false;
        postLoadedCloud(*args.channel, std::move(*loaded));
        args.channel->post<Window>([](Window& window) { window.log(QtInfoMsg, "点云加载完成并显示"); });
        return true;
    });
}

// ---- display conversion ----

void Window::showPointCloud(const PointCloud& cloud, std::string filename, std::string filepath) {
    if (cloud.pointCount == 0) return;
    const osg::Vec3d shift = viewer ? viewer->sceneShift.shift() : osg::Vec3d();
    PointCloud copy(cloud);
    startDisplayConversion(std::move(copy), filename, filepath, filename, shift);
}

void Window::showPointCloud(const PointCloud& cloud, std::string filename) {
    showPointCloud(cloud, std::move(filename), std::string());
}

void Window::startDisplayConversion(PointCloud&& cloud, const std::string& fileName,
                                    const std::string& filePath, const std::string& sourceName,
                                    const osg::Vec3d& shift) {
    if (cloud.pointCount == 0) return;
    auto args = std::make_shared<DisplayTaskArgs>();
    args->channel = taskChannel.channel;
    args->pointCount = cloud.pointCount;
    args->cloud = std::move(cloud);
    args->nodeName = cloud::displayNodeName(fileName);
    args->filePath = filePath;
    args->sourceName = sourceName;
    args->shift = shift;
    QtConcurrent::run(QThreadPool::globalInstance(), [args] { buildPointCloudGeometry(*args); });
}

void Window::buildPointCloudGeometry(DisplayTaskArgs& args) {
    const std::shared_ptr<TaskChannel> channel = args.channel;
    const std::string nodeName = args.nodeName;
    osg::ref_ptr<osg::Geometry> geometry;
    try {
        geometry = cloud::buildPointCloudGeometry(std::move(args.cloud), {}, channel->taskProgress(nodeName));
    } catch (const std::exception& error) {
        channel->log(cloud::LogLevel::Error, nodeName + ": " + exceptionMessage(error));
        postBatchFailure(*channel, nodeName);
        return;
    }
    if (!geometry) {
        postBatchFailure(*channel, nodeName);
        return;
    }
    auto result = std::make_shared<DisplayResult>();
    result->geometry = geometry;
    result->nodeName = nodeName;
    result->pointCount = args.pointCount;
    result->filePath = args.filePath;
    result->sourceName = args.sourceName;
    result->shift = args.shift;
    geometry = nullptr;
    channel->post<Window>([result](Window& window) { window.addPointCloudNode(*result); });
}

void Window::addPointCloudNode(DisplayResult& result) {
    PointNodeIdentity identity;
    identity.name = result.nodeName;
    identity.sourceName = result.sourceName;
    // The default optimisations find nothing to merge or remove in one Geode with one point
    // geometry, so the node keeps the structure the slicing tools and exporters expect.
    identity.optimisations = osgUtil::Optimizer::DEFAULT_OPTIMIZATIONS;
    osg::ref_ptr<osg::Geode> geode = buildCloudNode(result.geometry.get(), identity, result.shift);
    result.geometry = nullptr;

    showLoadedCloudNode(geode.get());
    if (!result.filePath.empty() && osgbCache) osgbCache->save(result.filePath, geode.get());
    qInfo() << result.nodeName.c_str() << "读取进度: " << 100 << "%";
    if (batchDialog) countBatchFile(result.nodeName);
    qInfo() << result.nodeName.c_str()
            << "加载成功！Points数量:" << static_cast<qulonglong>(result.pointCount);
}

void Window::showLoadedCloudNode(osg::Node* node) {
    // Without a 3D view (a window not fully built) the node is not shown, but still listed.
    if (node && viewer && viewer->cloudGroup) {
        viewer->cloudGroup->addChild(node);
        viewer->fitView();
    }
    updateCloudTree();
    updateSliceTree();
    updatePreprocessButtonState();
}

// ---- progress and the scene-file slots ----

void Window::onExportProcess(std::string fileName, int process) {
    qInfo() << fileName.c_str() << "读取进度: " << process << "%";
    if (batchDialog && process >= 100) countBatchFile(fileName);
}

// No action is connected to this slot.
bool Window::onSave() {
    return false;
}

void Window::onExportComplete(std::string newDirString) {
    const QString folder = QString::fromLocal8Bit(newDirString.c_str());
    const std::string lastComponent = QDir(folder).dirName().toLocal8Bit().toStdString();
    osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile(
        QDir(folder).filePath(QStringLiteral("Root.osgb")).toLocal8Bit().toStdString());
    if (!node) {
        // A folder without a readable scene file adds nothing.
        onExportFailed(newDirString);
        return;
    }
    PointNodeIdentity identity;
    identity.name = lastComponent;
    identity.sourceName = newDirString + ".las";
    identity.optimisations = osgUtil::Optimizer::DEFAULT_OPTIMIZATIONS;
    tagPointNode(*node, identity);
    showLoadedCloudNode(node.get());
    qInfo() << lastComponent.c_str() << "加载成功!";
}

void Window::onExportFailed(std::string fileName) {
    qWarning() << fileName.c_str() << "读取失败!";
}
