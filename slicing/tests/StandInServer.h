#pragma once
// The contour-segmentation stand-in (morvane-segservice from the same bin/ folder, or the program
// named by MORVANE_SEGSERVICE) as a child process on a free port of 127.0.0.1; killed when this
// object goes.
#include "testing/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <string>

namespace standin {

class Server {
public:
    explicit Server(const QStringList& arguments = QStringList()) {
        QString program = qEnvironmentVariable("MORVANE_SEGSERVICE");
        if (program.isEmpty()) program = QCoreApplication::applicationDirPath() + "/morvane-segservice";
        if (!QFileInfo(program).isExecutable()) {
            error_ = "stand-in server not found: " + program.toStdString();
            return;
        }
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, QStringList{"--port", "0"} + arguments);
        if (!process_.waitForStarted(5000)) {
            error_ = "stand-in server did not start: " + process_.errorString().toStdString();
            return;
        }
        const QRegularExpression listening("listening on (http://127\\.0\\.0\\.1:\\d+)");
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        // Generous: a loaded machine (parallel test runs) can take seconds to start the process.
        while (clock.elapsed() < 30000 && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(100);
            output += process_.readAllStandardOutput();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                url_ = QUrl(match.captured(1));
                return;
            }
        }
        error_ = "stand-in server printed no address: " + output.toStdString();
    }
    ~Server() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    QUrl url() const { return url_; }

private:
    QProcess process_;
    QUrl url_;
    std::string error_;
};

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the events until `done` holds or `timeoutMs` passed (the shared event wait); returns `done()`.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    return processEventsUntil(done, timeoutMs);
}

} // namespace standin
