#pragma once
// Runs the GUI thread's events until a condition holds, for tests of work that ends on the GUI
// thread (pool tasks that post their results, progress dialogs deleted later).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>

#include <functional>

// Processes events until `done` holds or `ms` have passed; false on the time-out. deleteLater()
// outside a running event loop needs an explicit push, and once `done` holds the events queued
// before the deletions (such as the model tree's notification) are processed too.
inline bool processEventsUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::processEvents();
    return true;
}

// Runs the events already queued, deferred deletions included, as one turn of the event loop does
// (after an awaited event, so whatever it set off has been delivered before a test checks).
inline void processPendingEvents() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
