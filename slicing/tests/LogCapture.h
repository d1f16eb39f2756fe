#pragma once
// Collects the Qt messages logged while it exists, then gives the handler back.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <utility>
#include <vector>

class LogCapture {
public:
    LogCapture() {
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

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
    // Lines of `type` that contain `containing`.
    int count(QtMsgType type, const QString& containing) const {
        int n = 0;
        for (const auto& m : messages())
            if (m.first == type && m.second.contains(containing)) ++n;
        return n;
    }
    std::size_t size() const { return messages().size(); }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }

private:
    std::vector<std::pair<QtMsgType, QString>> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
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

    QtMessageHandler previous_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::pair<QtMsgType, QString>> messages_;
};
