// laz_bench: decoding speed of LAZ files on one core and on every core.
//
// Builds a large LAZ file in the temporary folder by repeating the full chunks of a real file
// (autzen_trim.laz: point format 3, chunks of 50000 points) with a new chunk table and header,
// decodes it with one thread and with one thread per core, and prints JSON lines. Beside them, where
// node finds the laz-perf package (its module path or NODE_PATH), laz-perf's speed on the same file
// (one thread; its WebAssembly build has no other), as the anchor.
//
//   laz_bench [--points N] [--threads N] [--source file.laz] [--keep]
// --threads: the "all cores" run's thread count (default: one per hardware thread).
//
// On a shared machine the wall clock counts time other processes took: each line also gives the
// process's CPU seconds and the speed per CPU second.
#include "pointio/LasHeader.h"
#include "pointio/LazDecoder.h"
#include "pointio/MappedFile.h"
#include "pointio/PointIoError.h"
#include "laz/ChunkTable.h"
#include "laz/LaszipVlr.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pointio;

namespace {

struct Result {
    double seconds = 0;    // wall clock
    double cpuSeconds = 0; // of all threads of the process
    std::uint64_t points = 0;
    std::uint64_t checksum = 0;
};

// Writes a file of the source's header and VLRs, `repeat` copies of its full chunks and then its
// last chunk, with a chunk table for them. Returns the number of points.
std::uint64_t buildFile(const std::string& source, const std::string& target, std::uint64_t wantedPoints) {
    MappedFile in(source);
    const LasHeader h = parseLasHeader(in.data(), in.size(), source);
    const LasVlr* vlr = h.findVlr("laszip encoded", 22204);
    if (!h.compressed || !vlr) throw PointIoError(source + ": not a LAZ file");
    const laz::LaszipVlr laszip = laz::parseLaszipVlr(in.data() + vlr->dataOffset, vlr->dataSize, source);
    const laz::ChunkTable table = laz::readChunkTable(laszip, h, in.data(), in.size(), source);
    if (laszip.variableChunks() || table.chunks.size() < 2)
        throw PointIoError(source + ": needs fixed-size chunks and at least two of them");

    const std::vector<laz::LazChunk> full(table.chunks.begin(), table.chunks.end() - 1);
    const laz::LazChunk last = table.chunks.back();
    const std::uint64_t perRound = full.size() * std::uint64_t(laszip.chunkSize);
    const std::uint64_t rounds = std::max<std::uint64_t>(1, (wantedPoints + perRound - 1) / perRound);
    const std::uint64_t points = rounds * perRound + last.points;
    if (points > 0xFFFFFFFFu) throw PointIoError("too many points for a LAS 1.2 header");

    std::vector<laz::LazChunk> chunks;
    std::vector<std::uint8_t> header(in.data(), in.data() + h.offsetToPointData);
    const std::uint32_t legacyCount = std::uint32_t(points);
    std::memcpy(header.data() + 107, &legacyCount, 4);
    std::memset(header.data() + 111, 0, 20); // points by return: no longer known

    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    std::int64_t tableOffset = 0;
    out.write(reinterpret_cast<const char*>(&tableOffset), 8);
    std::uint64_t pos = h.offsetToPointData + 8;
    auto copy = [&](const laz::LazChunk& c) {
        out.write(reinterpret_cast<const char*>(in.data() + c.offset), std::streamsize(c.bytes));
        chunks.push_back(c);
        chunks.back().offset = pos;
        pos += c.bytes;
    };
    for (std::uint64_t r = 0; r < rounds; ++r)
        for (const laz::LazChunk& c : full)
            copy(c);
    copy(last);
    const std::vector<std::uint8_t> tableBytes = laz::encodeChunkTable(chunks, false);
    out.write(reinterpret_cast<const char*>(tableBytes.data()), std::streamsize(tableBytes.size()));
    tableOffset = std::int64_t(pos);
    out.seekp(std::streamoff(h.offsetToPointData));
    out.write(reinterpret_cast<const char*>(&tableOffset), 8);
    if (!out) throw PointIoError("cannot write " + target);
    return points;
}

Result decode(const std::string& path, unsigned threads) {
    MappedFile file(path);
    const LasHeader h = parseLasHeader(file.data(), file.size(), path);
    // Touch every page first, so both runs read from memory.
    volatile std::uint8_t sink = 0;
    for (std::size_t i = 0; i < file.size(); i += 4096)
        sink = sink + file.data()[i];

    const std::size_t block = 65536;
    std::vector<std::uint8_t> buffer(block * h.pointRecordLength);
    Result r;
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<LazDecoder> decoder = openLazDecoder(h, file, threads);
    while (std::size_t n = decoder->read(buffer.data(), block)) {
        r.points += n;
        for (std::size_t i = 0; i < n; ++i) { // X of every record: both runs must agree
            std::int32_t x;
            std::memcpy(&x, buffer.data() + i * h.pointRecordLength, 4);
            r.checksum = r.checksum * 31 + std::uint32_t(x);
        }
    }
    decoder.reset();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    return r;
}

// The one-minute load average: other processes on the machine skew the all-cores figure.
double loadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

// laz-perf (the npm package, an Emscripten build) decoding the same file under node: best of three
// runs, timed inside node around the decoding alone. Prints one line either way.
void lazPerfLine(const std::string& file, std::uint64_t points) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string script =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/morvane_lazperf_" + std::to_string(::getpid()) + ".js";
    {
        std::ofstream js(script, std::ios::trunc);
        js << R"JS(
let lp;
try { lp = require('laz-perf'); } catch (e) { console.log('unavailable ' + e.code); process.exit(0); }
const data = require('fs').readFileSync(process.argv[2]);
const run = (Module) => {
  const size = data.byteLength;
  const buf = Module._malloc(size);
  Module.HEAPU8.set(data, buf);
  let best = 1e30, n = 0;
  for (let r = 0; r < 3; ++r) {
    const laz = new Module.LASZip();
    laz.open(buf, size);
    const count = laz.getCount(), length = laz.getPointLength();
    const point = Module._malloc(length);
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < count; ++i) laz.getPoint(point);
    const s = Number(process.hrtime.bigint() - t0) / 1e9;
    Module._free(point);
    laz.delete();
    if (s < best) best = s;
    n = count;
  }
  console.log('decoded ' + n + ' ' + best);
};
if (lp.LASZip) run(lp);
else if (typeof lp === 'function') Promise.resolve(lp()).then(run);
else if (lp.LazPerf && typeof lp.LazPerf.create === 'function') lp.LazPerf.create().then(run);
else console.log('unavailable unknown-interface');
)JS";
    }
    const std::string command = "node '" + script + "' '" + file + "' 2>&1";
    std::string output;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p))
            output += buffer;
        ::pclose(p);
    } else {
        output = "unavailable no-node";
    }
    std::remove(script.c_str());
    unsigned long long decoded = 0;
    double seconds = 0;
    if (std::sscanf(output.c_str(), "decoded %llu %lf", &decoded, &seconds) == 2 && seconds > 0) {
        std::printf("{\"bench\":\"laz_decode_lazperf\",\"points\":%llu,\"threads\":1,\"seconds\":%.4f,"
                    "\"mpts_per_s\":%.3f,\"all_points\":%s}\n",
                    decoded, seconds, decoded / seconds / 1e6, decoded == points ? "true" : "false");
    } else {
        std::string reason;
        for (char c : output.substr(0, 200))
            if (c != '"' && c != '\\' && c != '\n') reason += c;
        std::printf("{\"bench\":\"laz_decode_lazperf\",\"available\":false,\"reason\":\"%s\"}\n",
                    reason.c_str());
    }
}

