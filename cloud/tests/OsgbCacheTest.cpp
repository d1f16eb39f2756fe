// The converted-scene cache: keys, entries written whole under a temporary name, damaged entries,
// clean-up by age and size, and the scene shift an entry carries.
#include "testing/LogCapture.h"
#include "CloudLoading.h"
#include "OsgbCache.h"
#include "PointCloudGeometry.h"
#include "TestSupport.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>

#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace fs = std::filesystem;

namespace {

void setModificationTime(const std::string& path, std::time_t when) {
    utimbuf times{when, when};
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

std::time_t modificationTime(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string md5(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// A cloud node as the display end builds it: one Geode, one point Geometry, identity user data.
osg::ref_ptr<osg::Geode> pointNode(const std::vector<osg::Vec3>& points) {
    auto* vertices = new osg::Vec3Array(points.begin(), points.end());
    auto* colours = new osg::Vec4Array;
    colours->assign(points.size(), osg::Vec4(1, 0, 0, 1));
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices);
    geometry->setColorArray(colours, osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, GLsizei(points.size())));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry);
    geode->setName("scan");
    // Identity data of a class the scene-file format cannot write: the cache must leave it out.
    geode->setUserData(new osg::Geode);
    return geode;
}

std::vector<osg::Vec3> verticesOf(osg::Node* node) {
    auto* geode = node ? node->asGeode() : nullptr;
    if (!geode || geode->getNumDrawables() != 1) return {};
    auto* geometry = geode->getDrawable(0)->asGeometry();
    auto* vertices = geometry ? dynamic_cast<osg::Vec3Array*>(geometry->getVertexArray()) : nullptr;
    return vertices ? std::vector<osg::Vec3>(vertices->begin(), vertices->end()) : std::vector<osg::Vec3>{};
}

class OsgbCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache.directory = tmp.path() + "/Cache/osgb";
        cache.initialize();
    }
    // Files of the cache folder, sorted.
    std::vector<std::string> cacheFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(cache.directory))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool hasPartFiles() const {
        for (const std::string& name : cacheFiles())
            if (name.find(".part-") != std::string::npos) return true;
        return false;
    }
    std::string source(const std::string& name, std::size_t bytes = 1000) {
        return tmp.file(name, std::string(bytes, 'x'));
    }
    void saveAndWait(const std::string& path, osg::Node* node, const Eigen::Vector3d& shift) {
        cache.save(path, node, shift);
        ASSERT_TRUE(cache.waitForWriters(std::chrono::seconds(30)));
    }

    TempDir tmp;
    OsgbCache cache;
};

} // namespace

TEST(OsgbCacheDefaults, FolderLimitAndAgeBeforeInitialize) {
    OsgbCache cache;
    EXPECT_EQ(cache.expiryDays, 7);
    EXPECT_EQ(cache.maxBytes, 10737418240ull);
    EXPECT_NE(cache.directory.find("/Cache/osgb"), std::string::npos);
    EXPECT_EQ(cache.cacheFilePath("abc"), cache.directory + "/abc.osgb");
}

TEST_F(OsgbCacheTest, InitializeCreatesTheFolderAndSaysSo) {
    OsgbCache fresh;
    fresh.directory = tmp.path() + "/a/b/osgb";
    LogCapture log;
    fresh.initialize();
    EXPECT_TRUE(fs::is_directory(fresh.directory));
    EXPECT_EQ(
        log.count(QStringLiteral("[Cache] created directory: \"") + QString::fromStdString(fresh.directory)),
        1);
}

