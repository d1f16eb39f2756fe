// The PCD road: our header check, then PCL's reader behind it, then the record filling. PCL reads
// by path, so each input is written to a file of its own first. A refusal (an error line, or an
// exception the load task catches and logs) is the expected answer; a crash, a sanitizer report or
// an allocation beyond the malloc limit is a finding.
#include "CloudLoading.h"

#include <pcl/console/print.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>

namespace {

std::string scratchPath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/morvane-fuzz-pcd-" + std::to_string(::getpid()) +
           ".pcd";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pcl::console::setVerbosityLevel(pcl::console::L_ALWAYS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratchPath();
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return 0;
        if (size > 0) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    cloud::LoadCallbacks callbacks;
    callbacks.progress.log = [](cloud::LogLevel, const std::string&) {};
    try {
        const auto loaded = cloud::readPcdFile(path, "fuzz", callbacks);
        if (loaded) {
            const PointCloud& cloud = loaded->cloud;
            const std::size_t n = cloud.x.size();
            if (cloud.pointCount != n || cloud.y.size() != n || cloud.z.size() != n) __builtin_trap();
            // Never more points than the file's bytes can carry (one byte a value at the least).
            if (n > size) __builtin_trap();
        }
    } catch (const std::exception&) {
        // The load task catches and logs these.
    }
    return 0;
}
