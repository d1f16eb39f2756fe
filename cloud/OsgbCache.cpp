#include "OsgbCache.h"

#include "common/AtomicFile.h"

#include "ShiftProbe.h"
#include "pointio/HeaderProbe.h"
#include "scene/PointNode.h"

#include <osg/ComputeBoundsVisitor>
#include <osg/CopyOp>
#include <osg/Geometry>
#include <osg/UserDataContainer>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <locale>
#include <mutex>
#include <set>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <thread>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

// Bookkeeping shared by the cache and its writer threads. Held by shared pointer, so a writer that
// outlives the cache (abandoned at exit) still has it.
struct OsgbCache::Writers {
    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    int running = 0;
    std::set<std::string> pendingKeys; // keys whose writer has not ended yet
    std::atomic<bool> cancel{false};
};

namespace {

// Description lines that travel inside a cache entry with the node (metres, double precision).
const char* const kShiftRecord = "morvane-cache-shift";   // shift the vertices carry: x y z
const char* const kBoundsRecord = "morvane-cache-bounds"; // bounds in file coordinates: min xyz, max xyz
// Every entry ends with this trailer: 8 magic bytes, the little-endian byte count of the scene data
// before it, and the little-endian checksum of those bytes (entryChecksum). An entry whose trailer is
// missing or does not match its size or its bytes is damaged (cut short, overwritten, a flipped
// byte) and is refused before the scene-file reader sees it: that reader trusts its input and
// crashes on a damaged block.
const char kTrailerMagic[8] = {'M', 'V', 'O', 'S', 'G', 'B', '0', '3'};
constexpr std::size_t kTrailerSize = 24;
// Temporary files of writers: "<entry>.part-<pid>-<token>". They never match "*.osgb".
const char* const kPartInfix = ".part-";
// Temporary files older than this are leftovers of a run that ended while writing.
constexpr qint64 kStalePartSeconds = 24 * 3600;

QString fromFsPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string fsBytes(const std::string& utf8Path) {
    return QFile::encodeName(QString::fromUtf8(utf8Path.c_str())).toStdString();
}

// A stream buffer writing to a file descriptor that fails every write once `cancel` is set, so an
// abandoned writer stops serialising at its next write instead of running on.
class EntryWriteBuffer : public std::streambuf {
public:
    EntryWriteBuffer(int fd, const std::atomic<bool>* cancel) : fd_(fd), cancel_(cancel) {
        setp(buffer_, buffer_ + sizeof buffer_);
    }
    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type c) override {
        if (!flushBuffer()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Large blocks (the vertex and colour arrays) go straight to the file.
        if (n >= std::streamsize(sizeof buffer_)) {
            if (!flushBuffer() || !writeAll(s, std::size_t(n))) return 0;
            return n;
        }
        return std::streambuf::xsputn(s, n);
    }
    int sync() override { return flushBuffer() ? 0 : -1; }
    // The scene-file writer seeks back to fill in block sizes.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::out) || !flushBuffer()) return pos_type(off_type(-1));
        const int whence = dir == std::ios_base::beg   ? SEEK_SET
                           : dir == std::ios_base::cur ? SEEK_CUR
                                                       : SEEK_END;
        const off_t at = ::lseek(fd_, off_t(off), whence);
        return at < 0 ? pos_type(off_type(-1)) : pos_type(off_type(at));
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
    bool flushBuffer() {
        const std::size_t n = std::size_t(pptr() - pbase());
        const bool ok = n == 0 || writeAll(pbase(), n);
        setp(buffer_, buffer_ + sizeof buffer_);
        return ok;
    }
    bool writeAll(const char* data, std::size_t size) {
        while (size > 0) {
            if (failed_ || cancelled()) {
                failed_ = true;
                return false;
            }
            // At most 64 MiB per call, so a cancel is seen between the calls of a huge array.
            const std::size_t chunk = std::min<std::size_t>(size, std::size_t(64) << 20);
            const ssize_t done = ::write(fd_, data, chunk);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) {
                failed_ = true;
                return false;
            }
            data += done;
            size -= std::size_t(done);
        }
        return true;
    }

    int fd_;
    const std::atomic<bool>* cancel_;
    bool failed_ = false;
    char buffer_[1 << 16];
};

