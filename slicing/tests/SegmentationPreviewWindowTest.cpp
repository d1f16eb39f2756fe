// The preview window "图像预览" against the real stand-in server, started per test on a free port of
// 127.0.0.1. Runs with a display (Xvfb).
#include "SegmentationPreviewWindow.h"

#include "testing/LogCapture.h"
#include "testing/StandInServer.h"
#include "SliceDepthImage.h"
#include "SliceFixtures.h"

#include <QApplication>
#include <QHostAddress>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTcpServer>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace {

#define START_STAND_IN(var, ...)                                                                             \
    standin::Server var(QStringList{__VA_ARGS__});                                                           \
    ASSERT_TRUE(var.ok()) << var.error()

QPushButton* button(QWidget* window, const QString& text) {
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

QImage labelImage(SegmentationPreviewWindow* window) {
    return window->findChild<QLabel*>(QStringLiteral("previewImage"))->pixmap(Qt::ReturnByValue).toImage();
}

int blackPixels(const cv::Mat& image) {
    cv::Mat mask;
    cv::inRange(image, cv::Scalar(0, 0, 0), cv::Scalar(0, 0, 0), mask);
    return cv::countNonZero(mask);
}

// A preview of a horizontal slice through a 10 x 6 m room, as aiGenerateSketch opens it, with the
// callback recording what it is handed.
class PreviewFixture : public ::testing::Test {
protected:
    void open(const QUrl& serviceUrl, int timeoutMs = 10000, qint64 maxReplyBytes = 16 * 1024 * 1024) {
        const slicing::SliceCloud cloud = fixtures::roomSlice(fixtures::Room(), 1500.0);
        flat = slicing::projectSliceToImage(cloud, {0, 0, 1}, {0, 0, 1.5}, cloud.offset);
        const cv::Mat image = slicing::renderDepthImage(flat, SegmentationPreviewWindow::depthKeepsMinimum());
        SegmentationPreviewOptions options;
        options.serviceUrl = serviceUrl;
        options.limits.timeoutMs = timeoutMs;
        options.limits.maxReplyBytes = maxReplyBytes;
        window = displayImage(
            nullptr, image, flat.points, flat.distances, flat.heights, flat.scale, flat.offX, flat.offY,
            flat.width, flat.height,
            [this](ImageContours contours) {
                ++accepts;
                accepted = std::move(contours);
            },
            options);
        finished = std::make_unique<QSignalSpy>(window.data(), &SegmentationPreviewWindow::previewFinished);
    }
    void TearDown() override {
        delete window.data();
        processPendingEvents();
    }
    // Presses "分割" and waits until the request is answered.
    bool segment() {
        button(window, QStringLiteral("分割"))->click();
        return processEventsUntil([this] { return !window || !window->isRequestRunning(); }, 15000);
    }

    slicing::SliceDepthImage flat;
    QPointer<SegmentationPreviewWindow> window;
    std::unique_ptr<QSignalSpy> finished;
    int accepts = 0;
    ImageContours accepted;
};

} // namespace

TEST_F(PreviewFixture, WindowShowsTheImageWithItsControls) {
    LogCapture log;
    open(QUrl("http://127.0.0.1:1"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("图像预览"));
    EXPECT_EQ(window->size(), QSize(900, 700));
    EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_TRUE(
        log.texts(QtDebugMsg).contains(QStringLiteral("进入 displayImage，初始 currentContours 状态: 0")));

    auto* label = window->findChild<QLabel*>(QStringLiteral("previewImage"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->size(), QSize(500, 500));
    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).size(), QSize(500, 500));
    for (const char* text : {"切换前后景", "分割", "提交"})
        EXPECT_NE(button(window, QString::fromUtf8(text)), nullptr) << text;
    EXPECT_FALSE(button(window, QStringLiteral("提交"))->isEnabled());

    auto* simplify = window->findChild<QSlider*>(QStringLiteral("simplifyStrength"));
    auto* length = window->findChild<QSlider*>(QStringLiteral("minContourLength"));
    ASSERT_TRUE(simplify && length);
    EXPECT_EQ(simplify->minimum(), 1);
    EXPECT_EQ(simplify->maximum(), 100);
    EXPECT_EQ(simplify->value(), 50);
    EXPECT_EQ(length->minimum(), 1);
    EXPECT_EQ(length->maximum(), 500);
    EXPECT_EQ(length->value(), 1);
}

TEST_F(PreviewFixture, SimplificationToleranceFollowsTheSlider) {
    EXPECT_DOUBLE_EQ(SegmentationPreviewWindow::epsilonFor(100), 10.0);
    EXPECT_DOUBLE_EQ(SegmentationPreviewWindow::epsilonFor(1), double(0.199f));
    EXPECT_DOUBLE_EQ(SegmentationPreviewWindow::epsilonFor(50), double(5.05f));
}

