// The client against the real stand-in server (morvane-segservice from the same bin/ folder, or
// the program named by MORVANE_SEGSERVICE), started per test on a free port of 127.0.0.1.
#include "SegmentationServiceClient.h"

#include "testing/StandInServer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using Error = SegmentationResult::Error;

void ensureCoreApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "slicing_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives until the process ends
}

using StandIn = standin::Server;

// A 1024 x 1024 preview-like image: white, with one filled rectangle.
cv::Mat rectangleImage(cv::Size size = cv::Size(1024, 1024)) {
    cv::Mat image(size, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(image, cv::Point(100, 150), cv::Point(400, 300), cv::Scalar(0, 0, 255), cv::FILLED);
    return image;
}

double distanceToNearest(const std::vector<cv::Point>& contour, cv::Point p) {
    double best = 1e30;
    for (const cv::Point& q : contour)
        best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
    return best;
}

// The `finished` signals of one request. After the first, the exchange is awaited to its end (the
// stand-in's connections closed, `connections` of them) and the events it left are run, so a
// second report would be counted.
struct Outcome {
    int count = 0;
    SegmentationResult result;
};

Outcome waitForResult(SegmentationRequest* request, int timeoutMs, standin::Server* server = nullptr,
                      int connections = 1) {
    QSignalSpy spy(request, &SegmentationRequest::finished);
    if (spy.isEmpty()) spy.wait(timeoutMs);
    if (!spy.isEmpty() && server) {
        EXPECT_TRUE(server->awaitClosed(connections)) << server->events();
    }
    processPendingEvents();
    Outcome outcome;
    outcome.count = spy.count();
    if (!spy.isEmpty()) outcome.result = spy.first().first().value<SegmentationResult>();
    return outcome;
}

class SegmentationServiceClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }
};

#define START_STAND_IN(var, ...)                                                                             \
    StandIn var(QStringList{__VA_ARGS__});                                                                   \
    ASSERT_TRUE(var.ok()) << var.error()

