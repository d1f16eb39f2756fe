/*
 * Holds the fixed table of formats and derives everything else from it. Extension lookup yields a
 * format or its load road, and the open dialog's filter text is built from the table's labels.
 * Matching is by lower-cased extension only, never by file content.
 */
#include "common/PointFileFormats.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace morvane {

namespace {

// Formats that share a label must be adjacent, because the dialog filter groups consecutive runs
// only.
const PointFileFormat kFormats[] = {
    {".las", "readers.las", PointFileRoad::PointIo, "LAS file"},
    {".laz", "readers.las", PointFileRoad::PointIo, "LAS file"},
    {".e57", "readers.e57", PointFileRoad::PointIo, "E57 cloud"},
    {".ply", "readers.ply", PointFileRoad::PointIo, "PLY mesh"},
    {".pcd", "", PointFileRoad::Pcd, "Point Cloud Library cloud"},
};

} // namespace

const PointFileFormat* pointFileFormatsBegin() {
    return std::begin(kFormats);
}
const PointFileFormat* pointFileFormatsEnd() {
    return std::end(kFormats);
}

std::string lowerExtension(const std::string& path) {
    // As std::filesystem::path::extension: a name that starts with its only dot (".las") has none.
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // This test rejects a dot that lies in a folder ("a.b/c": dot 1, nameStart 4) as well as a
    // file name's leading dot (".las": dot 0, nameStart 0).
    if (dot == std::string::npos || dot <= nameStart) return {};
    std::string ext = path.substr(dot);
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

const PointFileFormat* findPointFileFormat(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext.empty()) return nullptr;
    for (const PointFileFormat& format : kFormats)
        if (ext == format.extension) return &format;
    return nullptr;
}

PointFileRoad pointFileRoad(const std::string& path) {
    const PointFileFormat* format = findPointFileFormat(path);
    return format ? format->road : PointFileRoad::Unsupported;
}

std::string pointFileDialogFilter() {
    std::string filter = "All files (*.*)\n";
    std::size_t i = 0;
    while (i < std::size(kFormats)) {
        const char* label = kFormats[i].label;
        filter += std::string(label) + " (";
        // The inner loop consumes one run of equal labels, so ".las" then ".laz" give "LAS file
        // (*.las *.laz)", and i is left at the next label.
        for (bool first = true; i < std::size(kFormats) && std::strcmp(kFormats[i].label, label) == 0; ++i) {
            filter += std::string(first ? "" : " ") + "*" + kFormats[i].extension;
            first = false;
        }
        filter += ")\n";
    }
    return filter;
}

} // namespace morvane
