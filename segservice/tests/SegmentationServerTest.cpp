#include "SegmentationServer.h"
#include "testing/EventWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray rectanglePng() {
    cv::Mat image(256, 256, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(image, cv::Point(40, 60), cv::Point(200, 180), cv::Scalar(0, 0, 255), cv::FILLED);
    std::vector<uchar> buffer;
    cv::imencode(".png", image, buffer);
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), int(buffer.size()));
}

QByteArray multipartRequest(const QByteArray& png, const QByteArray& extraHeaders = QByteArray()) {
    const QByteArray body =
        "--B0und\r\nContent-Disposition: form-data; name=\"file\"; filename=\"image.png\"\r\n"
        "Content-Type: image/png\r\n\r\n" +
        png + "\r\n--B0und--\r\n";
    return "POST /auto-segment HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: multipart/form-data; boundary=B0und\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

int statusOf(const QByteArray& response) {
    if (!response.startsWith("HTTP/1.1 ")) return 0;
    return response.mid(9, 3).toInt();
}

QByteArray bodyOf(const QByteArray& response) {
    const int end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

// Talks to the in-process server without blocking its event loop. `drip` (optional) is called
// every `dripMs` while connected; the exchange ends when the server closes or after `timeoutMs`.
struct Exchange {
    QByteArray response;
    bool closedByServer = false;
    qint64 elapsedMs = 0;
};

Exchange exchange(quint16 port, const QByteArray& request, int timeoutMs,
                  const std::function<void(QTcpSocket&)>& drip = {}, int dripMs = 50) {
    Exchange result;
    QTcpSocket socket;
    QEventLoop loop;
    QTimer deadline, dripTimer;
    QElapsedTimer clock;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write(request);
        if (drip) dripTimer.start(dripMs);
    });
    QObject::connect(&dripTimer, &QTimer::timeout, [&] { drip(socket); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { result.response += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] {
        result.response += socket.readAll();
        result.closedByServer = true;
        loop.quit();
    });
    clock.start();
    deadline.start(timeoutMs);
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    dripTimer.stop();
    result.elapsedMs = clock.elapsed();
    return result;
}

class SegmentationServerTest : public ::testing::Test {
protected:
    void start(const SegmentationServerOptions& options) {
        server_ = std::make_unique<SegmentationServer>(options);
        ASSERT_TRUE(server_->listen(0)) << server_->errorString().toStdString();
        ASSERT_NE(server_->port(), 0);
    }
    static SegmentationServerOptions quickOptions() {
        SegmentationServerOptions o;
        o.timeouts.idleMs = 300;
        o.timeouts.requestMs = 800;
        o.http.maxBodyBytes = 1 << 20;
        return o;
    }
    std::unique_ptr<SegmentationServer> server_;
};

TEST_F(SegmentationServerTest, AnswersAQtMultipartUploadWithTheContours) {
    start(quickOptions());
    QNetworkAccessManager manager;
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QVariant(R"(form-data; name="file"; filename="image.png")"));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QVariant("image/png"));
    part.setBody(rectanglePng());
    multi->append(part);
    QNetworkReply* reply = manager.post(
        QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/auto-segment").arg(server_->port()))), multi);
    multi->setParent(reply);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(reply->isFinished());
    ASSERT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    EXPECT_EQ(json["status"].toString(), "success");
    const QJsonArray masks = json["masks"].toArray();
    ASSERT_EQ(masks.size(), 1);
    const QJsonArray contour = masks[0].toObject()["contours"].toArray()[0].toArray();
    ASSERT_EQ(contour.size(), 4);
    for (const QJsonValue& p : contour) {
        const int x = p.toArray()[0].toInt(), y = p.toArray()[1].toInt();
        EXPECT_TRUE(std::abs(x - 40) <= 1 || std::abs(x - 200) <= 1) << x;
        EXPECT_TRUE(std::abs(y - 60) <= 1 || std::abs(y - 180) <= 1) << y;
    }
}

