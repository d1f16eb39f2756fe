#pragma once
// Helpers shared by the cloud tests: the shared test files, a reader that serves points from memory,
// a collector of log lines and progress reports, and a temporary folder.
#include "LoadReport.h"
#include "pointio/PointReader.h"
#include "testing/TempDir.h"
#include "testing/TestData.h"

#include "pointio/PointIoError.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Serves the columns of a PointView in blocks of at most `blockLimit` points, so tests can show
// that results do not depend on where the blocks end.
class FakePointReader : public pointio::PointReader {
public:
    explicit FakePointReader(pointio::PointView view, std::size_t blockLimit = 1 << 16)
        : view_(std::make_shared<const pointio::PointView>(std::move(view))), blockLimit_(blockLimit),
          announced_(view_->size()), end_(view_->size()), parts_(std::make_shared<Parts>()) {}

    // Announce more points than are served (as E57 does when points are invalid).
    void announce(std::uint64_t count) { announced_ = count; }
    // Vouch for fewer points than announced (as a compressed file's reader does).
    void vouchFor(std::uint64_t count) { reservable_ = count; }
    std::uint64_t reservablePoints() const override { return std::min(reservable_, announced_); }

    // Hand out parts of the points (readerOfPart), as the reader of an uncompressed file does. A part
    // throws PointIoError on reaching point `failAt` of the file, and ends early at point `endAt`.
    void serveParts(std::size_t failAt = std::size_t(-1), std::size_t endAt = std::size_t(-1)) {
        parts_->served = true;
        parts_->failAt = failAt;
        parts_->endAt = endAt;
    }
    // Parts that delivered at least one block.
    int partsRead() const { return parts_->read; }

    std::string driver() const override { return "readers.fake"; }
    std::uint64_t pointCount() const override { return announced_; }
    bool hasColor() const override { return !view_->red.empty(); }
    bool hasIntensity() const override { return !view_->intensity.empty(); }

    std::size_t read(pointio::PointBlock& block, std::size_t maxPoints) override {
        std::size_t got = std::min({maxPoints, blockLimit_, end_ - next_});
        if (part_ && parts_->endAt > next_) got = std::min(got, parts_->endAt - next_);
        if (part_ && parts_->endAt <= next_) got = 0;
        if (part_ && parts_->failAt >= next_ && parts_->failAt < next_ + got)
            throw pointio::PointIoError("f.las: damaged point " + std::to_string(parts_->failAt));
        block = {};
        block.count = got;
        if (got == 0) return 0;
        const pointio::PointView& view = *view_;
        block.x = view.x.data() + next_;
        block.y = view.y.data() + next_;
        block.z = view.z.data() + next_;
        if (hasColor()) {
            block.red = view.red.data() + next_;
            block.green = view.green.data() + next_;
            block.blue = view.blue.data() + next_;
        }
        if (hasIntensity()) block.intensity = view.intensity.data() + next_;
        next_ += got;
        if (part_ && blocksServed == 0) ++parts_->read;
        ++blocksServed;
        return got;
    }

    std::unique_ptr<pointio::PointReader> readerOfPart(std::uint64_t first,
                                                       std::uint64_t count) const override {
        if (!parts_->served) return nullptr;
        if (first > view_->size() || count > view_->size() - first)
            throw pointio::PointIoError("f.las: a part outside the points");
        auto part = std::make_unique<FakePointReader>(*this);
        part->next_ = static_cast<std::size_t>(first);
        part->end_ = static_cast<std::size_t>(first + count);
        part->part_ = true;
        part->blocksServed = 0;
        return part;
    }

    int blocksServed = 0;

private:
    struct Parts {
        bool served = false;
        std::size_t failAt = std::size_t(-1);
        std::size_t endAt = std::size_t(-1);
        std::atomic<int> read{0};
    };
    std::shared_ptr<const pointio::PointView> view_;
    std::size_t blockLimit_;
    std::uint64_t announced_;
    std::uint64_t reservable_ = ~std::uint64_t(0);
    std::size_t next_ = 0;
    std::size_t end_;
    bool part_ = false;
    std::shared_ptr<Parts> parts_;
};

// A view of `n` points on a line, x = i, y = 2i, z = 3i.
inline pointio::PointView lineView(std::size_t n) {
    pointio::PointView view;
    for (std::size_t i = 0; i < n; ++i) {
        view.x.push_back(double(i));
        view.y.push_back(2.0 * i);
        view.z.push_back(3.0 * i);
    }
    return view;
}

struct Reports {
    std::vector<std::pair<cloud::LogLevel, std::string>> lines;
    std::vector<int> progress;

    cloud::LogFunction logger() {
        return [this](cloud::LogLevel level, const std::string& text) { lines.emplace_back(level, text); };
    }
    // Collects the whole percents reported; asks for a stop at the report `stopAt` (counting from 0)
    // when that is not negative.
    morvane::StepFunction progressor(int stopAt = -1) {
        return [this, stopAt](double fraction) {
            progress.push_back(morvane::percentOf(fraction));
            return stopAt < 0 || int(progress.size()) <= stopAt;
        };
    }
    bool has(const std::string& text) const {
        for (const auto& line : lines)
            if (line.second == text) return true;
        return false;
    }
    int count(const std::string& prefix) const {
        int found = 0;
        for (const auto& line : lines)
            if (line.second.compare(0, prefix.size(), prefix) == 0) ++found;
        return found;
    }
    std::vector<std::string> withPrefix(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.second.compare(0, prefix.size(), prefix) == 0) found.push_back(line.second);
        return found;
    }
};
