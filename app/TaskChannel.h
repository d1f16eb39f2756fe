#pragma once
// The road from pool tasks back to the GUI thread. Load tasks, display conversions and the
// segmentation tasks never touch a window: what they report (log lines, progress, their results)
// goes through a TaskChannel as queued calls, which the receiver's thread runs in the order they were
// posted, and which are dropped once the channel is closed (its owner is going away) or the receiver
// is gone. Tasks hold the channel by shared pointer, so it outlives them all.
//
// The channel also holds the scene shift of its scene (common/SceneShift.h): load tasks resolve it
// from any thread through the channel; when a call sets it, the new shift is published to the GUI
// thread by a queued call of the shift listener, so the GUI's copy is only ever written there.
#include "common/Progress.h"
#include "common/SceneShift.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Made with std::make_shared (posted calls keep the channel alive until they have run).
class TaskChannel : public std::enable_shared_from_this<TaskChannel> {
public:
    // Writes one line of a task to the log, on the receiver's thread.
    using LineWriter = std::function<void(morvane::LogLevel level, const std::string& text)>;
    // Told on the receiver's thread when the scene shift has been set.
    using ShiftListener = std::function<void(const Eigen::Vector3d& shift)>;

    TaskChannel(QObject* receiver, LineWriter writeLine, ShiftListener shiftSet = {});

    // Any thread: runs `call` on the receiver's thread after everything posted before it; nothing
    // happens once the channel is closed or the receiver is gone.
    void post(std::function<void()> call);
    // The same with the receiver, for callers that are not members of it.
    template <class Receiver> void post(std::function<void(Receiver&)> call) {
        postToReceiver(
            [call = std::move(call)](QObject* receiver) { call(*static_cast<Receiver*>(receiver)); });
    }

    // Any thread: a log line of a task, written by the line writer on the receiver's thread.
    void log(morvane::LogLevel level, const std::string& text);
    // Any thread: a progress report, queued to the receiver's slot onExportProcess(std::string, int).
    void reportProgress(const std::string& name, int percent);

    // Any thread: the scene shift for a file whose first points lie in the box (file coordinates,
    // metres), by the rule of common/SceneShift.h; publishes a newly set shift.
    Eigen::Vector3d resolveShift(const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax);
    // A resolver for the load functions, bound to this channel (it keeps the channel alive).
    morvane::ShiftResolver shiftResolver();
    // Makes `shift` the scene's shift when none is set (a cached node restored first; publishes it);
    // true when the shift in effect equals `shift` afterwards.
    bool adoptShift(const Eigen::Vector3d& shift);
    // The shift in effect (zero while none is set).
    Eigen::Vector3d shift() const { return shift_.value(); }

    // Asks the tasks that can end early (segmentation runs) to stop at their next step: the program
    // is ending and nobody will look at their result. What they post still arrives while the channel
    // is open. Idempotent; close() implies it.
    void requestStop();
    // Any thread: true once a stop was asked for or the channel is closed.
    bool stopRequested() const { return stopRequested_.load(); }
    // A step function for the algorithms (common/Progress.h) that asks them to stop once a stop was
    // requested; it keeps the channel alive.
    morvane::StepFunction stopWhenRequested();
    // The progress report of a load or conversion task, bound to this channel (it keeps the channel
    // alive): its lines go to log; its fractions, when `progressName` is not empty, to
    // reportProgress(progressName, morvane::percentOf(fraction)); its step asks the task to stop once
    // a stop was requested.
    morvane::Progress taskProgress(const std::string& progressName);

    // Drops everything posted from now on (the owner is going away) and asks running tasks to stop.
    // Idempotent.
    void close();

private:
    void postToReceiver(std::function<void(QObject*)> call);
    void publishShift(const Eigen::Vector3d& shift);

    mutable std::mutex mutex_;
    QObject* receiver_;
    LineWriter writeLine_;
    ShiftListener shiftSet_;
    morvane::SceneShift shift_;
    std::atomic<bool> stopRequested_{false};
};
