// Main window: plane and cylinder segmentation ("平面分割", "圆柱分割"), their result nodes and
// records, the "分割结果" branch of the model tree and the reset ("重置").
//
// The road of one run:
//   onPlaneSegmentation (GUI): dialog, first visible cloud node -> finite PCL cloud
//   planeSegmentationTask (pool): segmentPlanes, progress 10 and 90 through the task channel
//   applyPlaneSegmentationResult (GUI): result nodes, records, tree, log line and result box
// The cylinder run takes the same road. A task reaches the window only through the task channel,
// and it is asked to stop once the window is going away, so closing the program during a run
// neither waits for the run nor lets it touch a window that is gone.
#include "Window.h"

#include "ModelTreeRoles.h"
#include "scene/OSGViewer.h"
#include "analysis/SegmentNodes.h"
#include "analysis/Segmentation.h"
#include "scene/PointNode.h"
#include "ui_Window.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <QCheckBox>
#include <QDebug>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItem>
#include <QThreadPool>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString FolderIcon = QStringLiteral(":/resources/icons/folder-out.png");
const QString PlaneIcon = QStringLiteral(":/resources/icons/tool_dianyun.png");
const QString CylinderIcon = QStringLiteral(":/resources/icons/tool_create.png");
const QString WindowIcon = QStringLiteral(":/resources/icons/favicon_ico.ico");

QDoubleSpinBox* doubleBox(const char* name, double low, double high, double step, int decimals,
                          double value) {
    auto* box = new QDoubleSpinBox;
    box->setObjectName(QLatin1String(name));
    box->setRange(low, high);
    box->setSingleStep(step);
    box->setDecimals(decimals);
    box->setValue(value);
    return box;
}

QSpinBox* intBox(const char* name, int low, int high, int step, int value) {
    auto* box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    box->setRange(low, high);
    box->setSingleStep(step);
    box->setValue(value);
    return box;
}

// A row of a label and its controls.
void addRow(QVBoxLayout* layout, const QString& label, std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    layout->addLayout(row);
}

