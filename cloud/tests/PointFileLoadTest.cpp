// The point-file road of the load tasks: reader dispatch, progress, colour depth, the scene shift
// and the mends (empty views, lying readers), with a reader that serves points from memory; and the
// real LAS/LAZ/E57/PLY files once the readers of the point-file library are there.
#include "CloudLoading.h"
#include "TestSupport.h"

#include "pointio/PointIoError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using cloud::LoadCallbacks;
using morvane::PointFileRoad;

namespace {

struct RoadCase {
    const char* path;
    PointFileRoad road;
};

TEST(PointFileRoad, ByExtensionInLowerCase) {
    const RoadCase cases[] = {
        {"/data/Area.LAS", PointFileRoad::PointIo}, {"/data/scan.laz", PointFileRoad::PointIo},
        {"/data/Scan.E57", PointFileRoad::PointIo}, {"mesh.Ply", PointFileRoad::PointIo},
        {"/data/room.PCD", PointFileRoad::Pcd},     {"/data/Area.xyz", PointFileRoad::Unsupported},
        {"/data/Area", PointFileRoad::Unsupported}, {"/data.las/Area", PointFileRoad::Unsupported},
        {"/data/.las", PointFileRoad::Unsupported}, {"/data/Area.las.bak", PointFileRoad::Unsupported},
        {"/数据/北楼.las", PointFileRoad::PointIo},
    };
    for (const RoadCase& c : cases)
        EXPECT_EQ(morvane::pointFileRoad(c.path), c.road) << c.path;
    EXPECT_EQ(cloud::fileStem("/data/Area.LAS"), "Area");
    EXPECT_EQ(cloud::fileStem("/数据/北楼.v2.las"), "北楼.v2");
}

TEST(PointFileLoad, NoDriverWarnsAndYieldsNothing) {
    Reports reports;
    LoadCallbacks callbacks;
    callbacks.progress.log = reports.logger();
    bool opened = false;
    callbacks.openReader = [&](const std::string&) {
        opened = true;
        return std::unique_ptr<pointio::PointReader>();
    };
    EXPECT_FALSE(cloud::readPointFile("/data/Area.xyz", "Area", callbacks));
    EXPECT_FALSE(opened);
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_EQ(reports.lines[0].first, cloud::LogLevel::Warning);
    EXPECT_EQ(reports.lines[0].second, "无法推断文件格式");
}

TEST(PointFileLoad, ReadsColumnsAndReportsInOrder) {
    pointio::PointView view = lineView(4);
    view.red = {10, 20, 30, 40};
    view.green = {1, 2, 3, 4};
    view.blue = {5, 6, 7, 8};
    view.intensity = {0.5f, 1, 2, 3};
    Reports reports;
    LoadCallbacks callbacks;
    callbacks.progress.log = reports.logger();
    callbacks.progress.step = reports.progressor();
    callbacks.openReader = [&](const std::string&) { return std::make_unique<FakePointReader>(view, 3); };
    const auto loaded = cloud::readPointFile("/data/Area.LAS", "Area", callbacks);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->fileName, "Area");
    EXPECT_EQ(loaded->filePath, "/data/Area.LAS");
    const PointCloud& cloud = loaded->cloud;
    EXPECT_EQ(cloud.pointCount, 4u);
    EXPECT_EQ(cloud.x, (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(cloud.z, (std::vector<float>{0, 3, 6, 9}));
    EXPECT_EQ(cloud.r, (std::vector<std::uint8_t>{10, 20, 30, 40}));
    EXPECT_EQ(cloud.b, (std::vector<std::uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(cloud.intensity, view.intensity);
    EXPECT_TRUE(cloud.normalX.empty());
    EXPECT_EQ(cloud.zMin, 0.0f);
    EXPECT_EQ(cloud.zMax, 9.0f);
    ASSERT_EQ(reports.lines.size(), 2u);
    EXPECT_EQ(reports.lines[0].second, "已读取点云元数据！");
    EXPECT_EQ(reports.lines[1].second, "已读取坐标和颜色！");
    EXPECT_EQ(reports.progress, (std::vector<int>{25, 50, 75}));
}

struct ProgressCase {
    std::size_t points;
    std::vector<int> reports;
};

TEST(PointFileLoad, ProgressBelowHundredEveryFifth) {
    const ProgressCase cases[] = {
        {12, {16, 33, 50, 66, 83}},     {3, {33, 66}}, {1, {}}, {10, {20, 40, 60, 80}},
        {100001, {19, 39, 59, 79, 99}},
    };
    for (const ProgressCase& c : cases) {
        for (std::size_t blockLimit : {std::size_t(1), std::size_t(5), std::size_t(1) << 16}) {
            FakePointReader reader(lineView(c.points), blockLimit);
            Reports reports;
            LoadCallbacks callbacks;
            callbacks.progress.step = reports.progressor();
            ASSERT_TRUE(cloud::readPointCloud(reader, "f.las", "f", callbacks));
            EXPECT_EQ(reports.progress, c.reports) << c.points << " points in blocks of " << blockLimit;
        }
    }
}

// A stop asked at a progress report ends the reading there: no cloud, no line, no further report,
// and no further block asked of the reader; whether the points went column by column or one at a
// time (colours whose depth is still open).
TEST(PointFileLoad, StopAtAReportEndsTheReadingWithoutACloud) {
    struct StopCase {
        std::size_t points;
        std::size_t blockLimit;
        bool colour;
        int stopAt;
        std::vector<int> reports;
        int blocksRead;
    };
    const StopCase cases[] = {
        {10, 1, false, 0, {20}, 2},         {10, 1, false, 3, {20, 40, 60, 80}, 8},
        {12, 5, false, 2, {16, 33, 50}, 2}, {100001, 1 << 16, false, 0, {19}, 1},
        {10, 3, true, 1, {20, 40}, 2},      {1000, 64, true, 0, {20}, 4},
    };
    for (const StopCase& c : cases) {
        pointio::PointView view = lineView(c.points);
        if (c.colour) {
            view.red.assign(c.points, 200);
            view.green.assign(c.points, 100);
            view.blue.assign(c.points, 50);
        }
        FakePointReader reader(view, c.blockLimit);
        Reports reports;
        LoadCallbacks callbacks;
        callbacks.progress.log = reports.logger();
        callbacks.progress.step = reports.progressor(c.stopAt);
        const std::string what = std::to_string(c.points) + " points in blocks of " +
                                 std::to_string(c.blockLimit) + (c.colour ? ", colours" : "") +
                                 ", stop at report " + std::to_string(c.stopAt);
        EXPECT_FALSE(cloud::readPointCloud(reader, "f.las", "f", callbacks)) << what;
        EXPECT_TRUE(reports.lines.empty()) << what;
        EXPECT_EQ(reports.progress, c.reports) << what;
        EXPECT_EQ(reader.blocksServed, c.blocksRead) << what;
    }
}

struct DepthCase {
    const char* name;
    std::size_t points;
    std::size_t highAt; // index of the one Red value of 256 or more; npos for none
    std::uint16_t highValue;
    bool sixteenBit;
};

TEST(PointFileLoad, ColourDepthFromTheFirstHundredReds) {
    const std::size_t none = std::size_t(-1);
    const DepthCase cases[] = {
        {"all below 256", 150, none, 0, false},
        {"one of 256 among the first hundred", 150, 57, 256, true},
        {"one of 65535 at point 99", 150, 99, 65535, true},
        {"above 255 only at point 100", 150, 100, 40000, false},
        {"short file, high value last", 7, 6, 300, true},
        {"short file, no high value", 7, none, 0, false},
    };
    for (const DepthCase& c : cases) {
        // Red of point i is 1000 + i beyond the probe, i % 256 within it, except the one high value.
        pointio::PointView view = lineView(c.points);
        for (std::size_t i = 0; i < c.points; ++i) {
            std::uint16_t red = i < 100 ? std::uint16_t(i % 256) : std::uint16_t(1000 + i);
            if (i == c.highAt) red = c.highValue;
            view.red.push_back(red);
            view.green.push_back(std::uint16_t(0x1234));
            view.blue.push_back(std::uint16_t(i == 3 ? 0xAB00 : 0x00CD));
        }
        for (std::size_t blockLimit : {std::size_t(1), std::size_t(40), std::size_t(1) << 16}) {
            FakePointReader reader(view, blockLimit);
            const auto loaded = cloud::readPointCloud(reader, "f.las", "f", {});
            ASSERT_TRUE(loaded);
            const PointCloud& cloud = loaded->cloud;
            for (std::size_t i = 0; i < c.points; ++i) {
                const std::uint16_t red = view.red[i];
                ASSERT_EQ(cloud.r[i], c.sixteenBit ? red >> 8 : red & 0xFF) << c.name << " point " << i;
                ASSERT_EQ(cloud.g[i], c.sixteenBit ? 0x12 : 0x34) << c.name;
                ASSERT_EQ(cloud.b[i], c.sixteenBit ? view.blue[i] >> 8 : view.blue[i] & 0xFF) << c.name;
            }
        }
    }
}

TEST(PointFileLoad, EmptyReaderYieldsNoCloudAndReadsNothing) {
    FakePointReader reader{pointio::PointView{}};
    Reports reports;
    LoadCallbacks callbacks;
    callbacks.progress.log = reports.logger();
    callbacks.progress.step = reports.progressor();
    EXPECT_FALSE(cloud::readPointCloud(reader, "/data/no-points.las", "no-points", callbacks));
    EXPECT_EQ(reader.blocksServed, 0);
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_EQ(reports.lines[0].first, cloud::LogLevel::Info);
    EXPECT_EQ(reports.lines[0].second, "点云不含任何点，未加载: /data/no-points.las");
    EXPECT_TRUE(reports.progress.empty());
}

TEST(PointFileLoad, FewerPointsThanAnnouncedShortenTheColumns) {
    pointio::PointView view = lineView(5);
    view.intensity = {1, 2, 3, 4, 5};
    FakePointReader reader(view, 2);
    reader.announce(8);
    const auto loaded = cloud::readPointCloud(reader, "scan.e57", "scan", {});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->cloud.pointCount, 5u);
    EXPECT_EQ(loaded->cloud.x.size(), 5u);
    EXPECT_EQ(loaded->cloud.intensity.size(), 5u);
    EXPECT_EQ(loaded->cloud.zMax, 12.0f);

    FakePointReader none(pointio::PointView{});
    none.announce(3);
    EXPECT_FALSE(cloud::readPointCloud(none, "scan.e57", "scan", {}));
}

TEST(PointFileLoad, MorePointsThanAnnouncedIsAnError) {
    FakePointReader reader(lineView(5), 2);
    reader.announce(4);
    EXPECT_THROW(cloud::readPointCloud(reader, "lying.las", "lying", {}), pointio::PointIoError);
}

// Points without finite coordinates are left out (with an info line); colours and intensities stay
// with their points.
TEST(PointFileLoad, NonFinitePointsAreLeftOut) {
    pointio::PointView view = lineView(5);
    view.z[0] = std::nan("");
    view.x[3] = std::numeric_limits<double>::infinity();
    view.red = {0x1100, 0x2200, 0x3300, 0x4400, 0x5500};
    view.green = view.red;
    view.blue = view.red;
    view.intensity = {10, 11, 12, 13, 14};
    for (std::size_t blockLimit : {std::size_t(1), std::size_t(2), std::size_t(64)}) {
        FakePointReader reader(view, blockLimit);
        Reports reports;
        LoadCallbacks callbacks;
        callbacks.progress.log = reports.logger();
        const auto loaded = cloud::readPointCloud(reader, "f.ply", "f", callbacks);
        ASSERT_TRUE(loaded);
        const PointCloud& cloud = loaded->cloud;
        EXPECT_EQ(cloud.pointCount, 3u);
        EXPECT_EQ(cloud.x, (std::vector<float>{1, 2, 4}));
        EXPECT_EQ(cloud.r, (std::vector<std::uint8_t>{0x22, 0x33, 0x55}));
        EXPECT_EQ(cloud.intensity, (std::vector<float>{11, 12, 14}));
        EXPECT_EQ(cloud.zMin, 3.0f);
        EXPECT_EQ(cloud.zMax, 12.0f);
        EXPECT_TRUE(reports.has("已略去 2 个坐标无效（NaN）的点: f.ply"));
    }
    pointio::PointView holes = lineView(2);
    holes.y[0] = holes.y[1] = std::nan("");
    FakePointReader reader(holes);
    Reports reports;
    LoadCallbacks callbacks;
    callbacks.progress.log = reports.logger();
    EXPECT_FALSE(cloud::readPointCloud(reader, "holes.ply", "holes", callbacks));
    EXPECT_TRUE(reports.has("点云不含任何有效点，未加载: holes.ply"));
}

// Blocks of usable points are stored column by column, blocks with holes (and the colour probe) one
// point at a time: the record is the same either way, wherever the blocks end and the holes lie.
TEST(PointFileLoad, ColumnsDoNotDependOnBlocksOrHoles) {
    const std::size_t n = 1000;
    pointio::PointView view;
    for (std::size_t i = 0; i < n; ++i) {
        view.x.push_back(1000.25 + 0.001 * double(i));
        view.y.push_back(-7.5 - 0.003 * double(i));
        view.z.push_back(std::sin(double(i)) * 4.0);
        view.red.push_back(std::uint16_t(i * 77 % 65536));
        view.green.push_back(std::uint16_t(i * 131 % 65536));
        view.blue.push_back(std::uint16_t(i * 251 % 65536));
        view.intensity.push_back(float(i % 300) * 0.5f);
    }
    const std::vector<std::size_t> holeSets[] = {{}, {150}, {99, 100, 101, 511, 999}, {0, 640, 641}};
    for (const std::vector<std::size_t>& holes : holeSets) {
        pointio::PointView withHoles = view;
        for (std::size_t h : holes)
            withHoles.y[h] = std::nan("");
        // The expected record, point by point.
        std::vector<float> x, y, z, intensity;
        std::vector<std::uint8_t> r, g, b;
        for (std::size_t i = 0; i < n; ++i) {
            if (std::find(holes.begin(), holes.end(), i) != holes.end()) continue;
            x.push_back(float(withHoles.x[i]));
            y.push_back(float(withHoles.y[i]));
            z.push_back(float(withHoles.z[i]));
            // Red reaches above 255 within the first hundred points: 16-bit colour.
            r.push_back(std::uint8_t(withHoles.red[i] >> 8));
            g.push_back(std::uint8_t(withHoles.green[i] >> 8));
            b.push_back(std::uint8_t(withHoles.blue[i] >> 8));
            intensity.push_back(withHoles.intensity[i]);
        }
        for (std::size_t blockLimit :
             {std::size_t(1), std::size_t(7), std::size_t(100), std::size_t(128), std::size_t(1) << 16}) {
            FakePointReader reader(withHoles, blockLimit);
            Reports reports;
            LoadCallbacks callbacks;
            callbacks.progress.step = reports.progressor();
            const auto loaded = cloud::readPointCloud(reader, "f.las", "f", callbacks);
            ASSERT_TRUE(loaded);
            const PointCloud& cloud = loaded->cloud;
            const std::string what =
                std::to_string(holes.size()) + " holes, blocks of " + std::to_string(blockLimit);
            EXPECT_EQ(cloud.pointCount, n - holes.size()) << what;
            EXPECT_EQ(cloud.x, x) << what;
            EXPECT_EQ(cloud.y, y) << what;
            EXPECT_EQ(cloud.z, z) << what;
            EXPECT_EQ(cloud.r, r) << what;
            EXPECT_EQ(cloud.g, g) << what;
            EXPECT_EQ(cloud.b, b) << what;
            EXPECT_EQ(cloud.intensity, intensity) << what;
            EXPECT_EQ(cloud.zMin, *std::min_element(z.begin(), z.end())) << what;
            EXPECT_EQ(cloud.zMax, *std::max_element(z.begin(), z.end())) << what;
            EXPECT_EQ(reports.progress, (std::vector<int>{20, 40, 60, 80})) << what;
        }
    }
}

namespace {

// A cloud large enough to be read in parts on every core: colours (16-bit), intensity and Z that
// varies within each part.
pointio::PointView largeView(std::size_t n) {
    pointio::PointView view;
    for (std::size_t i = 0; i < n; ++i) {
        view.x.push_back(1000.25 + 0.001 * double(i));
        view.y.push_back(-7.5 - 0.003 * double(i));
        view.z.push_back(std::sin(double(i) * 0.01) * 4.0 + double(i % 7919) * 1e-3);
        view.red.push_back(std::uint16_t(i * 77 % 65536));
        view.green.push_back(std::uint16_t(i * 131 % 65536));
        view.blue.push_back(std::uint16_t(i * 251 % 65536));
        view.intensity.push_back(float(i % 300) * 0.5f);
    }
    return view;
}

constexpr std::size_t kLargePoints = 700000;

} // namespace

// A reader that hands out parts of its file is read on all cores: the record, the left-out points'
// line and the progress reports are those of reading on one thread, wherever the holes fall (in the
// first block, at the start of a part, at the very end).
TEST(PointFileLoad, PartsOnAllCoresGiveTheRecordOfOneThread) {
    const pointio::PointView view = largeView(kLargePoints);
    const std::vector<std::size_t> holeSets[] = {{}, {5, 70000, 350000, 699999}, {65536, 65537, 400000}};
    for (const std::vector<std::size_t>& holes : holeSets) {
        pointio::PointView withHoles = view;
        for (std::size_t h : holes)
            withHoles.z[h] = std::nan("");
        std::optional<cloud::LoadedPointCloud> loaded[2];
        Reports reports[2];
        int partsRead = 0;
        for (int inParts = 0; inParts < 2; ++inParts) {
            FakePointReader reader(withHoles);
            if (inParts) reader.serveParts();
            LoadCallbacks callbacks;
            callbacks.progress.log = reports[inParts].logger();
            callbacks.progress.step = reports[inParts].progressor();
            loaded[inParts] = cloud::readPointCloud(reader, "f.las", "f", callbacks);
            ASSERT_TRUE(loaded[inParts]);
            if (inParts) partsRead = reader.partsRead();
        }
        const std::string what = std::to_string(holes.size()) + " holes";
        EXPECT_GE(partsRead, 2) << what;
        const PointCloud& one = loaded[0]->cloud;
        const PointCloud& all = loaded[1]->cloud;
        EXPECT_EQ(all.pointCount, kLargePoints - holes.size()) << what;
        EXPECT_EQ(all.pointCount, one.pointCount) << what;
        EXPECT_TRUE(all.x == one.x && all.y == one.y && all.z == one.z) << what;
        EXPECT_TRUE(all.r == one.r && all.g == one.g && all.b == one.b) << what;
        EXPECT_TRUE(all.intensity == one.intensity) << what;
        EXPECT_EQ(all.zMin, one.zMin) << what;
        EXPECT_EQ(all.zMax, one.zMax) << what;
        EXPECT_EQ(reports[1].lines, reports[0].lines) << what;
        EXPECT_EQ(reports[1].progress, (std::vector<int>{20, 40, 60, 80})) << what;
    }
}

// A stop asked at a report while the parts are read: no cloud, no line after it and no further
// report. A part that fails or ends early fails the load with the reason, as one reader would.
TEST(PointFileLoad, StopsAndFaultsWhileReadingInParts) {
    const pointio::PointView view = largeView(kLargePoints);
    for (int stopAt : {0, 1, 3}) {
        FakePointReader reader(view);
        reader.serveParts();
        Reports reports;
        LoadCallbacks callbacks;
        callbacks.progress.log = reports.logger();
        callbacks.progress.step = reports.progressor(stopAt);
        EXPECT_FALSE(cloud::readPointCloud(reader, "f.las", "f", callbacks)) << stopAt;
        EXPECT_EQ(reports.progress.size(), std::size_t(stopAt + 1)) << stopAt;
        EXPECT_FALSE(reports.has("已读取坐标和颜色！")) << stopAt;
    }
    struct FaultCase {
        std::size_t failAt, endAt;
        const char* message;
    };
    const FaultCase faults[] = {
        {300000, std::size_t(-1), "f.las: damaged point 300000"},
        {kLargePoints - 1, std::size_t(-1), "f.las: damaged point 699999"},
        {std::size_t(-1), 500000, "f.las: a part of the file gave"},
    };
    for (const FaultCase& fault : faults) {
        FakePointReader reader(view);
        reader.serveParts(fault.failAt, fault.endAt);
        try {
            cloud::readPointCloud(reader, "f.las", "f", LoadCallbacks());
            ADD_FAILURE() << "no error for " << fault.message;
        } catch (const pointio::PointIoError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(fault.message, 0), 0u) << error.what();
        }
    }
}

TEST(PointFileLoad, ErrorsOfTheReaderReachTheCaller) {
    LoadCallbacks callbacks;
    callbacks.openReader = [](const std::string& path) -> std::unique_ptr<pointio::PointReader> {
        throw pointio::PointIoError(path + ": truncated header");
    };
    EXPECT_THROW(cloud::readPointFile("bad.las", "bad", callbacks), pointio::PointIoError);
}

// A georeferenced cloud near (500000, 4400000, 50) in millimetre steps keeps its steps: every float
// minus the shift gives back the file value within half a millimetre.
TEST(PointFileLoad, LargeCoordinatesKeepMillimetres) {
    pointio::PointView view;
    for (int i = 0; i < 2000; ++i) {
        view.x.push_back(500000.0 + 0.001 * i);
        view.y.push_back(4400000.0 - 0.001 * i);
        view.z.push_back(50.0 + 0.001 * (i % 7));
    }
    morvane::SceneShift scene;
    LoadCallbacks callbacks;
    callbacks.resolveShift = scene.resolver();
    FakePointReader reader(view, 300);
    const auto loaded = cloud::readPointCloud(reader, "site.las", "site", callbacks);
    ASSERT_TRUE(loaded);
    const Eigen::Vector3d shift = loaded->shift;
    EXPECT_EQ(shift, Eigen::Vector3d(-500000, -4400000, -100));
    for (std::size_t i = 0; i < view.size(); ++i) {
        ASSERT_NEAR(loaded->cloud.x[i] - shift.x(), view.x[i], 0.0005) << i;
        ASSERT_NEAR(loaded->cloud.y[i] - shift.y(), view.y[i], 0.0005) << i;
        ASSERT_NEAR(loaded->cloud.z[i] - shift.z(), view.z[i], 0.0005) << i;
    }
    // Neighbouring points stay one millimetre apart.
    EXPECT_NEAR(loaded->cloud.x[1001] - loaded->cloud.x[1000], 0.001, 1e-5);
    EXPECT_NEAR(loaded->cloud.zMin - shift.z(), 50.0, 1e-5);

    // Without the shift the same file would lose the millimetres (floats are 0.03 m apart there).
    FakePointReader unshifted(view);
    const auto raw = cloud::readPointCloud(unshifted, "site.las", "site", {});
    EXPECT_EQ(raw->cloud.x[1], raw->cloud.x[0]);

    // A second, small cloud loaded later shares the shift.
    FakePointReader small(lineView(3));
    const auto later = cloud::readPointCloud(small, "room.ply", "room", callbacks);
    EXPECT_EQ(later->shift, shift);
    EXPECT_EQ(later->cloud.x[1], float(1.0 + shift.x()));
}

TEST(PointFileLoad, SmallCloudsGetNoShift) {
    bool asked = false;
    LoadCallbacks callbacks;
    callbacks.resolveShift = [&](const Eigen::Vector3d& boundsMin, const Eigen::Vector3d& boundsMax) {
        asked = true;
        EXPECT_FALSE(morvane::isLargeBox(boundsMin, boundsMax));
        EXPECT_EQ((boundsMin + boundsMax) / 2, Eigen::Vector3d(1.5, 3, 4.5));
        return Eigen::Vector3d::Zero();
    };
    FakePointReader reader(lineView(4));
    const auto loaded = cloud::readPointCloud(reader, "f.ply", "f", callbacks);
    EXPECT_TRUE(asked);
    EXPECT_EQ(loaded->cloud.x, (std::vector<float>{0, 1, 2, 3}));
}

// Real files through the point-file library. Its LAS, LAZ, E57 and PLY readers are written on other
// branches; until they are merged, opening throws "... not available yet" and these tests skip.
std::optional<cloud::LoadedPointCloud> loadReal(const std::string& relative, Reports& reports,
                                                morvane::ShiftResolver resolver = {}) {
    LoadCallbacks callbacks;
    callbacks.progress.log = reports.logger();
    callbacks.progress.step = reports.progressor();
    callbacks.resolveShift = std::move(resolver);
    const std::string path = testDataPath(relative);
    return cloud::readPointFile(path, cloud::fileStem(path), callbacks);
}

struct RealFileCase {
    const char* file;
    std::uint64_t points;
    bool colour;
    bool intensity;
};

TEST(PointFileLoadReal, CountsAndColumnsOfTheSharedFiles) {
    const RealFileCase cases[] = {
        {"las/simple.las", 1065, true, true},        {"las/point10.las", 1065, false, true},
        {"las/autzen_trim.las", 110000, true, true}, {"laz/simple.laz", 1065, true, true},
        {"las/simple1_4.las", 22600, true, true},    {"e57/bunnyFloat.e57", 30571, false, false},
        {"ply/simple_text.ply", 3, false, false},
    };
    for (const RealFileCase& c : cases) {
        Reports reports;
        const std::optional<cloud::LoadedPointCloud> loaded = loadReal(c.file, reports);
        ASSERT_TRUE(loaded) << c.file;
        EXPECT_EQ(loaded->cloud.pointCount, c.points) << c.file;
        EXPECT_EQ(loaded->cloud.r.size(), c.colour ? c.points : 0) << c.file;
        EXPECT_EQ(loaded->cloud.intensity.size(), c.intensity ? c.points : 0) << c.file;
        EXPECT_LE(reports.progress.size(), 5u);
    }
}

TEST(PointFileLoadReal, SimpleLasWithShiftMatchesTheReferenceNumbers) {
    Reports reports;
    morvane::SceneShift scene;
    const std::optional<cloud::LoadedPointCloud> loaded =
        loadReal("las/simple.las", reports, scene.resolver());
    ASSERT_TRUE(loaded);
    const Eigen::Vector3d shift = loaded->shift;
    EXPECT_NE(shift, Eigen::Vector3d::Zero());
    const PointCloud& cloud = loaded->cloud;
    // First point (637012.24, 849028.31, 431.66), rgb (68, 77, 88): 8-bit colours kept as they are.
    EXPECT_NEAR(cloud.x[0] - shift.x(), 637012.24, 0.002);
    EXPECT_NEAR(cloud.y[0] - shift.y(), 849028.31, 0.002);
    EXPECT_NEAR(cloud.z[0] - shift.z(), 431.66, 0.002);
    EXPECT_EQ(cloud.r[0], 68);
    EXPECT_EQ(cloud.g[0], 77);
    EXPECT_EQ(cloud.b[0], 88);
    EXPECT_NEAR(cloud.zMin - shift.z(), 406.59, 0.002);
    EXPECT_NEAR(cloud.zMax - shift.z(), 586.38, 0.002);
    EXPECT_EQ(reports.progress, (std::vector<int>{20, 40, 60, 80}));
}

TEST(PointFileLoadReal, SixteenBitColoursKeepTheirHighByte) {
    Reports reports;
    const std::optional<cloud::LoadedPointCloud> loaded = loadReal("las/autzen-bmx-2010.las", reports);
    ASSERT_TRUE(loaded);
    // First point rgb (41728, 40960, 40704).
    EXPECT_EQ(loaded->cloud.r[0], 41728 >> 8);
    EXPECT_EQ(loaded->cloud.g[0], 40960 >> 8);
    EXPECT_EQ(loaded->cloud.b[0], 40704 >> 8);
}

TEST(PointFileLoadReal, FileWithoutPointsYieldsNoCloud) {
    Reports reports;
    const std::optional<cloud::LoadedPointCloud> loaded = loadReal("las/no-points.las", reports);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(reports.count("点云不含任何点"), 1);
}

} // namespace

// A count that only a compressed stream's claim backs is not reserved: the block grows with the
// points that arrive. A damaged LAZ header claimed 100 M points, and the load reserved 1.6 GB
// before the data ran out.
TEST(PointFileLoad, ColumnsGrowPastWhatTheReaderVouchesFor) {
    FakePointReader reader(lineView(5000), 700);
    reader.announce(1000000000);
    reader.vouchFor(1000);
    Reports reports;
    LoadCallbacks callbacks;
    callbacks.progress.log = reports.logger();
    const auto loaded = cloud::readPointCloud(reader, "claims.laz", "claims", callbacks);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->cloud.pointCount, 5000u);
    EXPECT_EQ(loaded->cloud.x.size(), 5000u);
    EXPECT_EQ(loaded->cloud.z[4999], 3.0f * 4999);
    const std::shared_ptr<cloud::DisplayColumns> block = cloud::viewedDisplayColumns(loaded->cloud);
    ASSERT_TRUE(block);
    EXPECT_LT(block->capacity(), 20000u);
}

