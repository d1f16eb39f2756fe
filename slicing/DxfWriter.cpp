/*
 * Builds a minimal text DXF of sketch polylines in memory and writes it to disk. buildDxfDocument
 * emits the header sections, then one POLYLINE/VERTEX…/SEQEND group per non-empty line, and closes
 * the ENTITIES section that writeHeader leaves open. writeDxfFile builds the drawing against a
 * copy of the handle counter and copies it back only after writeAtomically succeeds, so a failed
 * export takes no handles. Writing goes through a temporary file; a folder that refuses new files
 * falls back to truncating the existing file in place.
 */
#include "DxfWriter.h"

#include "common/AtomicFile.h"

#include "PlaneMath.h"
#include "SlicingError.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace slicing {
namespace {

// Half of 0.1 mm: a written coordinate rounds to the survey's 0.1 mm grid or better.
constexpr double kCoordinateTolerance = 5e-5;

// Lower-case hexadecimal with no prefix: handle 255 becomes "ff" and handle 1 becomes "1".
std::string toHex(std::int64_t handle) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, handle, 16);
    return std::string(buffer, result.ptr);
}

// Layer names may not hold the characters DXF reserves, nor line breaks (which would break the
// group-code/value pairing of the file).
std::string layerName(const std::string& key) {
    // Each control character below 0x20 and each reserved character becomes '_'. For example, key
    // "A/B:1" becomes layer "A_B_1".
    std::string name = key;
    for (char& ch : name) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u < 0x20 || std::strchr("<>/\\\":;?*|=`", ch) != nullptr) ch = '_';
    }
    return name;
}

class DxfText {
public:
    // Holds a reference to the output string, so the writer must not outlive the DxfDocument whose
    // text it appends to.
    explicit DxfText(std::string& out) : out_(out) {}
    // Each pair takes two lines: the group code, then its value. A value that held a line break
    // would shift every later code out of step.
    void pair(int code, const std::string& value) {
        out_ += std::to_string(code);
        out_ += '\n';
        out_ += value;
        out_ += '\n';
    }
    void number(int code, double value) { pair(code, formatDxfNumber(value)); }

private:
    std::string& out_;
};

// Leaves the ENTITIES section open. The caller appends the entities, then ENDSEC and EOF.
void writeHeader(DxfText& dxf) {
    dxf.pair(0, "SECTION");
    dxf.pair(2, "HEADER");
    dxf.pair(9, "$VIEWCTR");
    dxf.number(10, 0.0);
    dxf.number(20, 0.0);
    dxf.pair(9, "$VIEWSIZE");
    dxf.number(40, 10.0);
    dxf.pair(0, "ENDSEC");
    dxf.pair(0, "SECTION");
    dxf.pair(2, "TABLES");
    dxf.pair(0, "ENDSEC");
    dxf.pair(0, "SECTION");
    dxf.pair(2, "BLOCKS");
    dxf.pair(0, "ENDSEC");
    dxf.pair(0, "SECTION");
    dxf.pair(2, "ENTITIES");
}

std::string sketchName(const morvane::Sketch& sketch, std::size_t index) {
    // Keyless sketches are named by their 1-based position, so index 0 becomes "#1".
    return sketch.key.empty() ? "#" + std::to_string(index + 1) : sketch.key;
}

std::string systemError(int error) {
    return std::strerror(error);
}

// Writes all of `text` to `fd`; false with errno set on failure.
bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // write may accept fewer bytes than asked. The loop advances past what was written and
        // retries after EINTR.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Overwrites an existing drawing in place, for folders where no temporary file can be created.
DxfWriteResult writeInPlace(const std::string& path, const std::string& text) {
    DxfWriteResult result;
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        result.status = DxfWriteResult::Status::CannotOpen;
        result.message = "无法打开文件 " + path + " 用于写入！ (" + systemError(errno) + ")";
        return result;
    }
    const bool written = writeAll(fd, text);
    // The write's errno is saved before close, which may overwrite it. If only close failed, the
    // close's errno is reported instead.
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        result.status = DxfWriteResult::Status::CannotWrite;
        result.message = "写入文件 " + path + " 失败 (" + systemError(written ? errno : error) + ")";
        return result;
    }
    result.status = DxfWriteResult::Status::Written;
    return result;
}

// Writes `text` to `path` through a temporary file in the same folder (common/AtomicFile.h),
// renamed over the target once it is complete and on disk.
DxfWriteResult writeAtomically(const std::string& path, const std::string& text) {
    using Stage = morvane::AtomicFile::Stage;
    DxfWriteResult result;
    const std::string cannotOpen = "无法打开文件 " + path + " 用于写入！";

    morvane::AtomicFile file(path);
    if (!file.valid()) {
        const int error = file.errorNumber();
        // A folder that admits no new file may still hold a drawing the user may overwrite.
        if ((error == EACCES || error == EPERM) && ::access(path.c_str(), W_OK) == 0)
            return writeInPlace(path, text);
        result.status = DxfWriteResult::Status::CannotOpen;
        result.message = cannotOpen + " (" + systemError(error) + ")";
        return result;
    }
    // commit runs only after a full write, so the target is replaced only by a complete file.
    if (file.write(text.data(), text.size()) && file.commit()) {
        result.status = DxfWriteResult::Status::Written;
        return result;
    }
    result.status = DxfWriteResult::Status::CannotWrite;
    const std::string reason = " (" + systemError(file.errorNumber()) + ")";
    switch (file.failedStage()) {
    case Stage::Write:
        result.message = "写入文件 " + path + " 失败: 写入数据" + reason;
        break;
    case Stage::Sync:
        result.message = "写入文件 " + path + " 失败: 同步到磁盘" + reason;
        break;
    case Stage::Close:
        result.message = "写入文件 " + path + " 失败: 关闭文件" + reason;
        break;
    // Any other failing stage is reported with the open message, but the status stays CannotWrite.
    default:
        result.message = cannotOpen + reason;
        break;
    }
    return result;
}

} // namespace

