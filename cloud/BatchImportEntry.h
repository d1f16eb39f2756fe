#pragma once
// One file of the batch-import list: what the header probe found, the user's check mark and remark,
// and whether a cloud of the file is in the scene. A plain value record.
//
// filePath and fileName hold the file system's encoding (the bytes that open the file, UTF-8 on
// Linux); the other strings are UTF-8.
#include <cstdint>
#include <string>

struct BatchImportEntry {
    std::string filePath;         // full path as chosen; identifies the entry
    std::string fileName;         // last path component with extension
    std::string format;           // extension in upper case without its dot (LAS, LAZ, E57, PLY, PCD)
    std::uint64_t fileSize = 0;   // bytes; all bits set when the size could not be read
    std::uint64_t pointCount = 0; // from the header; 0 means unknown
    std::string acquisitionTime;  // "%Y-%m-%d %H:%M" modification time, or the LAS creation date
    bool selected = true;         // checked for processing
    int status = 0;               // 1 loaded (a cloud of this file is in the scene), 0 not loaded
    std::string remark;           // the user's note
};
