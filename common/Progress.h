#pragma once
// How long work reports to its caller without knowing Qt: log lines with a level, and progress as a
// fraction that can ask for a stop. The same algorithm then runs alike in a test, a benchmark and a
// pool task; the Qt side (the task channel) forwards the reports to the GUI thread.
//
//   morvane::Progress progress;
//   progress.log = [](morvane::LogLevel level, const std::string& text) { ... };
//   progress.step = [&](double fraction) { return !cancelled; }; // false asks the work to stop
//   ...
//   if (!progress.report(done / double(total))) return {}; // stopped: an empty result, no error
//
// Log texts are complete as they should appear in the log panel. Callbacks may be called from the
// thread that runs the work; they must be cheap (a few calls per pass, not one per point).
#include <cmath>
#include <functional>
#include <string>

namespace morvane {

enum class LogLevel { Debug, Info, Warning, Error };

using LogFunction = std::function<void(LogLevel level, const std::string& text)>;
// Progress in [0, 1]; returns false to ask the work to stop at its next chance.
using StepFunction = std::function<bool(double fraction)>;

struct Progress {
    LogFunction log;   // may be empty
    StepFunction step; // may be empty: never stops

    // Reports `fraction` (clamped to [0, 1]); false when the caller asked for a stop.
    bool report(double fraction) const {
        if (!step) return true;
        return step(fraction < 0.0 ? 0.0 : (fraction > 1.0 ? 1.0 : fraction));
    }
    void write(LogLevel level, const std::string& text) const {
        if (log) log(level, text);
    }
    void debug(const std::string& text) const { write(LogLevel::Debug, text); }
    void info(const std::string& text) const { write(LogLevel::Info, text); }
    void warning(const std::string& text) const { write(LogLevel::Warning, text); }
    void error(const std::string& text) const { write(LogLevel::Error, text); }

    // Work that shows whole percents reports `percent` as the fraction percent / 100; the receiver
    // gets the same whole percent back with percentOf.
    bool reportPercent(int percent) const { return report(percent / 100.0); }
};

// The whole percent nearest to `fraction` (a fraction reported by reportPercent gives its percent).
inline int percentOf(double fraction) {
    return static_cast<int>(std::lround(fraction * 100.0));
}

} // namespace morvane