TEST_F(SegmentationServiceClientTest, EndpointIsTheBaseAddressFollowedByTheServicePath) {
    struct Case {
        const char* base;
        const char* endpoint; // empty: refused
    };
    const Case cases[] = {
        {"http://127.0.0.1:47860", "http://127.0.0.1:47860/auto-segment"},
        {"http://127.0.0.1:47860/", "http://127.0.0.1:47860/auto-segment"},
        {"https://seg.example.com/api/v1/", "https://seg.example.com/api/v1/auto-segment"},
        {"http://host:8080/x?token=1#top", "http://host:8080/x/auto-segment"},
        {"ftp://host/", ""},
        {"file:///etc/passwd", ""},
        {"127.0.0.1:47860", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SegmentationServiceClient::endpointFor(QUrl(c.base)).toString().toStdString(), c.endpoint)
            << c.base;
    EXPECT_EQ(SegmentationServiceClient::defaultBaseUrl(), "http://127.0.0.1:47860");
}

TEST_F(SegmentationServiceClientTest, GoodReplyGivesTheContoursOfTheImage) {
    START_STAND_IN(server);
    SegmentationServiceClient client(server.url());
    SegmentationRequest* request = client.segment(rectangleImage());
    EXPECT_EQ(client.runningCount(), 1);
    const Outcome outcome = waitForResult(request, 10000, &server);
    ASSERT_EQ(outcome.count, 1);
    // One upload, answered whole.
    EXPECT_EQ(server.accepted(), 1) << server.events();
    EXPECT_EQ(server.requests(), 1) << server.events();
    EXPECT_EQ(server.answered(), 1) << server.events();
    const SegmentationResult& r = outcome.result;
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    EXPECT_EQ(r.httpStatus, 200);
    ASSERT_EQ(r.contours.size(), 1u);
    EXPECT_EQ(r.contours[0].size(), 4u);
    for (cv::Point corner :
         {cv::Point(100, 150), cv::Point(400, 150), cv::Point(400, 300), cv::Point(100, 300)})
        EXPECT_LE(distanceToNearest(r.contours[0], corner), 2.0) << corner;
    EXPECT_TRUE(request->isFinished());
    EXPECT_EQ(request->result().contours, r.contours);
    EXPECT_EQ(client.runningCount(), 0);
}

TEST_F(SegmentationServiceClientTest, TheUploadIsOnePngPartNamedFile) {
    // The echo mode answers with what it received, as a refusal whose message describes it.
    START_STAND_IN(server, "--mode", "echo");
    SegmentationServiceClient client(server.url());
    const Outcome outcome = waitForResult(client.segment(rectangleImage()), 10000, &server);
    ASSERT_EQ(outcome.count, 1);
    EXPECT_EQ(outcome.result.error, Error::ServiceFailure);
    EXPECT_EQ(outcome.result.serviceMessage.toStdString(),
              "parts=1 name=file filename=image.png type=image/png size=1024x1024 "
              "disposition=form-data; name=\"file\"; filename=\"image.png\"");
}

TEST_F(SegmentationServiceClientTest, EachFaultOfTheServiceGivesOneErrorResult) {
    struct Case {
        const char* what;
        QStringList arguments;
        Error error;
        int timeoutMs;
        qint64 maxReplyBytes;
    };
    const Case cases[] = {
        {"HTTP 500", {"--mode", "fail"}, Error::Network, 10000, 1 << 20},
        {"not JSON", {"--mode", "notjson"}, Error::InvalidJson, 10000, 1 << 20},
        {"service refuses", {"--mode", "refuse"}, Error::ServiceFailure, 10000, 1 << 20},
        {"too many contours", {"--mode", "many"}, Error::TooManyContours, 10000, 16 << 20},
        {"huge, length declared",
         {"--mode", "huge", "--huge-bytes", "8000000"},
         Error::ReplyTooLarge,
         10000,
         1 << 20},
        {"huge, streamed",
         {"--mode", "huge-stream", "--huge-bytes", "8000000"},
         Error::ReplyTooLarge,
         10000,
         1 << 20},
        {"slow", {"--mode", "slow", "--slow-ms", "4000"}, Error::Timeout, 300, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandIn server(c.arguments);
        ASSERT_TRUE(server.ok()) << server.error();
        SegmentationServiceClient client(server.url());
        SegmentationLimits limits;
        limits.timeoutMs = c.timeoutMs;
        limits.maxReplyBytes = c.maxReplyBytes;
        client.setLimits(limits);
        const Outcome outcome = waitForResult(client.segment(rectangleImage()), 10000, &server);
        EXPECT_EQ(outcome.count, 1);
        EXPECT_EQ(outcome.result.error, c.error) << outcome.result.message.toStdString();
        EXPECT_TRUE(outcome.result.contours.empty());
        EXPECT_FALSE(outcome.result.message.isEmpty());
        EXPECT_EQ(server.accepted(), 1) << server.events();
        EXPECT_EQ(server.requests(), 1) << server.events();
        // Given up before the answer: the client closed while the stand-in still held it back.
        if (c.error == Error::Timeout) {
            EXPECT_EQ(server.unanswered(), 1) << server.events();
        }
    }
}

TEST_F(SegmentationServiceClientTest, RefusalCarriesTheServiceMessage) {
    START_STAND_IN(server, "--mode", "refuse");
    SegmentationServiceClient client(server.url());
    const Outcome outcome = waitForResult(client.segment(rectangleImage()), 10000, &server);
    ASSERT_EQ(outcome.count, 1);
    EXPECT_EQ(outcome.result.serviceMessage, QStringLiteral("图像中没有可分割的区域"));
    EXPECT_EQ(outcome.result.message, QStringLiteral("分割失败: 图像中没有可分割的区域"));
}

TEST_F(SegmentationServiceClientTest, PointsOutsideTheImageAreDropped) {
    START_STAND_IN(server, "--mode", "outofrange");
    SegmentationServiceClient client(server.url());
    const int w = 300, h = 200;
    const Outcome outcome = waitForResult(client.segment(rectangleImage(cv::Size(w, h))), 10000, &server);
    ASSERT_EQ(outcome.count, 1);
    ASSERT_TRUE(outcome.result.ok()) << outcome.result.message.toStdString();
    const std::vector<std::vector<cv::Point>> expected{
        {{1, 1}, {w - 2, 1}, {w - 2, h - 2}, {1, h - 2}},
        {{w / 2, h / 2}, {w - 1, h - 1}, {0, h - 1}},
    };
    EXPECT_EQ(outcome.result.contours, expected);
}

TEST_F(SegmentationServiceClientTest, NoServiceListeningGivesANetworkError) {
    quint16 port = 0;
    {
        QTcpServer probe; // a port that was free a moment ago and has nobody on it now
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    SegmentationServiceClient client(QUrl(QString("http://127.0.0.1:%1").arg(port)));
    const Outcome outcome = waitForResult(client.segment(rectangleImage()), 10000);
    ASSERT_EQ(outcome.count, 1);
    EXPECT_EQ(outcome.result.error, Error::Network);
    EXPECT_TRUE(outcome.result.message.startsWith(QStringLiteral("网络错误!")));
}

TEST_F(SegmentationServiceClientTest, UnusableRequestsFailAfterTheCallerCouldConnect) {
    struct Case {
        const char* what;
        QUrl base;
        cv::Mat image;
    };
    const Case cases[] = {
        {"file address", QUrl("file:///etc/passwd"), rectangleImage()},
        {"no address", QUrl(), rectangleImage()},
        {"empty image", QUrl("http://127.0.0.1:1"), cv::Mat()},
        {"float image", QUrl("http://127.0.0.1:1"), cv::Mat(8, 8, CV_32FC1, cv::Scalar(0.5))},
    };
    for (const Case& c : cases) {
        SegmentationServiceClient client(c.base);
        SegmentationRequest* request = client.segment(c.image);
        ASSERT_NE(request, nullptr) << c.what;
        EXPECT_FALSE(request->isFinished()) << c.what; // reported from the event loop, not from segment()
        const Outcome outcome = waitForResult(request, 2000);
        EXPECT_EQ(outcome.count, 1) << c.what;
        EXPECT_EQ(outcome.result.error, Error::InvalidRequest) << c.what;
    }
}

// A request abandoned in any of the three ways once its upload has arrived is gone or silenced at
// once, so nothing of it can report later, and its transfer goes with it: the stand-in's connection closes
// without the answer it held back, while a companion request on the same server gets its answer. Were
// the request still live, the stand-in would answer it too, as it answers the companion. (No short
// timeout here: on a busy machine it could run out before the request is abandoned.)
TEST_F(SegmentationServiceClientTest, LateReplyAfterTheRequestIsAbandonedDoesNothing) {
    enum class Way { Abandon, DeleteOwner, DeleteClient };
    for (Way way : {Way::Abandon, Way::DeleteOwner, Way::DeleteClient}) {
        SCOPED_TRACE(int(way));
        START_STAND_IN(server, "--mode", "slow", "--slow-ms", "600");
        auto client = std::make_unique<SegmentationServiceClient>(server.url());
        SegmentationServiceClient companionClient(server.url());
        auto owner = std::make_unique<QObject>(); // stands for the preview window
        QObject watcher;
        int calls = 0;
        QPointer<SegmentationRequest> request = client->segment(rectangleImage(), owner.get());
        QObject::connect(request, &SegmentationRequest::finished, &watcher, [&] { ++calls; });
        QObject::connect(request, &SegmentationRequest::finished, owner.get(), [&] { ++calls; });
        QSignalSpy companion(companionClient.segment(rectangleImage()), &SegmentationRequest::finished);

        ASSERT_TRUE(server.awaitRequests(2)) << server.events(); // both uploads are out, the answers are not
        switch (way) {
        case Way::Abandon:
            request->abandon();
            break;
        case Way::DeleteOwner:
            owner.reset();
            break;
        case Way::DeleteClient:
            client.reset();
            break;
        }
        // Gone with its owner or after abandon(); left to its owner, with the client gone, abandoned.
        EXPECT_TRUE(processEventsUntil([&] { return request.isNull() || request->isAbandoned(); }, 5000));
        ASSERT_TRUE(processEventsUntil([&] { return !companion.isEmpty(); }, 10000));
        ASSERT_TRUE(server.awaitClosed(2)) << server.events();
        processPendingEvents();
        EXPECT_EQ(calls, 0);
        ASSERT_EQ(companion.count(), 1);
        EXPECT_TRUE(companion.first().first().value<SegmentationResult>().ok());
        EXPECT_EQ(server.answered(), 1) << server.events();
        EXPECT_EQ(server.unanswered(), 1) << server.events();
        if (client) {
            EXPECT_EQ(client->runningCount(), 0);
        }
    }
}

// The client gives up first and aborts the transfer: the stand-in's connection closes before its
// answer, so no late reply can come, and the one result is the timeout.
TEST_F(SegmentationServiceClientTest, ReplyAfterTheTimeoutIsNotReportedAgain) {
    START_STAND_IN(server, "--mode", "slow");
    SegmentationServiceClient client(server.url());
    SegmentationLimits limits;
    limits.timeoutMs = 150;
    client.setLimits(limits);
    const Outcome outcome = waitForResult(client.segment(rectangleImage()), 5000, &server);
    EXPECT_EQ(outcome.count, 1);
    EXPECT_EQ(outcome.result.error, Error::Timeout);
    EXPECT_EQ(server.accepted(), 1) << server.events();
    EXPECT_EQ(server.unanswered(), 1) << server.events();
}

TEST_F(SegmentationServiceClientTest, ReceiverMayDeleteTheRequestInItsSlot) {
    START_STAND_IN(server);
    SegmentationServiceClient client(server.url());
    SegmentationRequest* request = client.segment(rectangleImage());
    bool done = false;
    QObject::connect(request, &SegmentationRequest::finished, [&](const SegmentationResult& r) {
        EXPECT_TRUE(r.ok());
        delete request;
        done = true;
    });
    EXPECT_TRUE(processEventsUntil([&] { return done; }, 5000));
    EXPECT_EQ(client.runningCount(), 0);
    EXPECT_TRUE(server.awaitClosed(1)) << server.events();
    EXPECT_EQ(server.answered(), 1) << server.events();
}

} // namespace
