// Main window: cleaning clouds (denoising and downsampling, all visible clouds or one from the model
// tree) with undo and redo, and the enabling of the ten analysis actions of the ribbon.
//
// A cleaning step replaces a cloud node by a filtered copy that keeps its name, identity record,
// scene shift and intensities (analysis/CloudNodeFilters.h); the history of steps is
// analysis/PreprocessHistory.h. Everything runs on the GUI thread inside the slot, the filters using
// every core; the status progress bar follows the run.
#include "Window.h"

#include "AppSettings.h"
#include "scene/OSGViewer.h"

#include "analysis/CloudFilters.h"
#include "analysis/CloudNodeFilters.h"
#include "analysis/PreprocessHistory.h"
#include "scene/MyCustomedData.h"
#include "scene/PointNode.h"

#include <QAction>
#include <QDebug>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <osg/Group>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

enum class Cleaning { Denoise, Downsample };

struct CleaningRequest {
    Cleaning kind = Cleaning::Denoise;
    int meanK = 50;
    double deviation = 1.0;
    float leafSize = 0.1f;
};

// The frame both dialogs share: title, icon, the rows, a gray hint and "确定" / "取消".
QDialog* cleaningDialog(QWidget* parent, const QString& title, const QString& hint,
                        const std::vector<std::pair<QString, QWidget*>>& rows) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setWindowIcon(QIcon(QStringLiteral(":/resources/icons/favicon_ico.ico")));
    auto* layout = new QVBoxLayout(dialog);
    for (const auto& row : rows) {
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(row.first, dialog));
        line->addWidget(row.second);
        layout->addLayout(line);
    }
    auto* hintLabel = new QLabel(hint, dialog);
    hintLabel->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(hintLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定"), dialog);
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return dialog;
}

// Asks for the parameters of `kind`, starting from the settings; on accept stores them back and saves.
bool askCleaningParameters(QWidget* parent, AppSettings& settings, CleaningRequest& request) {
    std::unique_ptr<QDialog> dialog;
    QSpinBox* meanK = nullptr;
    QDoubleSpinBox* deviation = nullptr;
    QDoubleSpinBox* leaf = nullptr;
    if (request.kind == Cleaning::Denoise) {
        meanK = new QSpinBox;
        meanK->setObjectName(QStringLiteral("meanKSpinBox"));
        meanK->setRange(10, 200);
        meanK->setValue(settings.DenoiseMeanK);
        deviation = new QDoubleSpinBox;
        deviation->setObjectName(QStringLiteral("stddevSpinBox"));
        deviation->setRange(0.5, 5.0);
        deviation->setSingleStep(0.1);
        deviation->setDecimals(1);
        deviation->setValue(settings.DenoiseStddevThresh);
        dialog.reset(cleaningDialog(
            parent, QStringLiteral("去噪 — 统计离群点去除"),
            QStringLiteral("阈值越小，去噪越强（更多点被剔除）"),
            {{QStringLiteral("邻域点数 (meanK):"), meanK}, {QStringLiteral("标准差阈值:"), deviation}}));
    } else {
        leaf = new QDoubleSpinBox;
        leaf->setObjectName(QStringLiteral("leafSizeSpinBox"));
        leaf->setRange(0.01, 2.0);
        leaf->setSingleStep(0.01);
        leaf->setDecimals(2);
        leaf->setValue(settings.DownsampleLeafSize);
        dialog.reset(cleaningDialog(parent, QStringLiteral("降采样 — 体素格网"),
                                    QStringLiteral("体素越小，保留细节越多但点数越多"),
                                    {{QStringLiteral("体素大小 (m):"), leaf}}));
    }
    if (dialog->exec() != QDialog::Accepted) return false;
    if (request.kind == Cleaning::Denoise) {
        settings.DenoiseMeanK = meanK->value();
        settings.DenoiseStddevThresh = deviation->value();
        request.meanK = settings.DenoiseMeanK;
        request.deviation = settings.DenoiseStddevThresh;
    } else {
        // The filter works in single precision: the setting keeps exactly the size it used.
        request.leafSize = static_cast<float>(leaf->value());
        settings.DownsampleLeafSize = request.leafSize;
    }
    settings.save();
    return true;
}

// Percent of the status bar for a filter's own 0..100 inside [from, to).
std::function<bool(int)> progressInto(QProgressBar* bar, int from, int to) {
    if (!bar) return {};
    return [bar, from, to](int percent) {
        const int value = from + (to - from) * percent / 100;
        if (value > bar->value()) bar->setValue(std::min(value, 99));
        return true;
    };
}

