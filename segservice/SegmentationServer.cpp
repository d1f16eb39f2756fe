#include "SegmentationServer.h"

#include <QTcpSocket>

SegmentationServer::SegmentationServer(const SegmentationServerOptions& options, QObject* parent)
    : QObject(parent), options_(options), responder_(options.responder) {
    connect(&server_, &QTcpServer::newConnection, this, &SegmentationServer::onNewConnection);
}

bool SegmentationServer::listen(quint16 port) {
    return server_.listen(QHostAddress::LocalHost, port);
}

void SegmentationServer::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto* connection = new HttpConnection(socket, responder_, options_.http, options_.timeouts, this);
        const int id = ++accepted_;
        ++connections_;
        connect(connection, &HttpConnection::closed, this, [this, id](bool answered) {
            --connections_;
            emit connectionClosed(id, answered);
        });
        connect(connection, &HttpConnection::requestHandled, this,
                [this, id](const QByteArray& method, const QByteArray& target, int status) {
                    emit requestHandled(id, method, target, status);
                });
        emit connectionAccepted(id);
        if (connections_ > options_.maxConnections) connection->refuse(503, "too many connections");
    }
}
