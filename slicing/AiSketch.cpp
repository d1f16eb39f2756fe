/*
 * Lays a slice flat into a depth image, shows it in the segmentation preview and waits for the
 * user's contours, then carries the accepted contours back onto the slice plane. The wait is a
 * nested QEventLoop that ends when the preview accepts contours or reports previewFinished. The
 * file-level `waiting` and `waitingPreview` are set only for the length of that loop, so a second
 * call made from an event handled inside the loop sees them and refuses. Each image step runs
 * through runImageStep, so any exception becomes a logged warning and an empty result.
 */
#include "AiSketch.h"

#include "SegmentationPreviewWindow.h"
#include "SliceDepthImage.h"
#include "SlicingError.h"

#include <QDebug>
#include <QEventLoop>
#include <QPointer>

#include <opencv2/core.hpp>

#include <utility>

namespace slicing {

namespace {

// The preview a call is waiting for; null while none waits.
QPointer<SegmentationPreviewWindow> waitingPreview;
bool waiting = false;

} // namespace

bool aiSketchWaiting() {
    return waiting;
}

// The handler order matters: cv::Exception derives from std::exception, so the last handler only
// takes what the earlier ones did not.
bool runImageStep(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const SlicingError& e) {
        qWarning().noquote() << QString::fromStdString(e.what());
    } catch (const cv::Exception& e) {
        qWarning().noquote() << QStringLiteral("图像处理失败: %1").arg(QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("图像处理失败: %1").arg(QString::fromStdString(e.what()));
    }
    return false;
}

std::vector<Polyline3d> aiGenerateSketch(const SliceCloud& cloud, Eigen::Vector3d normal,
                                         Eigen::Vector3d planePoint, Eigen::Vector3d origin) {
    // Options are read from the shared settings record at each call.
    return aiGenerateSketch(cloud, normal, planePoint, origin, SegmentationPreviewOptions::fromSettings());
}

std::vector<Polyline3d> aiGenerateSketch(const SliceCloud& cloud, Eigen::Vector3d normal,
                                         Eigen::Vector3d planePoint, Eigen::Vector3d origin,
                                         const SegmentationPreviewOptions& options) {
    if (cloud.points.empty()) {
        qWarning() << "点云为空";
        return {};
    }
    // A second wait would nest inside the first, which could then not end before this one.
    if (waiting) {
        qWarning() << "图像预览窗口已打开，请先提交或关闭它";
        if (waitingPreview) {
            waitingPreview->raise();
            waitingPreview->activateWindow();
        }
        return {};
    }

    SliceDepthImage flat;
    // `flat` carries the 2D points together with the mapping (scale, offsets, size) that the way
    // back needs.
    if (!runImageStep([&] { flat = projectSliceToImage(cloud, normal, planePoint, origin); })) return {};
    qInfo() << "投影到平面后的2D点数: " << flat.points.size();
    if (flat.points.empty()) {
        qWarning() << "2D点集为空";
        return {};
    }
    cv::Mat image;
    if (!runImageStep(
            [&] { image = renderDepthImage(flat, SegmentationPreviewWindow::depthKeepsMinimum()); }))
        return {};

    QEventLoop loop;
    ImageContours accepted;
    bool acceptedFlag = false;
    bool ended = false;
    // Contours are moved in. Quitting here ends the wait even while the window is still open.
    auto onAccept = [&](ImageContours contours) {
        accepted = std::move(contours);
        acceptedFlag = true;
        loop.quit();
    };
    // The window takes the points (a slice may hold millions); the way back needs only the mapping
    // that stays in `flat`.
    QPointer<SegmentationPreviewWindow> window = displayImage(
        nullptr, image, std::move(flat.points), std::move(flat.distances), std::move(flat.heights),
        flat.scale, flat.offX, flat.offY, flat.width, flat.height, onAccept, options);
    // This lambda writes locals of this frame, so it must not run once the function has returned.
    QObject::connect(window, &SegmentationPreviewWindow::previewFinished, &loop, [&] {
        ended = true;
        loop.quit();
    });

    waiting = true;
    waitingPreview = window;
    // Skips the loop when the preview has already reported its end.
    if (!ended) loop.exec();
    waiting = false;
    waitingPreview = nullptr;
    // The loop also ends when the program quits; the preview does not outlive the wait.
    if (window) {
        // Any signal the window emits while it is being deleted no longer reaches the lambdas that
        // quit `loop`.
        window->disconnect(&loop);
        delete window;
    }

    // An accepted but empty set counts as no result. If the way back throws, runImageStep logs it
    // and `polylines` stays empty.
    if (acceptedFlag && !accepted.empty()) {
        std::vector<Polyline3d> polylines;
        runImageStep([&] { polylines = contoursToPlane(accepted, flat, normal, planePoint, origin); });
        return polylines;
    }
    qWarning() << "未获取到有效轮廓";
    return {};
}

std::vector<Polyline3d> aiGenerateForDrawing(const SliceCloud* cloud, Eigen::Vector3d normal,
                                             Eigen::Vector3d planePoint) {
    return aiGenerateForDrawing(cloud, normal, planePoint, SegmentationPreviewOptions::fromSettings());
}

std::vector<Polyline3d> aiGenerateForDrawing(const SliceCloud* cloud, Eigen::Vector3d normal,
                                             Eigen::Vector3d planePoint,
                                             const SegmentationPreviewOptions& options) {
    if (!cloud) {
        qInfo() << "未选中任何切片节点！";
        return {};
    }
    if (cloud->points.size() <= 2) {
        qInfo() << "点云点数不足";
        return {};
    }
    // The slice's own offset serves as the origin of its local frame.
    const Eigen::Vector3d origin = cloud->offset;
    std::vector<Polyline3d> polylines = aiGenerateSketch(*cloud, normal, planePoint, origin, options);
    qInfo() << "测试AI生成!";
    return polylines;
}

} // namespace slicing