// One cloud node through the filter. Returns true when the node was replaced. A node that
// is no point Geode is left alone without a word.
bool cleanCloudNode(Window& window, osg::Group* clouds, osg::Node* node, const CleaningRequest& request,
                    const std::function<void()>& converted, const std::function<bool(int)>& progress) {
    osg::Geometry* geometry = cloudNodeGeometry(node);
    if (!clouds || !geometry) return false;
    analysis::GeometryPoints input;
    if (!analysis::readGeometryPoints(*geometry, input)) return false;
    if (converted) converted();
    analysis::FilterOptions options;
    if (progress)
        options.progress.step = [&progress](double fraction) {
            return progress(morvane::percentOf(fraction));
        };

    const std::string name = node->getName();
    analysis::PointArrays output;
    std::uint64_t removed = 0, before = 0, after = 0, skipped = 0;
    if (request.kind == Cleaning::Denoise) {
        auto result =
            analysis::removeStatisticalOutliers(input.view(), request.meanK, request.deviation, options);
        output = std::move(result.points);
        removed = result.removed;
        if (result.nonFinite)
            qInfo() << "去噪剔除无效坐标点:" << name.c_str() << static_cast<qulonglong>(result.nonFinite);
    } else {
        auto result = analysis::voxelDownsample(input.view(), request.leafSize, options);
        output = std::move(result.points);
        before = result.before;
        after = result.after;
        skipped = result.skipped;
    }
    if (output.size() == 0) {
        if (request.kind == Cleaning::Denoise)
            qWarning() << "去噪后点云为空，跳过:" << name.c_str();
        else
            qWarning() << "降采样后点云为空，跳过:" << name.c_str();
        return false;
    }

    osg::ref_ptr<osg::Geometry> filtered = analysis::pointsToGeometry(output, 2.0f, input.intensityWhite);
    input = analysis::GeometryPoints(); // the source arrays are no longer read
    osg::ref_ptr<osg::Node> original = node;
    osg::ref_ptr<osg::Geode> replacement = buildReplacementCloudNode(*original, filtered.get());
    analysis::recordPreprocessStep(window.preprocessUndoStack, window.preprocessRedoStack, original.get(),
                                   replacement.get(), {},
                                   [&window](const std::string& line) { window.log(QtInfoMsg, line); });
    clouds->replaceChild(original.get(), replacement.get());

    if (request.kind == Cleaning::Denoise) {
        qInfo() << "去噪完成:" << name.c_str() << "| 剔除:" << static_cast<qulonglong>(removed) << "个点";
    } else {
        const double rate = before == 0 ? 0.0 : (1.0 - double(after) / double(before)) * 100.0;
        qInfo() << "降采样完成:" << name.c_str() << "| 点数:" << static_cast<qulonglong>(before) << "→"
                << static_cast<qulonglong>(after) << "| 压缩率:" << QString::number(rate, 'f', 1) << "%"
                << "| 体素:" << request.leafSize << "m";
        if (skipped) qInfo() << "降采样跳过无效坐标点:" << name.c_str() << static_cast<qulonglong>(skipped);
    }
    return true;
}

void enableHistoryActions(Window& window) {
    if (window.actionUndoPreprocess)
        window.actionUndoPreprocess->setEnabled(!window.preprocessUndoStack.empty());
    if (window.actionRedoPreprocess)
        window.actionRedoPreprocess->setEnabled(!window.preprocessRedoStack.empty());
}

void showProgress(QProgressBar* bar, int value) {
    if (!bar) return;
    bar->setValue(value);
    bar->show();
}

void hideProgress(QProgressBar* bar) {
    if (bar) bar->hide();
}

osg::Group* cloudGroupOf(const Window& window) {
    return window.viewer ? window.viewer->cloudGroup.get() : nullptr;
}

// Every visible cloud (the ribbon actions).
void cleanVisibleClouds(Window& window, Cleaning kind) {
    osg::Group* clouds = cloudGroupOf(window);
    if (!clouds || clouds->getNumChildren() == 0) return;
    CleaningRequest request;
    request.kind = kind;
    if (!askCleaningParameters(&window, window.settings, request)) return;
    const unsigned int count = clouds->getNumChildren();
    QProgressBar* bar = window.statusProgressBar;
    showProgress(bar, 0);
    for (unsigned int g = 0; g < count && g < clouds->getNumChildren(); ++g) {
        osg::Node* child = clouds->getChild(g);
        if (!child || child->getNodeMask() == 0) continue;
        const int from = int(100 * g / count), to = int(100 * (g + 1) / count);
        if (cleanCloudNode(window, clouds, child, request, {}, progressInto(bar, from, to)) && bar)
            bar->setValue(to);
    }
    enableHistoryActions(window);
    hideProgress(bar);
}

