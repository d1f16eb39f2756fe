// The PCD road of the load tasks. This is the one file of the library that includes PCL.
#include "CloudLoading.h"

#include "pointio/PointIoError.h"

#include <pcl/PCLPointCloud2.h>
#include <pcl/io/pcd_io.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

namespace cloud {

namespace {

bool sameName(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::size_t typeSize(std::uint8_t datatype) {
    switch (datatype) {
    case pcl::PCLPointField::INT8:
    case pcl::PCLPointField::UINT8:
        return 1;
    case pcl::PCLPointField::INT16:
    case pcl::PCLPointField::UINT16:
        return 2;
    case pcl::PCLPointField::INT32:
    case pcl::PCLPointField::UINT32:
    case pcl::PCLPointField::FLOAT32:
        return 4;
    case pcl::PCLPointField::INT64:
    case pcl::PCLPointField::UINT64:
    case pcl::PCLPointField::FLOAT64:
        return 8;
    default:
        return 0;
    }
}

// One scalar field of the point records, read as double whatever its stored type.
class FieldReader {
public:
    FieldReader() = default;
    FieldReader(const pcl::PCLPointField& field)
        : offset_(field.offset), type_(field.datatype), valid_(true) {}

    explicit operator bool() const { return valid_; }

    double operator()(const std::uint8_t* point) const {
        const std::uint8_t* p = point + offset_;
        switch (type_) {
        case pcl::PCLPointField::INT8:
            return load<std::int8_t>(p);
        case pcl::PCLPointField::UINT8:
            return load<std::uint8_t>(p);
        case pcl::PCLPointField::INT16:
            return load<std::int16_t>(p);
        case pcl::PCLPointField::UINT16:
            return load<std::uint16_t>(p);
        case pcl::PCLPointField::INT32:
            return load<std::int32_t>(p);
        case pcl::PCLPointField::UINT32:
            return load<std::uint32_t>(p);
        case pcl::PCLPointField::INT64:
            return static_cast<double>(load<std::int64_t>(p));
        case pcl::PCLPointField::UINT64:
            return static_cast<double>(load<std::uint64_t>(p));
        case pcl::PCLPointField::FLOAT32:
            return load<float>(p);
        default:
            return load<double>(p);
        }
    }

    // The 32 bits of a packed colour, also when PCL's float packing stores them in a float.
    std::uint32_t bits32(const std::uint8_t* point) const { return load<std::uint32_t>(point + offset_); }

private:
    template <typename T> static T load(const std::uint8_t* p) {
        T value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }

    std::uint32_t offset_ = 0;
    std::uint8_t type_ = 0;
    bool valid_ = false;
};

// The field with one of the names (case-insensitive) that fits inside a point record, or none.
FieldReader findField(const pcl::PCLPointCloud2& blob, std::initializer_list<const char*> names,
                      bool packedColour = false) {
    for (const char* name : names) {
        for (const pcl::PCLPointField& field : blob.fields) {
            if (!sameName(field.name, name)) continue;
            const std::size_t size = typeSize(field.datatype);
            if (size == 0 || field.count < 1 || field.offset + size > blob.point_step) continue;
            if (packedColour && size != 4) continue;
            return FieldReader(field);
        }
    }
    return {};
}

// PCL's PCD reader trusts the header: a binary file shorter than its header says, or a file that
// is no PCD at all, crashes it, and an ASCII header with a huge POINTS allocates by it. It also
// stops reading the header at the first line it does not know (a blank line with spaces, a damaged
// keyword such as "XERSION"), keeps whatever it had gathered, and then reads the points from the
// wrong place. So the header is checked first, line by line as PCL reads it but strictly: only
// the keywords of the format, each once, in an order PCL accepts, with values PCL parses as we do;
// only a consistent file reaches PCL.

// A header line as PCL splits it: blanks at both ends trimmed, words separated by spaces, tabs or
// carriage returns.
std::vector<std::string> pcdWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// The keywords PCL's header reader knows; it matches them as prefixes of a line's first word.
const char* const kPcdKeywords[] = {"VERSION", "FIELDS", "COLUMNS",   "SIZE",   "TYPE", "COUNT",
                                    "WIDTH",   "HEIGHT", "VIEWPOINT", "POINTS", "DATA"};

// Whether PCL's header reader would take a line for a header line (and read on) rather than stop.
bool pclReadsAsHeader(const std::string& line) {
    const std::vector<std::string> words = pcdWords(line);
    if (words.empty()) return false;
    const std::string& first = words[0];
    if (first[0] == '#') return true;
    for (const char* keyword : kPcdKeywords)
        if (first.compare(0, std::strlen(keyword), keyword) == 0) return true;
    return false;
}

bool isDecimalNumber(const std::string& text, std::size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

bool isFiniteNumber(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(v);
}

// Returns the problem, empty when the file may be read; `points` is the header's point count.
std::string checkPcdFile(const std::string& path, std::uint64_t& points) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open the file";
    in.imbue(std::locale::classic());
    in.seekg(0, std::ios::end);
    const std::uint64_t fileSize = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);

    constexpr std::uint64_t kMaxHeader = 1 << 16;
    std::vector<std::string> fields, sizes, types, counts;
    std::uint64_t width = 0, height = 1, declaredPoints = 0;
    bool haveWidth = false, havePoints = false;
    std::vector<std::string> seen; // keywords met so far
    std::string data;
    std::string line;
    int lineNumber = 0;
    while (data.empty()) {
        if (static_cast<std::uint64_t>(in.tellg()) > kMaxHeader || !std::getline(in, line))
            return "no PCD header (no DATA line)";
        ++lineNumber;
        const std::string where = " (header line " + std::to_string(lineNumber) + ")";
        if (line.empty()) continue; // PCL passes over empty lines, and only those
        for (std::size_t i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7f)
                return "control character in the header" + where;
        }
        const std::vector<std::string> words = pcdWords(line);
        if (words.empty()) return "blank header line, where PCL stops reading the header" + where;
        const std::string& key = words[0];
        if (key[0] == '#') continue;
        const std::vector<std::string> values(words.begin() + 1, words.end());
        bool known = false;
        for (const char* keyword : kPcdKeywords)
            known = known || key == keyword;
        if (!known) {
            std::string shown = key.substr(0, 24);
            for (char& c : shown)
                if (static_cast<unsigned char>(c) >= 0x7f) c = '?';
            return "unknown header line \"" + shown + "\"" + where;
        }
        if (std::find(seen.begin(), seen.end(), key) != seen.end() ||
            ((key == "FIELDS" || key == "COLUMNS") &&
             (std::find(seen.begin(), seen.end(), "FIELDS") != seen.end() ||
              std::find(seen.begin(), seen.end(), "COLUMNS") != seen.end())))
            return key + " appears twice" + where;
        auto after = [&](const char* earlier) {
            return std::find(seen.begin(), seen.end(), earlier) != seen.end();
        };
        seen.push_back(key);
        auto number = [&](std::uint64_t& out, std::uint64_t max) {
            if (values.size() != 1 || !isDecimalNumber(values[0], 10)) return false;
            out = std::stoull(values[0]);
            return out <= max;
        };
        if (key == "VERSION") {
            // PCL does not look at the version.
        } else if (key == "FIELDS" || key == "COLUMNS") {
            if (values.empty()) return "no fields" + where;
            fields = values;
        } else if (key == "SIZE") {
            if (!after("FIELDS") && !after("COLUMNS")) return "SIZE before FIELDS" + where;
            sizes = values;
        } else if (key == "TYPE") {
            if (!after("SIZE")) return "TYPE before SIZE" + where;
            types = values;
        } else if (key == "COUNT") {
            if (!after("SIZE") || !after("TYPE")) return "COUNT before SIZE or TYPE" + where;
            counts = values;
        } else if (key == "WIDTH") {
            if (!number(width, 0xffffffffu)) return "bad WIDTH" + where;
            haveWidth = true;
        } else if (key == "HEIGHT") {
            if (!number(height, 0xffffffffu)) return "bad HEIGHT" + where;
        } else if (key == "VIEWPOINT") {
            if (values.size() != 7) return "VIEWPOINT needs 7 numbers" + where;
            for (const std::string& v : values)
                if (!isFiniteNumber(v)) return "bad VIEWPOINT" + where;
        } else if (key == "POINTS") {
            if (!after("FIELDS") && !after("COLUMNS")) return "POINTS before FIELDS" + where;
            if (!number(declaredPoints, 0x7fffffffu)) return "bad POINTS" + where;
            havePoints = true;
        } else if (key == "DATA") {
            if (values.size() != 1) return "bad DATA" + where;
            data = values[0];
        }
    }
    // PCL reads on after the DATA line while the lines look like header lines to it; points that
    // begin so would be taken for header lines.
    // A DATA line that ends the file leaves the stream at its end, where tellg() has no answer.
    const std::uint64_t dataOffset = in.eof() ? fileSize : static_cast<std::uint64_t>(in.tellg());
    {
        std::string next;
        std::uint64_t scanned = 0;
        while (scanned <= kMaxHeader && std::getline(in, next)) {
            scanned += next.size() + 1;
            if (next.empty()) continue;
            if (pclReadsAsHeader(next)) return "the point data begins like a header line";
            break;
        }
        in.clear();
        in.seekg(static_cast<std::streamoff>(dataOffset));
    }
    if (fields.empty() || sizes.size() != fields.size() || types.size() != fields.size())
        return "FIELDS, SIZE and TYPE do not match";
    if (!counts.empty() && counts.size() != fields.size()) return "FIELDS and COUNT do not match";
    if (!haveWidth) return "no WIDTH";
    if (!havePoints) return "no POINTS";
    if (height == 0) height = 1;
    // PCL counts points in a signed 32-bit integer.
    if (width > 0x7fffffffu / height) return "WIDTH x HEIGHT too large";
    points = width * height;
    if (declaredPoints != points) return "POINTS differs from WIDTH x HEIGHT";