void putLittleEndian(unsigned char* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t getLittleEndian(const unsigned char* in) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

// The checksum of an entry's bytes, fed piece by piece: a 64-bit hash in the manner of xxHash64
// (four lanes of multiply-rotate rounds over 32-byte stripes, the rest folded in, a final
// avalanche). Every bit of the input reaches every bit of the result, so no pattern of damage short
// of a deliberate forgery cancels out, and it runs at several GB/s: a cache hit of a 300 MB entry
// pays tens of milliseconds for it, not the second a cryptographic digest would take.
class EntryChecksum {
public:
    void add(const unsigned char* data, std::size_t size) {
        length_ += size;
        if (tailSize_ > 0) { // finish the stripe a previous piece began
            const std::size_t n = std::min(size, sizeof tail_ - tailSize_);
            std::memcpy(tail_ + tailSize_, data, n);
            tailSize_ += n;
            data += n;
            size -= n;
            if (tailSize_ < sizeof tail_) return;
            stripe(tail_);
            tailSize_ = 0;
        }
        for (; size >= sizeof tail_; data += sizeof tail_, size -= sizeof tail_)
            stripe(data);
        std::memcpy(tail_, data, size);
        tailSize_ = size;
    }
    std::uint64_t value() const {
        std::uint64_t h = length_ >= sizeof tail_ ? rotl(lane_[0], 1) + rotl(lane_[1], 7) +
                                                        rotl(lane_[2], 12) + rotl(lane_[3], 18)
                                                  : kP5;
        if (length_ >= sizeof tail_)
            for (std::uint64_t lane : lane_)
                h = (h ^ round(0, lane)) * kP1 + kP4;
        h += length_;
        std::size_t i = 0;
        for (; i + 8 <= tailSize_; i += 8)
            h = rotl(h ^ round(0, word(tail_ + i)), 27) * kP1 + kP4;
        for (; i < tailSize_; ++i)
            h = rotl(h ^ (tail_[i] * kP5), 11) * kP1;
        h ^= h >> 33;
        h *= kP2;
        h ^= h >> 29;
        h *= kP3;
        return h ^ (h >> 32);
    }

private:
    static constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full,
                                   kP3 = 0x165667B19E3779F9ull, kP4 = 0x85EBCA77C2B2AE63ull,
                                   kP5 = 0x27D4EB2F165667C5ull;
    static std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    static std::uint64_t round(std::uint64_t acc, std::uint64_t input) {
        return rotl(acc + input * kP2, 31) * kP1;
    }
    static std::uint64_t word(const unsigned char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    void stripe(const unsigned char* p) {
        for (int k = 0; k < 4; ++k)
            lane_[k] = round(lane_[k], word(p + 8 * k));
    }
    std::uint64_t lane_[4] = {kP1 + kP2, kP2, 0, 0 - kP1};
    unsigned char tail_[32] = {};
    std::size_t tailSize_ = 0;
    std::uint64_t length_ = 0;
};

// Empty when the stream ends with a trailer that matches its length and its bytes, else what is
// wrong; leaves the stream at its start.
std::string checkTrailer(std::istream& in) {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < std::streamoff(kTrailerSize)) return "too short for a cache entry";
    unsigned char trailer[kTrailerSize];
    in.seekg(size - std::streamoff(kTrailerSize));
    if (!in.read(reinterpret_cast<char*>(trailer), kTrailerSize)) return "trailer cannot be read";
    if (std::memcmp(trailer, kTrailerMagic, sizeof kTrailerMagic) != 0)
        return "no cache entry trailer (damaged, or written by an older version)";
    const std::uint64_t length = getLittleEndian(trailer + 8);
    if (length != std::uint64_t(size) - kTrailerSize) return "entry length does not match its trailer";
    in.seekg(0);
    EntryChecksum checksum;
    std::vector<unsigned char> buffer(std::size_t(1) << 20);
    for (std::uint64_t left = length; left > 0;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, buffer.size()));
        if (!in.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(n)))
            return "entry cannot be read";
        checksum.add(buffer.data(), n);
        left -= n;
    }
    if (checksum.value() != getLittleEndian(trailer + 16)) return "checksum does not match the entry";
    in.seekg(0);
    return {};
}

osgDB::ReaderWriter* sceneFileFormat() {
    return osgDB::Registry::instance()->getReaderWriterForExtension("osgb");
}