TEST_F(PreviewFixture, GoodReplyShowsContoursAndSubmitHandsThemOver) {
    START_STAND_IN(server);
    open(server.url());
    const QImage before = labelImage(window);
    LogCapture log;
    ASSERT_TRUE(segment());

    EXPECT_EQ(log.count(QStringLiteral("收到API响应")), 1);
    ASSERT_FALSE(window->serviceContours().empty());
    ASSERT_FALSE(window->currentContours().empty());
    EXPECT_TRUE(button(window, QStringLiteral("提交"))->isEnabled());
    EXPECT_GT(blackPixels(window->image()), 1000); // the contours are drawn over the image
    EXPECT_NE(labelImage(window), before);

    // Lengths: above every perimeter nothing is left and "提交" goes off; back down, it returns.
    auto* length = window->findChild<QSlider*>(QStringLiteral("minContourLength"));
    const size_t shown = window->currentContours().size();
    length->setValue(500);
    double longest = 0.0;
    for (const auto& c : window->serviceContours())
        longest = std::max(longest, cv::arcLength(c, true));
    if (longest < 500.0) {
        EXPECT_TRUE(window->currentContours().empty());
        EXPECT_FALSE(button(window, QStringLiteral("提交"))->isEnabled());
    }
    length->setValue(1);
    EXPECT_EQ(window->currentContours().size(), shown);
    EXPECT_TRUE(button(window, QStringLiteral("提交"))->isEnabled());

    // The strongest simplification keeps no more points than the start position.
    auto points = [&] {
        size_t n = 0;
        for (const auto& c : window->currentContours())
            n += c.size();
        return n;
    };
    const size_t atStart = points();
    window->findChild<QSlider*>(QStringLiteral("simplifyStrength"))->setValue(100);
    EXPECT_LE(points(), atStart);

    const ImageContours submitted = window->currentContours();
    button(window, QStringLiteral("提交"))->click();
    EXPECT_EQ(accepts, 1);
    EXPECT_EQ(accepted, submitted);
    ASSERT_EQ(finished->count(), 1);
    EXPECT_TRUE(finished->first().first().toBool());
    EXPECT_TRUE(processEventsUntil([this] { return window.isNull(); }, 5000)); // closed and gone
}

TEST_F(PreviewFixture, UploadIsOnePngPartNamedFile) {
    START_STAND_IN(server, "--mode", "echo");
    open(server.url());
    LogCapture log;
    ASSERT_TRUE(segment());
    const QStringList lines = log.texts(QtDebugMsg).filter(QStringLiteral("分割失败:"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(
        QStringLiteral("parts=1 name=file filename=image.png type=image/png size=1024x1024")))
        << lines.first().toStdString();
}

// Each faulty answer, after a good one: one line in the log, and the preview as it was.
TEST_F(PreviewFixture, FaultyRepliesLogOneLineAndChangeNothing) {
    struct Case {
        const char* what;
        QStringList arguments;
        const char* line; // the head of the one line reporting the fault
        int timeoutMs;
        qint64 maxReplyBytes;
    };
    const Case cases[] = {
        {"HTTP 500", {"--mode", "fail"}, "网络错误!", 10000, 16 << 20},
        {"slow", {"--mode", "slow", "--slow-ms", "5000"}, "网络错误!", 300, 16 << 20},
        {"not JSON", {"--mode", "notjson"}, "无效的 JSON 响应", 10000, 16 << 20},
        {"refused", {"--mode", "refuse"}, "分割失败:", 10000, 16 << 20},
        {"huge", {"--mode", "huge", "--huge-bytes", "4000000"}, "分割服务的响应过大", 10000, 1 << 20},
        {"huge, streamed",
         {"--mode", "huge-stream", "--huge-bytes", "4000000"},
         "分割服务的响应过大",
         10000,
         1 << 20},
        {"points outside the image",
         {"--mode", "outofrange"},
         "分割服务返回了图像范围外的轮廓点",
         10000,
         16 << 20},
    };
    START_STAND_IN(good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::Server faulty(c.arguments);
        ASSERT_TRUE(faulty.ok()) << faulty.error();
        open(good.url());
        ASSERT_TRUE(segment());
        ASSERT_FALSE(window->currentContours().empty());
        const ImageContours service = window->serviceContours();
        const ImageContours current = window->currentContours();
        const cv::Mat image = window->image().clone();
        const QImage shown = labelImage(window);

        window->serviceClient().setBaseUrl(faulty.url());
        SegmentationLimits limits;
        limits.timeoutMs = c.timeoutMs;
        limits.maxReplyBytes = c.maxReplyBytes;
        window->serviceClient().setLimits(limits);
        LogCapture log;
        ASSERT_TRUE(segment());
        // The exchange is over on both sides, so every line it causes is in.
        ASSERT_TRUE(faulty.awaitClosed(1)) << faulty.events();
        processPendingEvents();
        EXPECT_EQ(faulty.accepted(), 1) << faulty.events();
        QStringList lines = log.texts();
        lines.removeAll(QStringLiteral("点击确认按钮，发送API请求"));
        lines.removeAll(QStringLiteral("收到API响应"));
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.first().startsWith(QString::fromUtf8(c.line))) << lines.first().toStdString();
        EXPECT_TRUE(log.texts(QtWarningMsg).isEmpty());

        EXPECT_EQ(window->serviceContours(), service);
        EXPECT_EQ(window->currentContours(), current);
        EXPECT_EQ(cv::norm(window->image(), image, cv::NORM_INF), 0.0);
        EXPECT_EQ(labelImage(window), shown);
        EXPECT_TRUE(button(window, QStringLiteral("提交"))->isEnabled());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(finished->count(), 0);
        delete window.data();
    }
}

