#include "SegmentationPreviewWindow.h"

#include "app/AppSettings.h"
#include "SliceDepthImage.h"

#include <QCloseEvent>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <opencv2/imgproc.hpp>

#include <utility>

namespace {

// Which side of the slab is drawn in front; true at program start, flipped by "切换前后景" and
// kept for every later preview of this run.
bool keepMinimumDepth = true;

const char* const ButtonStyle = "QPushButton { padding: 5px 10px; }";

} // namespace

SegmentationPreviewOptions SegmentationPreviewOptions::fromSettings() {
    SegmentationPreviewOptions options;
    options.serviceUrl = QUrl(AppSettings::instance().SegmentationServiceUrl);
    return options;
}

double SegmentationPreviewWindow::epsilonFor(int sliderValue) {
    return static_cast<double>(static_cast<float>(sliderValue * 0.099 + 0.1));
}

bool SegmentationPreviewWindow::depthKeepsMinimum() {
    return keepMinimumDepth;
}

SegmentationPreviewWindow::SegmentationPreviewWindow(QWidget* parent, const cv::Mat& image,
                                                     std::vector<cv::Point2f> points,
                                                     std::vector<float> distances, std::vector<float> heights,
                                                     float scale, float offX, float offY, int width,
                                                     int height, AcceptCallback onAccept,
                                                     const SegmentationPreviewOptions& options)
    : QMainWindow(parent), points_(std::move(points)), distances_(std::move(distances)),
      heights_(std::move(heights)), scale_(scale), offX_(offX), offY_(offY), width_(width), height_(height),
      image_(image.clone()), onAccept_(std::move(onAccept)) {
    qDebug() << "进入 displayImage，初始 currentContours 状态:" << currentContours_.size();

    // A secondary window: it goes when closed, and closing it never ends the program.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setObjectName(QStringLiteral("SegmentationPreviewWindow"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    setCentralWidget(central);
    setFixedSize(900, 700);
    setWindowTitle(QStringLiteral("图像预览"));
    setStyleSheet(QStringLiteral("QMainWindow { background-color: #f5f5f5; }"));

    auto* scrollArea = new QScrollArea(central);
    scrollArea->setAlignment(Qt::AlignCenter);
    scrollArea->setWidgetResizable(true);
    scrollArea->setStyleSheet(
        QStringLiteral("QScrollArea { background-color: white; border: 1px solid #ddd; }"));
    imageLabel_ = new QLabel;
    imageLabel_->setObjectName(QStringLiteral("previewImage"));
    displaySize_ = QSize(image_.cols, image_.rows).scaled(QSize(800, 500), Qt::KeepAspectRatio);
    showMatOnLabel(imageLabel_, image_, displaySize_);
    imageLabel_->setFixedSize(displaySize_);
    imageLabel_->setAlignment(Qt::AlignCenter);
    imageLabel_->setStyleSheet(QStringLiteral("background-color: white; padding: 5px;"));
    scrollArea->setWidget(imageLabel_);

    auto* controls = new QGroupBox(QStringLiteral("Controls"), central);
    controls->setStyleSheet(QStringLiteral(
        "QGroupBox { font-weight: bold; border: 1px solid #ccc; border-radius: 5px; margin-top: 10px; } "
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top center; padding: 0 3px; }"));
    auto* controlsLayout = new QVBoxLayout(controls);

    auto* buttons = new QHBoxLayout;
    auto* toggleButton = new QPushButton(QStringLiteral("切换前后景"), controls);
    auto* segmentButton = new QPushButton(QStringLiteral("分割"), controls);
    submitButton_ = new QPushButton(QStringLiteral("提交"), controls);
    submitButton_->setEnabled(false);
    for (QPushButton* button : {toggleButton, segmentButton, submitButton_}) {
        button->setStyleSheet(QString::fromLatin1(ButtonStyle));
        buttons->addWidget(button);
    }
    buttons->addStretch();
    controlsLayout->addLayout(buttons);

    auto* simplifyRow = new QHBoxLayout;
    simplifyRow->addWidget(new QLabel(QStringLiteral("简化强度:"), controls));
    simplifySlider_ = new QSlider(Qt::Horizontal, controls);
    simplifySlider_->setObjectName(QStringLiteral("simplifyStrength"));
    simplifySlider_->setRange(1, 100);
    simplifySlider_->setValue(50);
    simplifySlider_->setTickPosition(QSlider::TicksBelow);
    simplifySlider_->setTickInterval(10);
    simplifyRow->addWidget(simplifySlider_);
    controlsLayout->addLayout(simplifyRow);

    auto* lengthRow = new QHBoxLayout;
    lengthRow->addWidget(new QLabel(QStringLiteral("最小轮廓长度:"), controls));
    lengthSlider_ = new QSlider(Qt::Horizontal, controls);
    lengthSlider_->setObjectName(QStringLiteral("minContourLength"));
    lengthSlider_->setRange(1, 500);
    lengthSlider_->setValue(1);
    lengthSlider_->setTickPosition(QSlider::TicksBelow);
    lengthSlider_->setTickInterval(20);
    lengthRow->addWidget(lengthSlider_);
    controlsLayout->addLayout(lengthRow);

    layout->addWidget(scrollArea, 1);
    layout->addWidget(controls, 0);

    // The window's own connection to the service; it and its requests go with the window.
    client_ = new SegmentationServiceClient(options.serviceUrl, this);
    client_->setLimits(options.limits);

    connect(toggleButton, &QPushButton::clicked, this, &SegmentationPreviewWindow::onToggleForeground);
    connect(segmentButton, &QPushButton::clicked, this, &SegmentationPreviewWindow::sendSegmentRequest);
    connect(simplifySlider_, &QSlider::valueChanged, this,
            &SegmentationPreviewWindow::onSimplifyStrengthChanged);
    connect(lengthSlider_, &QSlider::valueChanged, this,
            &SegmentationPreviewWindow::onMinContourLengthChanged);
    connect(submitButton_, &QPushButton::clicked, this, &SegmentationPreviewWindow::onSubmitContours);
}

SegmentationPreviewWindow::~SegmentationPreviewWindow() {
    // Deleted without a close (by its parent, or by a caller whose wait ended otherwise).
    finishOnce();
}

bool SegmentationPreviewWindow::isRequestRunning() const {
    return request_ && !request_->isFinished() && !request_->isAbandoned();
}

void SegmentationPreviewWindow::finishOnce() {
    if (finished_) return;
    finished_ = true;
    // A reply still on its way must find nobody.
    if (request_) request_->abandon();
    emit previewFinished(submitted_);
}

void SegmentationPreviewWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) finishOnce();
}

