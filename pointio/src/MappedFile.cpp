#include "pointio/MappedFile.h"
#include "pointio/PointIoError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pointio {

MappedFile::MappedFile(const std::string& path) : path_(path) {
    // Non-blocking, so a FIFO under a point-file name is refused below instead of hanging the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw PointIoError("cannot open " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw PointIoError("not a regular file: " + path);
    }
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ > 0) {
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            int err = errno;
            ::close(fd);
            throw PointIoError("cannot map " + path + ": " + std::strerror(err));
        }
        ::madvise(p, size_, MADV_SEQUENTIAL);
        data_ = static_cast<const std::uint8_t*>(p);
        mapped_ = true;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
}

MappedFile::MappedFile(const std::uint8_t* data, std::size_t size, const std::string& name)
    : path_(name), data_(size > 0 ? data : nullptr), size_(size) {}

MappedFile::~MappedFile() {
    if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    if (fd_ >= 0) ::close(fd_);
}

void MappedFile::readAt(std::uint64_t offset, std::size_t size, std::uint8_t* out) const {
    if (offset > size_ || size > size_ - offset)
        throw PointIoError(path_ + ": read of " + std::to_string(size) + " bytes at " +
                           std::to_string(offset) + " passes the end of the file (" + std::to_string(size_) +
                           " bytes)");
    if (fd_ < 0) {
        if (size > 0) std::memcpy(out, data_ + offset, size);
        return;
    }
    while (size > 0) {
        const ssize_t n = ::pread(fd_, out, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw PointIoError(path_ + ": " +
                               (n < 0 ? std::string(std::strerror(errno)) : "the file became shorter") +
                               " while reading at " + std::to_string(offset));
        out += n;
        offset += std::uint64_t(n);
        size -= std::size_t(n);
    }
}

} // namespace pointio
