// Reading the points of every scan of an E57 file (ASTM E2807) as one stream of world points.
//
// The XML section lists the scans; each scan's points are a compressed vector in a binary section,
// one bytestream per field. The reader decodes only the fields it delivers (coordinates, invalid
// state, colour, intensity), a block of records at a time, so memory stays bounded whatever the
// scan size. Points flagged invalid are left out; every point is moved by its scan's pose.
#include "e57/E57Reader.h"
#include "e57/E57ByteStream.h"
#include "e57/E57PagedFile.h"
#include "e57/E57Scan.h"

#include "Bytes.h"
#include "Readers.h"
#include "pointio/MappedFile.h"
#include "pointio/PointIoError.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace pointio {

namespace {

// Records decoded per step: large enough that per-step costs vanish, small enough that the
// column buffers (at most about 3 MB in all) stay bounded. Small scans get buffers of their size.
constexpr std::size_t kBlockRecords = 1 << 15;
constexpr std::size_t kSectionHeaderSize = 32;

struct Section {
    std::uint64_t dataStart = 0; // logical offset of the first packet
    std::uint64_t end = 0;       // logical end of the section
};

class E57Reader final : public PointReader {
public:
    E57Reader(std::unique_ptr<MappedFile> mapping, const std::uint8_t* data, std::size_t size,
              std::string name);

    std::string driver() const override { return "readers.e57"; }
    std::uint64_t pointCount() const override { return pointCount_; }
    // A field of constant value takes no bits, so a scan's count is bounded only loosely by its
    // section: make room for one point per byte of the file and let the rest arrive.
    std::uint64_t reservablePoints() const override {
        return std::min<std::uint64_t>(pointCount_, file_.logicalSize());
    }
    std::uint64_t nonFinitePoints() const override { return nonFinite_; }
    bool hasColor() const override { return hasColor_; }
    bool hasIntensity() const override { return hasIntensity_; }
    std::size_t read(PointBlock& block, std::size_t maxPoints) override;

private:
    Section checkSection(const E57Scan& scan, std::size_t index);
    void openStreams();
    std::size_t decodeBlock(std::size_t n); // returns the number of valid points kept

    std::unique_ptr<MappedFile> mapping_; // null when reading from memory
    E57PagedFile file_;
    std::vector<E57Scan> scans_;
    std::vector<Section> sections_;
    std::uint64_t pointCount_ = 0;
    std::uint64_t nonFinite_ = 0;
    bool hasColor_ = false;
    bool hasIntensity_ = false;

    std::size_t scan_ = 0;   // scan being read
    std::uint64_t done_ = 0; // records of that scan already decoded
    bool streamsOpen_ = false;

    // Bytestreams of the current scan, in the order of the columns below.
    enum Column {
        kC0,
        kC1,
        kC2,
        kState,
        kRed,
        kGreen,
        kBlue,
        kColorInvalid,
        kIntensity,
        kIntensityInvalid,
        kColumns
    };
    std::optional<E57ByteStream> streams_[kColumns];
    std::vector<double> raw_[kColumns];

