// Writes an E57 file of many points (one scan, cartesian float coordinates and 8-bit colour, or
// 24-bit scaled-integer coordinates with colour and intensity) in a temporary folder, reads it back
// through openPointFile on one thread and prints one JSON line per run:
//   {"bench":"e57_read","layout":...,"points":...,"seconds":...,"mpts_per_s":...}
// Usage: e57_bench [points (default 10000000)] [runs (default 3)]
#include "ProcessFigures.h"
#include "E57FileWriter.h"

#include "pointio/PointReader.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace pointio;
using namespace pointio::bench;

namespace {

// A façade-like scan: points on a 2000 m wide wall grid with some relief, in metres.
double coordinate(std::size_t axis, std::uint64_t r) {
    const double u = double(r % 4000) * 0.5, v = double(r / 4000) * 0.01;
    switch (axis) {
    case 0:
        return 500000.0 + u;
    case 1:
        return 4000000.0 + 0.05 * std::sin(u * 0.1) + 0.02 * std::cos(v);
    default:
        return 100.0 + v;
    }
}

E57WriterScan floatScan(std::uint64_t points) {
    E57WriterScan scan;
    scan.fields = {
        E57WriterField::floating("cartesianX", true),  E57WriterField::floating("cartesianY", true),
        E57WriterField::floating("cartesianZ", true),  E57WriterField::integer("colorRed", 0, 255),
        E57WriterField::integer("colorGreen", 0, 255), E57WriterField::integer("colorBlue", 0, 255)};
    scan.records = points;
    // Scanner-local coordinates; the pose moves them to the site frame.
    scan.extraXml = R"(<name type="String"><![CDATA[bench]]></name><pose type="Structure">
        <rotation type="Structure"><w type="Float">0.96592582628906831</w><x type="Float"/><y type="Float"/>
        <z type="Float">0.25881904510252074</z></rotation>
        <translation type="Structure"><x type="Float">500000</x><y type="Float">4000000</y><z type="Float">100</z>
        </translation></pose>)";
    scan.value = [](std::size_t k, std::uint64_t r) {
        E57WriterValue v;
        if (k < 3)
            v.real = coordinate(k, r) - (k == 0 ? 500000.0 : k == 1 ? 4000000.0 : 100.0);
        else
            v.raw = std::int64_t((r * (k * 37 + 11)) % 256);
        return v;
    };
    return scan;
}

E57WriterScan scaledScan(std::uint64_t points) {
    E57WriterScan scan;
    const std::int64_t lo = -8388608, hi = 8388607; // 24 bits of 1 mm: +-8.3 km
    scan.fields = {E57WriterField::scaled("cartesianX", lo, hi, 1e-3),
                   E57WriterField::scaled("cartesianY", lo, hi, 1e-3),
                   E57WriterField::scaled("cartesianZ", lo, hi, 1e-3),
                   E57WriterField::scaled("intensity", 0, 2047, 1.0 / 2047),
                   E57WriterField::integer("colorRed", 0, 255),
                   E57WriterField::integer("colorGreen", 0, 255),
                   E57WriterField::integer("colorBlue", 0, 255),
                   E57WriterField::integer("cartesianInvalidState", 0, 2)};
    scan.records = points;
    scan.value = [](std::size_t k, std::uint64_t r) {
        E57WriterValue v;
        static const double origin[3] = {500800.0, 4000000.0, 120.0};
        if (k < 3)
            v.raw = std::llround((coordinate(k, r) - origin[k]) * 1e3);
        else if (k == 3)
            v.raw = std::int64_t(r % 2048);
        else if (k < 7)
            v.raw = std::int64_t((r * (k * 37 + 11)) % 256);
        else
            v.raw = r % 1000 == 0 ? 2 : 0;
        return v;
    };
    return scan;
}

void run(const char* layout, const E57WriterScan& scan, const std::string& path, int runs) {
    const double w0 = wallSeconds();
    E57FileWriter::write(path, {scan});
    const double written = wallSeconds() - w0;
    struct stat st {};
    ::stat(path.c_str(), &st);
    std::printf(
        "{\"bench\":\"e57_write\",\"layout\":\"%s\",\"points\":%llu,\"bytes\":%lld,\"seconds\":%.3f}\n",
        layout, (unsigned long long)scan.records, (long long)st.st_size, written);
    for (int i = 0; i < runs; ++i) {
        const double t0 = wallSeconds();
        auto reader = openPointFile(path);
        PointBlock block;
        std::uint64_t points = 0;
        double checksum = 0;
        std::uint64_t colours = 0;
        while (std::size_t n = reader->read(block, 1 << 16)) {
            points += n;
            checksum += block.x[0] + block.y[n - 1] + block.z[n / 2];
            if (block.red) colours += block.red[0] + block.green[n - 1] + block.blue[n / 2];
        }
        const double seconds = wallSeconds() - t0;
        std::printf("{\"bench\":\"e57_read\",\"layout\":\"%s\",\"run\":%d,\"points\":%llu,\"seconds\":%.3f,"
                    "\"mpts_per_s\":%.2f,\"mb_per_s\":%.1f,\"checksum\":%.6e,\"colour_sum\":%llu}\n",
                    layout, i, (unsigned long long)points, seconds, points / seconds / 1e6,
                    st.st_size / seconds / 1e6, checksum, (unsigned long long)colours);
        std::fflush(stdout);
    }
    std::remove(path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t points = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000ull;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    char dir[] = "/tmp/morvane-e57-bench-XXXXXX";
    if (!::mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = std::string(dir) + "/bench.e57";
    try {
        run("cartesian_float_rgb", floatScan(points), path, runs);
        run("scaled24_rgb_intensity_state", scaledScan(points), path, runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "e57_bench: %s\n", e.what());
        std::remove(path.c_str());
        ::rmdir(dir);
        return 1;
    }
    ::rmdir(dir);
    return 0;
}