TEST_F(OsgbCacheTest, EntriesAreWrittenWhenTheFolderWentAwayOrWasChangedAfterStartUp) {
    const std::string moved = tmp.path() + "/elsewhere/osgb";
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"folder removed while running", [&] { fs::remove_all(cache.directory); }},
        {"folder set after start-up", [&] { cache.directory = moved; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        ASSERT_FALSE(fs::exists(cache.directory));
        const std::string path = source("scan" + std::to_string(++n) + ".las");
        LogCapture log;
        saveAndWait(path, pointNode({{1, 2, 3}, {4, 5, 6}}), Eigen::Vector3d::Zero());
        EXPECT_EQ(log.count(QStringLiteral("[Cache] write failed")), 0);
        EXPECT_EQ(log.count(QStringLiteral("[Cache] created directory: \"") +
                            QString::fromStdString(cache.directory)),
                  1);
        EXPECT_TRUE(cache.contains(path));
        EXPECT_EQ(verticesOf(cache.load(path).get()), (std::vector<osg::Vec3>{{1, 2, 3}, {4, 5, 6}}));
    }
}

TEST_F(OsgbCacheTest, KeyHashesNameExtensionSizeDateAndModificationTime) {
    const std::string path = source("scan01.las", 1048576);
    const std::time_t when = localTime(2024, 3, 5, 9, 7, 30);
    setModificationTime(path, when);
    const CacheFileSignature s = OsgbCache::fileSignature(path);
    EXPECT_EQ(s.fileName, "scan01.las");
    EXPECT_EQ(s.extension, "LAS");
    EXPECT_EQ(s.fileSize, 1048576u);
    EXPECT_EQ(s.date, "2024-03-05 09:07"); // not a LAS header: the modification time
    EXPECT_EQ(cache.makeKey(path), md5("scan01.las|LAS|1048576|2024-03-05 09:07|" + std::to_string(when)));
    EXPECT_EQ(cache.makeKey(path).size(), 32u);

    // Same minute, other second: a file rewritten within the minute still gets a new key.
    const std::string before = cache.makeKey(path);
    setModificationTime(path, when + 10);
    EXPECT_NE(cache.makeKey(path), before);
}

TEST_F(OsgbCacheTest, LasFileRewrittenWithSameSizeAndHeaderDateGetsANewKey) {
    const std::string path = tmp.path() + "/extra.las";
    fs::copy_file(testDataPath("las/extra-bytes.las"), path);
    setModificationTime(path, localTime(2023, 6, 1, 12, 0, 0));
    const CacheFileSignature s = OsgbCache::fileSignature(path);
    EXPECT_EQ(s.pointCount, 1065u);
    EXPECT_EQ(s.date, "2015-02-22"); // the header's creation date (day 53), no time of day
    const std::string before = cache.makeKey(path);

    // Rewritten in place: same bytes count, same header date, new modification time.
    setModificationTime(path, localTime(2023, 6, 1, 12, 0, 0) + 3600);
    EXPECT_EQ(OsgbCache::fileSignature(path).date, s.date);
    EXPECT_NE(cache.makeKey(path), before);
}

TEST_F(OsgbCacheTest, FilesWithoutUsableSizeGetNoKeyAndAreNeverCached) {
    const std::string empty = tmp.file("empty.las", "");
    const std::string missing = tmp.path() + "/missing.las";
    const std::string folder = tmp.path() + "/folder.las";
    fs::create_directory(folder);
    for (const std::string& path : {empty, missing, folder}) {
        EXPECT_EQ(cache.makeKey(path), "") << path;
        EXPECT_FALSE(cache.contains(path)) << path;
        EXPECT_EQ(cache.load(path), nullptr) << path;
        cache.save(path, pointNode({{1, 2, 3}}), Eigen::Vector3d::Zero());
    }
    EXPECT_TRUE(cache.waitForWriters(std::chrono::seconds(5)));
    EXPECT_TRUE(cacheFiles().empty());
}

