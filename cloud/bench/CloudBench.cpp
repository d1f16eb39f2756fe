// Speed and memory of the road file -> PointCloud -> point geometry. Prints one JSON line per
// scenario: seconds, the geometry's data bytes, and the peak resident memory of the scenario
// (VmHWM, reset before each scenario) against the memory resident before it.
//
//   cloud_bench [points]          synthetic record -> geometry, synthetic reader -> record -> geometry,
//                                 and a generated binary PCD file -> record -> geometry
//   cloud_bench --file PATH       a real point file (LAS, LAZ, E57, PLY, PCD) -> record -> geometry
#include "pointio/bench/ProcessFigures.h"
#include "CloudLoading.h"
#include "PointCloudGeometry.h"

#include "pointio/PointReader.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using pointio::bench::resetResidentPeak;
using pointio::bench::residentBytes;
using pointio::bench::wallSeconds;

// A survey-like cloud: a 1 cm grid of a gently curved roof near UTM (500000, 4400000), with colours
// and 16-bit intensities, in the scene frame already.
PointCloud syntheticRecord(std::size_t n) {
    PointCloud cloud;
    cloud.pointCount = n;
    cloud.x.resize(n);
    cloud.y.resize(n);
    cloud.z.resize(n);
    cloud.r.resize(n);
    cloud.g.resize(n);
    cloud.b.resize(n);
    cloud.intensity.resize(n);
    // The side is floor(sqrt(n)) + 1, so side*side > n, and the points fill rows of side points at
    // 1 cm. Example: n = 10,000,000 gives side 3163, so point 3163 sits at x 0, y 0.01.
    const std::size_t side = static_cast<std::size_t>(std::sqrt(double(n))) + 1;
    // The sentinels let the first point replace both. When n is 0 they stay at 1e30 and -1e30.
    cloud.zMin = 1e30f;
    cloud.zMax = -1e30f;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = float(i % side) * 0.01f, y = float(i / side) * 0.01f;
        const float z = 10.0f + 2.0f * std::sin(x * 0.1f) * std::cos(y * 0.1f);
        cloud.x[i] = x;
        cloud.y[i] = y;
        cloud.z[i] = z;
        cloud.zMin = std::min(cloud.zMin, z);
        cloud.zMax = std::max(cloud.zMax, z);
        // The uint8_t cast wraps each product modulo 256. For example, i = 40 gives red 280,
        // stored as 24.
        cloud.r[i] = std::uint8_t(i * 7);
        cloud.g[i] = std::uint8_t(i * 13);
        cloud.b[i] = std::uint8_t(i * 29);
        // Intensity cycles from 0 to 65535 and starts again.
        cloud.intensity[i] = float(i % 65536);
    }
    return cloud;
}

// Serves the same roof in file coordinates, block by block, as a point-file reader would.
class SyntheticReader : public pointio::PointReader {
public:
    // The side formula is the same as in syntheticRecord, so the grid matches. Here it is offset
    // to x 500000, y 4400000, with z around 50.
    explicit SyntheticReader(std::size_t n)
        : n_(n), side_(static_cast<std::size_t>(std::sqrt(double(n))) + 1) {}
    std::string driver() const override { return "readers.synthetic"; }
    std::uint64_t pointCount() const override { return n_; }
    bool hasColor() const override { return true; }
    bool hasIntensity() const override { return true; }
    std::size_t read(pointio::PointBlock& block, std::size_t maxPoints) override {
        // This takes the remaining points, capped at maxPoints. Once next_ reaches n_, it returns
        // 0, which marks the end.
        const std::size_t got = std::min(maxPoints, n_ - next_);
        x_.resize(got);
        y_.resize(got);
        z_.resize(got);
        red_.resize(got);
        green_.resize(got);
        blue_.resize(got);
        intensity_.resize(got);
        for (std::size_t j = 0; j < got; ++j) {
            const std::size_t i = next_ + j;
            x_[j] = 500000.0 + double(i % side_) * 0.01;
            y_[j] = 4400000.0 + double(i / side_) * 0.01;
            z_[j] = 50.0 + 2.0 * std::sin(x_[j] * 0.1);
            // The multiply binds before the shift, so the low byte of i*7 becomes the high byte of
            // the 16-bit value. For example, i = 1 gives 7 << 8 = 1792.
            red_[j] = std::uint16_t(i * 7 << 8);
            green_[j] = std::uint16_t(i * 13 << 8);
            blue_[j] = std::uint16_t(i * 29 << 8);
            intensity_[j] = float(i % 65536);
        }
        block.count = got;
        block.x = x_.data();
        block.y = y_.data();
        block.z = z_.data();
        block.red = red_.data();
        block.green = green_.data();
        block.blue = blue_.data();
        // The block points into member vectors. The next read resizes them, so the pointers hold
        // only until then.
        block.intensity = intensity_.data();
        next_ += got;
        return got;
    }

private:
    std::size_t n_, side_, next_ = 0;
    std::vector<double> x_, y_, z_;
    std::vector<std::uint16_t> red_, green_, blue_;
    std::vector<float> intensity_;
};

