#pragma once
// The preview window "图像预览": shows the height-coloured image of a slice, sends it to the
// contour-segmentation service ("分割"), shows the contours of the reply over the image, lets the
// user tune their simplification and minimum length with two sliders, switch which side of the
// slab is drawn in front ("切换前后景") and accept them ("提交"), which hands the shown contours
// to the acceptance callback and closes the window.
//
// Lifetime: the window deletes itself when it is closed, by "提交" or any other way, and emits
// `previewFinished` exactly once before it goes (also when it is deleted directly). A request to
// the service belongs to the window: closing or deleting it abandons the request, so a reply that
// arrives later touches nothing. Pressing "分割" again abandons the request still running.
//
// Contours are image pixels (x = column, y = row) of the 1024 x 1024 image. Everything runs on the
// GUI thread.
#include "SegmentationResult.h"
#include "SegmentationServiceClient.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

class QCloseEvent;
class QLabel;
class QPushButton;
class QSlider;

using ImageContours = std::vector<std::vector<cv::Point>>;

// Where the window sends its images and how long it waits for an answer.
struct SegmentationPreviewOptions {
    QUrl serviceUrl = QUrl(SegmentationServiceClient::defaultBaseUrl());
    SegmentationLimits limits;

    // The service address of the shared settings record ("SegmentationServiceUrl" in config.ini).
    static SegmentationPreviewOptions fromSettings();
};

class SegmentationPreviewWindow : public QMainWindow {
    Q_OBJECT
public:
    using AcceptCallback = std::function<void(ImageContours contours)>;

    // The image (8 bits, blue-green-red) and the slice laid flat that it was rendered from: the 2D
    // points, their signed plane distances and normalised heights, and the pixel mapping
    // (pixel = scale * point + offset) of a width x height image. Shows nothing by itself; see
    // displayImage.
    SegmentationPreviewWindow(QWidget* parent, const cv::Mat& image, std::vector<cv::Point2f> points,
                              std::vector<float> distances, std::vector<float> heights, float scale,
                              float offX, float offY, int width, int height, AcceptCallback onAccept,
                              const SegmentationPreviewOptions& options = SegmentationPreviewOptions());
    ~SegmentationPreviewWindow() override;

    // Simplification tolerance in pixels of a position of the slider "简化强度:" (1 to 100):
    // value * 0.099 + 0.1, rounded to single precision.
    static double epsilonFor(int sliderValue);

    // Which point of a pixel is drawn: the one with the smallest signed distance (true, the start
    // of the program) or the largest. "切换前后景" flips it for this and every later preview.
    static bool depthKeepsMinimum();

    // The contours of the last usable reply, and the simplified ones that passed the length
    // filter and are shown ("提交" hands these over).
    const ImageContours& serviceContours() const { return serviceContours_; }
    const ImageContours& currentContours() const { return currentContours_; }
    // The image as last rendered (with the shown contours drawn over it).
    const cv::Mat& image() const { return image_; }
    // A request sent and not yet answered.
    bool isRequestRunning() const;
    // The window's connection to the service (its address and limits may be changed; requests
    // already sent keep theirs).
    SegmentationServiceClient& serviceClient() { return *client_; }

signals:
    // Emitted once when the window goes: `submitted` is true when "提交" handed contours over.
    void previewFinished(bool submitted);

public slots:
    // "分割": sends the freshly rendered image to the service.
    void sendSegmentRequest();
    // Slider "简化强度:": simplifies the service's contours again with the new tolerance.
    void onSimplifyStrengthChanged(int value);
    // Slider "最小轮廓长度:": filters the contours again.
    void onMinContourLengthChanged(int value);
    // "切换前后景": flips depthKeepsMinimum and redraws.
    void onToggleForeground();
    // "提交": hands the shown contours to the callback and closes the window; nothing to hand
    // over keeps the window open.
    void onSubmitContours();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onSegmentReply(const SegmentationResult& result);
    // Filters `contours` by the length slider, draws them over a fresh image, shows it and
    // publishes the kept ones as the current contours.
    void updateContoursDisplay(const ImageContours& contours);
    ImageContours simplified(double epsilon) const;
    void renderImage();
    void finishOnce();

    // The slice laid flat and its pixel mapping.
    std::vector<cv::Point2f> points_;
    std::vector<float> distances_;
    std::vector<float> heights_;
    float scale_ = 1.0f, offX_ = 0.0f, offY_ = 0.0f;
    int width_ = 0, height_ = 0;
    cv::Mat image_;

    AcceptCallback onAccept_;
    SegmentationServiceClient* client_ = nullptr; // child of this window
    QPointer<SegmentationRequest> request_;
    ImageContours serviceContours_;
    ImageContours currentContours_;
    bool submitted_ = false;
    bool finished_ = false;

    QLabel* imageLabel_ = nullptr;
    QSize displaySize_;
    QSlider* simplifySlider_ = nullptr;
    QSlider* lengthSlider_ = nullptr;
    QPushButton* submitButton_ = nullptr;
};

// Builds and shows the preview window (top-level when `parent` is null) and returns at once. The
// window deletes itself when closed; the pointer is for following it (for example with QPointer).
SegmentationPreviewWindow*
displayImage(QWidget* parent, const cv::Mat& image, std::vector<cv::Point2f> points,
             std::vector<float> distances, std::vector<float> heights, float scale, float offX, float offY,
             int width, int height, SegmentationPreviewWindow::AcceptCallback onAccept,
             const SegmentationPreviewOptions& options = SegmentationPreviewOptions());

// Shows an 8-bit blue-green-red image on a label, scaled into `size` with its proportions kept. An
// image that cannot be shown leaves the label as it is (debug "Failed to convert cv::Mat to QImage").
void showMatOnLabel(QLabel* label, const cv::Mat& image, const QSize& size);