    std::uint64_t pointStep = 0, valuesPerPoint = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& size = sizes[i];
        const std::string& type = types[i];
        if (size != "1" && size != "2" && size != "4" && size != "8") return "bad SIZE of field " + fields[i];
        if (type != "F" && type != "I" && type != "U") return "bad TYPE of field " + fields[i];
        if (type == "F" && size != "4" && size != "8") return "bad SIZE of float field " + fields[i];
        std::uint64_t count = 1;
        if (!counts.empty()) {
            if (counts[i].empty() || counts[i].size() > 6 ||
                counts[i].find_first_not_of("0123456789") != std::string::npos)
                return "bad COUNT of field " + fields[i];
            count = std::stoull(counts[i]);
            if (count == 0) return "bad COUNT of field " + fields[i];
        }
        pointStep += std::stoull(size) * count;
        valuesPerPoint += count;
    }
    if (pointStep > (1 << 20)) return "point records too large";
    const std::uint64_t remaining = fileSize - dataOffset;
    if (data == "ascii") {
        // Every value takes at least one character and one separator.
        if (points > (remaining + 1) / (2 * valuesPerPoint))
            return "the header claims " + std::to_string(points) + " points, the file holds fewer";
    } else if (data == "binary") {
        if (points > remaining / pointStep)
            return "the header claims " + std::to_string(points) + " points of " + std::to_string(pointStep) +
                   " bytes, the file holds " + std::to_string(remaining) + " bytes of data";
    } else if (data == "binary_compressed") {
        if (points == 0) return {};
        std::uint32_t sizesWord[2] = {0, 0};
        if (remaining < 8 || !in.read(reinterpret_cast<char*>(sizesWord), 8))
            return "the compressed data is missing";
        if (sizesWord[0] > remaining - 8) return "the compressed data is shorter than its size field";
        if (sizesWord[1] != points * pointStep) return "the uncompressed size does not match WIDTH x HEIGHT";
    } else {
        return "unknown DATA \"" + data + "\"";
    }
    return {};
}

