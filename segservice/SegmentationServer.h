#pragma once
// The segmentation stand-in: a small HTTP/1.1 server on the loopback interface that answers
// POST "/auto-segment" (see SegmentationResponder). It serves users without the remote service
// and the client's tests. One request per connection; every connection is bounded in size and time.
#include "HttpConnection.h"
#include "HttpRequestParser.h"
#include "SegmentationResponder.h"

#include <QObject>
#include <QTcpServer>

struct SegmentationServerOptions {
    SegmentationResponderOptions responder;
    HttpLimits http;
    ConnectionTimeouts timeouts;
    int maxConnections = 32; // further connections get 503 at once
};

class SegmentationServer : public QObject {
    Q_OBJECT
public:
    // The address the client uses by default; the server listens there unless told otherwise.
    static constexpr quint16 DefaultPort = 47860;

    explicit SegmentationServer(const SegmentationServerOptions& options = SegmentationServerOptions(),
                                QObject* parent = nullptr);

    // Listens on 127.0.0.1 only; port 0 picks a free port (see port()).
    bool listen(quint16 port);
    void close() { server_.close(); }
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }
    // Connections open now.
    int connectionCount() const { return connections_; }

signals:
    // Every connection is numbered from 1 in the order it was accepted, and each gets exactly one
    // `connectionAccepted` and, unless the server goes first, one `connectionClosed`; a request
    // read whole or refused is reported in between. So a caller knows for certain when an
    // exchange is over and how many there were.
    void connectionAccepted(int connection);
    void requestHandled(int connection, const QByteArray& method, const QByteArray& target, int status);
    void connectionClosed(int connection, bool answered);

private:
    void onNewConnection();

    SegmentationServerOptions options_;
    SegmentationResponder responder_;
    QTcpServer server_;
    int connections_ = 0;
    int accepted_ = 0;
};