// The grey hint and the button row "确定" / "取消" closing a settings dialog.
void addHintAndButtons(QDialog& dialog, QVBoxLayout* layout, const QString& hint) {
    auto* hintLabel = new QLabel(hint);
    hintLabel->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(hintLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定"));
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

// The point geometry of the first visible cloud node that has points (cloudNodeGeometry) and the
// node's name ("Cloud" when it has none); null when there is none.
osg::Geometry* firstVisibleCloud(osg::Group* clouds, std::string& sourceName) {
    if (!clouds) return nullptr;
    for (unsigned int i = 0; i < clouds->getNumChildren(); ++i) {
        osg::Node* child = clouds->getChild(i);
        if (!child || child->getNodeMask() == 0) continue;
        osg::Geometry* geometry = cloudNodeGeometry(child);
        if (!geometry) continue;
        sourceName = child->getName().empty() ? std::string("Cloud") : child->getName();
        return geometry;
    }
    return nullptr;
}

// An item of the "分割结果" branch, complete before it joins the model (so no itemChanged).
QStandardItem* segmentationItem(const QString& text, int type, const QString& key, const QString& icon,
                                bool selectable, bool checked) {
    auto* item = new QStandardItem(QIcon(icon), text);
    item->setData(type, ItemTypeRole);
    item->setData(key, ItemKeyRole);
    item->setSelectable(selectable);
    item->setEditable(false);
    item->setCheckable(true);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// Remembered check state of an item text; checked when the text was not recorded.
bool rememberedCheck(const QMap<QString, bool>& states, const QString& text) {
    return states.value(text, true);
}

// One folder of segments under the root, each segment item checked as remembered.
template <typename Segment>
void appendSegmentFolder(QStandardItem* root, QTreeView* view, const QMap<QString, bool>& states,
                         const std::vector<Segment>& segments, const QString& folderText,
                         const char* folderKey, const char* kind, const QString& icon) {
    if (segments.empty()) return;
    QStandardItem* folder = segmentationItem(folderText.arg(segments.size()), SegmentationFolderItem,
                                             QLatin1String(folderKey), FolderIcon, false, true);
    for (const Segment& segment : segments) {
        const QString name = QString::fromStdString(segment.name);
        QStandardItem* item =
            segmentationItem(name, SegmentItem, name, icon, true, rememberedCheck(states, name));
        item->setData(QLatin1String(kind), ItemKindRole);
        folder->appendRow(item);
    }
    root->appendRow(folder);
    if (view) view->expand(folder->index());
}

} // namespace

// What a segmentation task receives by value; the task owns its copy of the source cloud and reaches
// the window only through the task channel.
struct Window::SegmentationTaskArgs {
    std::shared_ptr<TaskChannel> channel;
    SegmentationKind kind = SegmentationKind::Planes;
    SegmentationCloudPtr source;
    std::string sourceName;
    // The dialog's settings over the records' defaults (voxel 0.03 m, 20 neighbours per normal,
    // normal weight 0.1, orientation groups on).
    PlaneSegmentParams plane;
    CylinderSegmentParams cylinder;
    float normalRadius = 0.1f; // the cylinder dialog's "法线搜索半径"; normals use the nearest 20 points
    bool extractAll = true;
    SegmentationRunner run; // empty: the analysis library's run of `kind`
};

SegmentationCloudPtr Window::segmentationSource(std::string& sourceName) {
    osg::Geometry* geometry = firstVisibleCloud(viewer ? viewer->cloudGroup.get() : nullptr, sourceName);
    if (!geometry) return nullptr;
    // Only finite vertices: a NaN would otherwise reach the voxel key and the search tree.
    SegmentationCloudPtr cloud = segmentationCloudOf(geometry);
    return segmentationCloudSize(cloud) > 0 ? cloud : nullptr;
}

void Window::onPlaneSegmentation() {
    if (!viewer || !viewer->cloudGroup || viewer->cloudGroup->getNumChildren() == 0) return;

    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("平面分割 — RANSAC"));
    dialog.setWindowIcon(QIcon(WindowIcon));
    auto* layout = new QVBoxLayout(&dialog);
    QDoubleSpinBox* distance = doubleBox("distanceThreshold", 0.01, 0.5, 0.01, 3, 0.05);
    QDoubleSpinBox* ratio = doubleBox("minInlierRatio", 0.01, 50.0, 0.01, 2, 0.1);
    ratio->setSuffix(QStringLiteral("%"));
    QSpinBox* planes = intBox("maxPlanes", 1, 200, 1, 50);
    QSpinBox* iterations = intBox("maxIterations", 100, 10000, 100, 2000);
    auto* extractAll = new QCheckBox(QStringLiteral("提取所有平面（取消则只提取最大平面）"));
    extractAll->setChecked(true);
    addRow(layout, QStringLiteral("距离阈值 (m):"), {distance});
    addRow(layout, QStringLiteral("最小内点比例 (%):"), {ratio});
    addRow(layout, QStringLiteral("最大平面数:"), {planes});
    addRow(layout, QStringLiteral("最大迭代次数:"), {iterations});
    layout->addWidget(extractAll);
    addHintAndButtons(dialog, layout, QStringLiteral("距离阈值越小，平面边界越精确但可能漏检"));
    if (dialog.exec() != QDialog::Accepted) return;

    SegmentationTaskArgs args;
    args.plane.distanceThreshold = static_cast<float>(distance->value());
    args.plane.minInlierRatio = static_cast<float>(ratio->value() / 100.0);
    args.plane.maxPlanes = planes->value();
    args.plane.maxIterations = iterations->value();
    args.extractAll = extractAll->isChecked();
    args.source = segmentationSource(args.sourceName);
    if (!args.source) return;
    args.kind = SegmentationKind::Planes;
    startSegmentationTask(std::move(args), QStringLiteral("开始平面分割… 点数: %1"));
}

void Window::onCylinderSegmentation() {
    if (!viewer || !viewer->cloudGroup || viewer->cloudGroup->getNumChildren() == 0) return;

    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("圆柱分割 — RANSAC"));
    dialog.setWindowIcon(QIcon(WindowIcon));
    dialog.setMinimumWidth(380);
    auto* layout = new QVBoxLayout(&dialog);
    QDoubleSpinBox* minRadius = doubleBox("minRadius", 0.05, 2.0, 0.01, 2, 0.1);
    QDoubleSpinBox* maxRadius = doubleBox("maxRadius", 0.1, 3.0, 0.05, 2, 0.6);
    QDoubleSpinBox* distance = doubleBox("distanceThreshold", 0.01, 0.3, 0.01, 3, 0.05);
    QDoubleSpinBox* normalRadius = doubleBox("normalRadius", 0.02, 0.5, 0.01, 2, 0.1);
    QDoubleSpinBox* ratio = doubleBox("minInlierRatio", 0.01, 20.0, 0.01, 2, 1.0);
    ratio->setSuffix(QStringLiteral("%"));
    QSpinBox* cylinders = intBox("maxCylinders", 1, 100, 1, 20);
    auto* extractAll = new QCheckBox(QStringLiteral("提取所有圆柱（取消则只提取最大圆柱）"));
    extractAll->setChecked(true);
    addRow(layout, QStringLiteral("半径范围 (m):"),
           {minRadius, new QLabel(QStringLiteral(" — ")), maxRadius});
    addRow(layout, QStringLiteral("距离阈值 (m):"), {distance});
    addRow(layout, QStringLiteral("法线搜索半径 (m):"), {normalRadius});
    addRow(layout, QStringLiteral("最小内点比例 (%):"), {ratio});
    addRow(layout, QStringLiteral("最大柱子数:"), {cylinders});
    layout->addWidget(extractAll);
    addHintAndButtons(dialog, layout, QStringLiteral("半径范围用于过滤柱子尺寸；法线半径影响圆柱面拟合质量"));
    if (dialog.exec() != QDialog::Accepted) return;

    SegmentationTaskArgs args;
    args.cylinder.minRadius = static_cast<float>(minRadius->value());
    args.cylinder.maxRadius = static_cast<float>(maxRadius->value());
    if (!(args.cylinder.minRadius < args.cylinder.maxRadius)) {
        QMessageBox::warning(this, QStringLiteral("参数错误"), QStringLiteral("最小半径必须小于最大半径"));
        return;
    }
    args.cylinder.distanceThreshold = static_cast<float>(distance->value());
    args.normalRadius = static_cast<float>(normalRadius->value());
    args.cylinder.minInlierRatio = static_cast<float>(ratio->value() / 100.0);
    args.cylinder.maxCylinders = cylinders->value();
    // The dialog offers no iteration count; the cylinder run takes 1000 (not the record's 2000).
    args.cylinder.maxIterations = 1000;
    args.extractAll = extractAll->isChecked();
    args.source = segmentationSource(args.sourceName);
    if (!args.source) return;
    args.kind = SegmentationKind::Cylinders;
    startSegmentationTask(std::move(args), QStringLiteral("开始圆柱分割… 点数: %1"));
}