DxfHandleCounter& DxfHandleCounter::process() {
    // A function-local static, created on first use and kept for the whole run, so handles keep
    // counting across exports.
    static DxfHandleCounter counter;
    return counter;
}

std::string formatDxfNumber(double value) {
    if (value == 0.0) return "0"; // also for -0
    char buffer[64];
    // Precision grows from 6 significant digits until the printed text parses back within the
    // tolerance; 17 digits are always accepted. For 12.345678, "12.3457" is off by 2.2e-5, so 6
    // digits suffice. For 5123456.78, "5.12346e+06" is off by about 3.2, so it takes 9 digits
    // ("5123456.78").
    for (int precision = 6; precision <= 17; ++precision) {
        const auto printed =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
        double back = 0.0;
        std::from_chars(buffer, printed.ptr, back);
        if (std::abs(back - value) <= kCoordinateTolerance || precision == 17)
            return std::string(buffer, printed.ptr);
    }
    return {}; // not reached
}

DxfDocument buildDxfDocument(const std::vector<morvane::Sketch>& sketches, const DxfOptions& options,
                             DxfHandleCounter& counter) {
    // Checked before anything is written, so a bad shift yields no partial text.
    if (!options.sceneShift.allFinite()) throw SlicingError("场景偏移不是有限值，无法导出图纸");
    const bool flat = options.drawing == DxfDrawing::Flat2D;
    const bool perSketch = options.layers == DxfLayers::OneLayerPerSketch;

    DxfDocument document;
    DxfText dxf(document.text);
    writeHeader(dxf);

    for (std::size_t s = 0; s < sketches.size(); ++s) {
        const morvane::Sketch& sketch = sketches[s];
        // In one-layer-per-sketch drawings a keyless sketch has no layer name, so all its lines
        // are skipped.
        if (perSketch && sketch.key.empty()) continue;
        const std::string layer = perSketch ? layerName(sketch.key) : std::string("0");

        PlaneBasis basis;
        if (flat) {
            basis = computePlaneBasis(sketch.planeNormal);
            if (!basis.valid || !sketch.planePoint.allFinite())
                throw SlicingError("草图 " + sketchName(sketch, s) +
                                   " 的平面无效（法向量为零或不是有限值），无法导出2D图纸");
        }

        for (const morvane::SketchLine& line : sketch.lines) {
            if (line.points.empty()) continue;
            // Every point of the line is checked before its POLYLINE is started. Any bad
            // coordinate aborts the whole drawing through the exception.
            for (const Eigen::Vector3d& p : line.points)
                if (!p.allFinite())
                    throw SlicingError("草图 " + sketchName(sketch, s) + " 含有无效坐标，无法导出图纸");

            dxf.pair(0, "POLYLINE");
            dxf.pair(5, toHex(counter.take()));
            dxf.pair(8, layer);
            dxf.pair(66, "1");
            // Per the DXF polyline flags, 8 marks a 3D polyline and 1 a closed one. A closed 3D
            // line writes 9; an open 2D line writes 0.
            dxf.pair(70, std::to_string((flat ? 0 : 8) + (line.closed() ? 1 : 0)));
            for (const Eigen::Vector3d& p : line.points) {
                dxf.pair(0, "VERTEX");
                dxf.pair(5, toHex(counter.take()));
                dxf.pair(8, layer);
                if (flat) {
                    // 2D coordinates are the point's offset from the plane point, projected on the
                    // plane's axes. Both are scene positions, so the scene shift drops out.
                    const Eigen::Vector3d d = p - sketch.planePoint;
                    dxf.number(10, d.dot(basis.xAxis));
                    dxf.number(20, d.dot(basis.yAxis));
                    dxf.pair(30, "0.0");
                } else {
                    const Eigen::Vector3d q = p - options.sceneShift;
                    dxf.number(10, q.x());
                    dxf.number(20, q.y());
                    dxf.number(30, q.z());
                }
                ++document.vertices;
            }
            dxf.pair(0, "SEQEND");
            // A line of n points takes n + 2 handles: the POLYLINE, each VERTEX and the SEQEND.
            // Three points use 5.
            dxf.pair(5, toHex(counter.take()));
            ++document.polylines;
        }
    }
    dxf.pair(0, "ENDSEC");
    dxf.pair(0, "EOF");
    return document;
}

DxfWriteResult writeDxfFile(const std::string& path, const std::vector<morvane::Sketch>& sketches,
                            const DxfOptions& options, DxfHandleCounter& counter) {
    DxfWriteResult result;
    if (path.empty()) {
        result.status = DxfWriteResult::Status::CannotOpen;
        result.message = "未指定保存路径";
        return result;
    }
    // The handles are drawn from a copy, so a throw, an empty drawing or a failed write leaves the
    // caller's counter unchanged.
    DxfHandleCounter handles = counter;
    DxfDocument document;
    try {
        document = buildDxfDocument(sketches, options, handles);
    } catch (const SlicingError& e) {
        result.status = DxfWriteResult::Status::InvalidInput;
        result.message = e.what();
        return result;
    }
    // Nothing is written, and no existing file is touched, when every line was empty or skipped.
    if (document.polylines == 0) {
        result.status = DxfWriteResult::Status::NothingToWrite;
        result.message = "没有可导出的草图线条，未写入文件 " + path;
        return result;
    }
    result = writeAtomically(path, document.text);
    if (result.ok()) {
        counter = handles;
        result.polylines = document.polylines;
        result.vertices = document.vertices;
    }
    return result;
}

} // namespace slicing
