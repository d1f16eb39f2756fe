// morvane-segservice: the contour-segmentation stand-in server. Listens on 127.0.0.1 only and
// answers POST /auto-segment with the contours it finds in the uploaded PNG.
#include "SegmentationServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

bool readNumber(const QCommandLineParser& args, const QString& name, qint64 low, qint64 high, qint64& value) {
    if (!args.isSet(name)) return true;
    bool ok = false;
    const qint64 v = args.value(name).toLongLong(&ok);
    if (!ok || v < low || v > high) {
        std::fprintf(stderr, "morvane-segservice: --%s must be a number from %lld to %lld\n",
                     qPrintable(name), static_cast<long long>(low), static_cast<long long>(high));
        return false;
    }
    value = v;
    return true;
}

// A client's bytes for a log line: at most `maxBytes`, anything but printable ASCII shown as '?', so
// a request cannot forge lines of its own.
QByteArray printable(const QByteArray& bytes, int maxBytes) {
    QByteArray out = bytes.left(maxBytes);
    for (char& c : out)
        if (c < 0x20 || c > 0x7e) c = '?';
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("morvane-segservice");

    QCommandLineParser args;
    args.setApplicationDescription("Contour-segmentation stand-in server for Morvane (127.0.0.1 only).");
    args.addHelpOption();
    const QString modes = QString::fromLatin1(serviceModeNames().join(", "));
    args.addOptions({
        {"port",
         QString("TCP port on 127.0.0.1; 0 picks a free one (default %1).")
             .arg(SegmentationServer::DefaultPort),
         "port"},
        {"mode", "Test mode for every request: " + modes + " (default normal).", "mode"},
        {"allow-mode-header",
         "Let each request choose a test mode with the X-Segservice-Mode header (for tests only)."},
        {"no-mode-header", "Ignore the X-Segservice-Mode request header (the default)."},
        {"slow-ms", "Delay of the slow mode in milliseconds (default 60000).", "ms"},
        {"huge-bytes", "Body size of the huge modes in bytes (default 67108864).", "bytes"},
        {"max-body-bytes", "Largest accepted request body in bytes (default 33554432).", "bytes"},
        {"idle-timeout-ms", "Close a connection idle for this long (default 10000).", "ms"},
        {"request-timeout-ms",
         "Close a connection whose request is not complete after this long (default 30000).", "ms"},
    });
    args.process(app);

    SegmentationServerOptions options;
    qint64 port = SegmentationServer::DefaultPort;
    qint64 slowMs = options.responder.slowDelayMs;
    qint64 idleMs = options.timeouts.idleMs;
    qint64 requestMs = options.timeouts.requestMs;
    if (!readNumber(args, "port", 0, 65535, port) || !readNumber(args, "slow-ms", 0, 3600000, slowMs) ||
        !readNumber(args, "huge-bytes", 1, qint64(1) << 40, options.responder.hugeBytes) ||
        !readNumber(args, "max-body-bytes", 1024, qint64(1) << 30, options.http.maxBodyBytes) ||
        !readNumber(args, "idle-timeout-ms", 100, 3600000, idleMs) ||
        !readNumber(args, "request-timeout-ms", 100, 3600000, requestMs))
        return 2;
    options.responder.slowDelayMs = int(slowMs);
    options.timeouts.idleMs = int(idleMs);
    options.timeouts.requestMs = int(requestMs);
    options.responder.modeHeaderAllowed = args.isSet("allow-mode-header") && !args.isSet("no-mode-header");
    if (args.isSet("mode") && !parseServiceMode(args.value("mode").toUtf8(), options.responder.mode)) {
        std::fprintf(stderr, "morvane-segservice: unknown mode %s (known: %s)\n",
                     qPrintable(args.value("mode")), qPrintable(modes));
        return 2;
    }

    SegmentationServer server(options);
    if (!server.listen(quint16(port))) {
        std::fprintf(stderr, "morvane-segservice: cannot listen on 127.0.0.1:%lld: %s\n",
                     static_cast<long long>(port), qPrintable(server.errorString()));
        return 1;
    }
    // Tests and scripts read the port from the first line, and follow the exchanges by the lines
    // after it: one per accepted connection, per request and per closed connection, each flushed
    // at once.
    std::printf("morvane-segservice listening on http://127.0.0.1:%u (mode %s)\n", unsigned(server.port()),
                serviceModeName(options.responder.mode).constData());
    std::fflush(stdout);
    QObject::connect(&server, &SegmentationServer::connectionAccepted, [](int connection) {
        std::printf("morvane-segservice: connection %d accepted\n", connection);
        std::fflush(stdout);
    });
    QObject::connect(&server, &SegmentationServer::requestHandled,
                     [](int connection, const QByteArray& method, const QByteArray& target, int status) {
                         std::printf("morvane-segservice: connection %d request %s %s -> %d\n", connection,
                                     printable(method, 20).constData(), printable(target, 200).constData(),
                                     status);
                         std::fflush(stdout);
                     });
    QObject::connect(&server, &SegmentationServer::connectionClosed, [](int connection, bool answered) {
        std::printf("morvane-segservice: connection %d closed %s\n", connection,
                    answered ? "answered" : "unanswered");
        std::fflush(stdout);
    });
    return app.exec();
}