void Window::startSegmentationTask(SegmentationTaskArgs args, const QString& startLine) {
    args.channel = taskChannel.channel;
    args.run = segmentationRunner;
    ++segmentationRunsGoing;
    statusProgressBar->setValue(0);
    statusProgressBar->show();
    qInfo().noquote() << startLine.arg(segmentationCloudSize(args.source));
    const bool planes = args.kind == SegmentationKind::Planes;
    QtConcurrent::run(QThreadPool::globalInstance(), [args = std::move(args), planes] {
        if (planes)
            planeSegmentationTask(args);
        else
            cylinderSegmentationTask(args);
    });
}

void Window::planeSegmentationTask(const SegmentationTaskArgs& args) {
    runSegmentationTask(args);
}

void Window::cylinderSegmentationTask(const SegmentationTaskArgs& args) {
    runSegmentationTask(args);
}

// One run on a pool thread: progress 10, the run, progress 90, the result to the GUI thread. The run
// stops early once the program is ending (the channel asks it to), and then nothing more is shown.
// An exception (memory, the point-cloud library) becomes an error line; the previous result stays as
// it was and the run ends (the progress bar goes unless another run is going). Everything goes
// through the channel, which drops it once the window is gone.
void Window::runSegmentationTask(const SegmentationTaskArgs& args) {
    TaskChannel& channel = *args.channel;
    channel.reportProgress(args.sourceName, 10);
    SegmentationRun run;
    try {
        const SegmentationProgress keepGoing = channel.stopWhenRequested();
        if (args.run)
            run = args.run(args, keepGoing);
        else if (args.kind == SegmentationKind::Planes)
            run = runPlaneSegmentation(args.plane, args.source, args.extractAll, keepGoing);
        else
            run = runCylinderSegmentation(args.cylinder, args.source, args.extractAll, keepGoing);
    } catch (const std::exception& error) {
        channel.log(morvane::LogLevel::Error, std::string("分割失败: ") + error.what());
        channel.post<Window>([](Window& window) { window.endSegmentationRun(); });
        return;
    }
    if (channel.stopRequested()) return;
    channel.reportProgress(args.sourceName, 90);
    const SegmentationKind kind = args.kind;
    auto delivered = std::make_shared<SegmentationRun>(std::move(run));
    channel.post<Window>([kind, delivered, stop = args.channel](Window& window) {
        // A quit confirmed after the run had ended: its result is no longer wanted.
        if (stop->stopRequested()) return;
        if (kind == SegmentationKind::Planes)
            window.applyPlaneSegmentationResult(delivered->result, delivered->count, delivered->workingCloud);
        else
            window.applyCylinderSegmentationResult(delivered->result, delivered->count,
                                                   delivered->workingCloud);
    });
}

