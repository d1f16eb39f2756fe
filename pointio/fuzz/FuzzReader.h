#pragma once
// Shared body of the reader fuzz targets: open the input in memory as a file of the given name and
// read every point, touching every value so the sanitizers see each conversion. PointIoError is
// the expected answer to bad input; anything else (another exception, a crash, a sanitizer
// report) is a finding.
#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline void fuzzReadAll(const std::uint8_t* data, std::size_t size, const std::string& name) {
    try {
        auto reader = pointio::openPointBuffer(data, size, name);
        const std::uint64_t count = reader->pointCount();
        std::uint64_t seen = 0;
        double sum = 0;
        pointio::PointBlock b;
        // Small blocks, so block boundaries fall everywhere.
        while (std::size_t n = reader->read(b, 777)) {
            for (std::size_t i = 0; i < n; ++i) {
                sum += b.x[i] + b.y[i] + b.z[i];
                if (b.red) sum += b.red[i] + b.green[i] + b.blue[i];
                if (b.intensity) sum += b.intensity[i];
            }
            seen += n;
        }
        // A reader delivers exactly the count it announced less the points it left out for their
        // non-finite coordinates, or throws. E57 also leaves out points flagged invalid.
        if (seen > count) __builtin_trap();
        if (reader->driver() != "readers.e57" && seen + reader->nonFinitePoints() != count) __builtin_trap();
        static volatile double sink;
        sink = sum;
    } catch (const pointio::PointIoError&) {
    }
}
