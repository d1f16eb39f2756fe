#pragma once
// How the loading and conversion code reports to its caller without knowing Qt: the common
// progress-and-log report (common/Progress.h), with log lines and progress in whole percents
// (reportPercent). The Qt side (a pool task) forwards them to the main window by queued calls;
// tests and benchmarks collect them.
//
// Log texts are complete as they should appear in the log: where the main window would print an item
// through Qt's message stream as a Qt string (in double quotes), the quotes are already part of the
// text, so the caller passes the line on whole (Window::log, or qInfo().noquote()).
#include "common/Progress.h"

#include <cstdint>
#include <string>

namespace cloud {

// The log levels and line callback of the common progress-and-log report (common/Progress.h).
using LogLevel = morvane::LogLevel;
using LogFunction = morvane::LogFunction;

// A number as Qt's message stream prints it: six significant digits, fixed or scientific notation,
// whichever is shorter (like printf's %g).
std::string streamNumber(double value);

// The item separator and the quoting of Qt's message stream, for lines built from several items.
std::string quoted(const std::string& text);

// Every s-th point reports, s = max(1, floor(n / 5)); at most five or six reports per pass.
class ProgressSchedule {
public:
    explicit ProgressSchedule(std::uint64_t total) : step_(total / 5 > 0 ? total / 5 : 1), next_(step_) {}

    std::uint64_t step() const { return step_; }

    // True after point `done` (counting from 1) when it is a multiple of the step. Calls must come
    // with rising `done`, each point once.
    bool due(std::uint64_t done) {
        if (done != next_) return false;
        next_ += step_;
        return true;
    }

private:
    std::uint64_t step_;
    std::uint64_t next_;
};

} // namespace cloud
