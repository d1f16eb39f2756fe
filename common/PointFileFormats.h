#pragma once
// The point-file formats the program opens: which extension goes to which reader, and how the open
// dialog lists them. The point-file library picks its reader from this table, the load tasks pick
// their road from it and the open dialog's filter is made from it, so a format is added here once.
// Standard library only: the point-file library, built alone for fuzzing, uses it too.
#include <string>

namespace morvane {

// Which load road reads a format.
enum class PointFileRoad {
    PointIo,    // the point-file library (LAS, LAZ, E57, PLY)
    Pcd,        // the Point Cloud Library (PCD)
    Unsupported // anything else, also no extension
};

struct PointFileFormat {
    const char* extension; // lower case, with the dot: ".las"
    const char* driver;    // the point-file library's reader ("readers.las"); empty for other roads
    PointFileRoad road;
    const char* label; // the open dialog's group; formats with the same label share one filter line
};

// Every format, in the order the open dialog lists them.
const PointFileFormat* pointFileFormatsBegin();
const PointFileFormat* pointFileFormatsEnd();

// The extension of `path` in lower case with its dot (".las"), empty when the file name has none (a
// name that starts with its only dot, ".las", has none).
std::string lowerExtension(const std::string& path);

// The format of `path` by its extension in lower case; null for an unknown one or none.
const PointFileFormat* findPointFileFormat(const std::string& path);

// PointIo, Pcd or Unsupported for `path`.
PointFileRoad pointFileRoad(const std::string& path);

// The open dialog's filter, lines separated by "\n" and ending with one: "All files (*.*)" first,
// then one line per label, "LAS file (*.las *.laz)".
std::string pointFileDialogFilter();

} // namespace morvane
