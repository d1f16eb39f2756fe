#pragma once
// Collects the Qt messages logged while it exists, from any thread (tasks log from the pool), then
// gives the handler back. Captures nest: an inner one collects while it exists, and the outer one
// collects again once it is gone.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class LogCapture {
public:
    LogCapture() : outer_(current()) {
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        current() = outer_;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every message with its type, in the order logged.
    std::vector<std::pair<QtMsgType, QString>> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    QStringList texts() const {
        QStringList result;
        for (const auto& m : messages())
            result << m.second;
        return result;
    }
    QStringList texts(QtMsgType type) const {
        QStringList result;
        for (const auto& m : messages())
            if (m.first == type) result << m.second;
        return result;
    }
    // Lines that start with `head`.
    int count(const QString& head) const {
        int n = 0;
        for (const auto& m : messages())
            if (m.second.startsWith(head)) ++n;
        return n;
    }
    // Lines of `type`.
    int count(QtMsgType type) const { return texts(type).size(); }
    // Lines of `type` that contain `containing`.
    int count(QtMsgType type, const QString& containing) const {
        int n = 0;
        for (const auto& m : messages())
            if (m.first == type && m.second.contains(containing)) ++n;
        return n;
    }
    bool contains(QtMsgType type, const QString& containing) const { return count(type, containing) > 0; }
    std::size_t size() const { return messages().size(); }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }
    // Every line with its type number, for a failure message.
    std::string dump() const {
        std::string text;
        for (const auto& m : messages())
            text += std::to_string(int(m.first)) + " " + m.second.toStdString() + "\n";
        return text;
    }

private:
    static LogCapture*& current() {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (LogCapture* capture = current()) {
            std::lock_guard<std::mutex> lock(capture->mutex_);
            capture->messages_.emplace_back(type, message);
        }
    }

    LogCapture* outer_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::pair<QtMsgType, QString>> messages_;
};
