#include "CadTransformHandle.h"

#include "app/AppSettings.h"
#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "SliceCloudExtraction.h"
#include "scene/OsgEigen.h"
#include "scene/TreeItemRoles.h"

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardItem>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Everything one slice's sketch needs, copied off the scene graph on the GUI thread.
struct SliceJob {
    slicing::SliceCloud cloud;
    osg::Vec3d normal;
    osg::Vec3d point;
    std::string name;
    std::string key;
};

// What a task hands back: the sketch record of a generated sketch (world/scene frame).
using SliceSketch = morvane::Sketch;

using morvane::toEigen;

SliceJob jobOf(osg::Node* slice, const Pellacord_Utils::MyCustomedData& data) {
    SliceJob job;
    job.normal = data.planeNormal;
    job.point = data.planePoint;
    job.name = slice->getName();
    job.key = data.key;
    job.cloud = slicing::extractSliceCloud(slice);
    return job;
}

// Runs the pipeline on one slice; on any thread. A failure is logged with the slice's name and
// gives no polylines, so the caller goes on as for a slice without outline.
SliceSketch sketchOf(const SliceJob& job, const slicing::SketchParameters& parameters) {
    const auto log = [](const std::string& line) { qInfo().noquote() << QString::fromStdString(line); };
    std::vector<slicing::Polyline3d> polylines;
    try {
        polylines = slicing::autoGenerateSketch(job.cloud, toEigen(job.normal), toEigen(job.point),
                                                job.cloud.offset, parameters, log);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("切片 %1 生成草图失败: %2")
                                    .arg(QString::fromStdString(job.name), QString::fromUtf8(e.what()));
        polylines.clear();
    } catch (...) {
        qWarning().noquote()
            << QStringLiteral("切片 %1 生成草图失败: 未知错误").arg(QString::fromStdString(job.name));
        polylines.clear();
    }
    return slicing::generatedSketch(std::move(polylines), toEigen(job.normal), toEigen(job.point), job.name,
                                    job.key);
}

