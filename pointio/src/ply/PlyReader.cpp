// Reader of the vertices of PLY files (ascii, binary little and big endian). Elements before the
// vertex element (faces first, lists included) are walked over; elements after it are never read.
// Vertex properties x, y, z, red, green, blue and intensity are matched case-insensitively; every
// other property is skipped.
#include "Readers.h"
#include "PointColumns.h"
#include "ply/PlyHeader.h"
#include "pointio/MappedFile.h"
#include "pointio/PointIoError.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <string_view>

namespace pointio {

namespace {

enum Column { X, Y, Z, Red, Green, Blue, Intensity, ColumnCount };
// Bytes of binary vertex rows copied and converted at a time.
constexpr std::size_t kCopyBytes = 256 * 1024;
constexpr int kNoColumn = -1;

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char ca = a[i], cb = b[i];
        if (ca >= 'A' && ca <= 'Z') ca = char(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = char(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return true;
}

int columnOf(const std::string& name) {
    struct Alias {
        const char* name;
        int column;
    };
    static const Alias aliases[] = {
        {"x", X},
        {"y", Y},
        {"z", Z},
        {"red", Red},
        {"green", Green},
        {"blue", Blue},
        {"diffuse_red", Red},
        {"diffuse_green", Green},
        {"diffuse_blue", Blue},
        {"intensity", Intensity},
        {"scalar_intensity", Intensity}, // CloudCompare's name for an intensity scalar field
    };
    for (const Alias& a : aliases)
        if (equalsNoCase(name, a.name)) return a.column;
    return kNoColumn;
}

template <typename T> T loadAs(const std::uint8_t* p, bool swap) {
    T v;
    if (!swap) {
        std::memcpy(&v, p, sizeof(T));
    } else {
        std::uint8_t b[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i)
            b[i] = p[sizeof(T) - 1 - i];
        std::memcpy(&v, b, sizeof(T));
    }
    return v;
}

double loadValue(const std::uint8_t* p, PlyType type, bool swap) {
    switch (type) {
    case PlyType::Int8:
        return double(std::int8_t(p[0]));
    case PlyType::UInt8:
        return double(p[0]);
    case PlyType::Int16:
        return double(loadAs<std::int16_t>(p, swap));
    case PlyType::UInt16:
        return double(loadAs<std::uint16_t>(p, swap));
    case PlyType::Int32:
        return double(loadAs<std::int32_t>(p, swap));
    case PlyType::UInt32:
        return double(loadAs<std::uint32_t>(p, swap));
    case PlyType::Float32:
        return double(loadAs<float>(p, swap));
    case PlyType::Float64:
        return loadAs<double>(p, swap);
    }
    return 0.0;
}

// The values of one property in m rows of `stride` bytes, starting at `first`, as doubles.
template <typename T, bool Swap>
void loadColumnAs(const std::uint8_t* first, std::size_t stride, std::size_t m, double* out) {
    for (std::size_t i = 0; i < m; ++i, first += stride)
        out[i] = double(loadAs<T>(first, Swap));
}

template <typename T>
void loadColumnAs(const std::uint8_t* first, std::size_t stride, std::size_t m, bool swap, double* out) {
    if (swap)
        loadColumnAs<T, true>(first, stride, m, out);
    else
        loadColumnAs<T, false>(first, stride, m, out);
}

void loadColumn(const std::uint8_t* first, std::size_t stride, std::size_t m, PlyType type, bool swap,
                double* out) {
    switch (type) {
    case PlyType::Int8:
        return loadColumnAs<std::int8_t>(first, stride, m, swap, out);
    case PlyType::UInt8:
        return loadColumnAs<std::uint8_t>(first, stride, m, swap, out);
    case PlyType::Int16:
        return loadColumnAs<std::int16_t>(first, stride, m, swap, out);
    case PlyType::UInt16:
        return loadColumnAs<std::uint16_t>(first, stride, m, swap, out);
    case PlyType::Int32:
        return loadColumnAs<std::int32_t>(first, stride, m, swap, out);
    case PlyType::UInt32:
        return loadColumnAs<std::uint32_t>(first, stride, m, swap, out);
    case PlyType::Float32:
        return loadColumnAs<float>(first, stride, m, swap, out);
    case PlyType::Float64:
        return loadColumnAs<double>(first, stride, m, swap, out);
    }
}

// Colours are delivered as the file stores them (8-bit values widened, 16-bit values as they
// are); values outside 0..65535 (negative signed chars, floats) are clamped.
std::uint16_t toColour(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(v + 0.5);
}

// Separators of ascii PLY data: blanks, tabs, line ends (and any other control byte, which
// cannot be part of a number anyway).
inline bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Up to 40 bytes of file text for a message, unprintable bytes as '?'.
std::string printable(std::string_view text) {
    std::string shown(text.substr(0, 40));
    for (char& c : shown)
        if (c < 32 || c >= 127) c = '?';
    return shown;
}

class PlyReader final : public PointReader {
public:
    explicit PlyReader(std::unique_ptr<MappedFile> file)
        : file_(std::move(file)), header_(parsePlyHeader(file_->data(), file_->size(), file_->path())) {
        findVertexElement();
        pos_ = header_.dataOffset;
        swap_ = header_.format == PlyFormat::BinaryBigEndian;
        for (std::size_t e = 0; e < vertexIndex_; ++e)
            skipElement(header_.elements[e]);
        checkVertexCountFits();
    }

    std::string driver() const override { return "readers.ply"; }
    std::uint64_t pointCount() const override { return vertex_->count; }
    bool hasColor() const override { return hasColour_; }
    bool hasIntensity() const override { return hasIntensity_; }

    std::uint64_t nonFinitePoints() const override { return nonFinite_; }

    std::size_t read(PointBlock& block, std::size_t maxPoints) override {
        block = PointBlock{};
        // A block whose points all lack finite coordinates is passed over: 0 means the end.
        for (;;) {
            const std::uint64_t left = vertex_->count - done_;
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>({left, maxPoints, kMaxBlockPoints}));
            if (n == 0) return 0;
            columns_.reserveBlock(n, hasColour_, hasIntensity_);
            if (header_.format == PlyFormat::Ascii)
                readAscii(n);
            else if (!vertex_->hasList())
                readBinaryFixed(n);
            else
                readBinaryRows(n);
            done_ += n;
            // Holes of gridded exports (and damaged rows) carry NaN or infinite coordinates: they
            // are no positions, and are left out as the E57 reader leaves them out.
            const std::size_t kept = columns_.dropNonFinite(n, hasColour_, hasIntensity_);
            nonFinite_ += n - kept;
            if (kept == 0) continue;
            columns_.publish(block, kept, hasColour_, hasIntensity_);
            return kept;
        }
    }

private:
    [[noreturn]] void fail(const std::string& what) const { throw PointIoError(file_->path() + ": " + what); }

    void findVertexElement() {
        for (std::size_t e = 0; e < header_.elements.size(); ++e)
            if (equalsNoCase(header_.elements[e].name, "vertex")) {
                vertexIndex_ = e;
                vertex_ = &header_.elements[e];
                break;
            }
        if (!vertex_) fail("PLY file has no vertex element");
        columnOfProperty_.assign(vertex_->properties.size(), kNoColumn);
        std::array<bool, ColumnCount> seen{};
        for (std::size_t i = 0; i < vertex_->properties.size(); ++i) {
            const PlyProperty& p = vertex_->properties[i];
            const int c = columnOf(p.name);
            if (c == kNoColumn || p.list || seen[c]) continue;
            seen[c] = true;
            columnOfProperty_[i] = c;
        }
        if (!seen[X] || !seen[Y] || !seen[Z]) fail("PLY vertex element lacks an x, y or z property");
        // A file with red but no green or blue gets zeros there, as a point view with a Red
        // dimension would.
        hasColour_ = seen[Red] || seen[Green] || seen[Blue];
        present_ = seen;
        hasIntensity_ = seen[Intensity];

        // Byte offsets of the wanted properties in a vertex row without lists.
        std::size_t offset = 0;
        for (std::size_t i = 0; i < vertex_->properties.size(); ++i) {
            const PlyProperty& p = vertex_->properties[i];
            if (columnOfProperty_[i] != kNoColumn) fixed_.push_back({offset, p.type, columnOfProperty_[i]});
            offset += plyTypeSize(p.list ? p.countType : p.type);
        }
    }

    // Stores the value of one vertex property into point i of the block.
    void store(int column, std::size_t i, double v) {
        switch (column) {
        case X:
            columns_.x[i] = v;
            break;
        case Y:
            columns_.y[i] = v;
            break;
        case Z:
            columns_.z[i] = v;
            break;
        case Red:
            columns_.red[i] = toColour(v);
            break;
        case Green:
            columns_.green[i] = toColour(v);
            break;
        case Blue:
            columns_.blue[i] = toColour(v);
            break;
        case Intensity:
            columns_.intensity[i] = float(v);
            break;
        default:
            break;
        }
    }

    std::uint16_t* colourColumn(int column) {
        return column == Red     ? columns_.red.data()
               : column == Green ? columns_.green.data()
                                 : columns_.blue.data();
    }

    // Zeroes the colour channels the file lacks (a file with red but no blue).
    void clearOptional(std::size_t n) {
        if (!hasColour_) return;
        for (int c : {Red, Green, Blue})
            if (!present_[c]) std::fill_n(colourColumn(c), n, 0);
    }

    std::size_t remaining() const { return file_->size() - pos_; }

    // ---- binary ------------------------------------------------------------------------------

    std::uint64_t listLength(const PlyProperty& p, const std::string& element) {
        const std::size_t countSize = plyTypeSize(p.countType);
        if (remaining() < countSize) fail("PLY data ends inside element " + element);
        const double count = loadValue(file_->data() + pos_, p.countType, swap_);
        pos_ += countSize;
        if (count < 0) fail("negative list length in element " + element);
        return static_cast<std::uint64_t>(count);
    }

    void skipBytes(std::uint64_t bytes, const std::string& element) {
        if (bytes > remaining())
            fail("PLY data ends inside element " + element + " (the header claims more than the file holds)");
        pos_ += static_cast<std::size_t>(bytes);
    }

    // Walks one binary row of `e`; when `point` is given, stores the wanted vertex values.
    void walkBinaryRow(const PlyElement& e, std::size_t point, bool storeValues) {
        for (std::size_t k = 0; k < e.properties.size(); ++k) {
            const PlyProperty& p = e.properties[k];
            if (p.list) {
                const std::uint64_t count = listLength(p, e.name);
                const std::uint64_t itemSize = plyTypeSize(p.type);
                if (count > remaining() / itemSize)
                    fail("PLY list in element " + e.name + " runs past the end of the file");
                pos_ += static_cast<std::size_t>(count * itemSize);
            } else {
                const std::size_t size = plyTypeSize(p.type);
                if (remaining() < size)
                    fail("PLY data ends inside element " + e.name +
                         " (the header claims more than the file holds)");
                if (storeValues && columnOfProperty_[k] != kNoColumn)
                    store(columnOfProperty_[k], point, loadValue(file_->data() + pos_, p.type, swap_));
                pos_ += size;
            }
        }
    }

    void readBinaryFixed(std::size_t n) {
        // checkVertexCountFits made sure all rows lie inside the file. Rows are copied from the
        // page cache in runs that stay in cache while they are converted, one column at a time
        // so the type switch stays outside the loops.
        const std::size_t stride = vertex_->minRowSize();
        const std::size_t run = std::max<std::size_t>(1, kCopyBytes / stride);
        if (rows_.size() < run * stride) rows_.resize(run * stride);
        if (scratch_.size() < run) scratch_.resize(run);
        clearOptional(n);
        double* coordinates[3] = {columns_.x.data(), columns_.y.data(), columns_.z.data()};
        for (std::size_t at = 0; at < n; at += run) {
            const std::size_t m = std::min(run, n - at);
            file_->readAt(pos_, m * stride, rows_.data());
            pos_ += m * stride;
            for (const FixedColumn& c : fixed_) {
                double* out = c.column <= Z ? coordinates[c.column] + at : scratch_.data();
                loadColumn(rows_.data() + c.offset, stride, m, c.type, swap_, out);
                if (c.column == Intensity) {
                    float* dst = columns_.intensity.data() + at;
                    for (std::size_t i = 0; i < m; ++i)
                        dst[i] = float(scratch_[i]);
                } else if (c.column > Z) {
                    std::uint16_t* dst = colourColumn(c.column) + at;
                    for (std::size_t i = 0; i < m; ++i)
                        dst[i] = toColour(scratch_[i]);
                }
            }
        }
    }

    void readBinaryRows(std::size_t n) {
        clearOptional(n);
        for (std::size_t i = 0; i < n; ++i)
            walkBinaryRow(*vertex_, i, true);
    }

    // ---- ascii -------------------------------------------------------------------------------

    bool nextToken(std::string_view& token) {
        // Locals, not members, in the loops: the bytes are chars, which the compiler must assume
        // may alias pos_.
        const char* data = reinterpret_cast<const char*>(file_->data());
        const char* p = data + pos_;
        const char* end = data + file_->size();
        while (p < end && isBlank(*p))
            ++p;
        if (p >= end) {
            pos_ = file_->size();
            return false;
        }
        const char* start = p;
        while (p < end && !isBlank(*p))
            ++p;
        // Writers end every row with a line end; a number that runs into the end of the file may
        // have been cut short ("1.25" of "1.2567"), which would read as a wrong value.
        if (p == end)
            fail("PLY data ends inside the number \"" +
                 printable(std::string_view(start, std::size_t(p - start))) + "\" (the file is cut short)");
        pos_ = std::size_t(p - data);
        token = std::string_view(start, std::size_t(p - start));
        return true;
    }

    std::string_view requireToken(const PlyElement& e, std::uint64_t row) {
        std::string_view token;
        if (!nextToken(token))
            fail("PLY data ends at row " + std::to_string(row + 1) + " of element " + e.name +
                 ", which the header gives " + std::to_string(e.count) + " rows");
        return token;
    }

    double parseNumber(std::string_view token, PlyType type, const std::string& element, std::uint64_t row) {
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (first != last && *first == '+') ++first;
        if (type == PlyType::Float32) {
            float v = 0;
            auto [end, ec] = std::from_chars(first, last, v);
            if (ec == std::errc() && end == last) return double(v);
        } else if (type == PlyType::Float64) {
            double v = 0;
            auto [end, ec] = std::from_chars(first, last, v);
            if (ec == std::errc() && end == last) return v;
        } else {
            std::int64_t v = 0;
            auto [end, ec] = std::from_chars(first, last, v);
            if (ec == std::errc() && end == last) return double(v);
            // Some writers print integer properties with a decimal point ("255.0").
            double d = 0;
            auto [dend, dec] = std::from_chars(first, last, d);
            if (dec == std::errc() && dend == last) return d;
        }
        fail("invalid number \"" + printable(token) + "\" at row " + std::to_string(row + 1) +
             " of element " + element);
    }

    void walkAsciiRow(const PlyElement& e, std::uint64_t row, std::size_t point, bool storeValues) {
        for (std::size_t k = 0; k < e.properties.size(); ++k) {
            const PlyProperty& p = e.properties[k];
            if (p.list) {
                const double count = parseNumber(requireToken(e, row), p.countType, e.name, row);
                if (!(count >= 0) || count > double(file_->size()))
                    fail("invalid list length at row " + std::to_string(row + 1) + " of element " + e.name);
                for (std::uint64_t j = 0, m = static_cast<std::uint64_t>(count); j < m; ++j)
                    requireToken(e, row);
            } else {
                const std::string_view token = requireToken(e, row);
                if (storeValues && columnOfProperty_[k] != kNoColumn)
                    store(columnOfProperty_[k], point, parseNumber(token, p.type, e.name, row));
            }
        }
    }

    void readAscii(std::size_t n) {
        clearOptional(n);
        for (std::size_t i = 0; i < n; ++i)
            walkAsciiRow(*vertex_, done_ + i, i, true);
    }

    // ---- elements before the vertices ------------------------------------------------------------

    void skipElement(const PlyElement& e) {
        if (e.properties.empty() || e.count == 0) return;
        if (header_.format == PlyFormat::Ascii) {
            // Every row takes at least one token, so the walk ends within the file's size.
            for (std::uint64_t r = 0; r < e.count; ++r)
                walkAsciiRow(e, r, 0, false);
        } else if (!e.hasList()) {
            const std::uint64_t rowSize = e.minRowSize();
            if (e.count > remaining() / rowSize)
                fail("PLY element " + e.name + " claims " + std::to_string(e.count) +
                     " rows, more than the file holds");
            skipBytes(e.count * rowSize, e.name);
        } else {
            // Every row takes at least one byte (its first list count), so the walk is bounded.
            for (std::uint64_t r = 0; r < e.count; ++r)
                walkBinaryRow(e, 0, false);
        }
    }

    // Checks the vertex count against the bytes that follow, so a lying header is refused before
    // anything is sized by it.
    void checkVertexCountFits() {
        const std::uint64_t count = vertex_->count;
        if (header_.format == PlyFormat::Ascii) {
            // Each token takes at least one character and one separator (the last may lack it).
            const std::uint64_t tokens = vertex_->minRowTokens();
            if (count > (std::uint64_t(remaining()) + 1) / (2 * tokens))
                fail("PLY header claims " + std::to_string(count) + " vertices, but only " +
                     std::to_string(remaining()) + " bytes of text follow");
        } else {
            const std::uint64_t rowSize = vertex_->minRowSize();
            if (count > remaining() / rowSize)
                fail("PLY header claims " + std::to_string(count) + " vertices of " +
                     std::to_string(rowSize) + " bytes, but only " + std::to_string(remaining()) +
                     " bytes of data follow");
        }
    }

    struct FixedColumn {
        std::size_t offset;
        PlyType type;
        int column;
    };

    std::unique_ptr<MappedFile> file_;
    PlyHeader header_;
    std::size_t vertexIndex_ = 0;
    const PlyElement* vertex_ = nullptr;
    std::vector<int> columnOfProperty_; // per vertex property: its Column, or kNoColumn
    std::vector<FixedColumn> fixed_;
    std::array<bool, ColumnCount> present_{}; // which columns the vertex element has
    bool hasColour_ = false;
    bool hasIntensity_ = false;
    bool swap_ = false;
    std::size_t pos_ = 0;            // read position in the file
    std::vector<std::uint8_t> rows_; // a run of binary vertex rows copied from the file
    std::vector<double> scratch_;    // one column of that run before it becomes colour or intensity
    std::uint64_t done_ = 0;
    std::uint64_t nonFinite_ = 0;
    PointColumns columns_;
};

} // namespace

std::unique_ptr<PointReader> openPlyReader(std::unique_ptr<MappedFile> file) {
    return std::make_unique<PlyReader>(std::move(file));
}

std::unique_ptr<PointReader> openPlyReader(const std::string& path) {
    return openPlyReader(std::make_unique<MappedFile>(path));
}

} // namespace pointio
