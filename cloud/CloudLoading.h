#pragma once
// Reading one point file into PointCloud records, off the GUI thread.
//
// Two roads, as the main window chooses them by the file's extension (morvane::pointFileRoad,
// common/PointFileFormats.h; anything else is logged "不支持的格式: " with the path):
//  * LAS, LAZ, E57 and PLY through the point-file library (readPointFile);
//  * PCD through PCL (readPcdFile).
// Both run on a pool thread. What they report goes out through LoadCallbacks; the caller posts it to
// the GUI thread. Errors are exceptions: pointio::PointIoError for unusable files, any other
// std::exception (std::bad_alloc among them) for the rest; the caller logs the message as an error
// line and ends the task. A file that is legitimately empty yields no cloud and an info line.
#include "DisplayColumns.h"
#include "LoadReport.h"
#include "common/PointFileFormats.h"
#include "PointCloud.h"
#include "ShiftProbe.h"

#include <Eigen/Core>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pointio {
class PointReader;
}

namespace cloud {

// The file's name without folder and extension, in the path's own encoding (the load name).
std::string fileStem(const std::string& path);

// One cloud read from a file, with the names it travels with to the display end, so the display
// end never depends on which file was opened last.
struct LoadedPointCloud {
    PointCloud cloud;
    std::string fileName;                 // the file's stem: node name and source name
    std::string filePath;                 // the path as the reader got it: progress name, cache key
    Eigen::Vector3d shift{0.0, 0.0, 0.0}; // the scene shift the coordinates were read with
};

struct LoadCallbacks {
    // Log lines, and the reading progress in whole percents below 100 (reportPercent; the display
    // end reports a file's completion). The point-file road reports its progress here and ends
    // with no cloud, no line and no error when the step asks for a stop; the PCD road reports to
    // the log only.
    morvane::Progress progress;          // either callback may be empty
    morvane::ShiftResolver resolveShift; // may be empty: no shift
    // Makes the block readPointCloud fills (the display's own arrays, so the display takes the points
    // over without a copy); empty means plainDisplayColumns. The PCD road fills columns of its own.
    DisplayColumnsFactory makeDisplayColumns;
    // Opens the reader for readPointFile; empty means pointio::openPointFile. Tests put fakes here.
    std::function<std::unique_ptr<pointio::PointReader>(const std::string& path)> openReader;
};

// The point-file road: infers the reader from the file name ("无法推断文件格式" as a warning and no
// cloud when there is none), opens it, logs "已读取点云元数据！" and reads every point with
// readPointCloud.
std::optional<LoadedPointCloud> readPointFile(const std::string& filePath, const std::string& fileName,
                                              const LoadCallbacks& callbacks);

// Reads all points of an opened reader into one record, block by block straight into the display's
// layout (DisplayColumns, whose views the record's columns are); after the first block, on all cores
// where the reader hands out parts of its file (uncompressed LAS). Coordinates in double plus the
// scene shift, then cast to float; colours as bytes (16-bit colours, recognised by a Red value above
// 255 among the first 100 points, keep their high byte, 8-bit colours their low byte); intensity when
// the file has it; the Z extremes. Points without finite coordinates are left out, with an info
// line. Reports progress floor(i * 100 / n) after every s-th point (s = max(1, floor(n / 5))) while
// it is below 100, then logs "已读取坐标和颜色！". A reader without points yields no cloud and an info line;
// a stop asked at a progress report yields no cloud and no line.
std::optional<LoadedPointCloud> readPointCloud(pointio::PointReader& reader, const std::string& filePath,
                                               const std::string& fileName, const LoadCallbacks& callbacks);

// The PCD road, with PCL: x, y, z in any numeric type (double coordinates keep their precision up to
// the scene shift; upper-case X, Y, Z are accepted), colour from a packed "rgb"/"rgba" field (integer
// or float-packed) or from separate red/green/blue fields, normals when "normal_x/y/z" exist.
// Points with a non-finite coordinate (the holes of organised clouds) are left out, with an info
// line. Logs "PCD文件读取完成，总点数：%1", "PCL 加载进度: %1%" and "数据处理完成，共 %1 个点". A file
// that cannot be read, or whose header does not fit the file, logs the error line "读取失败: " with
// the path (and what is wrong) and yields no cloud; a file without x, y and z throws PointIoError.
// An "intensity" field, when the file has one, fills the intensity column.
std::optional<LoadedPointCloud> readPcdFile(const std::string& filePath, const std::string& fileName,
                                            const LoadCallbacks& callbacks);

} // namespace cloud