    std::vector<double> x_, y_, z_;
    std::vector<std::uint16_t> red_, green_, blue_;
    std::vector<float> intensity_;
};

E57Reader::E57Reader(std::unique_ptr<MappedFile> mapping, const std::uint8_t* data, std::size_t size,
                     std::string name)
    : mapping_(std::move(mapping)), file_(data, size, std::move(name)) {
    const E57PagedFile::Header& h = file_.header();
    const std::uint64_t xmlStart = file_.toLogical(h.xmlPhysicalOffset, "the XML section");
    file_.checkRange(xmlStart, h.xmlLogicalLength, "the XML section");
    std::string xml(static_cast<std::size_t>(h.xmlLogicalLength), '\0');
    file_.read(xmlStart, reinterpret_cast<std::uint8_t*>(xml.data()), xml.size());
    scans_ = parseE57Scans(xml.data(), xml.size(), file_.name());

    // A dimension is delivered only when every scan that holds points has it; an empty scan
    // does not take colour or intensity away from the others.
    bool anyPoints = false;
    hasColor_ = hasIntensity_ = true;
    sections_.resize(scans_.size());
    for (std::size_t i = 0; i < scans_.size(); ++i) {
        const E57Scan& s = scans_[i];
        if (s.recordCount == 0) continue;
        sections_[i] = checkSection(s, i);
        if (s.recordCount > UINT64_MAX - pointCount_)
            throw PointIoError(file_.name() + ": the scans' record counts overflow");
        pointCount_ += s.recordCount;
        anyPoints = true;
        hasColor_ = hasColor_ && s.hasColor();
        hasIntensity_ = hasIntensity_ && s.hasIntensity();
    }
    hasColor_ = hasColor_ && anyPoints;
    hasIntensity_ = hasIntensity_ && anyPoints;
}

Section E57Reader::checkSection(const E57Scan& scan, std::size_t index) {
    const std::string what = "scan " + std::to_string(index) + "'s point section";
    const std::uint64_t start = file_.toLogical(scan.sectionPhysicalOffset, what);
    file_.checkRange(start, kSectionHeaderSize, what);
    std::uint8_t h[kSectionHeaderSize];
    file_.read(start, h, sizeof h);
    if (h[0] != 1)
        throw PointIoError(file_.name() + ": " + what + " is not a compressed vector section (id " +
                           std::to_string(h[0]) + ")");
    const std::uint64_t length = bytes::load<std::uint64_t>(h + 8);
    const std::uint64_t dataPhysical = bytes::load<std::uint64_t>(h + 16);
    if (length < kSectionHeaderSize)
        throw PointIoError(file_.name() + ": " + what + " is shorter than its header");
    file_.checkRange(start, length, what);
    Section section;
    section.end = start + length;
    section.dataStart = file_.toLogical(dataPhysical, what + "'s first packet");
    if (section.dataStart < start + kSectionHeaderSize || section.dataStart >= section.end)
        throw PointIoError(file_.name() + ": " + what + "'s first packet lies outside the section");

    // Every record takes its fields' bits from the section, so the claimed count must fit in it.
    std::uint64_t bitsPerRecord = 0;
    for (const E57Field& f : scan.fields)
        bitsPerRecord += f.bits;
    const std::uint64_t capacity =
        (section.end - section.dataStart) * 8 / std::max<std::uint64_t>(bitsPerRecord, 1);
    if (scan.recordCount > capacity)
        throw PointIoError(file_.name() + ": scan " + std::to_string(index) + " claims " +
                           std::to_string(scan.recordCount) + " records, but its section of " +
                           std::to_string(length) + " bytes holds at most " + std::to_string(capacity));
    return section;
}

void E57Reader::openStreams() {
    const E57Scan& s = scans_[scan_];
    const Section& sec = sections_[scan_];
    int fieldOf[kColumns] = {
        s.coordinate[0], s.coordinate[1], s.coordinate[2], s.invalidState, -1, -1, -1, -1, -1, -1};
    if (hasColor_) {
        fieldOf[kRed] = s.color[0];
        fieldOf[kGreen] = s.color[1];
        fieldOf[kBlue] = s.color[2];
        fieldOf[kColorInvalid] = s.colorInvalid;
    }
    if (hasIntensity_) {
        fieldOf[kIntensity] = s.intensity;
        fieldOf[kIntensityInvalid] = s.intensityInvalid;
    }
    for (int c = 0; c < kColumns; ++c) {
        streams_[c].reset();
        const int f = fieldOf[c];
        if (f < 0) continue;
        streams_[c].emplace(file_, sec.dataStart, sec.end, static_cast<std::size_t>(f), s.fields.size(),
                            s.fields[f], "scan " + std::to_string(scan_) + " field " + s.fields[f].name);
    }
    streamsOpen_ = true;
}

std::size_t E57Reader::decodeBlock(std::size_t n) {
    const E57Scan& s = scans_[scan_];
    // Buffers grow to the largest block decoded so far: never past kBlockRecords, never past what
    // the scans' record counts need.
    if (x_.size() < n) {
        x_.resize(n);
        y_.resize(n);
        z_.resize(n);
        if (hasColor_) {
            red_.resize(n);
            green_.resize(n);
            blue_.resize(n);
        }
        if (hasIntensity_) intensity_.resize(n);
    }
    for (int c = 0; c < kColumns; ++c) {
        if (!streams_[c]) continue;
        if (raw_[c].size() < n) raw_[c].resize(n);
        streams_[c]->decode(raw_[c].data(), n);
    }

    const double* a = raw_[kC0].data();
    const double* b = raw_[kC1].data();
    const double* c = raw_[kC2].data();
    const double* state = streams_[kState] ? raw_[kState].data() : nullptr;
    const double* r = s.pose.rotation;
    const double* t = s.pose.translation;
    const bool rotates = s.pose.rotates;

    double colorScale[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        colorScale[k] = 65535.0 / (s.colorHigh[k] - s.colorLow[k]);
    const double intensityScale = 65535.0 / (s.intensityHigh - s.intensityLow);
    const double* colorInvalid = streams_[kColorInvalid] ? raw_[kColorInvalid].data() : nullptr;
    const double* intensityInvalid = streams_[kIntensityInvalid] ? raw_[kIntensityInvalid].data() : nullptr;
    const auto toColor = [](double v) {
        // NaN lands on 0 through the comparisons below.
        return static_cast<std::uint16_t>(v >= 65535.0 ? 65535.0 : v > 0.0 ? v + 0.5 : 0.0);
    };

    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Invalid state 2 marks a record without a position. State 1 means only the direction is
        // known (the range is not meaningful): such a record has no surveyed position either, so
        // it is left out too, in both coordinate systems.
        if (state && state[i] != 0.0) continue;
        double px, py, pz;
        if (s.spherical) {
            const double range = a[i], azimuth = b[i], elevation = c[i];
            const double horizontal = range * std::cos(elevation);
            px = horizontal * std::cos(azimuth);
            py = horizontal * std::sin(azimuth);
            pz = range * std::sin(elevation);
        } else {
            px = a[i];
            py = b[i];
            pz = c[i];
        }
        if (rotates) {
            const double qx = r[0] * px + r[1] * py + r[2] * pz;
            const double qy = r[3] * px + r[4] * py + r[5] * pz;
            const double qz = r[6] * px + r[7] * py + r[8] * pz;
            px = qx;
            py = qy;
            pz = qz;
        }
        px += t[0];
        py += t[1];
        pz += t[2];
        if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(pz)) {
            ++nonFinite_; // a NaN or infinite coordinate is no position either
            continue;
        }
        x_[kept] = px;
        y_[kept] = py;
        z_[kept] = pz;
        if (hasColor_) {
            if (colorInvalid && colorInvalid[i] != 0.0) {
                red_[kept] = green_[kept] = blue_[kept] = 0;
            } else {
                red_[kept] = toColor((raw_[kRed][i] - s.colorLow[0]) * colorScale[0]);
                green_[kept] = toColor((raw_[kGreen][i] - s.colorLow[1]) * colorScale[1]);
                blue_[kept] = toColor((raw_[kBlue][i] - s.colorLow[2]) * colorScale[2]);
            }
        }
        if (hasIntensity_) {
            const double v = (intensityInvalid && intensityInvalid[i] != 0.0)
                                 ? 0.0
                                 : (raw_[kIntensity][i] - s.intensityLow) * intensityScale;
            intensity_[kept] = static_cast<float>(v >= 65535.0 ? 65535.0 : v > 0.0 ? v : 0.0);
        }
        ++kept;
    }
    return kept;
}