// Writes an ASCII header, then one 16-byte binary record per point: three floats and a uint32 rgb,
// in native byte order.
std::string writePcd(const std::string& folder, std::size_t n) {
    const std::string path = folder + "/bench.pcd";
    std::ofstream out(path, std::ios::binary);
    out << "VERSION 0.7\nFIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F U\nCOUNT 1 1 1 1\nWIDTH " << n
        << "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " << n << "\nDATA binary\n";
    const std::size_t side = static_cast<std::size_t>(std::sqrt(double(n))) + 1;
    std::vector<char> chunk;
    for (std::size_t i = 0; i < n; ++i) {
        const float p[3] = {float(i % side) * 0.01f, float(i / side) * 0.01f, 10.0f + float(i % 97) * 0.01f};
        // Only the low 24 bits are kept, as packed rgb.
        const std::uint32_t rgb = std::uint32_t(i * 2654435761u) & 0xFFFFFF;
        chunk.insert(chunk.end(), reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p) + 12);
        chunk.insert(chunk.end(), reinterpret_cast<const char*>(&rgb),
                     reinterpret_cast<const char*>(&rgb) + 4);
        // The chunk is written out at each 16 MiB (1 << 24 bytes), which bounds its memory. The
        // write after the loop flushes the rest.
        if (chunk.size() >= (1 << 24)) {
            out.write(chunk.data(), std::streamsize(chunk.size()));
            chunk.clear();
        }
    }
    out.write(chunk.data(), std::streamsize(chunk.size()));
    return path;
}

struct Measure {
    std::size_t baseline = 0;
    double start = 0;
    bool peakReset = false;
    // The initializer list reads resident memory and resets the peak. The body then starts the
    // clock, so timing begins after both.
    Measure() : baseline(residentBytes("VmRSS:")), peakReset(resetResidentPeak()) { start = wallSeconds(); }
};

void report(const char* scenario, const Measure& m, std::uint64_t points, double readSeconds,
            double convertSeconds, const osg::Geometry* geometry, std::size_t fileBytes = 0) {
    // VmHWM is the peak since the reset. If the reset failed, it spans the whole process, and
    // peak_reset false in the output marks such a run.
    const std::size_t peak = residentBytes("VmHWM:");
    const std::size_t geometryBytes = geometry ? cloud::geometryDataBytes(*geometry) : 0;
    // Example: a baseline of 100 MB, a peak of 400 MB and 200 MB of geometry give 1.5.
    const double ratio = geometryBytes ? double(peak - m.baseline) / double(geometryBytes) : 0.0;
    std::printf(
        "{\"scenario\": \"%s\", \"points\": %llu, \"file_bytes\": %zu, \"read_seconds\": %.3f, "
        "\"convert_seconds\": %.3f, \"geometry_bytes\": %zu, \"baseline_rss_bytes\": %zu, "
        "\"peak_rss_bytes\": %zu, \"peak_over_geometry\": %.3f, \"peak_minus_baseline_over_geometry\": %.3f, "
        "\"peak_reset\": %s}\n",
        scenario, static_cast<unsigned long long>(points), fileBytes, readSeconds, convertSeconds,
        geometryBytes, m.baseline, peak, geometryBytes ? double(peak) / double(geometryBytes) : 0.0, ratio,
        m.peakReset ? "true" : "false");
    std::fflush(stdout);
}

