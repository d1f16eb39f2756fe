#include "pointio/HeaderProbe.h"

#include "common/PointFileFormats.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace pointio {

namespace {

// Closes a file descriptor when the probe leaves, whatever the road. Opened non-blocking, so a
// FIFO under a point-file name cannot hang the GUI thread.
struct FileHandle {
    int fd;
    explicit FileHandle(const std::string& path)
        : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

std::size_t readUpTo(int fd, unsigned char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    return got;
}

template <typename T> T loadLe(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

std::string_view trim(std::string_view s) {
    const char* spaces = " \t\r\n\f\v";
    const std::size_t first = s.find_first_not_of(spaces);
    if (first == std::string_view::npos) return {};
    const std::size_t last = s.find_last_not_of(spaces);
    return s.substr(first, last - first + 1);
}

// A decimal count: optional leading blanks, then digits to the end; no sign, no overflow.
bool parseCount(std::string_view text, std::uint64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i == text.size()) return false;
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const unsigned digit = unsigned(c - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

// Reads up to `maxLines` header lines of a text file and passes each, trimmed, to `visit`, which
// returns 1 for "found", -1 for "stop", 0 for "go on". A line longer than 64 KiB ends the scan,
// so a binary file without line feeds is not read whole.
template <typename Visit> bool scanLines(const std::string& path, int maxLines, Visit visit) {
    FileHandle file(path);
    if (file.fd < 0) return false;
    constexpr std::size_t kMaxLine = 64 * 1024;
    std::string line;
    char buffer[4096];
    std::size_t have = 0, at = 0;
    int lines = 0;
    bool eof = false;
    while (lines < maxLines) {
        line.clear();
        bool ended = false;
        while (!ended) {
            if (at == have) {
                if (eof) break;
                const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    eof = true;
                    break;
                }
                have = std::size_t(n);
                at = 0;
            }
            const char* start = buffer + at;
            const void* lf = std::memchr(start, '\n', have - at);
            const std::size_t take = lf ? std::size_t(static_cast<const char*>(lf) - start) : have - at;
            // A header line this long means binary data, not a text header: give up here
            // rather than read the whole file looking for a line feed.
            if (line.size() + take > kMaxLine) return false;
            line.append(start, take);
            at += take;
            if (lf) {
                ++at;
                ended = true;
            }
        }
        if (!ended && line.empty() && eof) return false;
        ++lines;
        const int verdict = visit(trim(line));
        if (verdict > 0) return true;
        if (verdict < 0) return false;
        if (!ended) return false;
    }
    return false;
}

} // namespace

std::string lasCreationDate(std::uint16_t year, std::uint16_t dayOfYear) {
    if (year == 0 || dayOfYear == 0) return {};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Day 366 of a common year has no month: it gives no date, so the modification time stays.
    if (dayOfYear > (leap ? 366 : 365)) return {};
    const int lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    int day = dayOfYear;
    while (day > lengths[month]) {
        day -= lengths[month];
        ++month;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%u-%02d-%02d", unsigned(year), month + 1, day);
    return text;
}

bool readLasHeader(const std::string& path, std::uint64_t& pointCount, std::string& date) {
    FileHandle file(path);
    if (file.fd < 0) return false;
    // The header fields up to byte 254; a shorter file leaves the rest zero.
    unsigned char h[255] = {};
    readUpTo(file.fd, h, sizeof h);
    if (std::memcmp(h, "LASF", 4) != 0) return false;
    std::uint64_t count = loadLe<std::uint32_t>(h + 107);
    if (count == 0 && h[24] >= 1 && h[25] >= 4) count = loadLe<std::uint64_t>(h + 247);
    pointCount = count;
    date = lasCreationDate(loadLe<std::uint16_t>(h + 92), loadLe<std::uint16_t>(h + 90));
    return true;
}

bool readPcdHeader(const std::string& path, std::uint64_t& pointCount) {
    return scanLines(path, 30, [&](std::string_view line) {
        if (line.substr(0, 7) == "POINTS ") {
            std::uint64_t v = 0;
            if (parseCount(line.substr(7), v)) {
                pointCount = v;
                return 1;
            }
            return 0;
        }
        return line.substr(0, 5) == "DATA " ? -1 : 0;
    });
}

bool readPlyHeader(const std::string& path, std::uint64_t& pointCount) {
    return scanLines(path, 100, [&](std::string_view line) {
        if (line.substr(0, 15) == "element vertex ") {
            std::uint64_t v = 0;
            if (parseCount(line.substr(15), v)) {
                pointCount = v;
                return 1;
            }
            return 0;
        }
        return line == "end_header" ? -1 : 0;
    });
}

HeaderProbe probeFileHeader(const std::string& path) {
    HeaderProbe probe;
    const std::size_t slash = path.find_last_of('/');
    probe.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = probe.fileName.find_last_of('.');
    if (dot != std::string::npos) {
        probe.extension = probe.fileName.substr(dot + 1);
        for (char& c : probe.extension)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }

    struct stat st {};
    const bool statOk = ::stat(path.c_str(), &st) == 0;
    // As the file-system layer reports a size it cannot give: all bits set (also for a folder).
    probe.fileSize =
        statOk && S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : std::numeric_limits<std::uint64_t>::max();
    if (statOk && st.st_mtime > 0) {
        probe.modificationTime = std::int64_t(st.st_mtime);
        const std::time_t t = st.st_mtime;
        std::tm local{};
        if (localtime_r(&t, &local)) {
            char text[64];
            if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) > 0) probe.date = text;
        }
    }

    // The header to read is the one of the reader the program's format table gives the file: the
    // LAS header for LAS and LAZ, the PLY and PCD headers; E57 keeps no count there.
    const morvane::PointFileFormat* format = morvane::findPointFileFormat(path);
    const std::string driver = format ? format->driver : "";
    if (driver == "readers.las") {
        std::uint64_t count = 0;
        std::string date;
        if (readLasHeader(path, count, date)) {
            probe.pointCount = count;
            if (!date.empty()) probe.date = date;
        }
    } else if (driver == "readers.ply") {
        readPlyHeader(path, probe.pointCount);
    } else if (format && format->road == morvane::PointFileRoad::Pcd) {
        readPcdHeader(path, probe.pointCount);
    }
    return probe;
}

} // namespace pointio