std::size_t E57Reader::read(PointBlock& block, std::size_t maxPoints) {
    block = PointBlock{};
    if (maxPoints == 0) return 0;
    const std::size_t cap = std::min(maxPoints, kBlockRecords);
    while (scan_ < scans_.size()) {
        const E57Scan& s = scans_[scan_];
        if (done_ == s.recordCount) {
            ++scan_;
            done_ = 0;
            streamsOpen_ = false;
            continue;
        }
        if (!streamsOpen_) openStreams();
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(cap, s.recordCount - done_));
        const std::size_t kept = decodeBlock(n);
        done_ += n;
        if (kept == 0) continue; // a block of invalid records only: go on, 0 means the end
        block.count = kept;
        block.x = x_.data();
        block.y = y_.data();
        block.z = z_.data();
        if (hasColor_) {
            block.red = red_.data();
            block.green = green_.data();
            block.blue = blue_.data();
        }
        if (hasIntensity_) block.intensity = intensity_.data();
        return kept;
    }
    for (auto& stream : streams_)
        stream.reset();
    return 0;
}

} // namespace

std::unique_ptr<PointReader> openE57ReaderFromMemory(const std::uint8_t* data, std::size_t size,
                                                     const std::string& name) {
    return std::make_unique<E57Reader>(nullptr, data, size, name);
}

std::unique_ptr<PointReader> openE57Reader(const std::string& path) {
    auto mapping = std::make_unique<MappedFile>(path);
    const std::uint8_t* data = mapping->data();
    const std::size_t size = mapping->size();
    return std::make_unique<E57Reader>(std::move(mapping), data, size, path);
}

} // namespace pointio
