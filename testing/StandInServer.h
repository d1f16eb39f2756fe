#pragma once
// The contour-segmentation stand-in (morvane-segservice from the same bin/ folder, or the program
// named by MORVANE_SEGSERVICE) as a child process on a free port of 127.0.0.1; killed when this
// object goes.
//
// The stand-in prints a line for every connection it accepts, every request it reads and every
// connection that closes; this object counts them as they arrive (while the test runs events), so
// a test can await the decisive event ("the request arrived", "the exchange is over") and then
// check what did not happen, instead of waiting a while.
#include "testing/EventWait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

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
        // Blocking until the address is printed, so no other event of the test runs meanwhile.
        // Generous: a loaded machine (parallel test runs) can take seconds to start the process.
        QElapsedTimer clock;
        clock.start();
        while (url_.isEmpty() && clock.elapsed() < 30000 && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(1000);
            readOutput();
        }
        if (url_.isEmpty()) {
            error_ = "stand-in server printed no address: " + events_.toStdString();
            return;
        }
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    }
    ~Server() {
        if (process_.state() != QProcess::NotRunning) {
            process_.disconnect();
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    QUrl url() const { return url_; }

    // What the stand-in reported so far: connections accepted, requests read (or refused),
    // connections closed after a whole answer, and closed without one (the client went first).
    int accepted() const { return accepted_; }
    int requests() const { return requests_; }
    int answered() const { return answered_; }
    int unanswered() const { return unanswered_; }
    int closed() const { return answered_ + unanswered_; }
    // The report lines, for failure messages.
    std::string events() const { return events_.toStdString(); }

    // Runs events until `n` requests have arrived in all; false after `ms` without them.
    bool awaitRequests(int n, int ms = 20000) {
        return processEventsUntil([this, n] { return requests_ >= n; }, ms);
    }
    // Runs events until `n` connections have closed in all, so those exchanges are over on both
    // sides; false after `ms` without them.
    bool awaitClosed(int n, int ms = 20000) {
        return processEventsUntil([this, n] { return closed() >= n; }, ms);
    }

private:
    void readOutput() {
        pending_ += process_.readAllStandardOutput();
        for (int end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending_.left(end));
            pending_.remove(0, end + 1);
            events_ += line + '\n';
            static const QRegularExpression listening("listening on (http://127\\.0\\.0\\.1:\\d+)");
            static const QRegularExpression event("^morvane-segservice: connection \\d+ (\\w+)(?: (\\w+))?");
            const QRegularExpressionMatch match = listening.match(line);
            if (match.hasMatch() && url_.isEmpty()) {
                url_ = QUrl(match.captured(1));
                continue;
            }
            const QRegularExpressionMatch e = event.match(line);
            if (!e.hasMatch()) continue;
            if (e.captured(1) == QLatin1String("accepted"))
                ++accepted_;
            else if (e.captured(1) == QLatin1String("request"))
                ++requests_;
            else if (e.captured(1) == QLatin1String("closed"))
                ++(e.captured(2) == QLatin1String("answered") ? answered_ : unanswered_);
        }
    }

    QProcess process_;
    QUrl url_;
    std::string error_;
    QByteArray pending_;
    QString events_;
    int accepted_ = 0;
    int requests_ = 0;
    int answered_ = 0;
    int unanswered_ = 0;
};

} // namespace standin
