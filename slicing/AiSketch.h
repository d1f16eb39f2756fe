#pragma once
// The service-assisted sketch: a slice is laid flat into its plane, rendered as the height-coloured
// image of SliceDepthImage.h and shown in the preview window "图像预览", where the user has the
// image segmented by the contour-segmentation service and accepts contours. The accepted contours
// come back as closed polylines on the slice plane, in world (scene) coordinates, ready for the 3D
// drawing tool.
//
// Runs on the GUI thread and waits for the preview in a nested event loop: every other event of
// the program (the service's reply and the preview's controls included) is handled meanwhile.
// The wait ends when the preview window goes, by "提交" or any other way (closed, deleted, the
// program quitting). Only one preview waits at a time; a second call meanwhile is refused.
#include "AutoSketch.h"
#include "SliceCloud.h"

#include <Eigen/Core>
#include <functional>
#include <vector>

struct SegmentationPreviewOptions;

namespace slicing {

// Polylines of the contours accepted in the preview of the slice `cloud` cut by the plane
// (normal, planePoint; world): each closed (its last point repeats its first) and lying on the
// plane. `origin` is the translation of the slice node's frame (normally cloud.offset). Empty on
// every failure (logged) and when the preview ends without accepted contours ("未获取到有效轮廓").
// The cloud is read before the wait only, so it may go away while the preview is open; the
// vectors are taken by value for the same reason. The first form sends to the service address of
// the shared settings record.
std::vector<Polyline3d> aiGenerateSketch(const SliceCloud& cloud, Eigen::Vector3d normal,
                                         Eigen::Vector3d planePoint, Eigen::Vector3d origin);
std::vector<Polyline3d> aiGenerateSketch(const SliceCloud& cloud, Eigen::Vector3d normal,
                                         Eigen::Vector3d planePoint, Eigen::Vector3d origin,
                                         const SegmentationPreviewOptions& options);

// The 3D drawing tool's "AI分割" with its checks: without a slice (`cloud` null) logs
// "未选中任何切片节点！", with at most two points "点云点数不足"; otherwise runs aiGenerateSketch
// on the slice's own offset and logs "测试AI生成!". The tool appends a non-empty result to its
// polylines as one undoable step.
std::vector<Polyline3d> aiGenerateForDrawing(const SliceCloud* cloud, Eigen::Vector3d normal,
                                             Eigen::Vector3d planePoint);
std::vector<Polyline3d> aiGenerateForDrawing(const SliceCloud* cloud, Eigen::Vector3d normal,
                                             Eigen::Vector3d planePoint,
                                             const SegmentationPreviewOptions& options);

// Runs one step of the image work (projection, rendering, the way back to the plane; OpenCV inside):
// true when it ends normally. Any exception it throws ends here and becomes one warning line, never
// the program's end: SlicingError with its own message, an OpenCV error (cv::Exception) or any other
// std::exception as "图像处理失败: " and its text; then false.
bool runImageStep(const std::function<void()>& step);

// Whether a service-assisted sketch is waiting for its preview.
bool aiSketchWaiting();

} // namespace slicing
