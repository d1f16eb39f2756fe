/*
 * Counts the processors in the process's affinity mask, falling back to hardware_concurrency and
 * then to 1. workerCount caps this count at 16.
 */
#include "common/ParallelChunks.h"

#include <sched.h>

namespace morvane {

unsigned int processorCount() {
    unsigned int n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned int>(CPU_COUNT(&set));
    if (n == 0) n = std::thread::hardware_concurrency();
    return std::max(n, 1u);
}

unsigned int workerCount() {
    // The count is computed on the first call and then kept for the whole process.
    static const unsigned int count = std::min(processorCount(), 16u);
    return count;
}

} // namespace morvane
