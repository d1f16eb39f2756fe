#pragma once
// One client connection of the stand-in server: reads one request within the limits and time
// allowed, answers it, and closes. Owned by the server; deletes itself when the socket closes.
#include "HttpRequestParser.h"
#include "SegmentationResponder.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QTcpSocket;

struct ConnectionTimeouts {
    int idleMs = 10000;    // no byte received or sent for this long: the connection is closed
    int requestMs = 30000; // the whole request must have arrived within this
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the socket; `responder` must outlive the connection.
    HttpConnection(QTcpSocket* socket, const SegmentationResponder& responder, const HttpLimits& limits,
                   const ConnectionTimeouts& timeouts, QObject* parent = nullptr);
    ~HttpConnection() override;

    // Answers with a status and closes, without reading a request (used when the server is full).
    void refuse(int status, const QByteArray& message);

signals:
    void requestHandled(const QByteArray& method, const QByteArray& target, int status);
    // The connection is over; `answered`: a whole answer was handed to the socket before it closed
    // (false when the client went first, for example while a slow answer was still held back).
    void closed(bool answered);

private:
    void onReadyRead();
    void onBytesWritten();
    void onIdleTimeout();
    void onRequestTimeout();
    void send(const HttpResponse& response);
    void pumpGeneratedBody();
    void finish();

    QTcpSocket* socket_;
    const SegmentationResponder& responder_;
    HttpRequestParser parser_;
    ConnectionTimeouts timeouts_;
    QTimer idleTimer_;
    QTimer requestTimer_;
    QTimer delayTimer_;
    bool continueSent_ = false;
    bool responding_ = false;
    bool finished_ = false;
    bool answered_ = false;
    std::unique_ptr<HugeReplyBody> generated_;
};