Result best(const std::string& path, unsigned threads, int runs) {
    Result b;
    for (int i = 0; i < runs; ++i) {
        const Result r = decode(path, threads);
        if (i == 0 || r.seconds < b.seconds) b = r;
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t wanted = 20000000;
    std::string source = std::string(MORVANE_TESTDATA_DIR) + "/laz/autzen_trim.laz";
    bool keep = false;
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--points" && i + 1 < argc)
            wanted = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--threads" && i + 1 < argc)
            cores = unsigned(std::max(1L, std::strtol(argv[++i], nullptr, 10)));
        else if (a == "--source" && i + 1 < argc)
            source = argv[++i];
        else if (a == "--keep")
            keep = true;
        else {
            std::fprintf(stderr,
                         "usage: laz_bench [--points N] [--threads N] [--source file.laz] [--keep]\n");
            return 2;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string target =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/morvane_laz_bench_" + std::to_string(::getpid()) + ".laz";
    try {
        const std::uint64_t points = buildFile(source, target, wanted);
        const double loadBefore = loadAverage();
        const Result one = best(target, 1, 3);
        const Result all = best(target, cores, 3);
        if (one.points != points || all.points != points || one.checksum != all.checksum) {
            std::fprintf(stderr, "decoded %llu and %llu of %llu points, checksums %s\n",
                         (unsigned long long)one.points, (unsigned long long)all.points,
                         (unsigned long long)points, one.checksum == all.checksum ? "equal" : "differ");
            return 1;
        }
        // Mpts/s by wall clock; cpu_seconds shows how much of it other processes took away.
        auto line = [&](unsigned threads, const Result& r) {
            std::printf(
                "{\"bench\":\"laz_decode\",\"source\":\"%s\",\"points\":%llu,\"threads\":%u,"
                "\"seconds\":%.4f,\"cpu_seconds\":%.4f,\"mpts_per_s\":%.3f,\"mpts_per_cpu_s\":%.3f}\n",
                source.c_str(), (unsigned long long)points, threads, r.seconds, r.cpuSeconds,
                points / r.seconds / 1e6, points / r.cpuSeconds / 1e6);
        };
        line(1, one);
        line(cores, all);
        lazPerfLine(target, points);
        const double speedup = one.seconds / all.seconds;
        std::printf("{\"bench\":\"laz_decode_scaling\",\"cores\":%u,\"speedup\":%.3f,\"efficiency\":%.3f,"
                    "\"load_average_before\":%.2f,\"load_average_after\":%.2f}\n",
                    cores, speedup, speedup / cores, loadBefore, loadAverage());
        if (!keep) std::remove(target.c_str());
    } catch (const std::exception& e) {
        std::remove(target.c_str());
        std::fprintf(stderr, "laz_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