TEST_F(PreviewFixture, FaultBeforeAnyContoursLeavesSubmitOff) {
    START_STAND_IN(server, "--mode", "fail");
    open(server.url());
    LogCapture log;
    ASSERT_TRUE(segment());
    EXPECT_EQ(log.count(QStringLiteral("网络错误!")), 1);
    EXPECT_TRUE(window->serviceContours().empty());
    EXPECT_FALSE(button(window, QStringLiteral("提交"))->isEnabled());
    // With nothing to hand over, "提交" keeps the window open.
    window->onSubmitContours();
    EXPECT_EQ(log.count(QStringLiteral("没有可用的轮廓数据")), 1);
    EXPECT_EQ(accepts, 0);
    EXPECT_TRUE(window->isVisible());
    // Sliders before any contours only say so.
    window->findChild<QSlider*>(QStringLiteral("simplifyStrength"))->setValue(70);
    window->findChild<QSlider*>(QStringLiteral("minContourLength"))->setValue(70);
    EXPECT_EQ(log.count(QStringLiteral("没有可简化的轮廓，跳过处理")), 1);
    EXPECT_EQ(log.count(QStringLiteral("没有可过滤的轮廓，跳过处理")), 1);
}

TEST_F(PreviewFixture, NoServiceListeningIsOneNetworkErrorLine) {
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    open(QUrl(QString("http://127.0.0.1:%1").arg(port)));
    LogCapture log;
    ASSERT_TRUE(segment());
    EXPECT_EQ(log.count(QStringLiteral("网络错误!")), 1);
    EXPECT_TRUE(window->currentContours().empty());
}

TEST_F(PreviewFixture, SecondPressAbandonsTheFirstRequest) {
    START_STAND_IN(server, "--mode", "slow", "--slow-ms", "400");
    open(server.url());
    LogCapture log;
    button(window, QStringLiteral("分割"))->click();
    ASSERT_TRUE(server.awaitRequests(1)) << server.events(); // the first upload is out, its answer is not
    ASSERT_TRUE(segment());
    // The first exchange ended without its answer: the second press aborted it.
    ASSERT_TRUE(server.awaitClosed(2)) << server.events();
    processPendingEvents();
    EXPECT_EQ(server.unanswered(), 1) << server.events();
    EXPECT_EQ(server.answered(), 1) << server.events();
    EXPECT_EQ(log.count(QStringLiteral("点击确认按钮，发送API请求")), 2);
    EXPECT_EQ(log.count(QStringLiteral("收到API响应")), 1);
    EXPECT_EQ(log.count(QStringLiteral("API 返回轮廓数:")), 1);
    EXPECT_FALSE(window->currentContours().empty());
}

TEST_F(PreviewFixture, ClosingWithoutSubmitHandsNothingOver) {
    START_STAND_IN(server);
    open(server.url());
    ASSERT_TRUE(segment());
    ASSERT_FALSE(window->currentContours().empty());
    window->close();
    ASSERT_EQ(finished->count(), 1);
    EXPECT_FALSE(finished->first().first().toBool());
    EXPECT_EQ(accepts, 0);
    EXPECT_TRUE(processEventsUntil([this] { return window.isNull(); }, 5000));
}