// The window-modal busy indicator over the view: no cancel button, no close button.
QProgressDialog* busyDialog(QWidget* parent, const char* label) {
    auto* dialog = new QProgressDialog(QString::fromUtf8(label), QString(), 0, 0, parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setRange(0, 0);
    dialog->setCancelButton(nullptr);
    // Customised hints, so the title bar shows exactly the ones given: a title, no close button.
    dialog->setWindowFlags((dialog->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                           ~Qt::WindowCloseButtonHint);
    return dialog;
}

// The dialog belongs to the view; it may be gone with it.
void closeBusy(const QPointer<QProgressDialog>& dialog, QObject* watcher) {
    if (dialog) {
        dialog->close();
        dialog->deleteLater();
    }
    watcher->deleteLater();
}

} // namespace

CadTransformHandle::CadTransformHandle(OSGViewer* view) : CadTransformHandle(view, AppSettings::instance()) {}

CadTransformHandle::CadTransformHandle(OSGViewer* view, AppSettings& settingsRecord)
    : ToolBaseHandle(view), settings(&settingsRecord) {}

CadTransformHandle::~CadTransformHandle() = default;

bool CadTransformHandle::handleEvent(const osgGA::GUIEventAdapter&, osgGA::GUIActionAdapter&) {
    return false;
}

slicing::SketchParameters CadTransformHandle::sketchParameters() const {
    return sketchParametersOf(*settings);
}

slicing::SketchParameters CadTransformHandle::sketchParametersOf(const AppSettings& record) {
    slicing::SketchParameters parameters;
    parameters.DownsampleBeforeSketch = record.DownsampleBeforeSketch;
    parameters.IsInnerContour = record.IsInnerContour;
    parameters.SimplifyLines = record.SimplifyLines;
    parameters.SimplifyStrength = record.SimplifyStrength;
    return parameters;
}

void CadTransformHandle::generateCad() {
    if (!owner) return;
    QStandardItem* item = owner->currentSliceItem;
    if (!item) {
        qInfo() << "未选中任何切片节点！";
        return;
    }
    const std::string key = treeItemKey(item);
    if (key.empty()) return;
    osg::Node* slice = findChildByKey(owner->sliceGroup.get(), key);
    const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(slice);
    if (!data) return;

    // The points are copied here, on the GUI thread; the task works on its own copy only.
    SliceJob job = jobOf(slice, *data);
    const slicing::SketchParameters parameters = sketchParameters();

    QPointer<QProgressDialog> dialog = busyDialog(owner, BusyLabelOne);
    auto* watcher = new QFutureWatcher<SliceSketch>(this);
    QObject::connect(watcher, &QFutureWatcher<SliceSketch>::finished, this, [this, watcher, dialog] {
        const SliceSketch sketch = watcher->future().result();
        if (!sketch.lines.empty()) {
            buildCadSketchNode(sketch);
            QMetaObject::invokeMethod(owner, "onUpdateModelList", Qt::QueuedConnection);
        }
        closeBusy(dialog, watcher);
    });
    // Shared, so handing the task over does not copy the points again.
    auto shared = std::make_shared<const SliceJob>(std::move(job));
    watcher->setFuture(QtConcurrent::run([shared, parameters] { return sketchOf(*shared, parameters); }));
    dialog->show();
}

void CadTransformHandle::generateMultiCad() {
    if (!owner) return;
    osg::Group* slices = owner->sliceGroup.get();
    // Every slice is copied off the scene graph here, on the GUI thread, before the pool thread
    // starts: the scene graph is never read from another thread.
    std::vector<SliceJob> jobs;
    if (slices)
        for (unsigned int i = 0; i < slices->getNumChildren(); ++i) {
            osg::Node* slice = slices->getChild(i);
            if (const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(slice))
                jobs.push_back(jobOf(slice, *data));
        }
    if (jobs.empty()) {
        qInfo() << "没有任何切片节点！";
        return;
    }
    const slicing::SketchParameters parameters = sketchParameters();

    // One result per slice with an outline, reported as each is done, so the sketch nodes appear
    // one by one while the others are still being worked on.
    QFutureInterface<SliceSketch> progress;
    progress.reportStarted();

    QPointer<QProgressDialog> dialog = busyDialog(owner, BusyLabelAll);
    auto* watcher = new QFutureWatcher<SliceSketch>(this);
    QObject::connect(watcher, &QFutureWatcher<SliceSketch>::resultsReadyAt, this,
                     [this, watcher](int begin, int end) {
                         for (int i = begin; i < end; ++i) {
                             const SliceSketch sketch = watcher->future().resultAt(i);
                             buildCadSketchNode(sketch);
                         }
                     });
    QObject::connect(watcher, &QFutureWatcher<SliceSketch>::finished, this, [this, watcher, dialog] {
        QMetaObject::invokeMethod(owner, "onUpdateModelList", Qt::QueuedConnection);
        closeBusy(dialog, watcher);
    });
    watcher->setFuture(progress.future());

    auto shared = std::make_shared<std::vector<SliceJob>>(std::move(jobs));
    QtConcurrent::run([progress, shared, parameters]() mutable {
        int index = 0;
        for (SliceJob& job : *shared) {
            const SliceSketch sketch = sketchOf(job, parameters);
            job.cloud = slicing::SliceCloud(); // done with these points
            if (!sketch.lines.empty()) progress.reportResult(sketch, index++);
        }
        progress.reportFinished();
    });
    dialog->show();
}

void CadTransformHandle::buildCadSketchNode(const morvane::Sketch& sketch) {
    if (!owner || !owner->sketchGroup) return;
    osg::ref_ptr<osg::MatrixTransform> node = writeSketchNode(sketch);
    if (node) owner->sketchGroup->addChild(node.get());
}
