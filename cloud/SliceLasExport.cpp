/*
 * Writes a slice node to LAS. readPointNode checks the node and gives its vertices, matrix,
 * colours and intensities. Each vertex goes back to file coordinates as vertex times matrix, minus
 * the scene shift. A first pass over the points picks the per-axis offsets. A second pass streams
 * the points in blocks of at most 65536 to the LAS writer. Every error, including a thrown
 * exception, goes through fail, which logs it and returns an unwritten result. saveOsgNodeAsLas
 * keeps only the written flag.
 */
#include "SliceLasExport.h"

#include "scene/PointNode.h"

#include "pointio/LasWriter.h"
#include "pointio/PointReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <iostream>
#include <limits>
#include <vector>

namespace {

// A display colour component (0..1) on the LAS 16-bit scale, rounded to the nearest value.
std::uint16_t lasColour(float c) {
    if (!(c > 0.0f)) return 0; // also NaN
    if (c >= 1.0f) return 65535;
    // Example: 0.5 gives 32767.5, which rounds to 32768.
    return static_cast<std::uint16_t>(std::lround(double(c) * 65535.0));
}

constexpr std::size_t kBlockPoints = 65536;

} // namespace

SliceLasExportResult exportSliceNodeToLas(osg::Node* node, const std::string& path,
                                          const osg::Vec3d& sceneShift) {
    SliceLasExportResult result;
    // fail returns a copy of result, so each error path can end with return fail(...).
    auto fail = [&](const std::string& reason) {
        result.written = false;
        result.failure = reason;
        std::cerr << "[saveOsgNodeAsLas] " << reason << "\n";
        return result;
    };

    PointGeometryView layout;
    const PointNodeFault fault = readPointNode(node, layout);
    if (fault != PointNodeFault::None) return fail(pointNodeFaultText(fault));
    // One colour for every point.
    const bool colourOverall = layout.colours && layout.colours->getBinding() == osg::Array::BIND_OVERALL;

    const osg::Vec3Array& vertices = *layout.vertices;
    const std::size_t count = vertices.size();
    // File coordinates (metres) of vertex i.
    auto fileCoordinates = [&](std::size_t i) {
        return osg::Vec3d(vertices[i]) * layout.matrix - sceneShift;
    };

    try {
        // Offsets: whole metres at or below the smallest coordinate of the points, so the stored
        // values are small positive numbers whatever the frame.
        pointio::LasWriterOptions options;
        std::array<double, 3> lowest{std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::infinity()};
        // This pass reads every point once, before the writer opens, to find each axis's smallest
        // finite coordinate. Non-finite values are skipped.
        for (std::size_t i = 0; i < count; ++i) {
            const osg::Vec3d p = fileCoordinates(i);
            for (int a = 0; a < 3; ++a)
                if (std::isfinite(p[a])) lowest[a] = std::min(lowest[a], p[a]);
        }
        std::array<double, 3> offset{0, 0, 0};
        for (int a = 0; a < 3; ++a)
            if (std::isfinite(lowest[a])) offset[a] = std::floor(lowest[a]);
        options.offset = offset;

        pointio::LasWriter writer(path, options);

        // For an empty node this is 0 and the block loop never runs. Otherwise it is positive, so
        // the loop always advances.
        const std::size_t blockSize = std::min(count, kBlockPoints);
        std::vector<double> x(blockSize), y(blockSize), z(blockSize);
        std::vector<std::uint16_t> red, green, blue;
        if (layout.colours) {
            red.resize(blockSize);
            green.resize(blockSize);
            blue.resize(blockSize);
        }
        std::vector<float> intensity;
        if (layout.intensities) intensity.resize(blockSize);

        for (std::size_t first = 0; first < count; first += blockSize) {
            // Example: with 150000 points the blocks are 65536, 65536 and 18928.
            const std::size_t n = std::min(blockSize, count - first);
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t i = first + j;
                const osg::Vec3d p = fileCoordinates(i);
                x[j] = p.x();
                y[j] = p.y();
                z[j] = p.z();
                if (layout.colours) {
                    // With an overall binding, every point takes colour 0.
                    const std::size_t c = colourOverall ? 0 : i;
                    // When the colour array is shorter than the vertex array, the missing points
                    // are written black.
                    if (c < layout.colours->size()) {
                        const osg::Vec4& colour = (*layout.colours)[c];
                        red[j] = lasColour(colour.r());
                        green[j] = lasColour(colour.g());
                        blue[j] = lasColour(colour.b());
                    } else {
                        red[j] = green[j] = blue[j] = 0;
                    }
                }
                if (layout.intensities) {
                    // Raw values on the LAS scale; anything above its range is shown as full
                    // intensity rather than wrapped round to a small one.
                    const unsigned int v = i < layout.intensities->size() ? (*layout.intensities)[i] : 0u;
                    intensity[j] = float(std::min(v, 65535u));
                }
            }
            // The block only points into the reused buffers, which are refilled for the next
            // block.
            pointio::PointBlock block;
            block.count = n;
            block.x = x.data();
            block.y = y.data();
            block.z = z.data();
            if (layout.colours) {
                block.red = red.data();
                block.green = green.data();
                block.blue = blue.data();
            }
            if (layout.intensities) block.intensity = intensity.data();
            writer.write(block);
        }
        // The file is closed before the count is read. A failure thrown by close also ends in
        // fail.
        writer.close();
        result.pointCount = writer.pointCount();
    } catch (const std::exception& e) {
        return fail(std::string("Exception: ") + e.what());
    }

    result.written = true;
    std::cout << "[saveOsgNodeAsLas] Exported " << result.pointCount << " points to " << path << std::endl;
    return result;
}

bool saveOsgNodeAsLas(osg::Node* node, const std::string& path, const osg::Vec3d& sceneShift) {
    return exportSliceNodeToLas(node, path, sceneShift).written;
}
