#pragma once
// Writing a file so that it is either complete or untouched: the content goes to a temporary file in
// the target's own folder (so the final rename stays on one file system) and replaces the target by
// one rename only once everything has been written and flushed. A failed or abandoned write removes
// the temporary file and leaves an existing target as it was; a replaced file keeps its permissions.
// Every writer of the program uses it (LAS, DXF, the converted-scene cache, the feature CSV).
//
// Paths are bytes in the file-name encoding. Standard library and POSIX only: the point-file library,
// built alone for fuzzing, uses it too.
#include <cstddef>
#include <string>

namespace morvane {

// A temporary file beside `target`, open for reading and writing (a writer may read back what it
// wrote, to checksum it). Write through write() or fd(), then commit().
// Destroying it without a successful commit removes the temporary file. One thread at a time.
class AtomicFile {
public:
    // Where a write failed, for callers whose messages name the step.
    enum class Stage { None, Create, Write, Sync, Close, Rename };

    // Creates a fresh temporary file `target` + `infix` + pid + "-" + random token, exclusively
    // (mode 0666 before the umask, or the permissions of the file it will replace). valid() is false
    // when it could not be created; failedStage() is then Create.
    explicit AtomicFile(std::string target, const std::string& infix = ".tmp-");
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool valid() const { return fd_ >= 0; }
    const std::string& target() const { return target_; }
    const std::string& tempPath() const { return tempPath_; }
    // The open descriptor of the temporary file (-1 when not valid or after commit/discard), for
    // writers that seek or write through a stream buffer of their own.
    int fd() const { return fd_; }

    // Writes all bytes at the current position; false (and failedStage() Write) on an error.
    bool write(const void* data, std::size_t size);
    // Flushes the temporary file to disk and renames it over the target. False when anything failed
    // before or now: the temporary file is then removed and the target untouched. Call once.
    bool commit();
    // Removes the temporary file (the destructor does it when not committed).
    void discard();
    // Records a failure of the caller's own writing through fd(), so commit() refuses.
    void fail(Stage stage, int errorNumber);

    Stage failedStage() const { return failedStage_; }
    int errorNumber() const { return errorNumber_; }
    // The system's text for the first failure, empty when none.
    std::string error() const;

private:
    std::string target_;
    std::string tempPath_;
    int fd_ = -1;
    Stage failedStage_ = Stage::None;
    int errorNumber_ = 0;
    bool committed_ = false;
};

// Writes `content` to `path` through an AtomicFile. False, with the system's reason in `error` when
// given, when the file could not be created, written or renamed; the target is then untouched.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string* error = nullptr);

} // namespace morvane
