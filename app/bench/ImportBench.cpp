// Speed and memory of the whole import road of the main window, against the bare reader.
//
//   import_bench [points]        generates a synthetic building scan of that many points (default
//                                10M) as LAS with make_building_las, in a temporary folder
//   import_bench --file PATH     a point file of the user's
//   --log                        also print the program's log lines with time stamps (stderr)
//
// Prints JSON lines:
//   {"stage":"reader", ...}  the point-file reader alone: every block read, nothing kept
//   {"stage":"reader_in_parts", ...}  the same on every core, one part of the file each, where the
//                            reader hands out parts (uncompressed LAS)
//   {"stage":"record", ...}  the load task's reading into a PointCloud record
//   {"stage":"road", ...}    Window::openPointCloudFile until the cloud node is in the scene: load
//                            task, display conversion, display end; its peak resident memory above
//                            the resident memory before it, against the bytes of the node's geometry;
//                            and its time against the anchor below
//   {"stage":"alloc_touch", ...}  the anchor: allocating the finished geometry's arrays (same sizes)
//                            and writing each byte once, best of three; plainly (new and memset) and
//                            as the display conversion reserves its columns (huge pages, faulted in
//                            by all cores)
// The window stays hidden, so no frame is drawn. Run it with a display (scripts/xrun.sh).
#include "pointio/bench/ProcessFigures.h"
#include "common/LargeColumn.h"
#include "common/ParallelChunks.h"
#include "cloud/CloudLoading.h"
#include "scene/OSGViewer.h"
#include "cloud/OsgbCache.h"
#include "cloud/PointCloudGeometry.h"
#include "Window.h"

#include "pointio/PointReader.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using pointio::bench::resetResidentPeak;
using pointio::bench::residentBytes;
using pointio::bench::wallSeconds;

