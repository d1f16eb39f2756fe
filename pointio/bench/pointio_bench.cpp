// pointio_bench [--repeat N] [--block N] FILE...
//
// Reads each file with the point-file library and prints one JSON object per line: the figures of
// the points (count, extremes, sums, first point, which optional dimensions exist) and the speed
// of the read. A second line per file gives the speed of a plain pass over the same bytes from the
// page cache, the limit a reader could reach. A file that fails gives {"file","error"} and the
// benchmark goes on with the next.
#include "pointio/MappedFile.h"
#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// JSON has no NaN or infinity: such a figure (the extremes of a file without points) is null.
std::string jsonNumber(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string jsonTriple(const std::array<double, 3>& v) {
    return "[" + jsonNumber(v[0]) + "," + jsonNumber(v[1]) + "," + jsonNumber(v[2]) + "]";
}

struct Figures {
    std::string driver;
    std::uint64_t points = 0;
    std::array<double, 3> min{}, max{}, sum{}, first{};
    bool rgb = false, intensity = false;
    double seconds = 0;
};

// One full read as a consumer would do it: every block is visited and folded into the figures.
Figures readOnce(const std::string& path, std::size_t blockSize) {
    Figures f;
    const auto start = Clock::now();
    auto reader = pointio::openPointFile(path);
    f.driver = reader->driver();
    f.rgb = reader->hasColor();
    f.intensity = reader->hasIntensity();
    const double inf = std::numeric_limits<double>::infinity();
    std::array<double, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf}, sum{0, 0, 0};
    pointio::PointBlock b;
    while (std::size_t n = reader->read(b, blockSize)) {
        if (f.points == 0) f.first = {b.x[0], b.y[0], b.z[0]};
        // One pass over the three columns: the three left-to-right sums are independent chains
        // that run side by side.
        double lx = lo[0], ly = lo[1], lz = lo[2], hx = hi[0], hy = hi[1], hz = hi[2];
        double sx = sum[0], sy = sum[1], sz = sum[2];
        for (std::size_t i = 0; i < n; ++i) {
            const double x = b.x[i], y = b.y[i], z = b.z[i];
            lx = std::min(lx, x);
            ly = std::min(ly, y);
            lz = std::min(lz, z);
            hx = std::max(hx, x);
            hy = std::max(hy, y);
            hz = std::max(hz, z);
            sx += x;
            sy += y;
            sz += z;
        }
        lo = {lx, ly, lz};
        hi = {hx, hy, hz};
        sum = {sx, sy, sz};
        f.points += n;
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (f.points > 0) {
        f.min = lo;
        f.max = hi;
    }
    f.sum = sum;
    return f;
}

// A plain pass over the file's bytes from the page cache, copied in the same runs the LAS reader
// uses and summed, so every byte is touched once: the limit a reader of this file could reach.
double plainReadSeconds(const std::string& path, std::uint64_t& bytes) {
    const auto start = Clock::now();
    pointio::MappedFile file(path);
    std::vector<std::uint8_t> buffer(256 * 1024);
    std::uint64_t acc = 0;
    for (std::uint64_t at = 0; at < file.size(); at += buffer.size()) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(buffer.size(), file.size() - at));
        file.readAt(at, n, buffer.data());
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, buffer.data() + i, 8);
            acc += w;
        }
        for (; i < n; ++i)
            acc += buffer[i];
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    bytes = file.size();
    static volatile std::uint64_t sink; // keeps the sum, so the pass is not optimised away
    sink = acc;
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    int repeat = 3;
    std::size_t blockSize = 1 << 16;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--block" && i + 1 < argc)
            blockSize = std::max<long>(1, std::atol(argv[++i]));
        else if (arg == "-h" || arg == "--help") {
            std::printf("usage: pointio_bench [--repeat N] [--block N] FILE...\n");
            return 0;
        } else
            files.push_back(arg);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: pointio_bench [--repeat N] [--block N] FILE...\n");
        return 2;
    }

    for (const std::string& path : files) {
        try {
            Figures best;
            for (int r = 0; r < repeat; ++r) {
                Figures f = readOnce(path, blockSize);
                if (r == 0 || f.seconds < best.seconds) best = f;
            }
            const double mpts = best.seconds > 0 ? best.points / best.seconds / 1e6 : 0;
            std::printf(
                "{\"file\":%s,\"format\":%s,\"points\":%llu,\"min\":%s,\"max\":%s,\"sum\":%s,\"first\":%s,"
                "\"rgb\":%s,\"intensity\":%s,\"seconds\":%.6f,\"mpts_per_s\":%.2f}\n",
                jsonString(path).c_str(), jsonString(best.driver).c_str(), (unsigned long long)best.points,
                jsonTriple(best.min).c_str(), jsonTriple(best.max).c_str(), jsonTriple(best.sum).c_str(),
                jsonTriple(best.first).c_str(), best.rgb ? "true" : "false",
                best.intensity ? "true" : "false", best.seconds, mpts);

            double plain = 0;
            std::uint64_t bytes = 0;
            for (int r = 0; r < repeat; ++r) {
                const double s = plainReadSeconds(path, bytes);
                if (r == 0 || s < plain) plain = s;
            }
            std::printf("{\"file\":%s,\"plain_read\":true,\"bytes\":%llu,\"seconds\":%.6f,\"gb_per_s\":%.2f,"
                        "\"mpts_per_s\":%.2f,\"reader_over_plain\":%.2f}\n",
                        jsonString(path).c_str(), (unsigned long long)bytes, plain,
                        plain > 0 ? bytes / plain / 1e9 : 0, plain > 0 ? best.points / plain / 1e6 : 0,
                        plain > 0 ? best.seconds / plain : 0);
        } catch (const std::exception& e) {
            std::printf("{\"file\":%s,\"error\":%s}\n", jsonString(path).c_str(),
                        jsonString(e.what()).c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