TEST_F(OsgbCacheTest, SavedNodeComesBackWithoutIdentityDataAndIsWrittenOnce) {
    const std::string path = source("room.pcd");
    osg::ref_ptr<osg::Geode> node = pointNode({{1, 2, 3}, {4, 5, 6}, {-1.5f, 0.25f, 8}});
    EXPECT_FALSE(cache.contains(path));
    LogCapture log;
    saveAndWait(path, node, Eigen::Vector3d::Zero());
    const std::string entry = cache.cacheFilePath(cache.makeKey(path));
    EXPECT_EQ(log.count(QStringLiteral("[Cache] saved \"") + QString::fromStdString(entry)), 1);
    EXPECT_TRUE(cache.contains(path));
    EXPECT_EQ(cacheFiles(), std::vector<std::string>{cache.makeKey(path) + ".osgb"});
    // The live node is untouched by the writer.
    EXPECT_NE(node->getUserData(), nullptr);
    EXPECT_TRUE(node->getDescriptions().empty());

    osg::ref_ptr<osg::Node> restored = cache.load(path);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(verticesOf(restored), verticesOf(node));
    EXPECT_EQ(restored->getName(), "scan");
    EXPECT_EQ(restored->getUserData(), nullptr);
    EXPECT_TRUE(restored->getDescriptions().empty()); // the shift record is not left on the node
    EXPECT_EQ(log.count(QStringLiteral("[Cache] hit")), 1);

    // An entry is written once: a later run's save finds it and starts no writer.
    const std::time_t written = modificationTime(entry);
    setModificationTime(entry, written - 100);
    {
        OsgbCache laterRun;
        laterRun.directory = cache.directory;
        laterRun.save(path, pointNode({{9, 9, 9}}), Eigen::Vector3d::Zero());
        EXPECT_EQ(laterRun.runningWriters(), 0);
    }
    EXPECT_EQ(modificationTime(entry), written - 100);
    EXPECT_EQ(log.count(QStringLiteral("[Cache] saved")), 1);
}

TEST_F(OsgbCacheTest, TwoSavesOfOneFileStartOneWriter) {
    const std::string path = source("twice.las");
    LogCapture log;
    cache.save(path, pointNode({{1, 2, 3}}), Eigen::Vector3d::Zero());
    cache.save(path, pointNode({{1, 2, 3}}), Eigen::Vector3d::Zero());
    ASSERT_TRUE(cache.waitForWriters(std::chrono::seconds(30)));
    EXPECT_EQ(log.count(QStringLiteral("[Cache] saved")), 1);
    EXPECT_EQ(cacheFiles().size(), 1u);
}

TEST_F(OsgbCacheTest, DamagedEntryLoadsAsNullSoTheCallerFallsBack) {
    const std::string path = source("damaged.las");
    const std::string entry = cache.cacheFilePath(cache.makeKey(path));

    // Garbage in place of a scene file.
    tmp.file("Cache/osgb/" + fs::path(entry).filename().string(), std::string(4096, '\x5a'));
    EXPECT_TRUE(cache.contains(path));
    EXPECT_EQ(cache.load(path), nullptr);

    // A real entry cut in half.
    fs::remove(entry);
    std::vector<osg::Vec3> many;
    for (int i = 0; i < 5000; ++i)
        many.emplace_back(float(i), float(i % 7), 1.0f);
    saveAndWait(path, pointNode(many), Eigen::Vector3d::Zero());
    ASSERT_NE(cache.load(path), nullptr);
    fs::resize_file(entry, fs::file_size(entry) / 2);
    EXPECT_TRUE(cache.contains(path));
    EXPECT_EQ(cache.load(path), nullptr);

    // A scene file that this cache did not write (no shift record) is not trusted either.
    fs::remove(entry);
    osg::ref_ptr<osg::Geode> foreign = pointNode({{1, 1, 1}});
    foreign->setUserData(nullptr);
    osgDB::ReaderWriter* rw = osgDB::Registry::instance()->getReaderWriterForExtension("osgb");
    ASSERT_NE(rw, nullptr);
    {
        std::ofstream out(entry, std::ios::binary);
        ASSERT_TRUE(rw->writeNode(*foreign, out).success());
    }
    EXPECT_EQ(cache.load(path), nullptr);
}