// The one cloud of `key` (the context panel's buttons); a hidden cloud too.
void cleanOneCloud(Window& window, const std::string& key, Cleaning kind) {
    osg::Group* clouds = cloudGroupOf(window);
    osg::Node* node = findChildByKey(clouds, key);
    if (!node) return;
    CleaningRequest request;
    request.kind = kind;
    if (!askCleaningParameters(&window, window.settings, request)) return;
    // The dialog's event loop may have let the tree remove the cloud meanwhile.
    node = findChildByKey(clouds, key);
    if (!cloudNodeGeometry(node)) return;
    QProgressBar* bar = window.statusProgressBar;
    showProgress(bar, 0);
    if (cleanCloudNode(
            window, clouds, node, request, [bar] { showProgress(bar, 50); }, progressInto(bar, 50, 100)))
        enableHistoryActions(window);
    hideProgress(bar);
}

void moveHistoryStep(Window& window, bool undo) {
    std::vector<PreprocessUndoEntry>& from = undo ? window.preprocessUndoStack : window.preprocessRedoStack;
    std::vector<PreprocessUndoEntry>& to = undo ? window.preprocessRedoStack : window.preprocessUndoStack;
    if (from.empty()) return;
    std::string name;
    const analysis::PreprocessMove moved = analysis::movePreprocessStep(
        from, to, cloudGroupOf(window), {},
        [&window](const std::string& line) { window.log(QtInfoMsg, line); }, &name);
    if (moved == analysis::PreprocessMove::Applied)
        qInfo() << (undo ? "撤销:" : "重做:") << name.c_str()
                << "| 可撤销:" << static_cast<qulonglong>(window.preprocessUndoStack.size())
                << "| 可重做:" << static_cast<qulonglong>(window.preprocessRedoStack.size());
    enableHistoryActions(window);
    hideProgress(window.statusProgressBar);
}

void enableAction(QAction* action, bool enabled) {
    if (action) action->setEnabled(enabled);
}

} // namespace

void Window::onDenoise() {
    cleanVisibleClouds(*this, Cleaning::Denoise);
}

void Window::onDownsample() {
    cleanVisibleClouds(*this, Cleaning::Downsample);
}

void Window::denoiseCloudNode(const std::string& key) {
    cleanOneCloud(*this, key, Cleaning::Denoise);
}

void Window::downsampleCloudNode(const std::string& key) {
    cleanOneCloud(*this, key, Cleaning::Downsample);
}

void Window::onUndoPreprocess() {
    moveHistoryStep(*this, true);
}

void Window::onRedoPreprocess() {
    moveHistoryStep(*this, false);
}

void Window::updatePreprocessButtonState() {
    const osg::Group* clouds = cloudGroupOf(*this);
    const bool cloudsPresent = clouds && clouds->getNumChildren() > 0;
    enableAction(actionDenoise, cloudsPresent);
    enableAction(actionDownsample, cloudsPresent);
    enableAction(actionPlaneSegmentation, cloudsPresent);
    enableAction(actionCylinderSegmentation, cloudsPresent);
    enableAction(actionResetSegmentation,
                 !segmentationResults.planes.empty() || !segmentationResults.cylinders.empty());
    enableAction(actionUndoPreprocess, cloudsPresent && !preprocessUndoStack.empty());
    enableAction(actionRedoPreprocess, cloudsPresent && !preprocessRedoStack.empty());
    updateFeatureButtonState();
}

void Window::updateFeatureButtonState() {
    const osg::Group* clouds = cloudGroupOf(*this);
    const bool cloudsPresent = clouds && clouds->getNumChildren() > 0;
    const bool segments = !planeResults.planes.empty() || !planeResults.cylinders.empty() ||
                          !cylinderResults.planes.empty() || !cylinderResults.cylinders.empty();
    enableAction(actionAutoExtract, segments);
    enableAction(actionManualRidge, cloudsPresent);
    enableAction(actionExportFeatureCSV, !features.ridges.empty() || !features.columns.empty());
}