// The program's log lines, to standard error with a time stamp when asked for (--log), else dropped.
bool showLog = false;
void logLine(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (showLog) std::fprintf(stderr, "%.3f %s\n", wallSeconds(), message.toUtf8().constData());
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qRegisterMetaType<std::string>("std::string");
    std::string path;
    std::uint64_t points = 10'000'000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc)
            path = argv[++i];
        else if (std::strcmp(argv[i], "--log") == 0)
            showLog = true;
        else
            points = std::strtoull(argv[i], nullptr, 10);
    }

    QTemporaryDir folder;
    if (path.empty()) {
#ifdef MAKE_BUILDING_LAS
        path = QDir(folder.path()).filePath(QStringLiteral("building.las")).toStdString();
        const int code = QProcess::execute(QStringLiteral(MAKE_BUILDING_LAS),
                                           {QString::number(points), QString::fromStdString(path)});
        if (code != 0) {
            std::fprintf(stderr, "make_building_las failed (%d)\n", code);
            return 1;
        }
#else
        std::fprintf(stderr, "no generator built: pass --file PATH\n");
        return 2;
#endif
    }
    qInstallMessageHandler(logLine);

    // The reader alone; this also brings the file into the page cache for the stages after it.
    double start = wallSeconds();
    std::uint64_t read = 0;
    {
        std::unique_ptr<pointio::PointReader> reader = pointio::openPointFile(path);
        pointio::PointBlock block;
        double sink = 0;
        while (const std::size_t got = reader->read(block, 1 << 16)) {
            read += got;
            sink += block.x[got - 1];
        }
        if (sink == 42.0) std::puts("");
    }
    const double readerSeconds = wallSeconds() - start;
    std::printf("{\"stage\":\"reader\",\"file\":%s,\"points\":%llu,\"seconds\":%.3f}\n",
                jsonString(path).c_str(), static_cast<unsigned long long>(read), readerSeconds);

    // The reader on every core, in parts of the file where its reader hands them out: what reading
    // alone costs the road at best.
    start = wallSeconds();
    unsigned int parts = 0;
    {
        std::unique_ptr<pointio::PointReader> reader = pointio::openPointFile(path);
        const std::uint64_t n = reader->pointCount();
        if (n > 0 && reader->readerOfPart(0, 0)) {
            parts = morvane::workerCount();
            std::vector<double> sinks(parts);
            morvane::forEachChunkOf(n, parts, [&](unsigned int c, std::size_t from, std::size_t to) {
                std::unique_ptr<pointio::PointReader> part = reader->readerOfPart(from, to - from);
                pointio::PointBlock block;
                while (const std::size_t got = part->read(block, 1 << 14))
                    sinks[c] += block.x[got - 1];
            });
            if (sinks[0] == 42.0) std::puts("");
        }
    }
    if (parts > 0)
        std::printf("{\"stage\":\"reader_in_parts\",\"parts\":%u,\"seconds\":%.3f}\n", parts,
                    wallSeconds() - start);

    start = wallSeconds();
    {
        morvane::SceneShift shift;
        cloud::LoadCallbacks callbacks;
        callbacks.resolveShift = shift.resolver();
        callbacks.makeDisplayColumns = cloud::geometryDisplayColumns;
        auto loaded = cloud::readPointFile(path, cloud::fileStem(path), callbacks);
    }
    std::printf("{\"stage\":\"record\",\"seconds\":%.3f}\n", wallSeconds() - start);
    std::fflush(stdout);

    Window window;
    window.hide();
    if (window.osgbCache)
        window.osgbCache->directory = QDir(folder.path()).filePath(QStringLiteral("cache")).toStdString();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    osg::Group* clouds = window.viewer->cloudGroup.get();

    const std::size_t before = residentBytes("VmRSS:");
    const bool peakReset = resetResidentPeak();
    start = wallSeconds();
    if (!window.openPointCloudFile(path)) {
        std::fprintf(stderr, "the file was not opened\n");
        return 1;
    }
    // The GUI thread sleeps until the tasks post something, as it does in the running program.
    while (clouds->getNumChildren() == 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (wallSeconds() - start > 600) {
            std::fprintf(stderr, "no node after ten minutes\n");
            return 1;
        }
    }
    const double roadSeconds = wallSeconds() - start;
    const std::size_t peak = residentBytes("VmHWM:");
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    const std::size_t after = residentBytes("VmRSS:");

    osg::Geode* geode = clouds->getChild(0)->asGeode();
    const osg::Geometry* geometry =
        geode && geode->getNumDrawables() == 1 ? geode->getDrawable(0)->asGeometry() : nullptr;
    const std::size_t geometryBytes = geometry ? cloud::geometryDataBytes(*geometry) : 0;
    const double peakAbove = double(peak > before ? peak - before : 0);

    // The anchor: the geometry's bytes allocated and first touched once, array by array.
    std::vector<std::size_t> arrayBytes;
    if (geometry) {
        std::vector<const osg::Array*> seen;
        auto add = [&](const osg::Array* a) {
            if (!a || std::find(seen.begin(), seen.end(), a) != seen.end()) return;
            seen.push_back(a);
            arrayBytes.push_back(a->getTotalDataSize());
        };
        add(geometry->getVertexArray());
        add(geometry->getColorArray());
        for (unsigned int i = 0; i < geometry->getNumVertexAttribArrays(); ++i)
            add(geometry->getVertexAttribArray(i));
    }
    auto bestOf3 = [](auto&& once) {
        double best = 1e300;
        for (int i = 0; i < 3; ++i) {
            const double t0 = wallSeconds();
            once();
            best = std::min(best, wallSeconds() - t0);
        }
        return best;
    };
    const double plainTouch = bestOf3([&] {
        for (std::size_t bytes : arrayBytes) {
            std::unique_ptr<char[]> block(new char[bytes]);
            std::memset(block.get(), 1, bytes);
            if (block[bytes / 2] != 1) std::puts("");
        }
    });
    const double hugeTouch = bestOf3([&] {
        for (std::size_t bytes : arrayBytes) {
            std::vector<char> column;
            morvane::reserveColumn(column, bytes);
            column.insert(column.end(), bytes, char(1));
            if (column[bytes / 2] != 1) std::puts("");
        }
    });
    const double anchor = std::min(plainTouch, hugeTouch);
    std::printf("{\"stage\":\"alloc_touch\",\"geometry_mb\":%.1f,\"arrays\":%zu,\"plain_seconds\":%.3f,"
                "\"huge_page_seconds\":%.3f,\"road_vs_anchor\":%.2f,\"goal\":1.3}\n",
                geometryBytes / 1048576.0, arrayBytes.size(), plainTouch, hugeTouch,
                anchor > 0 ? roadSeconds / anchor : 0.0);
    std::printf("{\"stage\":\"road\",\"points\":%u,\"seconds\":%.3f,\"vs_reader\":%.2f,\"geometry_mb\":%.1f,"
                "\"rss_before_mb\":%.1f,\"peak_above_before_mb\":%.1f,\"peak_vs_geometry\":%.2f,"
                "\"rss_after_above_before_mb\":%.1f,\"peak_measured\":%s}\n",
                geometry ? geometry->getVertexArray()->getNumElements() : 0u, roadSeconds,
                roadSeconds / readerSeconds, geometryBytes / 1048576.0, before / 1048576.0,
                peakAbove / 1048576.0, geometryBytes ? peakAbove / double(geometryBytes) : 0.0,
                double(after - before) / 1048576.0, peakReset ? "true" : "false");
    return 0;
}