void SegmentationPreviewWindow::renderImage() {
    slicing::renderDepthImage(points_, distances_, heights_, scale_, offX_, offY_, width_, height_, image_,
                              keepMinimumDepth);
}

ImageContours SegmentationPreviewWindow::simplified(double epsilon) const {
    ImageContours result;
    result.reserve(serviceContours_.size());
    for (const std::vector<cv::Point>& contour : serviceContours_) {
        std::vector<cv::Point> approx;
        cv::approxPolyDP(contour, approx, epsilon, true);
        result.push_back(std::move(approx));
    }
    return result;
}

void SegmentationPreviewWindow::sendSegmentRequest() {
    qDebug() << "点击确认按钮，发送API请求";
    // Only the newest request may answer: an older reply arriving later would replace the newer.
    if (request_) request_->abandon();
    // A fresh image without contours; what the window shows stays as it is until contours arrive.
    cv::Mat upload;
    slicing::renderDepthImage(points_, distances_, heights_, scale_, offX_, offY_, width_, height_, upload,
                              keepMinimumDepth);
    request_ = client_->segment(upload, this);
    connect(request_, &SegmentationRequest::finished, this, &SegmentationPreviewWindow::onSegmentReply);
}

void SegmentationPreviewWindow::onSegmentReply(const SegmentationResult& result) {
    using Error = SegmentationResult::Error;
    // A time-out is the absence of an answer.
    if (result.error != Error::Timeout) qDebug() << "收到API响应";

    // Every failure is one line and leaves the preview as it was.
    switch (result.error) {
    case Error::None:
        break;
    case Error::ServiceFailure:
        qDebug() << "分割失败:" << result.serviceMessage;
        return;
    default:
        qDebug().noquote() << result.message;
        return;
    }
    if (result.pointsOutsideImage > 0) {
        qDebug().noquote() << QStringLiteral("分割服务返回了图像范围外的轮廓点 (%1 个)，本次结果未采用")
                                  .arg(result.pointsOutsideImage);
        return;
    }

    qDebug() << "API 返回轮廓数:" << result.contours.size();
    if (result.contours.empty()) {
        // The shown contours and those the sliders work on stay the previous ones.
        qDebug() << "警告: 无有效轮廓";
        return;
    }
    serviceContours_ = result.contours;
    const double epsilon = epsilonFor(simplifySlider_->value());
    qDebug() << "确认后初始简化，epsilon:" << epsilon;
    updateContoursDisplay(simplified(epsilon));
}