// Damaged copies of real files on the whole road: the reader's error names the file; points
// without a position are left out with one line giving their count, whichever reader met them.
TEST(PointFileLoadReal, DamagedCopiesOfRealFiles) {
    TempDir dir;
    std::ifstream in(testDataPath("laz/point10.laz"), std::ios::binary);
    ASSERT_TRUE(in);
    std::string laz((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::uint32_t count = 100000000;
    laz.replace(107, 4, reinterpret_cast<const char*>(&count), 4);
    const std::string lazPath = dir.file("claims.laz", laz);
    Reports reports;
    LoadCallbacks callbacks;
    callbacks.progress.log = reports.logger();
    try {
        cloud::readPointFile(lazPath, "claims", callbacks);
        ADD_FAILURE() << "no error";
    } catch (const pointio::PointIoError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(lazPath + ": ", 0), 0u) << error.what();
    }

    const std::string plyPath =
        dir.file("holes.ply", "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                              "property float y\nproperty float z\nend_header\n"
                              "1 2 3\nnan 2 3\n4 5 inf\n7 8 9\n");
    Reports plyReports;
    callbacks.progress.log = plyReports.logger();
    const auto loaded = cloud::readPointFile(plyPath, "holes", callbacks);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->cloud.pointCount, 2u);
    EXPECT_EQ(plyReports.count("已略去 "), 1);
    EXPECT_TRUE(plyReports.has("已略去 2 个坐标无效（NaN）的点: " + plyPath));
}