TEST_F(OsgbCacheTest, EntryAppearsOnlyWhenCompleteAndCancelledWritersLeaveNothing) {
    osg::ref_ptr<osg::Geode> node = pointNode({{1, 2, 3}, {4, 5, 6}});
    const std::string entry = cache.directory + "/0123456789abcdef0123456789abcdef.osgb";

    // Cancelled before it starts: no entry and no temporary file.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(OsgbCache::writeInBackground(entry, node.get(), Eigen::Vector3d::Zero(), &cancel));
    EXPECT_TRUE(cacheFiles().empty());

    // The final name is taken by a folder: the rename fails and the temporary file goes.
    fs::create_directory(entry);
    EXPECT_FALSE(OsgbCache::writeInBackground(entry, node.get(), Eigen::Vector3d::Zero()));
    EXPECT_FALSE(hasPartFiles());
    fs::remove(entry);

    // A complete write: the entry, nothing else.
    EXPECT_TRUE(OsgbCache::writeInBackground(entry, node.get(), Eigen::Vector3d::Zero()));
    EXPECT_EQ(cacheFiles(), std::vector<std::string>{fs::path(entry).filename().string()});
}

TEST_F(OsgbCacheTest, WritersRunningAtDestructionAreWaitedForOrCancelledWithoutPartialEntries) {
    std::vector<osg::Vec3> many(2000000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i].set(float(i % 1000), float(i / 1000), 0.5f);
    osg::ref_ptr<osg::Geode> big = pointNode(many);
    const std::string waited = source("waited.las");
    const std::string cancelled = source("cancelled.las");
    std::string waitedEntry, cancelledEntry;
    {
        OsgbCache local;
        local.directory = cache.directory;
        local.save(waited, big, Eigen::Vector3d::Zero());
        waitedEntry = local.cacheFilePath(local.makeKey(waited));
    } // waits for the writer
    EXPECT_TRUE(fs::exists(waitedEntry));
    EXPECT_FALSE(hasPartFiles());
    {
        OsgbCache local;
        local.directory = cache.directory;
        local.writerGraceTime = std::chrono::milliseconds(0);
        local.save(cancelled, big, Eigen::Vector3d::Zero());
        cancelledEntry = local.cacheFilePath(local.makeKey(cancelled));
    } // cancels the writer at once
    EXPECT_FALSE(hasPartFiles());
    // Cancelled mid-way, or finished just before: never a partial entry.
    if (fs::exists(cancelledEntry)) {
        EXPECT_EQ(verticesOf(cache.load(cancelled)).size(), many.size());
    }
}

TEST_F(OsgbCacheTest, StartupRemovesEntriesOlderThanSevenDaysAndStaleTemporaryFiles) {
    const std::time_t now = std::time(nullptr);
    const std::string old = tmp.file("Cache/osgb/old.osgb", "o");
    const std::string young = tmp.file("Cache/osgb/young.osgb", "y");
    const std::string other = tmp.file("Cache/osgb/notes.txt", "n");
    const std::string stalePart = tmp.file("Cache/osgb/x.osgb.part-1-0", "p");
    // A young temporary file of a running process (another instance writing) stays.
    const std::string livePart =
        tmp.file("Cache/osgb/y.osgb.part-" + std::to_string(::getppid()) + "-0", "p");
    setModificationTime(old, now - 8 * 86400);
    setModificationTime(young, now - 6 * 86400);
    setModificationTime(other, now - 30 * 86400);
    setModificationTime(stalePart, now - 2 * 86400);
    LogCapture log;
    cache.initialize();
    EXPECT_EQ(cacheFiles(),
              (std::vector<std::string>{"notes.txt", fs::path(livePart).filename().string(), "young.osgb"}));
    EXPECT_TRUE(log.texts().contains(QStringLiteral("[Cache] removed 1 expired file(s) (> 7  days)")))
        << log.texts().join('\n').toStdString();
}

