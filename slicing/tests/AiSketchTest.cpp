// The service-assisted sketch: its nested wait for the preview window, driven from inside that wait
// as a user would (press "分割", then "提交" or close the window), against the real stand-in.
#include "AiSketch.h"

#include "testing/DialogAnswerer.h"
#include "testing/LogCapture.h"
#include "testing/StandInServer.h"
#include "SegmentationPreviewWindow.h"
#include "SliceFixtures.h"
#include "SlicingError.h"

#include <opencv2/core.hpp>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace {

#define START_STAND_IN(var, ...)                                                                             \
    standin::Server var(QStringList{__VA_ARGS__});                                                           \
    ASSERT_TRUE(var.ok()) << var.error()

SegmentationPreviewWindow* openPreview() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* preview = qobject_cast<SegmentationPreviewWindow*>(w))
            if (preview->isVisible()) return preview;
    return nullptr;
}

QPushButton* button(QWidget* window, const QString& text) {
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Plays the user while aiGenerateSketch waits: from the preview's show event on, `step` runs on the
// open preview at each turn of the wait's event loop until it returns true (the shared dialog
// answerer; no timer hunts for the window). A watchdog removes the preview if the user never
// finishes (a reply that never came), so such a fault fails the test instead of hanging it.
class User {
public:
    explicit User(std::function<bool(SegmentationPreviewWindow*)> step) : state_(std::make_shared<State>()) {
        state_->step = std::move(step);
        const std::shared_ptr<State> state = state_;
        watch_ = answerNextDialog<SegmentationPreviewWindow>(
            [state](SegmentationPreviewWindow* preview, DialogWatch&) {
                state->sawPreview = true;
                if (!state->done && state->step(preview)) state->done = true;
            });
        watchdog_.setSingleShot(true);
        QObject::connect(&watchdog_, &QTimer::timeout, [state] {
            state->timedOut = true;
            if (SegmentationPreviewWindow* preview = openPreview()) delete preview;
        });
        watchdog_.start(30000);
    }

    bool sawPreview() const { return state_->sawPreview; }
    bool timedOut() const { return state_->timedOut; }

private:
    struct State {
        std::function<bool(SegmentationPreviewWindow*)> step;
        bool sawPreview = false;
        bool timedOut = false;
        bool done = false;
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<DialogWatch> watch_;
    QTimer watchdog_;
};

SegmentationPreviewOptions optionsFor(const standin::Server& server) {
    SegmentationPreviewOptions options;
    options.serviceUrl = server.url();
    return options;
}

double distanceToPlane(const Eigen::Vector3d& p, const Eigen::Vector3d& normal,
                       const Eigen::Vector3d& point) {
    return (p - point).dot(normal.normalized());
}

// A user who asks for the segmentation at the first look at the preview and acts by `then` at
// every look after that (true: done).
std::function<bool(SegmentationPreviewWindow*)>
segmentThen(std::function<bool(SegmentationPreviewWindow*)> then) {
    auto asked = std::make_shared<bool>(false);
    return [asked, then](SegmentationPreviewWindow* preview) {
        if (!*asked) {
            button(preview, QStringLiteral("分割"))->click();
            *asked = true;
            return false;
        }
        return then(preview);
    };
}

// Accepts the contours once "提交" can be pressed.
bool submitWhenReady(SegmentationPreviewWindow* preview) {
    if (!button(preview, QStringLiteral("提交"))->isEnabled()) return false;
    button(preview, QStringLiteral("提交"))->click();
    return true;
}

// A horizontal slice through a 10 x 6 m room whose slice node sits far from the scene's origin.
const Eigen::Vector3d RoomOffset(250.0, -120.0, 30.0);
slicing::SliceCloud roomSlice() {
    return fixtures::roomSlice(fixtures::Room(), 1500.0, true, RoomOffset);
}

} // namespace

TEST(AiSketchTest, AcceptedContoursComeBackAsClosedPolylinesOnTheSlicePlane) {
    START_STAND_IN(server);
    const slicing::SliceCloud cloud = roomSlice();
    const Eigen::Vector3d normal(0, 0, 1), planePoint(5.0, 3.0, 1.5);
    User user(segmentThen(submitWhenReady));
    LogCapture log;
    const auto polylines =
        slicing::aiGenerateSketch(cloud, normal, planePoint, cloud.offset, optionsFor(server));

    EXPECT_TRUE(user.sawPreview());
    ASSERT_FALSE(user.timedOut());
    ASSERT_FALSE(polylines.empty());
    EXPECT_EQ(log.count(QStringLiteral("投影到平面后的2D点数:")), 1);
    EXPECT_EQ(log.count(QStringLiteral("未获取到有效轮廓")), 0);
    for (const auto& line : polylines) {
        ASSERT_GE(line.size(), 4u);
        EXPECT_EQ(line.front(), line.back());
        for (const Eigen::Vector3d& p : line) {
            EXPECT_NEAR(distanceToPlane(p, normal, planePoint), 0.0, 1e-9);
            // Scene coordinates around the room (the outer faces at -0.2 and 10.2, 6.2 m).
            EXPECT_GT(p.x(), -0.5);
            EXPECT_LT(p.x(), 10.5);
            EXPECT_GT(p.y(), -0.5);
            EXPECT_LT(p.y(), 6.5);
        }
    }
    EXPECT_TRUE(processEventsUntil([] { return openPreview() == nullptr; }, 5000));
    EXPECT_FALSE(slicing::aiSketchWaiting());
}

TEST(AiSketchTest, ClosingThePreviewEndsTheWaitWithNothing) {
    START_STAND_IN(server);
    const slicing::SliceCloud cloud = roomSlice();
    for (bool deleteDirectly : {false, true}) {
        SCOPED_TRACE(deleteDirectly ? "deleted" : "closed");
        User user(segmentThen([&](SegmentationPreviewWindow* preview) {
            if (preview->currentContours().empty()) return false;
            // Contours to accept are there; the user leaves without "提交".
            if (deleteDirectly)
                delete preview;
            else
                preview->close();
            return true;
        }));
        LogCapture log;
        const auto polylines =
            slicing::aiGenerateSketch(cloud, {0, 0, 1}, {5.0, 3.0, 1.5}, cloud.offset, optionsFor(server));
        ASSERT_FALSE(user.timedOut());
        EXPECT_TRUE(user.sawPreview());
        EXPECT_TRUE(polylines.empty());
        EXPECT_EQ(log.count(QStringLiteral("未获取到有效轮廓")), 1);
        EXPECT_TRUE(processEventsUntil([] { return openPreview() == nullptr; }, 5000));
    }
}

TEST(AiSketchTest, LateReplyAfterThePreviewWentTouchesNothing) {
    START_STAND_IN(server, "--mode", "slow");
    const slicing::SliceCloud cloud = roomSlice();
    User user(segmentThen([&](SegmentationPreviewWindow* preview) {
        // The upload has arrived, the answer is held back.
        if (!preview->isRequestRunning() || server.requests() < 1) return false;
        preview->close();
        return true;
    }));
    LogCapture log;
    EXPECT_TRUE(slicing::aiGenerateSketch(cloud, {0, 0, 1}, {5.0, 3.0, 1.5}, cloud.offset, optionsFor(server))
                    .empty());
    ASSERT_FALSE(user.timedOut());
    // The request went with the preview: the stand-in's connection closes before its answer, so no
    // reply can come any more.
    ASSERT_TRUE(server.awaitClosed(1)) << server.events();
    EXPECT_EQ(server.unanswered(), 1) << server.events();
    processPendingEvents();
    EXPECT_EQ(log.count(QStringLiteral("收到API响应")), 0);
    EXPECT_EQ(openPreview(), nullptr);
}

TEST(AiSketchTest, ASecondCallWhileOneWaitsIsRefused) {
    const slicing::SliceCloud cloud = roomSlice();
    SegmentationPreviewOptions options;
    options.serviceUrl = QUrl("http://127.0.0.1:1");
    bool innerDone = false;
    std::vector<slicing::Polyline3d> inner{{Eigen::Vector3d::Zero()}};
    User user([&](SegmentationPreviewWindow* preview) {
        LogCapture log;
        inner = slicing::aiGenerateSketch(cloud, {0, 0, 1}, {0, 0, 1.5}, cloud.offset, options);
        innerDone = true;
        EXPECT_EQ(log.count(QStringLiteral("图像预览窗口已打开")), 1);
        EXPECT_EQ(openPreview(), preview); // no second window
        preview->close();
        return true;
    });
    const auto outer = slicing::aiGenerateSketch(cloud, {0, 0, 1}, {0, 0, 1.5}, cloud.offset, options);
    ASSERT_FALSE(user.timedOut());
    EXPECT_TRUE(innerDone);
    EXPECT_TRUE(inner.empty());
    EXPECT_TRUE(outer.empty());
}

TEST(AiSketchTest, NothingToShowOpensNoWindow) {
    LogCapture log;
    EXPECT_TRUE(slicing::aiGenerateSketch(slicing::SliceCloud(), {0, 0, 1}, {0, 0, 0}, {0, 0, 0},
                                          SegmentationPreviewOptions())
                    .empty());
    EXPECT_EQ(log.count(QStringLiteral("点云为空")), 1);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    slicing::SliceCloud unplaceable;
    unplaceable.points.assign(3, Eigen::Vector3f(nan, 0.0f, 0.0f));
    EXPECT_TRUE(
        slicing::aiGenerateSketch(unplaceable, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, SegmentationPreviewOptions())
            .empty());
    EXPECT_EQ(log.count(QStringLiteral("2D点集为空")), 1);

    slicing::SliceCloud three;
    three.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_TRUE(
        slicing::aiGenerateSketch(three, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, SegmentationPreviewOptions())
            .empty());
    EXPECT_EQ(log.texts(QtWarningMsg).filter(QStringLiteral("法向量无效")).size(), 1);

    // The drawing tool's checks come first.
    EXPECT_TRUE(
        slicing::aiGenerateForDrawing(nullptr, {0, 0, 1}, {0, 0, 0}, SegmentationPreviewOptions()).empty());
    EXPECT_EQ(log.count(QStringLiteral("未选中任何切片节点！")), 1);
    slicing::SliceCloud two;
    two.points = {{0, 0, 0}, {1, 0, 0}};
    EXPECT_TRUE(
        slicing::aiGenerateForDrawing(&two, {0, 0, 1}, {0, 0, 0}, SegmentationPreviewOptions()).empty());
    EXPECT_EQ(log.count(QStringLiteral("点云点数不足")), 1);
    EXPECT_EQ(openPreview(), nullptr);
}

TEST(AiSketchTest, DrawingToolRunUsesTheSliceOffset) {
    START_STAND_IN(server);
    const slicing::SliceCloud cloud = roomSlice();
    const Eigen::Vector3d normal(0, 0, 1), planePoint(5.0, 3.0, 1.5);
    User user(segmentThen(submitWhenReady));
    LogCapture log;
    const auto polylines = slicing::aiGenerateForDrawing(&cloud, normal, planePoint, optionsFor(server));
    ASSERT_FALSE(user.timedOut());
    ASSERT_FALSE(polylines.empty());
    EXPECT_EQ(log.count(QStringLiteral("测试AI生成!")), 1);
    for (const auto& line : polylines)
        for (const Eigen::Vector3d& p : line) {
            EXPECT_NEAR(p.z(), 1.5, 1e-9);
            EXPECT_GT(p.x(), -0.5);
            EXPECT_LT(p.x(), 10.5);
        }
}

// An OpenCV error inside the image work reaches the user as one warning line; the program goes on.
TEST(AiSketchTest, AnOpenCvErrorBecomesALogLineNotTheProgramsEnd) {
    LogCapture capture;
    EXPECT_FALSE(slicing::runImageStep([] {
        cv::Mat image(4, 4, CV_8UC3);
        cv::Mat wrong(3, 3, CV_8UC1);
        cv::add(image, wrong, image); // sizes and types differ: cv::Exception
    }));
    const QStringList warnings = capture.texts(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 1) << capture.dump();
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("图像处理失败: "))) << warnings[0].toStdString();

    EXPECT_FALSE(slicing::runImageStep([] { throw slicing::SlicingError("平面法向量无效"); }));
    EXPECT_EQ(capture.texts(QtWarningMsg).last(), QStringLiteral("平面法向量无效"));
    EXPECT_TRUE(slicing::runImageStep([] {}));
}
