#include "TaskChannel.h"

#include <QMetaObject>

#include <utility>

TaskChannel::TaskChannel(QObject* receiver, LineWriter writeLine, ShiftListener shiftSet)
    : receiver_(receiver), writeLine_(std::move(writeLine)), shiftSet_(std::move(shiftSet)) {}

void TaskChannel::postToReceiver(std::function<void(QObject*)> call) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!receiver_) return;
    QObject* target = receiver_;
    // Queued with the receiver as context: Qt drops the call when the receiver is destroyed first.
    QMetaObject::invokeMethod(
        target, [target, call = std::move(call)] { call(target); }, Qt::QueuedConnection);
}

void TaskChannel::post(std::function<void()> call) {
    postToReceiver([call = std::move(call)](QObject*) { call(); });
}

void TaskChannel::log(morvane::LogLevel level, const std::string& text) {
    postToReceiver([self = shared_from_this(), level, text](QObject*) {
        if (self->writeLine_) self->writeLine_(level, text);
    });
}

void TaskChannel::reportProgress(const std::string& name, int percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!receiver_) return;
    QMetaObject::invokeMethod(receiver_, "onExportProcess", Qt::QueuedConnection, Q_ARG(std::string, name),
                              Q_ARG(int, percent));
}

Eigen::Vector3d TaskChannel::resolveShift(const Eigen::Vector3d& boundsMin,
                                          const Eigen::Vector3d& boundsMax) {
    bool adopted = false;
    const Eigen::Vector3d shift = shift_.resolve(boundsMin, boundsMax, &adopted);
    if (adopted) publishShift(shift);
    return shift;
}

morvane::ShiftResolver TaskChannel::shiftResolver() {
    return [self = shared_from_this()](const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax) {
        return self->resolveShift(boundsMin, boundsMax);
    };
}

bool TaskChannel::adoptShift(const Eigen::Vector3d& shift) {
    bool adopted = false;
    const bool same = shift_.adopt(shift, &adopted);
    if (adopted) publishShift(shift_.value());
    return same;
}

void TaskChannel::publishShift(const Eigen::Vector3d& shift) {
    postToReceiver([self = shared_from_this(), shift](QObject*) {
        if (self->shiftSet_) self->shiftSet_(shift);
    });
}

void TaskChannel::requestStop() {
    stopRequested_.store(true);
}

morvane::StepFunction TaskChannel::stopWhenRequested() {
    return [self = shared_from_this()](double) { return !self->stopRequested(); };
}

morvane::Progress TaskChannel::taskProgress(const std::string& progressName) {
    morvane::Progress progress;
    progress.log = [self = shared_from_this()](morvane::LogLevel level, const std::string& text) {
        self->log(level, text);
    };
    if (progressName.empty())
        progress.step = stopWhenRequested();
    else
        progress.step = [self = shared_from_this(), progressName](double fraction) {
            self->reportProgress(progressName, morvane::percentOf(fraction));
            return !self->stopRequested();
        };
    return progress;
}

void TaskChannel::close() {
    requestStop();
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = nullptr;
}
