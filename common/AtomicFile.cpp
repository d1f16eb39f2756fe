/*
 * Creates a uniquely named temporary file beside a target, takes writes into it, and on commit
 * flushes, closes and renames it over the target; any failure unlinks the temporary file instead.
 * fail() keeps only the first failure, and commit() refuses once one is recorded, whether it came
 * from write() or from a caller writing through fd(). The destructor discards unless commit
 * succeeded, so dropping the object leaves the target as it was. writeFileAtomically chains
 * creation, one write and commit for a whole string.
 */
#include "common/AtomicFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

// Twelve hex digits come from the low 48 bits of one 64-bit draw, lowest nibble first, so a draw
// ending in 0x2f gives a token starting "f2". Each thread seeds its own generator, so no state is
// shared between threads.
std::string randomToken() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::uint64_t value = rng();
    std::string token;
    for (int i = 0; i < 12; ++i, value >>= 4)
        token += digits[value & 15];
    return token;
}

} // namespace

AtomicFile::AtomicFile(std::string target, const std::string& infix) : target_(std::move(target)) {
    // target + infix + pid + "-" + token: the process id lets a cleaner tell a stale temporary file
    // (its writer is gone) from one being written. A target name too long for the suffix gets a
    // short temporary name in the same folder.
    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    bool shortName = false;
    // O_EXCL never reuses an existing file. A name collision (EEXIST) retries with a fresh token,
    // and ENAMETOOLONG switches once to the short name. Both count as attempts, and a collision
    // once attempt exceeds 20 gives up. Any other error records Create and leaves fd_ at -1.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        const std::string base = shortName ? folder + ".atomic" : target_;
        tempPath_ = base + infix + std::to_string(::getpid()) + "-" + randomToken();
        fd_ = ::open(tempPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        const int error = errno;
        tempPath_.clear();
        if (error == ENAMETOOLONG && !shortName) {
            shortName = true;
            continue;
        }
        if (error != EEXIST || attempt > 20) {
            fail(Stage::Create, error);
            return;
        }
    }
    // A file that is replaced keeps its permissions.
    struct stat existing;
    // stat follows the target path, and only a regular file's permission bits are copied. A
    // failing fchmod leaves the mode given at open.
    if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd_, existing.st_mode & 07777);
}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

void AtomicFile::fail(Stage stage, int error) {
    // Later failures, such as those of the cleanup steps, do not overwrite the first one, so
    // error() names the original cause.
    if (failedStage_ == Stage::None) {
        failedStage_ = stage;
        errorNumber_ = error;
    }
}

bool AtomicFile::write(const void* data, std::size_t size) {
    if (fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A short write advances p and loops for the rest. A call interrupted by a signal (EINTR)
        // is retried.
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(Stage::Write, errno);
            return false;
        }
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool AtomicFile::commit() {
    if (fd_ < 0 || failedStage_ != Stage::None) {
        discard();
        return false;
    }
    // Some file systems cannot sync; the rename below still replaces the target whole.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        fail(Stage::Sync, errno);
        discard();
        return false;
    }
    // fd_ is cleared before close, so the discard() after a failed close does not close the
    // descriptor a second time. A failing close can report a deferred write error, so it still
    // blocks the rename.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail(Stage::Close, errno);
        discard();
        return false;
    }
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        fail(Stage::Rename, errno);
        discard();
        return false;
    }
    // The path now names the target, so it is cleared to give a later discard() nothing to unlink.
    tempPath_.clear();
    committed_ = true;
    return true;
}

void AtomicFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

std::string AtomicFile::error() const {
    if (failedStage_ == Stage::None) return {};
    // The text is only meaningful for the errno recorded with the first failure.
    return std::strerror(errorNumber_);
}

bool writeFileAtomically(const std::string& path, const std::string& content, std::string* error) {
    AtomicFile file(path);
    // commit() runs only when the write succeeded. Otherwise the destructor removes the temporary
    // file.
    const bool ok = file.write(content.data(), content.size()) && file.commit();
    if (!ok && error) *error = file.error();
    return ok;
}

} // namespace morvane