// The resident memory before the record exists is the baseline, so the peak counts the record and
// the geometry together, as on the road from a load task to the display.
void recordToGeometry(std::size_t n) {
    Measure m;
    PointCloud record = syntheticRecord(n);
    const double t0 = wallSeconds();
    // The record moves into the builder, so the peak counts the record and the geometry as they
    // exist during conversion.
    osg::ref_ptr<osg::Geometry> geometry = cloud::buildPointCloudGeometry(std::move(record));
    report("record_to_geometry", m, n, 0.0, wallSeconds() - t0, geometry.get());
}

void readerToGeometry(std::size_t n) {
    Measure m;
    SyntheticReader reader(n);
    morvane::SceneShift scene;
    cloud::LoadCallbacks callbacks;
    // The resolver is bound to scene, which lives until this function returns, past the load.
    callbacks.resolveShift = scene.resolver();
    callbacks.makeDisplayColumns = cloud::geometryDisplayColumns;
    const double t0 = wallSeconds();
    auto loaded = cloud::readPointCloud(reader, "synthetic.las", "synthetic", callbacks);
    const double t1 = wallSeconds();
    osg::ref_ptr<osg::Geometry> geometry = cloud::buildPointCloudGeometry(std::move(loaded->cloud));
    // This drops the rest of the load result. The high-water mark read by report still counts
    // anything that was resident earlier.
    loaded.reset();
    report("reader_to_record_to_geometry", m, n, t1 - t0, wallSeconds() - t1, geometry.get());
}

void fileToGeometry(const std::string& path, const char* scenario) {
    Measure m;
    morvane::SceneShift scene;
    cloud::LoadCallbacks callbacks;
    callbacks.resolveShift = scene.resolver();
    callbacks.makeDisplayColumns = cloud::geometryDisplayColumns;
    const double t0 = wallSeconds();
    std::optional<cloud::LoadedPointCloud> loaded;
    // PCD files take readPcdFile, and every other format takes readPointFile.
    if (morvane::pointFileRoad(path) == morvane::PointFileRoad::Pcd)
        loaded = cloud::readPcdFile(path, cloud::fileStem(path), callbacks);
    else
        loaded = cloud::readPointFile(path, cloud::fileStem(path), callbacks);
    const double t1 = wallSeconds();
    // A failed load prints only to standard error and writes no JSON line.
    if (!loaded) {
        std::fprintf(stderr, "no cloud in %s\n", path.c_str());
        return;
    }
    const std::uint64_t points = loaded->cloud.pointCount;
    osg::ref_ptr<osg::Geometry> geometry = cloud::buildPointCloudGeometry(std::move(loaded->cloud));
    loaded.reset();
    // The file size goes into the file_bytes field.
    report(scenario, m, points, t1 - t0, wallSeconds() - t1, geometry.get(),
           std::filesystem::file_size(path));
}

} // namespace

int main(int argc, char** argv) {
    try {
        // Exactly "--file PATH" runs only the file scenario and returns.
        if (argc == 3 && std::string(argv[1]) == "--file") {
            fileToGeometry(argv[2], "file_to_record_to_geometry");
            return 0;
        }
        // Without an argument the count is 10,000,000. A non-numeric argument parses as 0.
        const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
        recordToGeometry(n);
        readerToGeometry(n);
        // mkdtemp replaces XXXXXX in place, so the pattern has to be a mutable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "cloud-bench-XXXXXX").string();
        const std::string folder = mkdtemp(pattern.data());
        const std::string pcd = writePcd(folder, n);
        fileToGeometry(pcd, "pcd_file_to_record_to_geometry");
        // This deletes the temporary folder together with the generated PCD file.
        std::filesystem::remove_all(folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cloud_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