TEST_F(SegmentationServerTest, AnswersEachRequestWithItsStatus) {
    SegmentationServerOptions options = quickOptions();
    options.responder.modeHeaderAllowed = true;
    start(options);
    const QByteArray png = rectanglePng();
    struct Case {
        const char* what;
        QByteArray request;
        int status;
    };
    QByteArray badMultipart = multipartRequest(png);
    badMultipart.replace("--B0und--", "--Other--"); // the closing boundary is missing
    QByteArray notPng = multipartRequest("GIF89a not a png at all, just some bytes");
    const Case cases[] = {
        {"good", multipartRequest(png), 200},
        {"unknown path", "POST /other HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404},
        {"wrong method", "GET /auto-segment HTTP/1.1\r\n\r\n", 405},
        {"bad multipart", badMultipart, 400},
        {"not a png", notPng, 400},
        {"not multipart",
         "POST /auto-segment HTTP/1.1\r\nContent-Type: image/png\r\nContent-Length: 3\r\n\r\nabc", 415},
        {"body over the limit", "POST /auto-segment HTTP/1.1\r\nContent-Length: 2000000000\r\n\r\n", 413},
        {"mode header fail", multipartRequest(png, "X-Segservice-Mode: fail\r\n"), 500},
        {"unknown mode", multipartRequest(png, "X-Segservice-Mode: explode\r\n"), 400},
        // Answered at once, not after the idle timeout (which would give 408).
        {"bare line feeds", "POST /auto-segment HTTP/1.1\nHost: 127.0.0.1\n\n", 400},
        {"bare line feed in the request line", "GET / HTTP/1.1\n", 400},
    };
    for (const Case& c : cases) {
        const Exchange e = exchange(server_->port(), c.request, 3000);
        EXPECT_TRUE(e.closedByServer) << c.what;
        EXPECT_EQ(statusOf(e.response), c.status) << c.what << "\n" << e.response.left(300).toStdString();
        const QJsonObject json = QJsonDocument::fromJson(bodyOf(e.response)).object();
        EXPECT_EQ(json["status"].toString() == "success", c.status == 200) << c.what;
        if (c.status != 200) {
            EXPECT_FALSE(json["message"].toString().isEmpty()) << c.what;
        }
    }
}

TEST_F(SegmentationServerTest, ModeHeaderIsIgnoredUnlessAllowed) {
    // Not allowed by default: any local client could otherwise ask every answer to be slow.
    start(quickOptions());
    const Exchange e =
        exchange(server_->port(), multipartRequest(rectanglePng(), "X-Segservice-Mode: fail\r\n"), 3000);
    EXPECT_EQ(statusOf(e.response), 200);
}

TEST_F(SegmentationServerTest, TruncatedRequestsAreClosedAfterTheIdleTimeout) {
    start(quickOptions());
    const QByteArray full = multipartRequest(rectanglePng());
    for (int cut : {20, int(full.indexOf("\r\n\r\n")) + 4 + 10}) {
        const Exchange e = exchange(server_->port(), full.left(cut), 5000);
        EXPECT_TRUE(e.closedByServer) << "cut at " << cut;
        EXPECT_EQ(statusOf(e.response), 408) << "cut at " << cut;
        EXPECT_GE(e.elapsedMs, 250);
        EXPECT_LT(e.elapsedMs, 3000);
    }
}

TEST_F(SegmentationServerTest, ADrippingClientIsCutOffAtTheRequestDeadline) {
    start(quickOptions());
    // One header byte every 50 ms keeps the connection from idling but never finishes the request.
    const Exchange e = exchange(server_->port(), "POST /auto-segment HTTP/1.1\r\nX-Slow: ", 5000,
                                [](QTcpSocket& s) { s.write("a"); });
    EXPECT_TRUE(e.closedByServer);
    EXPECT_EQ(statusOf(e.response), 408);
    EXPECT_LT(e.elapsedMs, 3000);
}

TEST_F(SegmentationServerTest, ExpectContinueGetsAnInterimAnswer) {
    start(quickOptions());
    QByteArray request = multipartRequest(rectanglePng(), "Expect: 100-continue\r\n");
    const int headEnd = request.indexOf("\r\n\r\n") + 4;
    const QByteArray body = request.mid(headEnd);
    bool sent = false;
    const Exchange e = exchange(server_->port(), request.left(headEnd), 3000, [&](QTcpSocket& s) {
        if (!sent) s.write(body);
        sent = true;
    });
    EXPECT_TRUE(e.response.startsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"))
        << e.response.left(200).toStdString();
}

TEST_F(SegmentationServerTest, ConnectionsBeyondTheLimitAreRefused) {
    SegmentationServerOptions options = quickOptions();
    options.maxConnections = 1;
    options.timeouts.idleMs = 2000;
    start(options);
    QTcpSocket holder;
    holder.connectToHost(QHostAddress::LocalHost, server_->port());
    ASSERT_TRUE(processEventsUntil([&] { return server_->connectionCount() >= 1; }, 5000));
    ASSERT_EQ(server_->connectionCount(), 1);
    const Exchange e = exchange(server_->port(), multipartRequest(rectanglePng()), 3000);
    EXPECT_EQ(statusOf(e.response), 503);
}

// Tests of the client await these reports instead of waiting a while: every connection in the order
// accepted, its request, and whether it closed after a whole answer or before one (the client went
// while a slow answer was held back).
TEST_F(SegmentationServerTest, ReportsEveryConnectionItsRequestAndHowItClosed) {
    SegmentationServerOptions options = quickOptions();
    options.responder.modeHeaderAllowed = true;
    options.timeouts.idleMs = 20000;
    start(options);
    QStringList events;
    QObject::connect(server_.get(), &SegmentationServer::connectionAccepted,
                     [&](int id) { events << QString("%1 accepted").arg(id); });
    QObject::connect(server_.get(), &SegmentationServer::requestHandled,
                     [&](int id, const QByteArray& method, const QByteArray& target, int status) {
                         events << QString("%1 %2 %3 %4").arg(id).arg(method, target).arg(status);
                     });
    QObject::connect(server_.get(), &SegmentationServer::connectionClosed, [&](int id, bool answered) {
        events << QString("%1 closed %2").arg(id).arg(answered ? "answered" : "unanswered");
    });
    const QByteArray png = rectanglePng();

    const Exchange good = exchange(server_->port(), multipartRequest(png), 5000);
    EXPECT_EQ(statusOf(good.response), 200);
    ASSERT_TRUE(processEventsUntil([&] { return events.size() >= 3; }, 5000))
        << events.join(", ").toStdString();

    QTcpSocket leaving;
    QObject::connect(&leaving, &QTcpSocket::connected,
                     [&] { leaving.write(multipartRequest(png, "X-Segservice-Mode: slow\r\n")); });
    leaving.connectToHost(QHostAddress::LocalHost, server_->port());
    ASSERT_TRUE(processEventsUntil([&] { return events.size() >= 5; }, 5000))
        << events.join(", ").toStdString();
    leaving.abort();
    ASSERT_TRUE(processEventsUntil([&] { return events.size() >= 6; }, 5000))
        << events.join(", ").toStdString();

    EXPECT_EQ(events, QStringList({"1 accepted", "1 POST /auto-segment 200", "1 closed answered",
                                   "2 accepted", "2 POST /auto-segment 200", "2 closed unanswered"}));
    EXPECT_EQ(server_->connectionCount(), 0);
}

TEST(HugeReplyBody, IsValidJsonOfAtLeastTheAskedSizeWhateverTheReadSizes) {
    for (qint64 size : {1LL, 70LL, 1000LL, 100001LL}) {
        HugeReplyBody body(size);
        EXPECT_GE(body.size(), size);
        QByteArray all;
        int step = 1;
        while (!body.atEnd()) {
            all += body.read(step);
            step = step * 3 % 1001 + 1;
        }
        EXPECT_EQ(all.size(), body.size());
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(all, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << size;
        EXPECT_EQ(doc.object()["status"].toString(), "success");
    }
}

} // namespace