std::uint16_t colourValue(double value) {
    if (!(value > 0.0)) return 0;
    return static_cast<std::uint16_t>(std::min(value, 65535.0));
}

} // namespace

std::optional<LoadedPointCloud> readPcdFile(const std::string& filePath, const std::string& fileName,
                                            const LoadCallbacks& callbacks) {
    std::uint64_t headerPoints = 0;
    const std::string problem = checkPcdFile(filePath, headerPoints);
    if (!problem.empty()) {
        callbacks.progress.error("读取失败: " + filePath + ": " + problem);
        return std::nullopt;
    }
    if (headerPoints == 0) {
        callbacks.progress.info(quoted("PCD文件读取完成，总点数：0"));
        callbacks.progress.info("点云不含任何点，未加载: " + filePath);
        return std::nullopt;
    }
    pcl::PCLPointCloud2 blob;
    {
        pcl::PCDReader reader;
        Eigen::Vector4f origin;
        Eigen::Quaternionf orientation;
        int version = 0;
        if (reader.read(filePath, blob, origin, orientation, version, 0) < 0) {
            callbacks.progress.error("读取失败: " + filePath);
            return std::nullopt;
        }
    }
    const std::uint64_t width = blob.width;
    const std::uint64_t height = blob.height;
    const std::uint64_t n = width * height;
    callbacks.progress.info(quoted("PCD文件读取完成，总点数：" + std::to_string(n)));
    if (n == 0) {
        callbacks.progress.info("点云不含任何点，未加载: " + filePath);
        return std::nullopt;
    }
    if (blob.point_step == 0 || blob.row_step < width * blob.point_step ||
        blob.data.size() < (height - 1) * blob.row_step + width * blob.point_step)
        throw pointio::PointIoError(filePath + ": the PCD point data is shorter than its header says");

    const FieldReader fx = findField(blob, {"x"});
    const FieldReader fy = findField(blob, {"y"});
    const FieldReader fz = findField(blob, {"z"});
    if (!fx || !fy || !fz) throw pointio::PointIoError(filePath + ": the PCD file has no x, y and z fields");
    const FieldReader packed = findField(blob, {"rgb", "rgba"}, true);
    FieldReader fred, fgreen, fblue;
    if (!packed) {
        fred = findField(blob, {"red"});
        fgreen = findField(blob, {"green"});
        fblue = findField(blob, {"blue"});
    }
    const bool separateColour = fred && fgreen && fblue;
    const bool withColour = packed || separateColour;
    const FieldReader nx = findField(blob, {"normal_x"});
    const FieldReader ny = findField(blob, {"normal_y"});
    const FieldReader nz = findField(blob, {"normal_z"});
    const bool withNormals = nx && ny && nz;
    // Intensity, when the file has it (laser scans exported by PCL tools usually do): the display
    // shows it in the intensity mode and slice exports keep it.
    const FieldReader fintensity = findField(blob, {"intensity"});

    auto pointAt = [&](std::uint64_t i) {
        return blob.data.data() + (i / width) * blob.row_step + (i % width) * blob.point_step;
    };

    // First pass: which points are usable (organised clouds mark holes with NaN), their bounds for
    // the scene shift, and the colour depth of separate colour fields.
    ShiftProbe probe;
    std::uint64_t kept = 0;
    std::uint64_t probedRed = 0;
    bool sixteenBit = false;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* p = pointAt(i);
        const double x = fx(p), y = fy(p), z = fz(p);
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
        probe.add(x, y, z);
        if (separateColour && probedRed < 100) {
            ++probedRed;
            if (colourValue(fred(p)) > 255) sixteenBit = true;
        }
        ++kept;
    }
    const std::uint64_t skipped = n - kept;
    const Eigen::Vector3d shift = probe.resolve(callbacks.resolveShift);

    LoadedPointCloud loaded;
    loaded.fileName = fileName;
    loaded.filePath = filePath;
    loaded.shift = shift;
    PointCloud& cloud = loaded.cloud;
    cloud.pointCount = kept;
    cloud.x.resize(kept);
    cloud.y.resize(kept);
    cloud.z.resize(kept);
    if (withColour) {
        cloud.r.resize(kept);
        cloud.g.resize(kept);
        cloud.b.resize(kept);
    }
    if (fintensity) cloud.intensity.resize(kept);
    if (withNormals) {
        cloud.normalX.resize(kept);
        cloud.normalY.resize(kept);
        cloud.normalZ.resize(kept);
    }

    float zMin = std::numeric_limits<float>::infinity();
    float zMax = -std::numeric_limits<float>::infinity();
    ProgressSchedule schedule(n);
    std::uint64_t k = 0;
    bool anyIntensity = false;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* p = pointAt(i);
        const double x = fx(p), y = fy(p), z = fz(p);
        if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) {
            cloud.x[k] = static_cast<float>(x + shift.x());
            cloud.y[k] = static_cast<float>(y + shift.y());
            const float zf = static_cast<float>(z + shift.z());
            cloud.z[k] = zf;
            zMin = std::min(zMin, zf);
            zMax = std::max(zMax, zf);
            if (packed) {
                const std::uint32_t rgb = packed.bits32(p);
                cloud.r[k] = static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
                cloud.g[k] = static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
                cloud.b[k] = static_cast<std::uint8_t>(rgb & 0xFF);
            } else if (separateColour) {
                const int depthShift = sixteenBit ? 8 : 0;
                cloud.r[k] = static_cast<std::uint8_t>((colourValue(fred(p)) >> depthShift) & 0xFF);
                cloud.g[k] = static_cast<std::uint8_t>((colourValue(fgreen(p)) >> depthShift) & 0xFF);
                cloud.b[k] = static_cast<std::uint8_t>((colourValue(fblue(p)) >> depthShift) & 0xFF);
            }
            if (fintensity) {
                const float value = static_cast<float>(fintensity(p));
                cloud.intensity[k] = value;
                if (value != 0.0f) anyIntensity = true;
            }
            if (withNormals) {
                cloud.normalX[k] = static_cast<float>(nx(p));
                cloud.normalY[k] = static_cast<float>(ny(p));
                cloud.normalZ[k] = static_cast<float>(nz(p));
            }
            ++k;
        }
        const std::uint64_t count = i + 1;
        if (schedule.due(count) || count == n)
            callbacks.progress.info("PCL 加载进度: " + std::to_string(count * 100 / n) + "%");
    }
    // The file's blob is no longer needed; release it before the record travels on.
    decltype(blob.data)().swap(blob.data);

    if (skipped > 0)
        callbacks.progress.info("已略去 " + std::to_string(skipped) + " 个坐标无效（NaN）的点: " + filePath);
    if (kept == 0) {
        callbacks.progress.info("点云不含任何有效点，未加载: " + filePath);
        return std::nullopt;
    }
    // An intensity field of zeros only (written by tools that fill every field) tells nothing; without
    // it the cloud keeps the height colouring instead of turning white.
    if (!anyIntensity) cloud.intensity.release();
    cloud.zMin = zMin;
    cloud.zMax = zMax;
    callbacks.progress.info(quoted("数据处理完成，共 " + std::to_string(kept) + " 个点"));
    return loaded;
}

} // namespace cloud