std::string recordLine(const char* name, std::initializer_list<double> values) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(17);
    text << name;
    for (double v : values)
        text << ' ' << v;
    return text.str();
}

// Reads the values of the description line `name` into `values`; false when the line is missing or
// malformed.
bool readRecord(const osg::Node& node, const char* name, double* values, int count) {
    const std::string prefix = std::string(name) + ' ';
    for (const std::string& line : node.getDescriptions()) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::istringstream text(line.substr(prefix.size()));
        text.imbue(std::locale::classic());
        for (int i = 0; i < count; ++i)
            if (!(text >> values[i]) || !std::isfinite(values[i])) return false;
        return true;
    }
    return false;
}

void dropRecords(osg::Node& node) {
    osg::Node::DescriptionList kept;
    for (const std::string& line : node.getDescriptions())
        if (line.rfind(kShiftRecord, 0) != 0 && line.rfind(kBoundsRecord, 0) != 0) kept.push_back(line);
    if (node.getUserDataContainer()) node.setDescriptions(kept);
}

// Moves every vertex of every point geometry below a node read from the cache by `delta` (metres),
// computed in double. The vertices are the node's own, just read: nothing else holds them. A cached
// node is a cloud node (a Geode), so a vertex's frame is the scene frame.
void moveVertices(osg::Node* node, const Eigen::Vector3d& delta) {
    forEachPointGeometry(node, [&delta](const PointGeometryView& view) {
        auto* vertices = static_cast<osg::Vec3Array*>(view.geometry->getVertexArray());
        for (osg::Vec3& v : *vertices)
            v.set(float(double(v.x()) + delta.x()), float(double(v.y()) + delta.y()),
                  float(double(v.z()) + delta.z()));
        vertices->dirty();
        view.geometry->dirtyBound();
    });
}

// The entries of the cache folder ("*.osgb" plain files), newest first.
QFileInfoList listEntries(const QString& directory) {
    return QDir(directory).entryInfoList(QStringList{QStringLiteral("*.osgb")}, QDir::Files, QDir::Time);
}

// The temporary files of writers in the cache folder.
QFileInfoList listPartFiles(const QString& directory) {
    return QDir(directory).entryInfoList(
        QStringList{QStringLiteral("*.osgb") + QString::fromLatin1(kPartInfix) + QStringLiteral("*")},
        QDir::Files);
}

// Whether the process that named a temporary file "<entry>.part-<pid>-<n>" still runs. This
// process's own number counts as gone: at start-up none of its writers runs yet.
bool writerAlive(const QString& partName) {
    const int at = partName.lastIndexOf(QLatin1String(kPartInfix));
    if (at < 0) return false;
    const QString rest = partName.mid(at + int(std::strlen(kPartInfix)));
    bool ok = false;
    const qint64 pid = rest.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid()) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

OsgbCache::OsgbCache() : writers_(std::make_shared<Writers>()) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    directory = QDir(data).filePath(QStringLiteral("Cache/osgb")).toStdString();
}

OsgbCache::~OsgbCache() {
    if (waitForWriters(writerGraceTime)) return;
    // Writers still running at exit are cancelled: each fails its next write, deletes its
    // temporary file and ends; no entry is left half-written.
    writers_->cancel = true;
    if (!waitForWriters(writerCancelTime))
        qWarning() << "[Cache] writer(s) still running at exit were abandoned:" << runningWriters();
}

void OsgbCache::initialize() {
    const QString dir = QString::fromStdString(directory);
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        qInfo() << "[Cache] created directory:" << dir;
    }
    // Temporary files of writers that a crash or a cancel left behind: those whose writing process
    // is gone, and any older than a day (its process number may have been given to another
    // program since). A young one of a live process may belong to another running instance.
    const QDateTime staleBefore = QDateTime::currentDateTime().addSecs(-kStalePartSeconds);
    for (const QFileInfo& part : listPartFiles(dir))
        if (part.lastModified() < staleBefore || !writerAlive(part.fileName()))
            QFile::remove(part.absoluteFilePath());
    removeExpiredFiles();
    enforceSizeLimit();
}

CacheFileSignature OsgbCache::fileSignature(const std::string& filePath) {
    const pointio::HeaderProbe probe = pointio::probeFileHeader(filePath);
    CacheFileSignature signature;
    signature.fileName = probe.fileName;
    signature.extension = probe.extension;
    signature.fileSize = probe.fileSize;
    signature.pointCount = probe.pointCount;
    signature.date = probe.date;
    signature.modificationTime = probe.modificationTime;
    return signature;
}

