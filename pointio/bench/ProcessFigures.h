#pragma once
// Figures of the running process for the benchmark programs: wall-clock time and resident memory
// (Linux /proc).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace pointio::bench {

// Seconds on the monotonic clock; only differences mean anything.
inline double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The shortest wall time of `runs` calls of `f`, in seconds.
template <class F> double bestOf(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double start = wallSeconds();
        f();
        best = std::min(best, wallSeconds() - start);
    }
    return best;
}

// A memory field of /proc/self/status in bytes ("VmRSS:" now, "VmHWM:" peak since the last reset);
// 0 when the field is missing.
inline std::size_t residentBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t fieldLength = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, fieldLength, field) == 0)
            return std::strtoull(line.c_str() + fieldLength + 1, nullptr, 10) * 1024;
    return 0;
}

// Lets VmHWM start again from the current resident size (Linux 4.0 and later); false when the
// kernel refused.
inline bool resetResidentPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

} // namespace pointio::bench
