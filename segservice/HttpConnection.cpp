#include "HttpConnection.h"

#include <QTcpSocket>

namespace {

constexpr qint64 ReadChunk = 64 * 1024;
constexpr qint64 WriteHighWater = 1024 * 1024; // generated bodies are written in steps up to this

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, const SegmentationResponder& responder,
                               const HttpLimits& limits, const ConnectionTimeouts& timeouts, QObject* parent)
    : QObject(parent), socket_(socket), responder_(responder), parser_(limits), timeouts_(timeouts) {
    socket_->setParent(this);
    // Qt stops reading from the network while this much is unread, so a fast sender cannot make
    // the socket buffer grow without bound.
    socket_->setReadBufferSize(ReadChunk);

    idleTimer_.setSingleShot(true);
    requestTimer_.setSingleShot(true);
    delayTimer_.setSingleShot(true);
    connect(&idleTimer_, &QTimer::timeout, this, &HttpConnection::onIdleTimeout);
    connect(&requestTimer_, &QTimer::timeout, this, &HttpConnection::onRequestTimeout);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::finish);
    idleTimer_.start(timeouts_.idleMs);
    requestTimer_.start(timeouts_.requestMs);
}

HttpConnection::~HttpConnection() {
    socket_->disconnect(this);
}

void HttpConnection::refuse(int status, const QByteArray& message) {
    send(SegmentationResponder::error(status, message));
}

void HttpConnection::onReadyRead() {
    idleTimer_.start(timeouts_.idleMs);
    while (socket_->bytesAvailable() > 0) {
        const QByteArray data = socket_->read(ReadChunk);
        if (responding_) continue; // anything after the request is read and dropped
        const HttpRequestParser::State state = parser_.feed(data);
        if (state == HttpRequestParser::State::Failed) {
            emit requestHandled(parser_.request().method, parser_.request().target, parser_.errorStatus());
            send(SegmentationResponder::error(parser_.errorStatus(), parser_.errorMessage()));
        } else if (state == HttpRequestParser::State::ReadingBody && parser_.expectsContinue() &&
                   !continueSent_) {
            continueSent_ = true;
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
        } else if (state == HttpRequestParser::State::Complete) {
            requestTimer_.stop();
            const HttpResponse response = responder_.respond(parser_.request());
            emit requestHandled(parser_.request().method, parser_.request().target, response.status);
            if (response.delayMs > 0) {
                // Deliberately late: keep the connection open without the idle limit.
                responding_ = true;
                idleTimer_.stop();
                connect(&delayTimer_, &QTimer::timeout, this, [this, response] {
                    responding_ = false;
                    send(response);
                });
                delayTimer_.start(response.delayMs);
            } else {
                send(response);
            }
        }
    }
}

void HttpConnection::send(const HttpResponse& response) {
    if (responding_) return;
    responding_ = true;
    requestTimer_.stop();
    idleTimer_.start(timeouts_.idleMs);

    qint64 length = response.body.size();
    if (response.generatedBytes > 0) {
        generated_ = std::make_unique<HugeReplyBody>(response.generatedBytes);
        length = generated_->size();
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      SegmentationResponder::reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    if (response.declareLength) head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket_->write(head);
    if (generated_) {
        pumpGeneratedBody();
    } else {
        socket_->write(response.body);
        answered_ = true;
        socket_->disconnectFromHost(); // closes once everything is written
    }
}

void HttpConnection::pumpGeneratedBody() {
    while (generated_ && !generated_->atEnd() && socket_->bytesToWrite() < WriteHighWater)
        socket_->write(generated_->read(256 * 1024));
    if (generated_ && generated_->atEnd()) {
        generated_.reset();
        answered_ = true;
        socket_->disconnectFromHost();
    }
}

void HttpConnection::onBytesWritten() {
    if (responding_) idleTimer_.start(timeouts_.idleMs);
    pumpGeneratedBody();
}

void HttpConnection::onIdleTimeout() {
    if (responding_) {
        // The client stopped reading the answer.
        socket_->abort();
        finish();
        return;
    }
    emit requestHandled(parser_.request().method, parser_.request().target, 408);
    send(SegmentationResponder::error(408, "no data received for " + QByteArray::number(timeouts_.idleMs) +
                                               " ms"));
}

void HttpConnection::onRequestTimeout() {
    if (responding_) return;
    emit requestHandled(parser_.request().method, parser_.request().target, 408);
    send(SegmentationResponder::error(408, "the request did not arrive within " +
                                               QByteArray::number(timeouts_.requestMs) + " ms"));
}

void HttpConnection::finish() {
    if (finished_) return;
    finished_ = true;
    idleTimer_.stop();
    requestTimer_.stop();
    delayTimer_.stop();
    emit closed(answered_);
    deleteLater();
}
