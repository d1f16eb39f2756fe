// The whole load road of one file: the point-file reader chosen by the file's signature, then the
// record filling of the load task (scene shift, colour depth, holes, progress). PointIoError is the
// expected answer to bad input, and it names the file. The columns may hold no more than a few times the
// file's size: their capacity is bounded by what the file's bytes can carry, whatever its header claims.
#include "CloudLoading.h"

#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The file name the fuzzer's bytes travel under, by their signature; LAZ by the compression bit of
// the point format. Anything else is tried as PLY text.
std::string nameFor(const std::uint8_t* data, std::size_t size) {
    if (size >= 4 && std::memcmp(data, "LASF", 4) == 0)
        return size > 104 && (data[104] & 0x80) ? "fuzz.laz" : "fuzz.las";
    if (size >= 8 && std::memcmp(data, "ASTM-E57", 8) == 0) return "fuzz.e57";
    return "fuzz.ply";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = nameFor(data, size);
    cloud::LoadCallbacks callbacks;
    int lines = 0;
    callbacks.progress.log = [&lines](cloud::LogLevel, const std::string&) { ++lines; };
    callbacks.progress.step = [](double fraction) {
        const int percent = morvane::percentOf(fraction);
        if (percent < 0 || percent >= 100) __builtin_trap();
        return true;
    };
    try {
        auto reader = pointio::openPointBuffer(data, size, name);
        const auto loaded = cloud::readPointCloud(*reader, name, "fuzz", callbacks);
        if (!loaded) return 0;
        const PointCloud& cloud = loaded->cloud;
        const std::size_t n = cloud.x.size();
        if (cloud.pointCount != n || cloud.y.size() != n || cloud.z.size() != n) __builtin_trap();
        if (!cloud.r.empty() && (cloud.r.size() != n || cloud.g.size() != n || cloud.b.size() != n))
            __builtin_trap();
        if (!cloud.intensity.empty() && cloud.intensity.size() != n) __builtin_trap();
        // A point takes at least a bit of a compressed file: 8 points a byte, doubled by growth.
        const auto block = cloud::viewedDisplayColumns(cloud);
        if (!block || block->capacity() > 16 * size + 65536) __builtin_trap();
        if (!(cloud.zMin <= cloud.zMax)) __builtin_trap();
    } catch (const pointio::PointIoError& error) {
        // Every refusal names the file, so the log line says which one of a batch failed.
        if (std::string(error.what()).rfind(name + ": ", 0) != 0) __builtin_trap();
    }
    return 0;
}