TEST_F(OsgbCacheTest, SizeLimitDeletesTheOldestEntriesFirst) {
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i < 4; ++i) {
        const std::string path =
            tmp.file("Cache/osgb/e" + std::to_string(i) + ".osgb", std::string(1000, 'e'));
        setModificationTime(path, now - 3600 * (i + 1)); // e0 newest, e3 oldest
    }
    cache.maxBytes = 2500;
    LogCapture log;
    cache.enforceSizeLimit();
    EXPECT_EQ(cacheFiles(), (std::vector<std::string>{"e0.osgb", "e1.osgb"}));
    EXPECT_TRUE(
        log.texts().contains(QStringLiteral("[Cache] removed 2 oldest file(s) to stay under \"2.4 KB\"")))
        << log.texts().join('\n').toStdString();

    // At the limit nothing goes.
    cache.maxBytes = 2000;
    cache.enforceSizeLimit();
    EXPECT_EQ(cacheFiles().size(), 2u);
}

TEST(OsgbCacheFormat, ByteCountsOfTheLimitLine) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.0 B"},           {1023, "1023.0 B"},           {1536, "1.5 KB"}, {10ull << 30, "10.0 GB"},
        {5ull << 40, "5.0 TB"}, {5000ull << 40, "5000.0 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsgbCache::formatByteCount(c.bytes), c.text) << c.bytes;
}

TEST_F(OsgbCacheTest, HitMakesTheEntryYoungAgain) {
    const std::string path = source("kept.las");
    saveAndWait(path, pointNode({{1, 2, 3}}), Eigen::Vector3d::Zero());
    const std::string entry = cache.cacheFilePath(cache.makeKey(path));
    setModificationTime(entry, std::time(nullptr) - 6 * 86400);
    ASSERT_NE(cache.load(path), nullptr);
    EXPECT_GE(modificationTime(entry), std::time(nullptr) - 60);
}

// Scene shift: an entry keeps the shift its vertices carry and is placed as a fresh load would be.
namespace {

// A scene's shift as the load tasks treat it: the first large box sets it, later boxes get it.
struct TestScene {
    std::optional<Eigen::Vector3d> shift;
    OsgbCache::ShiftResolver resolver() {
        return [this](const Eigen::Vector3d& min, const Eigen::Vector3d& max) {
            const bool large = (min.cwiseAbs().array() > morvane::kLargeCoordinate).any() ||
                               (max.cwiseAbs().array() > morvane::kLargeCoordinate).any();
            if (!shift && large) shift = morvane::shiftForCentre((min + max) * 0.5);
            return shift.value_or(Eigen::Vector3d::Zero());
        };
    }
};

osg::Vec3d shiftValueOf(osg::Node* node) {
    osg::Vec3d shift(-1, -1, -1);
    if (node) node->getUserValue(morvane::kSceneShiftValueName, shift);
    return shift;
}

} // namespace

