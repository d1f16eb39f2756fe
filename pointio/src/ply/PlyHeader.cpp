#include "ply/PlyHeader.h"
#include "pointio/PointIoError.h"

#include <charconv>
#include <string_view>

namespace pointio {

namespace {

// A header longer than this without end_header is not a PLY header (it is binary data, or a
// file that would make us scan gigabytes for a keyword).
constexpr std::size_t kMaxHeaderBytes = std::size_t(1) << 20;

[[noreturn]] void fail(const std::string& fileName, const std::string& what) {
    throw PointIoError(fileName + ": " + what);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        std::size_t start = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool parseType(std::string_view name, PlyType& type) {
    struct Name {
        const char* text;
        PlyType type;
    };
    static const Name names[] = {
        {"char", PlyType::Int8},       {"int8", PlyType::Int8},       {"uchar", PlyType::UInt8},
        {"uint8", PlyType::UInt8},     {"short", PlyType::Int16},     {"int16", PlyType::Int16},
        {"ushort", PlyType::UInt16},   {"uint16", PlyType::UInt16},   {"int", PlyType::Int32},
        {"int32", PlyType::Int32},     {"uint", PlyType::UInt32},     {"uint32", PlyType::UInt32},
        {"float", PlyType::Float32},   {"float32", PlyType::Float32}, {"double", PlyType::Float64},
        {"float64", PlyType::Float64},
    };
    for (const Name& n : names)
        if (name == n.text) {
            type = n.type;
            return true;
        }
    return false;
}

std::string quoted(std::string_view text) {
    // Header lines come from the file: keep messages short and printable.
    std::string out = "\"";
    for (char c : text.substr(0, 60))
        out += (c >= 32 && c < 127) ? c : '?';
    return out + (text.size() > 60 ? "...\"" : "\"");
}

} // namespace

std::size_t plyTypeSize(PlyType type) {
    switch (type) {
    case PlyType::Int8:
    case PlyType::UInt8:
        return 1;
    case PlyType::Int16:
    case PlyType::UInt16:
        return 2;
    case PlyType::Int32:
    case PlyType::UInt32:
    case PlyType::Float32:
        return 4;
    case PlyType::Float64:
        return 8;
    }
    return 1;
}

bool PlyElement::hasList() const {
    for (const PlyProperty& p : properties)
        if (p.list) return true;
    return false;
}

std::size_t PlyElement::minRowSize() const {
    std::size_t size = 0;
    for (const PlyProperty& p : properties)
        size += plyTypeSize(p.list ? p.countType : p.type);
    return size;
}

std::size_t PlyElement::minRowTokens() const {
    return properties.size();
}

PlyHeader parsePlyHeader(const std::uint8_t* data, std::size_t size, const std::string& fileName) {
    const std::string_view text(reinterpret_cast<const char*>(data), std::min(size, kMaxHeaderBytes));
    PlyHeader header;
    bool haveFormat = false;
    std::size_t pos = 0;
    std::size_t lineNumber = 0;
    while (true) {
        if (pos >= text.size()) {
            if (lineNumber == 0) fail(fileName, "not a PLY file (empty)");
            fail(fileName, size > kMaxHeaderBytes ? "PLY header has no end_header in its first 1 MiB"
                                                  : "PLY header has no end_header line");
        }
        std::size_t eol = text.find('\n', pos);
        const bool lastLine = eol == std::string_view::npos;
        if (lastLine) eol = text.size();
        const std::string_view line = text.substr(pos, eol - pos);
        pos = lastLine ? eol : eol + 1;
        ++lineNumber;

        const std::vector<std::string_view> w = splitWords(line);
        if (lineNumber == 1) {
            if (w.size() != 1 || w[0] != "ply") fail(fileName, "not a PLY file (first line is not \"ply\")");
            continue;
        }
        if (w.empty()) continue;
        const std::string where = " in PLY header line " + std::to_string(lineNumber);
        if (w[0] == "end_header") {
            if (!haveFormat) fail(fileName, "PLY header has no format line");
            if (lastLine && size > text.size())
                fail(fileName, "PLY header has no end_header in its first 1 MiB");
            header.dataOffset = pos;
            return header;
        }
        if (w[0] == "comment" || w[0] == "obj_info") continue;
        if (w[0] == "format") {
            if (w.size() < 2) fail(fileName, "missing format" + where);
            if (w[1] == "ascii")
                header.format = PlyFormat::Ascii;
            else if (w[1] == "binary_little_endian")
                header.format = PlyFormat::BinaryLittleEndian;
            else if (w[1] == "binary_big_endian")
                header.format = PlyFormat::BinaryBigEndian;
            else
                fail(fileName, "unknown PLY format " + quoted(w[1]));
            haveFormat = true;
        } else if (w[0] == "element") {
            if (w.size() < 3) fail(fileName, "incomplete element" + where);
            PlyElement e;
            e.name = std::string(w[1]);
            auto [end, ec] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), e.count);
            if (ec != std::errc() || end != w[2].data() + w[2].size())
                fail(fileName, "element " + quoted(w[1]) + " has no valid count" + where);
            header.elements.push_back(std::move(e));
        } else if (w[0] == "property") {
            if (header.elements.empty()) fail(fileName, "property before any element" + where);
            PlyProperty p;
            if (w.size() >= 2 && w[1] == "list") {
                if (w.size() < 5) fail(fileName, "incomplete list property" + where);
                p.list = true;
                if (!parseType(w[2], p.countType) || !parseType(w[3], p.type))
                    fail(fileName, "unknown property type" + where);
                if (p.countType == PlyType::Float32 || p.countType == PlyType::Float64)
                    fail(fileName, "list count of a floating-point type" + where);
                p.name = std::string(w[4]);
            } else {
                if (w.size() < 3) fail(fileName, "incomplete property" + where);
                if (!parseType(w[1], p.type)) fail(fileName, "unknown property type " + quoted(w[1]) + where);
                p.name = std::string(w[2]);
            }
            header.elements.back().properties.push_back(std::move(p));
        } else {
            // Not part of the format: a damaged keyword ("pr0perty") would silently drop a
            // property and shift every binary row after it, so the header is refused instead.
            fail(fileName, "unknown PLY header keyword " + quoted(w[0]) + where);
        }
    }
}

} // namespace pointio
