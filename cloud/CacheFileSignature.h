#pragma once
// The facts about a source file that the converted-scene cache builds its key from, read by the
// shared header probe (file system plus the first bytes or lines of the header; never the points).
#include <cstdint>
#include <string>

struct CacheFileSignature {
    std::string fileName;              // last path component, extension included ("scan01.las")
    std::string extension;             // upper case without the dot ("LAS"); empty when the name has none
    std::uint64_t fileSize = 0;        // bytes; all bits set when the size cannot be read
    std::uint64_t pointCount = 0;      // from the header; 0 when unknown; not part of the key
    std::string date;                  // "%Y-%m-%d %H:%M" modification time, or the LAS creation date
    std::int64_t modificationTime = 0; // seconds since the epoch; 0 when unknown
};