std::string OsgbCache::makeKey(const std::string& filePath) const {
    const CacheFileSignature s = fileSignature(filePath);
    // Size 0: an empty or missing file; all bits set: a size that could not be read.
    if (s.fileSize == 0 || s.fileSize == std::numeric_limits<std::uint64_t>::max()) return {};
    // The modification time is part of the key: a LAS file rewritten in place keeps its size and
    // header date, and its old entry must not be served.
    const std::string text = s.fileName + "|" + s.extension + "|" + std::to_string(s.fileSize) + "|" +
                             s.date + "|" + std::to_string(s.modificationTime);
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

std::string OsgbCache::cacheFilePath(const std::string& key) const {
    return directory + "/" + key + ".osgb";
}

bool OsgbCache::contains(const std::string& filePath) const {
    const std::string key = makeKey(filePath);
    return !key.empty() && QFileInfo(QString::fromStdString(cacheFilePath(key))).isFile();
}

osg::ref_ptr<osg::Node> OsgbCache::load(const std::string& filePath) const {
    return load(filePath, morvane::ShiftResolver());
}

osg::ref_ptr<osg::Node> OsgbCache::load(const std::string& filePath,
                                        const morvane::ShiftResolver& resolveShift) const {
    const std::string key = makeKey(filePath);
    if (key.empty()) return nullptr;
    const std::string entry = cacheFilePath(key);
    const QString entryText = QString::fromStdString(entry);
    if (!QFileInfo(entryText).isFile()) return nullptr;
    qInfo() << "[Cache] hit" << fromFsPath(filePath) << "->" << entryText;

    std::string problem;
    osg::ref_ptr<osg::Node> node;
    double shift[3], bounds[6];
    {
        std::ifstream in(fsBytes(entry), std::ios::binary);
        if (!in) return nullptr;
        node = readEntry(in, shift, bounds, problem);
    }
    if (!node) {
        // A damaged entry would fail again at every opening: it goes, and the file's normal load
        // writes a sound one.
        qWarning() << "[Cache] damaged entry removed:" << entryText << QString::fromStdString(problem);
        QFile::remove(entryText);
        return nullptr;
    }

    const Eigen::Vector3d stored(shift[0], shift[1], shift[2]);
    Eigen::Vector3d target = stored;
    if (resolveShift) {
        const Eigen::Vector3d min(bounds[0], bounds[1], bounds[2]);
        const Eigen::Vector3d max(bounds[3], bounds[4], bounds[5]);
        bool large = false;
        for (int axis = 0; axis < 3; ++axis)
            large = large || std::abs(min[axis]) > morvane::kLargeCoordinate ||
                    std::abs(max[axis]) > morvane::kLargeCoordinate;
        Eigen::Vector3d boxMin = min, boxMax = max;
        if (large && !stored.isZero()) {
            // A large box centred on minus the stored shift: a scene without a shift adopts exactly
            // the shift the vertices carry (it is a multiple of the rounding), and nothing moves.
            const Eigen::Vector3d reach = Eigen::Vector3d::Constant(2 * morvane::kLargeCoordinate);
            boxMin = -stored - reach;
            boxMax = -stored + reach;
        }
        target = resolveShift(boxMin, boxMax);
    }
    if (target != stored) {
        moveVertices(node.get(), target - stored);
        node->dirtyBound();
    }
    setSceneShiftOf(*node, osg::Vec3d(target.x(), target.y(), target.z()));

    // A hit makes the entry young again: the clean-up expires and evicts by modification time.
    ::utime(fsBytes(entry).c_str(), nullptr);
    return node;
}

osg::ref_ptr<osg::Node> OsgbCache::readEntry(std::istream& in, double shift[3], double bounds[6],
                                             std::string& problem) {
    problem = checkTrailer(in);
    if (!problem.empty()) return nullptr;
    osgDB::ReaderWriter* format = sceneFileFormat();
    if (!format) {
        problem = "no reader for scene files";
        return nullptr;
    }
    osg::ref_ptr<osg::Node> node;
    try {
        osgDB::ReaderWriter::ReadResult result =
            format->readNode(in, osgDB::Registry::instance()->getOptions());
        node = result.getNode();
    } catch (...) {
        node = nullptr;
    }
    if (!node) {
        problem = "the scene file cannot be read";
        return nullptr;
    }
    // An entry without its shift record was not written by this cache: unusable.
    if (!readRecord(*node, kShiftRecord, shift, 3) || !readRecord(*node, kBoundsRecord, bounds, 6)) {
        problem = "the entry lacks its shift or bounds record";
        return nullptr;
    }
    dropRecords(*node);
    return node;
}

void OsgbCache::save(const std::string& filePath, osg::Node* node) {
    const osg::Vec3d shift = node ? sceneShiftOf(*node) : osg::Vec3d();
    save(filePath, node, Eigen::Vector3d(shift.x(), shift.y(), shift.z()));
}

void OsgbCache::save(const std::string& filePath, osg::Node* node, const Eigen::Vector3d& sceneShift) {
    if (!node) return;
    const std::string key = makeKey(filePath);
    if (key.empty()) return;
    const std::string entry = cacheFilePath(key);
    const QString entryText = QString::fromStdString(entry);
    // An entry is written once and never replaced.
    if (QFileInfo(entryText).exists()) return;
    {
        std::lock_guard<std::mutex> lock(writers_->mutex);
        // One writer per key: a second save while the first still writes would only repeat it.
        if (!writers_->pendingKeys.insert(key).second) return;
        ++writers_->running;
    }
    // The writer gets nodes, drawables, state and user data of its own, and shares the data arrays
    // with the live scene: copying a cloud's arrays here would stall the GUI thread (a 10 M point cloud
    // holds 300 MB) and hold the cloud twice in memory while the entry is written. Arrays of a scene
    // node are replaced, never changed in place (the tools that cut a cloud build new ones), so the writer
    // reads them safely beside the drawing thread, and the arrays it holds stay alive until it ends.
    const osg::CopyOp sharedArrays(osg::CopyOp::DEEP_COPY_ALL & ~osg::CopyOp::DEEP_COPY_ARRAYS);
    osg::ref_ptr<osg::Node> copy = static_cast<osg::Node*>(node->clone(sharedArrays));

    std::shared_ptr<Writers> writers = writers_;
    auto finish = [writers, key] {
        std::lock_guard<std::mutex> lock(writers->mutex);
        writers->pendingKeys.erase(key);
        --writers->running;
        writers->ended.notify_all();
    };
    try {
        std::thread([writers, entry, copy, sceneShift, finish]() mutable {
            writeInBackground(entry, copy.get(), sceneShift, &writers->cancel);
            copy = nullptr;
            finish();
        }).detach();
    } catch (const std::system_error&) {
        qWarning() << "[Cache] write failed:" << entryText;
        finish();
    }
}

bool OsgbCache::writeInBackground(const std::string& cacheFilePath, osg::Node* copy,
                                  const Eigen::Vector3d& sceneShift, const std::atomic<bool>* cancel) {
    const QString entryText = QString::fromStdString(cacheFilePath);
    auto fail = [&entryText] {
        qWarning() << "[Cache] write failed:" << entryText;
        return false;
    };
    osgDB::ReaderWriter* format = sceneFileFormat();
    if (!copy || !format) return fail();

    // The identity record of the live node is not stored (the opening step attaches a fresh one);
    // the shift and the bounds in file coordinates are, so a restore can place the cloud.
    osg::BoundingBox box;
    {
        osg::ComputeBoundsVisitor bounds;
        copy->accept(bounds);
        box = bounds.getBoundingBox();
    }
    Eigen::Vector3d min = Eigen::Vector3d::Zero(), max = Eigen::Vector3d::Zero();
    if (box.valid()) {
        min = Eigen::Vector3d(box.xMin(), box.yMin(), box.zMin()) - sceneShift;
        max = Eigen::Vector3d(box.xMax(), box.yMax(), box.zMax()) - sceneShift;
    }
    if (osg::UserDataContainer* container = copy->getUserDataContainer()) container->setUserData(nullptr);
    setSceneShiftOf(*copy, osg::Vec3d(sceneShift.x(), sceneShift.y(), sceneShift.z()));
    osg::Node::DescriptionList descriptions = copy->getDescriptions();
    descriptions.push_back(recordLine(kShiftRecord, {sceneShift.x(), sceneShift.y(), sceneShift.z()}));
    descriptions.push_back(recordLine(kBoundsRecord, {min.x(), min.y(), min.z(), max.x(), max.y(), max.z()}));
    copy->setDescriptions(descriptions);

    // The folder made at start-up may be gone by now (the user or a cleaning tool removed it while the
    // program ran), and a cache may have been pointed at another folder since: make it again rather
    // than lose the entry.
    const QString folder = QFileInfo(entryText).absolutePath();
    if (!QDir(folder).exists() && QDir().mkpath(folder)) qInfo() << "[Cache] created directory:" << folder;

    // The entry appears complete or not at all.
    morvane::AtomicFile part(fsBytes(cacheFilePath), kPartInfix);
    if (!part.valid()) return fail();
    const int fd = part.fd();

    bool ok = false;
    try {
        EntryWriteBuffer buffer(fd, cancel);
        std::ostream out(&buffer);
        const osgDB::ReaderWriter::WriteResult result =
            format->writeNode(*copy, out, osgDB::Registry::instance()->getOptions());
        out.flush();
        ok = result.success() && out.good() && !buffer.failed();
        if (ok) {
            // The checksum is taken from the file as written (the writer seeks back to fill in block
            // sizes, so the bytes are final only now); they are still in the page cache.
            const off_t length = ::lseek(fd, 0, SEEK_END);
            EntryChecksum checksum;
            std::vector<unsigned char> buffer(std::size_t(1) << 20);
            for (off_t at = 0; ok && at < length;) {
                if (cancel && cancel->load()) ok = false;
                const ssize_t n = ok ? ::pread(fd, buffer.data(), buffer.size(), at) : -1;
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    ok = false;
                    break;
                }
                checksum.add(buffer.data(), std::size_t(n));
                at += n;
            }
            unsigned char trailer[kTrailerSize];
            std::memcpy(trailer, kTrailerMagic, sizeof kTrailerMagic);
            putLittleEndian(trailer + 8, std::uint64_t(length));
            putLittleEndian(trailer + 16, checksum.value());
            ok = ok && length > 0 && part.write(trailer, kTrailerSize);
        }
    } catch (...) {
        ok = false;
    }
    ok = ok && !(cancel && cancel->load());
    if (!ok || !part.commit()) {
        part.discard();
        return fail();
    }
    qInfo() << "[Cache] saved" << entryText;
    return true;
}