void SegmentationPreviewWindow::onSimplifyStrengthChanged(int value) {
    qDebug() << "滑块值变化，value:" << value;
    if (serviceContours_.empty()) {
        qDebug() << "没有可简化的轮廓，跳过处理";
        return;
    }
    const double epsilon = epsilonFor(value);
    qDebug() << "简化强度调整为 epsilon:" << epsilon;
    updateContoursDisplay(simplified(epsilon));
}

void SegmentationPreviewWindow::onMinContourLengthChanged(int value) {
    qDebug() << "最小轮廓长度滑块变化，value:" << value;
    if (serviceContours_.empty()) {
        qDebug() << "没有可过滤的轮廓，跳过处理";
        return;
    }
    updateContoursDisplay(simplified(epsilonFor(simplifySlider_->value())));
}

void SegmentationPreviewWindow::onToggleForeground() {
    keepMinimumDepth = !keepMinimumDepth;
    renderImage();
    showMatOnLabel(imageLabel_, image_, displaySize_);
    if (serviceContours_.empty()) return;
    const double epsilon = epsilonFor(simplifySlider_->value());
    qDebug() << "切换正反后重新简化，epsilon:" << epsilon;
    updateContoursDisplay(simplified(epsilon));
}

void SegmentationPreviewWindow::updateContoursDisplay(const ImageContours& contours) {
    qDebug() << "调用 updateContoursDisplay，轮廓数:" << contours.size();
    renderImage();
    const int minLength = lengthSlider_->value();
    ImageContours kept;
    for (const std::vector<cv::Point>& contour : contours)
        if (!contour.empty() && cv::arcLength(contour, true) >= minLength) kept.push_back(contour);
    qDebug() << "过滤后轮廓数 (最小长度 " << minLength << "):" << kept.size();

    if (!kept.empty()) cv::drawContours(image_, kept, -1, cv::Scalar(0, 0, 0), 3, cv::LINE_8);
    showMatOnLabel(imageLabel_, image_, displaySize_);
    imageLabel_->repaint();
    submitButton_->setEnabled(!kept.empty());
    currentContours_ = std::move(kept);
    qDebug() << "更新轮廓显示完成，currentContours 轮廓数:" << currentContours_.size();
}

void SegmentationPreviewWindow::onSubmitContours() {
    qDebug() << "生成按钮点击，当前 currentContours 状态:" << currentContours_.size();
    if (currentContours_.empty()) {
        qDebug() << "没有可用的轮廓数据";
        return;
    }
    submitted_ = true;
    QPointer<SegmentationPreviewWindow> self(this);
    if (onAccept_) onAccept_(currentContours_);
    if (self) close();
}

SegmentationPreviewWindow* displayImage(QWidget* parent, const cv::Mat& image,
                                        std::vector<cv::Point2f> points, std::vector<float> distances,
                                        std::vector<float> heights, float scale, float offX, float offY,
                                        int width, int height,
                                        SegmentationPreviewWindow::AcceptCallback onAccept,
                                        const SegmentationPreviewOptions& options) {
    auto* window = new SegmentationPreviewWindow(parent, image, std::move(points), std::move(distances),
                                                 std::move(heights), scale, offX, offY, width, height,
                                                 std::move(onAccept), options);
    window->show();
    return window;
}

void showMatOnLabel(QLabel* label, const cv::Mat& image, const QSize& size) {
    QImage shown;
    if (label && !image.empty() && image.type() == CV_8UC3) {
        cv::Mat rgb;
        cv::cvtColor(image, rgb, cv::COLOR_BGR2RGB);
        // The wrapper borrows rgb's pixels; the pixmap below is made while rgb lives.
        shown = QImage(rgb.data, rgb.cols, rgb.rows, static_cast<int>(rgb.step), QImage::Format_RGB888);
        if (!shown.isNull()) {
            label->setPixmap(
                QPixmap::fromImage(shown).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            return;
        }
    }
    qDebug() << "Failed to convert cv::Mat to QImage";
}