TEST_F(OsgbCacheTest, LargeCloudRestoredIntoAnEmptySceneAdoptsItsShift) {
    const std::string path = source("large.las");
    const Eigen::Vector3d shift(-637100, -849200, -400);
    // File coordinates near (637100.5, 849200.25, 430.75), stored as file + shift. The display end
    // records the shift on the node; the two-argument save takes it from there.
    const std::vector<osg::Vec3> scene = {{0.5f, 0.25f, 30.75f}, {10.125f, -3.5f, 31}, {-20, 7.75f, 29.5f}};
    osg::ref_ptr<osg::Geode> node = pointNode(scene);
    node->setUserValue(morvane::kSceneShiftValueName, osg::Vec3d(shift.x(), shift.y(), shift.z()));
    cache.save(path, node);
    ASSERT_TRUE(cache.waitForWriters(std::chrono::seconds(30)));

    // As stored, with the shift the vertices carry.
    osg::ref_ptr<osg::Node> plain = cache.load(path);
    EXPECT_EQ(verticesOf(plain), scene);
    EXPECT_EQ(shiftValueOf(plain), osg::Vec3d(-637100, -849200, -400));

    TestScene empty;
    osg::ref_ptr<osg::Node> adopted = cache.load(path, empty.resolver());
    EXPECT_EQ(verticesOf(adopted), scene);
    ASSERT_TRUE(empty.shift.has_value());
    EXPECT_EQ(*empty.shift, shift);
    EXPECT_EQ(shiftValueOf(adopted), osg::Vec3d(-637100, -849200, -400));

    // Same shift already in the scene: the same positions.
    EXPECT_EQ(verticesOf(cache.load(path, empty.resolver())), scene);

    // Another scene shift: moved by the difference.
    TestScene other;
    other.shift = Eigen::Vector3d(-637000, -849000, 0);
    const Eigen::Vector3d delta = *other.shift - shift;
    osg::ref_ptr<osg::Node> movedNode = cache.load(path, other.resolver());
    const std::vector<osg::Vec3> moved = verticesOf(movedNode);
    ASSERT_EQ(moved.size(), scene.size());
    for (std::size_t i = 0; i < scene.size(); ++i)
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(moved[i][axis], scene[i][axis] + delta[axis], 1e-4);
    EXPECT_EQ(shiftValueOf(movedNode), osg::Vec3d(-637000, -849000, 0));
    EXPECT_NEAR(movedNode->getBound().center().x(), scene[0].x() + delta.x(), 50);
}

TEST_F(OsgbCacheTest, SmallCloudTakesTheSceneShiftOrNone) {
    const std::vector<osg::Vec3> file = {{1, 2, 3}, {4, 5, 6}};
    const Eigen::Vector3d sceneShift(-500000, -4000000, 0);

    // Read without a shift, restored into a shifted scene: it takes the scene's shift, as a fresh
    // load would.
    const std::string plain = source("plain.ply");
    saveAndWait(plain, pointNode(file), Eigen::Vector3d::Zero());
    TestScene shifted;
    shifted.shift = sceneShift;
    const std::vector<osg::Vec3> inShifted = verticesOf(cache.load(plain, shifted.resolver()));
    ASSERT_EQ(inShifted.size(), 2u);
    EXPECT_NEAR(inShifted[1].y(), float(5 - 4000000.0), 0.5);
    TestScene empty;
    EXPECT_EQ(verticesOf(cache.load(plain, empty.resolver())), file);
    EXPECT_FALSE(empty.shift.has_value());

    // Read with a shift it inherited, restored into an empty scene: no shift, back at its own
    // coordinates, and the scene's shift stays unset.
    const std::string inherited = source("inherited.ply");
    std::vector<osg::Vec3> stored;
    for (const osg::Vec3& p : file)
        stored.emplace_back(float(p.x() + sceneShift.x()), float(p.y() + sceneShift.y()), p.z());
    saveAndWait(inherited, pointNode(stored), sceneShift);
    TestScene fresh;
    const std::vector<osg::Vec3> back = verticesOf(cache.load(inherited, fresh.resolver()));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_NEAR(back[0].x(), 1, 0.5);
    EXPECT_NEAR(back[1].y(), 5, 0.5);
    EXPECT_FALSE(fresh.shift.has_value());
}

