#pragma once
// The in-memory form of one loaded point cloud on its way from a file reader to the scene: parallel
// columns, one entry per point. A load task fills one record per cloud; the display conversion turns
// it into a point geometry and the record is gone. It is handed between threads by value (moved
// where possible), never shared.
//
// Coordinates are in metres, in the scene frame: the file's coordinates plus the scene shift that was
// in effect when the file was read (zero for clouds with small coordinates). See SceneShift.h.
//
// Column presence: a column holds exactly pointCount entries or is empty. Consumers decide presence
// by the length, never by a flag.
//
// Each column reads like a std::vector (PointColumn.h). The point-file reader fills the display's
// own layout (DisplayColumns.h) and the record's x, y, z, r, g, b and intensity are views into it,
// so the points exist once on their way to the scene; records built any other way own their columns.
// Copy is deep (the copy owns its values); a move takes the columns and maps over and leaves them
// empty in the source (count and Z extremes are copied). Default construction gives no points and
// zMin = zMax = 0.
#include "PointColumn.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct PointCloud {
    std::uint64_t pointCount = 0;
    PointColumn<float> x;
    PointColumn<float> y;
    PointColumn<float> z;
    PointColumn<std::uint8_t> r;
    PointColumn<std::uint8_t> g;
    PointColumn<std::uint8_t> b;
    PointColumn<float> intensity; // in the file's own units, not normalised
    PointColumn<float> normalX;
    PointColumn<float> normalY;
    PointColumn<float> normalZ;
    PointColumn<std::uint16_t> values16; // no reader fills it
    float zMin = 0.0f;
    float zMax = 0.0f;
    // Named extra columns (32-bit floats, bytes); no reader fills them.
    std::unordered_map<std::string, std::vector<float>> extraColumns32;
    std::unordered_map<std::string, std::vector<std::uint8_t>> extraColumns8;
};