void OsgbCache::removeExpiredFiles() {
    const QFileInfoList files = listEntries(QString::fromStdString(directory));
    const QDateTime threshold = QDateTime::currentDateTime().addDays(-expiryDays);
    int removed = 0;
    for (const QFileInfo& file : files)
        if (file.lastModified() < threshold && QFile::remove(file.absoluteFilePath())) ++removed;
    if (removed > 0)
        qInfo() << "[Cache] removed" << removed << "expired file(s) (>" << expiryDays << " days)";
}

void OsgbCache::enforceSizeLimit() {
    const QFileInfoList files = listEntries(QString::fromStdString(directory));
    std::uint64_t total = 0;
    for (const QFileInfo& file : files)
        total += std::uint64_t(file.size());
    // Temporary files of writers take room too; the entries make way for them.
    for (const QFileInfo& part : listPartFiles(QString::fromStdString(directory)))
        total += std::uint64_t(part.size());
    if (total <= maxBytes) return;
    int removed = 0;
    // Oldest first; a file that cannot be deleted still takes its room, so the walk goes on.
    for (int i = files.size() - 1; i >= 0 && total > maxBytes; --i) {
        if (!QFile::remove(files[i].absoluteFilePath())) continue;
        total -= std::uint64_t(files[i].size());
        ++removed;
    }
    if (removed > 0)
        qInfo() << "[Cache] removed" << removed << "oldest file(s) to stay under"
                << QString::fromStdString(formatByteCount(maxBytes));
}

bool OsgbCache::waitForWriters(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(writers_->mutex);
    return writers_->ended.wait_for(lock, timeout, [this] { return writers_->running == 0; });
}

int OsgbCache::runningWriters() const {
    std::lock_guard<std::mutex> lock(writers_->mutex);
    return writers_->running;
}

std::string OsgbCache::formatByteCount(std::uint64_t bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    // Qt's number formatting ignores the user's locale: always a decimal point.
    return (QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit])).toStdString();
}