TEST_F(PreviewFixture, LateReplyAfterTheWindowClosedTouchesNothing) {
    START_STAND_IN(server, "--mode", "slow");
    int exchanges = 0;
    for (bool deleteDirectly : {false, true}) {
        SCOPED_TRACE(deleteDirectly ? "deleted" : "closed");
        open(server.url());
        LogCapture log;
        button(window, QStringLiteral("分割"))->click();
        ++exchanges;
        ASSERT_TRUE(server.awaitRequests(exchanges))
            << server.events(); // the upload is out, the answer is not
        ASSERT_TRUE(window->isRequestRunning());
        if (deleteDirectly)
            delete window.data();
        else
            window->close();
        EXPECT_EQ(finished->count(), 1);
        // The window went and its request with it: the stand-in's connection closes before the
        // answer it held back, so no reply can come any more.
        ASSERT_TRUE(server.awaitClosed(exchanges)) << server.events();
        EXPECT_EQ(server.unanswered(), exchanges) << server.events();
        EXPECT_TRUE(processEventsUntil([this] { return window.isNull(); }, 5000));
        EXPECT_EQ(log.count(QStringLiteral("收到API响应")), 0);
        EXPECT_EQ(accepts, 0);
    }
}

TEST_F(PreviewFixture, ForegroundToggleShowsTheOtherSideAndStaysForTheNextPreview) {
    // Two points on one pixel: heights 0 (below the plane) and 1 (above).
    const std::vector<cv::Point2f> points{{0.0f, 0.0f}, {0.001f, 0.001f}, {1.0f, 1.0f}};
    const std::vector<float> distances{-0.1f, 0.1f, 0.0f};
    const std::vector<float> heights{0.0f, 1.0f, 0.5f};
    const bool start = SegmentationPreviewWindow::depthKeepsMinimum();
    auto render = [&] {
        cv::Mat image;
        slicing::renderDepthImage(points, distances, heights, 100.0f, 20.0f, 20.0f, 1024, 1024, image,
                                  SegmentationPreviewWindow::depthKeepsMinimum());
        return image;
    };
    window = displayImage(nullptr, render(), points, distances, heights, 100.0f, 20.0f, 20.0f, 1024, 1024, {},
                          SegmentationPreviewOptions());
    const cv::Vec3b low = slicing::heightToColor(0.0f), high = slicing::heightToColor(1.0f);
    EXPECT_EQ(window->image().at<cv::Vec3b>(20, 20), start ? low : high);
    button(window, QStringLiteral("切换前后景"))->click();
    EXPECT_EQ(SegmentationPreviewWindow::depthKeepsMinimum(), !start);
    EXPECT_EQ(window->image().at<cv::Vec3b>(20, 20), start ? high : low);
    delete window.data();

    // The next preview renders with the flipped flag too; flip it back for the other tests.
    window = displayImage(nullptr, render(), points, distances, heights, 100.0f, 20.0f, 20.0f, 1024, 1024, {},
                          SegmentationPreviewOptions());
    EXPECT_EQ(window->image().at<cv::Vec3b>(20, 20), start ? high : low);
    button(window, QStringLiteral("切换前后景"))->click();
    EXPECT_EQ(SegmentationPreviewWindow::depthKeepsMinimum(), start);
}

TEST_F(PreviewFixture, ImagesThatCannotBeShownLeaveTheLabelAsItIs) {
    QLabel label;
    const cv::Mat good(10, 10, CV_8UC3, cv::Scalar(0, 0, 255));
    showMatOnLabel(&label, good, QSize(20, 20));
    ASSERT_FALSE(label.pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).size(), QSize(20, 20));
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).toImage().pixelColor(5, 5),
              QColor(255, 0, 0)); // blue-green-red in, red shown
    const QImage shown = label.pixmap(Qt::ReturnByValue).toImage();

    LogCapture log;
    showMatOnLabel(&label, cv::Mat(), QSize(20, 20));
    showMatOnLabel(&label, cv::Mat(10, 10, CV_32FC1, cv::Scalar(0.5)), QSize(20, 20));
    EXPECT_EQ(log.count(QStringLiteral("Failed to convert cv::Mat to QImage")), 2);
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).toImage(), shown);
}

TEST(SegmentationResultTest, PointsOutsideTheImageAreCountedSoTheReplyCanBeRefused) {
    const QByteArray body = R"({"status": "success", "masks": [{"contours": [
        [[1, 1], [8, 1], [8, 8], [1, 8]],
        [[-1, 0], [2, 2], [10, 3], [3, 9], [4, 4], [5, 5]]]}]})";
    const SegmentationResult result = SegmentationResult::fromReply(body, cv::Size(10, 10));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.pointsOutsideImage, 2);
    EXPECT_EQ(result.contours.size(), 2u);
    EXPECT_EQ(
        SegmentationResult::fromReply(
            R"({"status": "success", "masks": [{"contours": [[[1, 1], [2, 1], [2, 2]]]}]})", cv::Size(10, 10))
            .pointsOutsideImage,
        0);
}
