#pragma once
// Collects the Qt messages logged while it exists (from any thread, the sketch tasks log from the
// pool), then gives the handler back.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <utility>
#include <vector>

class SketchLogCapture {
public:
    SketchLogCapture() {
        current() = this;
        previous_ = qInstallMessageHandler(&SketchLogCapture::handle);
    }
    ~SketchLogCapture() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    SketchLogCapture(const SketchLogCapture&) = delete;
    SketchLogCapture& operator=(const SketchLogCapture&) = delete;

    QStringList texts(QtMsgType type) {
        std::lock_guard<std::mutex> lock(mutex_);
        QStringList result;
        for (const auto& m : list_)
            if (m.first == type) result << m.second;
        return result;
    }
    bool contains(QtMsgType type, const QString& part) {
        for (const QString& text : texts(type))
            if (text.contains(part)) return true;
        return false;
    }

private:
    static SketchLogCapture*& current() {
        static SketchLogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (SketchLogCapture* capture = current()) {
            std::lock_guard<std::mutex> lock(capture->mutex_);
            capture->list_.emplace_back(type, message);
        }
    }

    QtMessageHandler previous_ = nullptr;
    std::mutex mutex_;
    std::vector<std::pair<QtMsgType, QString>> list_;
};