TEST_F(OsgbCacheTest, RestoredLasCloudMatchesAFreshLoadVertexForVertex) {
    const std::string path = tmp.path() + "/autzen.las";
    fs::copy_file(testDataPath("las/simple.las"), path);
    auto loadFresh = [&](morvane::SceneShift& scene) {
        cloud::LoadCallbacks callbacks;
        callbacks.resolveShift = scene.resolver();
        std::optional<cloud::LoadedPointCloud> loaded = cloud::readPointFile(path, "autzen", callbacks);
        EXPECT_TRUE(loaded.has_value());
        const Eigen::Vector3d shift = loaded->shift;
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->addDrawable(cloud::buildPointCloudGeometry(std::move(loaded->cloud)));
        return std::make_pair(geode, shift);
    };
    morvane::SceneShift first;
    auto [node, shift] = loadFresh(first);
    ASSERT_FALSE(shift.isZero()); // georeferenced: the load shifted it
    saveAndWait(path, node, shift);

    // A fresh load and a restore, each into an empty scene, put every point at the same place.
    morvane::SceneShift again;
    const std::vector<osg::Vec3> fresh = verticesOf(loadFresh(again).first);
    TestScene restoredScene;
    const std::vector<osg::Vec3> restored = verticesOf(cache.load(path, restoredScene.resolver()));
    ASSERT_EQ(restored.size(), 1065u);
    EXPECT_EQ(restored, fresh);
    EXPECT_EQ(restoredScene.shift, again.shift());
}

// One changed byte inside an entry of the right length (here in the class name "osg::DrawArrays")
// crashed the scene-file reader at every opening of the file. The entry's checksum refuses it
// before the reader sees it; the entry is deleted, so the file's normal load writes a sound one.
TEST_F(OsgbCacheTest, EntryWithAChangedByteIsRefusedAndDeleted) {
    const std::string path = source("flipped.las");
    const std::string entry = cache.cacheFilePath(cache.makeKey(path));
    std::vector<osg::Vec3> many;
    for (int i = 0; i < 3000; ++i)
        many.emplace_back(float(i), float(i % 11), 2.0f);
    saveAndWait(path, pointNode(many), Eigen::Vector3d::Zero());
    ASSERT_NE(cache.load(path), nullptr);

    std::string bytes;
    {
        std::ifstream in(entry, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t at = bytes.find("osg::DrawArrays");
    ASSERT_NE(at, std::string::npos);
    for (std::size_t offset : {at + 5, bytes.size() / 2, bytes.size() - 30}) {
        SCOPED_TRACE(offset);
        std::string damaged = bytes;
        damaged[offset] = char(damaged[offset] ^ 0x04);
        std::ofstream(entry, std::ios::binary | std::ios::trunc) << damaged;
        ASSERT_EQ(fs::file_size(entry), bytes.size());
        LogCapture log;
        EXPECT_EQ(cache.load(path), nullptr);
        EXPECT_FALSE(fs::exists(entry));
        EXPECT_EQ(log.count(QtWarningMsg), 1) << log.texts().join('\n').toStdString();
    }
    // The next save writes the entry again.
    saveAndWait(path, pointNode(many), Eigen::Vector3d::Zero());
    EXPECT_EQ(verticesOf(cache.load(path)).size(), many.size());

    // An entry of an earlier version (no checksum in its trailer) is refused the same way.
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - 8);
    EXPECT_EQ(cache.load(path), nullptr);
    EXPECT_FALSE(fs::exists(entry));
}

// A writer killed mid-write leaves its temporary file: at start-up it goes when its process is gone
// (not only after a day), and until then temporary files count in the size limit.
TEST_F(OsgbCacheTest, TemporaryFilesOfDeadWritersGoAndLiveOnesCountInTheLimit) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string deadPart =
        tmp.file("Cache/osgb/d.osgb.part-" + std::to_string(dead) + "-0", std::string(1000, 'd'));
    const std::string livePart =
        tmp.file("Cache/osgb/l.osgb.part-" + std::to_string(::getppid()) + "-0", std::string(1500, 'l'));
    const std::string entry = tmp.file("Cache/osgb/e.osgb", std::string(1000, 'e'));
    cache.maxBytes = 2000;
    cache.initialize();
    EXPECT_FALSE(fs::exists(deadPart));
    EXPECT_TRUE(fs::exists(livePart));
    // 1500 bytes of a running writer and a 1000-byte entry exceed 2000: the entry makes way.
    EXPECT_FALSE(fs::exists(entry));
}
