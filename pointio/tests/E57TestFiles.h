#pragma once
// Helpers of the E57 tests: load a file, edit its logical content (header, binary sections, XML)
// and re-seal its pages, so corrupted copies of real files are made in code.
#include "e57/Crc32c.h"
#include "e57/E57Reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <iterator>
#include <string>
#include <vector>

namespace e57test {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a test file; throws when it cannot be read, so a missing file fails its test
// instead of handing an empty buffer to the byte-patching helpers below.
inline Bytes loadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open test file " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uint64_t get64(const Bytes& b, std::size_t at) {
    std::uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
inline void set64(Bytes& b, std::size_t at, std::uint64_t v) {
    std::memcpy(b.data() + at, &v, 8);
}

// Recomputes every page's checksum after an edit.
inline void reseal(Bytes& file) {
    for (std::size_t page = 0; page + 1024 <= file.size(); page += 1024) {
        const std::uint32_t crc = pointio::crc32c(file.data() + page, 1020);
        file[page + 1020] = std::uint8_t(crc >> 24);
        file[page + 1021] = std::uint8_t(crc >> 16);
        file[page + 1022] = std::uint8_t(crc >> 8);
        file[page + 1023] = std::uint8_t(crc);
    }
}

// The content of the file with the checksums cut out.
inline Bytes logicalOf(const Bytes& file) {
    Bytes out;
    for (std::size_t page = 0; page + 1024 <= file.size(); page += 1024)
        out.insert(out.end(), file.begin() + page, file.begin() + page + 1020);
    return out;
}

// Pages logical content and seals every page.
inline Bytes pagedOf(Bytes logical) {
    logical.resize((logical.size() + 1019) / 1020 * 1020, 0);
    Bytes file;
    for (std::size_t at = 0; at < logical.size(); at += 1020) {
        file.insert(file.end(), logical.begin() + at, logical.begin() + at + 1020);
        file.resize(file.size() + 4);
    }
    reseal(file);
    return file;
}

inline std::uint64_t toLogical(std::uint64_t physical) {
    return physical / 1024 * 1020 + physical % 1024;
}

inline std::string xmlOf(const Bytes& file) {
    const Bytes logical = logicalOf(file);
    const std::uint64_t start = toLogical(get64(file, 24));
    return std::string(logical.begin() + start, logical.begin() + start + get64(file, 32));
}

// The file with its XML section replaced (the XML is the last section of the files we edit).
inline Bytes withXml(const Bytes& file, const std::string& xml) {
    Bytes logical = logicalOf(file);
    const std::uint64_t start = toLogical(get64(file, 24));
    logical.resize(start);
    logical.insert(logical.end(), xml.begin(), xml.end());
    Bytes out = pagedOf(logical);
    set64(out, 16, out.size());
    set64(out, 32, xml.size());
    reseal(out);
    return out;
}

inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

inline pointio::PointView readBytes(const Bytes& file) {
    auto reader = pointio::openE57ReaderFromMemory(file.data(), file.size(), "memory.e57");
    return pointio::readAllPoints(*reader);
}

// A mkdtemp folder removed with its files at the end of the test.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/morvane-e57-XXXXXX";
        if (::mkdtemp(name)) path_ = name;
    }
    ~TempDir() {
        for (const std::string& f : files_)
            std::remove(f.c_str());
        std::remove(path_.c_str());
    }
    std::string file(const std::string& name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

} // namespace e57test
