#pragma once
// The converted-scene cache: finished cloud nodes written as native scene files (.osgb), keyed by
// the source file's name, extension, size, date and modification time, so reopening a file restores
// it without reading its points again.
//
// Entries live in `directory` as <key>.osgb. Each is written once, on a writer thread of its own,
// under a temporary name that is renamed only when the file is complete, so a load never meets a
// half-written entry. Each entry ends with a trailer holding its length and a checksum of its bytes;
// a load refuses and deletes an entry that does not match, so the file is read from its source again.
// Start-up clean-up deletes entries older than `expiryDays` and then the oldest entries while the folder
// holds more than `maxBytes`.
//
// Scene shift: cloud vertices are stored as the scene holds them (scene = file + shift, see
// common/SceneShift.h). The display end records that shift on the node as the user value
// morvane::kSceneShiftValueName ("sceneShift", osg::Vec3d, metres); each entry keeps it together
// with the cloud's bounds in file
// coordinates, and every node the cache returns carries "sceneShift" again: the shift its vertices
// carry. A restore may ask the scene which shift the cloud gets now, as a fresh load asks it: a
// scene without a shift adopts the entry's own (a large cloud) or keeps none (a small one); a scene
// with a shift keeps it, and the vertices are moved by the difference (in double) when the entry
// was stored with another. Without that question the vertices come back as stored, and the caller
// adopts or compares the node's "sceneShift" itself.
//
// Threads: initialize, makeKey, contains, load and save run on the GUI thread; only the writers run
// elsewhere, each on its own copy of the node that shares the node's data arrays: arrays of a node
// in the scene are read by the writer while it runs, so they are replaced, not changed in place, and
// a tool that must edit a cloud's arrays in place calls waitForWriters first. The destructor waits
// for running writers (a few seconds at most), then cancels the rest; a cancelled or failed writer
// leaves no entry behind.
#include "common/SceneShift.h"
#include "CacheFileSignature.h"

#include <osg/Node>
#include <osg/ref_ptr>

#include <Eigen/Core>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

class OsgbCache {
public:
    // Which shift a cloud gets in the scene it is restored into is asked with a box in file
    // coordinates (metres) as the load tasks ask it (morvane::ShiftResolver).
    using ShiftResolver = morvane::ShiftResolver;

    OsgbCache();
    // Waits for running writers at most writerGraceTime, then cancels the rest and waits at most
    // writerCancelTime for them to remove their temporary files.
    ~OsgbCache();
    OsgbCache(const OsgbCache&) = delete;
    OsgbCache& operator=(const OsgbCache&) = delete;

    // Creates the folder when missing, removes temporary files that writers of an earlier run left
    // behind (their process is gone, or they are older than a day), then removes expired entries
    // and enforces the size limit.
    void initialize();

    // The header probe of a source file (path in the file system's encoding).
    static CacheFileSignature fileSignature(const std::string& filePath);

    // The key of a source file: lower-case hexadecimal MD5 of
    // "fileName|EXTENSION|size|date|modificationTime". Empty when the file's size is 0 or cannot be
    // read (also a missing file): such a file is never cached and never found.
    std::string makeKey(const std::string& filePath) const;
    // directory + "/" + key + ".osgb" (UTF-8).
    std::string cacheFilePath(const std::string& key) const;

    // The file has a key and a complete entry exists for it.
    bool contains(const std::string& filePath) const;

    // The cached node of a source file, null when there is no key, no entry, or the entry cannot be
    // read. The one-argument form returns the vertices as stored; the other moves them into the
    // scene frame that `resolveShift` gives (see above). Either way the node's "sceneShift" user
    // value is the shift its vertices carry. A hit refreshes the entry's modification time, so
    // entries in use are the last to expire or be evicted.
    osg::ref_ptr<osg::Node> load(const std::string& filePath) const;
    osg::ref_ptr<osg::Node> load(const std::string& filePath, const ShiftResolver& resolveShift) const;

    // Stores a deep copy of `node` for the source file on a writer thread of its own and returns at
    // once. `sceneShift` is the shift the node's vertices were read with (metres, scene = file +
    // shift); the two-argument form takes the node's "sceneShift" user value (none: zero). Nothing
    // happens without a node, without a key, when the entry exists already, or while a writer for
    // the key runs.
    void save(const std::string& filePath, osg::Node* node);
    void save(const std::string& filePath, osg::Node* node, const Eigen::Vector3d& sceneShift);

    // The writer thread's work, also usable without a thread: records the shift and the bounds on
    // `copy`, writes it to a temporary file beside `cacheFilePath`, and renames that to
    // `cacheFilePath` when it is complete. Returns false, leaving no file, on failure or when
    // `cancel` is set meanwhile. Logs "[Cache] saved" or "[Cache] write failed:" with the path.
    static bool writeInBackground(const std::string& cacheFilePath, osg::Node* copy,
                                  const Eigen::Vector3d& sceneShift,
                                  const std::atomic<bool>* cancel = nullptr);

    // Reads one entry from `in`: checks its trailer (length and checksum) before the scene-file
    // reader sees a byte, reads the node and takes out the shift (metres) and the bounds in file
    // coordinates (min xyz, max xyz) it was stored with. Null, with `problem` saying why, for an
    // entry that is damaged or was not written by this cache.
    static osg::ref_ptr<osg::Node> readEntry(std::istream& in, double shift[3], double bounds[6],
                                             std::string& problem);

    void removeExpiredFiles();
    // Deletes the oldest entries while the entries and the writers' temporary files together hold
    // more than maxBytes.
    void enforceSizeLimit();

    // True once no writer runs; false when `timeout` passed first.
    bool waitForWriters(std::chrono::milliseconds timeout) const;
    // Writers started and not yet ended.
    int runningWriters() const;

    // A byte count as the clean-up log writes it: "10.0 GB" (one decimal, B/KB/MB/GB/TB by 1024).
    static std::string formatByteCount(std::uint64_t bytes);

    int expiryDays = 7;
    std::uint64_t maxBytes = 10ull * 1024 * 1024 * 1024;
    // AppLocalDataLocation + "/Cache/osgb", UTF-8.
    std::string directory;

    std::chrono::milliseconds writerGraceTime{5000};
    std::chrono::milliseconds writerCancelTime{2000};

private:
    struct Writers;
    std::shared_ptr<Writers> writers_;
};