void Window::applyPlaneSegmentationResult(const SegmentationResults& result, std::int32_t count,
                                          const SegmentationCloudPtr& workingCloud) {
    applySegmentationResult(SegmentationKind::Planes, result, count, workingCloud);
}

void Window::applyCylinderSegmentationResult(const SegmentationResults& result, std::int32_t count,
                                             const SegmentationCloudPtr& workingCloud) {
    applySegmentationResult(SegmentationKind::Cylinders, result, count, workingCloud);
}

// A run's result on the GUI thread: its nodes replace the previous run's of the same kind, its
// records become the kind's and the combined record's (the other kind's stay), then the tree, the
// button states, the log line and the result box.
void Window::applySegmentationResult(SegmentationKind kind, const SegmentationResults& result,
                                     std::int32_t count, const SegmentationCloudPtr& workingCloud) {
    endSegmentationRun();
    const bool planes = kind == SegmentationKind::Planes;
    osg::Group* group = viewer ? viewer->segmentationGroup.get() : nullptr;
    if (planes) {
        planeWorkingCloud = workingCloud;
        showPlaneSegments(group, result, workingCloud);
        segmentationResults.planes = result.planes;
        planeResults = result;
        planeResults.cylinders.clear();
    } else {
        cylinderWorkingCloud = workingCloud;
        showCylinderSegments(group, result, workingCloud);
        segmentationResults.cylinders = result.cylinders;
        cylinderResults = result;
        cylinderResults.planes.clear();
    }
    segmentationResults.remaining = result.remaining;
    updateSegmentationTree();
    updatePreprocessButtonState();
    if (planes) {
        qInfo().noquote() << QStringLiteral("平面分割完成！检测到 %1 个平面").arg(count);
        QMessageBox::information(
            this, QStringLiteral("平面分割结果"),
            QStringLiteral("检测到 %1 个平面构件\n\n详情请查看左侧「分割结果」列表").arg(count));
        return;
    }
    qInfo().noquote() << QStringLiteral("圆柱分割完成！检测到 %1 个柱子").arg(count);
    QString text = QStringLiteral("检测到 %1 个圆柱构件（柱子）\n\n").arg(count);
    for (const CylinderSegment& cylinder : result.cylinders)
        text += QString::fromStdString(cylinder.name) + QLatin1Char('\n');
    QMessageBox::information(this, QStringLiteral("圆柱分割结果"), text);
}

void Window::endSegmentationRun() {
    // A result applied without a run (nothing started) finds the count at 0 and leaves it there.
    if (segmentationRunsGoing > 0) --segmentationRunsGoing;
    if (segmentationRunsGoing > 0) return;
    statusProgressBar->setValue(100);
    statusProgressBar->hide();
}

void Window::updateSegmentationTree() {
    QStandardItem* root = segmentationRootItem;
    if (!root) return;
    QMap<QString, bool> states;
    collectCheckStates(root, states);
    root->setRowCount(0);
    QTreeView* view = ui ? ui->modelTreeView : nullptr;
    appendSegmentFolder(root, view, states, segmentationResults.planes, QStringLiteral("平面 [%1个]"),
                        SegmentationPlaneFolderKey, PlaneSegmentKind, PlaneIcon);
    appendSegmentFolder(root, view, states, segmentationResults.cylinders, QStringLiteral("圆柱 [%1个]"),
                        SegmentationCylinderFolderKey, CylinderSegmentKind, CylinderIcon);
    if (!segmentationResults.remaining.empty()) {
        const QString text = QStringLiteral("未分类点");
        QStandardItem* item = segmentationItem(text, SegmentItem, QLatin1String(RemainingSegmentKey),
                                               PlaneIcon, true, rememberedCheck(states, text));
        item->setData(QLatin1String(RemainingSegmentKind), ItemKindRole);
        root->appendRow(item);
    }
    if (view) view->expand(root->index());
}

void Window::onResetSegmentation() {
    if (viewer && viewer->segmentationGroup)
        viewer->segmentationGroup->removeChildren(0, viewer->segmentationGroup->getNumChildren());
    segmentationResults = SegmentationResults();
    planeResults = SegmentationResults();
    cylinderResults = SegmentationResults();
    planeWorkingCloud.reset();
    cylinderWorkingCloud.reset();
    if (segmentationRootItem) segmentationRootItem->setRowCount(0);
    updatePreprocessButtonState();
    qInfo().noquote() << QStringLiteral("分割结果已重置");
}
