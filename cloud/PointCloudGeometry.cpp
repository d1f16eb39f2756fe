#include "PointCloudGeometry.h"

#include "common/LargeColumn.h"
#include "common/ParallelChunks.h"
#include "scene/PointNode.h"

#include <osg/Array>
#include <osg/BoundingBox>
#include <osg/PrimitiveSet>
#include <osg/StateSet>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <type_traits>

namespace cloud {

namespace {

const osg::Vec4 kGradientStops[] = {
    {0.0f, 0.0f, 1.0f, 1.0f}, // blue
    {0.0f, 1.0f, 1.0f, 1.0f}, // cyan
    {0.0f, 1.0f, 0.0f, 1.0f}, // green
    {1.0f, 1.0f, 0.0f, 1.0f}, // yellow
    {1.0f, 0.0f, 0.0f, 1.0f}, // red
};
constexpr int kGradientIntervals = 4;

// Fewer points than this are not worth a thread of their own.
constexpr std::size_t kMinChunk = std::size_t(1) << 16;

enum class ColourMode { Rgb, Intensity, Height, White };

// An intensity as an unsigned integer: rounded, negative and NaN values as 0.
unsigned int rawIntensity(float value) {
    if (!(value > 0.0f)) return 0;
    return static_cast<unsigned int>(std::min(double(value), 4294967295.0) + 0.5);
}

static_assert(sizeof(osg::Vec3f) == DisplayColumns::kPositionFloats * sizeof(float), "packed vertices");
static_assert(sizeof(osg::Vec4f) == DisplayColumns::kSlotFloats * sizeof(float), "packed colours");

// The display layout in the geometry's own arrays: what the reader fills becomes the vertex and the
// colour array as it is.
class GeometryArrays final : public DisplayColumns {
public:
    void reserve(std::size_t points, bool faultIn) override {
        morvane::reserveColumn(vertices->asVector(), points, faultIn);
        morvane::reserveColumn(colours->asVector(), points, faultIn);
    }
    // The vectors' own resize: the arrays' resize fills from a value, several times slower.
    void resizePositions(std::size_t points) override { vertices->asVector().resize(points); }
    void resizeSlots(std::size_t points) override { colours->asVector().resize(points); }
    std::size_t size() const override { return vertices->size(); }
    std::size_t capacity() const override { return vertices->capacity(); }
    float* positions() override { return reinterpret_cast<float*>(vertices->asVector().data()); }
    float* colourSlots() override { return reinterpret_cast<float*>(colours->asVector().data()); }

    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
};

// The record's block when its columns view the geometry's arrays and nothing else holds them: the
// record's columns are released and the block is handed over. Null otherwise (the record unchanged).
std::shared_ptr<GeometryArrays> takeGeometryArrays(PointCloud& cloud) {
    std::shared_ptr<DisplayColumns> viewed = viewedDisplayColumns(cloud);
    std::shared_ptr<GeometryArrays> arrays = std::dynamic_pointer_cast<GeometryArrays>(viewed);
    if (!arrays) return nullptr;
    viewed.reset();
    // Each column of the record holds a share; any other holder means another reader of these points.
    std::size_t views = 0;
    for (const PointColumnOwner* owner :
         {cloud.x.owner().get(), cloud.y.owner().get(), cloud.z.owner().get(), cloud.r.owner().get(),
          cloud.g.owner().get(), cloud.b.owner().get(), cloud.intensity.owner().get()})
        views += owner == arrays.get();
    if (static_cast<std::size_t>(arrays.use_count()) != views + 1) return nullptr;
    if (arrays->vertices->referenceCount() != 1 || arrays->colours->referenceCount() != 1) return nullptr;
    for (PointColumn<float>* column : {&cloud.x, &cloud.y, &cloud.z, &cloud.intensity})
        column->release();
    for (PointColumn<std::uint8_t>* column : {&cloud.r, &cloud.g, &cloud.b})
        column->release();
    arrays->resize(static_cast<std::size_t>(cloud.pointCount));
    return arrays;
}

// A record that owns its columns, copied into the display layout: the coordinates first, released
// before the colour slots exist, then colours and intensity, so the record and the layout are never
// both there in full.
std::shared_ptr<GeometryArrays> copyIntoGeometryArrays(PointCloud& cloud, bool colour, bool intensity) {
    const std::size_t n = static_cast<std::size_t>(cloud.pointCount);
    auto arrays = std::make_shared<GeometryArrays>();
    std::vector<osg::Vec3>& vertices = arrays->vertices->asVector();
    morvane::reserveColumn(vertices, n);
    vertices.resize(n);
    morvane::forEachChunk(0, n, kMinChunk, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            vertices[i].set(cloud.x[i], cloud.y[i], cloud.z[i]);
    });
    for (PointColumn<float>* column : {&cloud.x, &cloud.y, &cloud.z})
        column->release();

    std::vector<osg::Vec4>& slots = arrays->colours->asVector();
    morvane::reserveColumn(slots, n);
    slots.resize(n);
    auto* slot = reinterpret_cast<std::uint8_t*>(slots.data());
    constexpr std::size_t kSlotBytes = sizeof(osg::Vec4);
    if (colour || intensity)
        morvane::forEachChunk(0, n, kMinChunk, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                std::uint8_t* at = slot + i * kSlotBytes;
                if (colour) setSlotColour(at, cloud.r[i], cloud.g[i], cloud.b[i]);
                if (intensity) setSlotIntensity(at, cloud.intensity[i]);
            }
        });
    for (PointColumn<std::uint8_t>* column : {&cloud.r, &cloud.g, &cloud.b})
        column->release();
    cloud.intensity.release();
    return arrays;
}

// The bound the scene would compute for the drawable on first asking (a walk over every vertex, on
// the GUI thread), given ahead: it is kept as if computed, and a change of the vertices dirties it as
// usual. No callback is left behind, so copies of the drawable compute their own bounds.
struct GivenBound final : osg::Drawable::ComputeBoundingBoxCallback {
    explicit GivenBound(const osg::BoundingBox& box) : box(box) {}
    osg::BoundingBox computeBound(const osg::Drawable&) const override { return box; }
    osg::BoundingBox box;
};

void setComputedBound(osg::Drawable& drawable, const osg::BoundingBox& box) {
    drawable.setComputeBoundingBoxCallback(new GivenBound(box));
    drawable.dirtyBound();
    drawable.getBoundingBox();
    drawable.setComputeBoundingBoxCallback(nullptr);
}

} // namespace

osg::Vec4 heightGradientColour(float t) {
    if (!(t > 0.0f)) return kGradientStops[0];
    if (t >= 1.0f) return kGradientStops[kGradientIntervals];
    const float f = kGradientIntervals * t;
    const int k = std::min(static_cast<int>(f), kGradientIntervals - 1);
    const float w = f - static_cast<float>(k);
    return kGradientStops[k] * (1.0f - w) + kGradientStops[k + 1] * w;
}

std::shared_ptr<DisplayColumns> geometryDisplayColumns() {
    return std::make_shared<GeometryArrays>();
}

std::string displayNodeName(const std::string& fileName) {
    return fileName.empty() ? "PointCloud" : fileName;
}

osg::ref_ptr<osg::Geometry> buildPointCloudGeometry(PointCloud cloud, const GeometryOptions& options,
                                                    const morvane::Progress& progress) {
    const std::uint64_t n = cloud.pointCount;
    if (n == 0) return nullptr;
    if (!progress.reportPercent(0)) return nullptr;
    if (cloud.x.size() < n || cloud.y.size() < n || cloud.z.size() < n)
        throw std::invalid_argument("PointCloud: a coordinate column holds fewer entries than pointCount");
    if (n > static_cast<std::uint64_t>(std::numeric_limits<GLsizei>::max()))
        throw std::length_error("PointCloud: too many points for one point geometry");

    // Columns the display does not use go first.
    cloud.normalX.release();
    cloud.normalY.release();
    cloud.normalZ.release();
    cloud.values16.release();
    cloud.extraColumns32.clear();
    cloud.extraColumns8.clear();

    const bool coloursPresent = cloud.r.size() == n && cloud.g.size() == n && cloud.b.size() == n;
    progress.debug("r size: " + std::to_string(cloud.r.size()));
    progress.debug("sample r: " + std::to_string(cloud.r.empty() ? -1 : int(cloud.r[0])));
    const bool intensityPresent = cloud.intensity.size() == n;
    const float zMinStored = cloud.zMin, zMaxStored = cloud.zMax;

    // The points in the display layout: the reader's block itself when the record views one, else a
    // copy of the record's columns. Either way the record holds no points from here on.
    std::shared_ptr<GeometryArrays> arrays = takeGeometryArrays(cloud);
    if (!arrays) arrays = copyIntoGeometryArrays(cloud, coloursPresent, intensityPresent);
    const unsigned int count = static_cast<unsigned int>(n);
    osg::ref_ptr<osg::Vec3Array> vertices = arrays->vertices;
    osg::ref_ptr<osg::Vec4Array> colours = arrays->colours;
    arrays.reset();
    const osg::Vec3* vertex = &vertices->front();
    osg::Vec4* slot = &colours->front();
    // A slot's intensity, kept there while loading.
    auto intensityOf = [slot](std::size_t i) {
        return slotIntensity(reinterpret_cast<const std::uint8_t*>(slot + i));
    };

    float imax = 0.0f;
    if (intensityPresent) {
        // The largest of the chunks' largest values: exact, whatever the chunks.
        std::mutex imaxMutex;
        morvane::forEachChunk(0, n, kMinChunk, [&](std::size_t from, std::size_t to) {
            float largest = 0.0f;
            for (std::size_t i = from; i < to; ++i) {
                const float value = intensityOf(i);
                if (value > largest) largest = value;
            }
            std::lock_guard<std::mutex> lock(imaxMutex);
            if (largest > imax) imax = largest;
        });
    }

    ColourMode mode = ColourMode::White;
    if (coloursPresent)
        mode = ColourMode::Rgb;
    else if (intensityPresent && imax > 0.0f)
        mode = ColourMode::Intensity;
    else if (!intensityPresent)
        mode = ColourMode::Height;

    float zmin = 0.0f, zmax = 0.0f, scale = 1.0f;
    if (mode == ColourMode::Height) {
        zmin = zMinStored;
        zmax = zMaxStored;
        if (zmin == zmax) {
            // The scan skips NaN, which no loader stores but a hand-made record might hold.
            float low = std::numeric_limits<float>::infinity(), high = -low;
            for (std::uint64_t i = 0; i < n; ++i) {
                if (vertex[i].z() < low) low = vertex[i].z();
                if (vertex[i].z() > high) high = vertex[i].z();
            }
            if (low > high) low = high = 0.0f;
            zmin = low;
            zmax = high;
            if (zmax - zmin < 1e-6f) {
                zmin -= 0.5f;
                zmax += 0.5f;
            }
        }
        progress.info("[高度着色] Z 范围: " + streamNumber(zmin) + " ~ " + streamNumber(zmax));
        if (zmax - zmin > 1e-8f) scale = 1.0f / (zmax - zmin);
    }

    osg::ref_ptr<osg::UIntArray> intensityValues;
    if (intensityPresent && options.intensityAttribute) {
        intensityValues = new osg::UIntArray;
        morvane::reserveColumn(intensityValues->asVector(), count);
        intensityValues->asVector().resize(count);
    }
    // Normalised intensities (largest value at most 1) go onto the 16-bit scale; others stay raw.
    const float intensityScale = imax > 0.0f && imax <= 1.0f ? 65535.0f : 1.0f;

    // Every point's colour and intensity value depend on that point's slot alone, so chunks of
    // points are converted side by side, each slot in place, in a loop of its own for each colour
    // rule. The same pass finds the points' bound.
    osg::BoundingBox bound;
    std::mutex boundMutex;
    unsigned int* const intensityOut = intensityValues ? &intensityValues->front() : nullptr;
    auto convertAs = [&](auto rule, std::size_t from, std::size_t to) {
        constexpr ColourMode kMode = decltype(rule)::value;
        // The box osg::BoundingBox::expandBy gives, point by point, from an empty box.
        float lowX = FLT_MAX, lowY = FLT_MAX, lowZ = FLT_MAX;
        float highX = -FLT_MAX, highY = -FLT_MAX, highZ = -FLT_MAX;
        for (std::size_t i = from; i < to; ++i) {
            const float x = vertex[i].x(), y = vertex[i].y(), z = vertex[i].z();
            lowX = std::min(lowX, x);
            lowY = std::min(lowY, y);
            lowZ = std::min(lowZ, z);
            highX = std::max(highX, x);
            highY = std::max(highY, y);
            highZ = std::max(highZ, z);
        }
        {
            std::lock_guard<std::mutex> lock(boundMutex);
            bound.expandBy(osg::BoundingBox(lowX, lowY, lowZ, highX, highY, highZ));
        }
        for (std::size_t i = from; i < to; ++i) {
            const auto* raw = reinterpret_cast<const std::uint8_t*>(slot + i);
            const float intensity = intensityPresent ? intensityOf(i) : 0.0f;
            osg::Vec4 colour;
            if constexpr (kMode == ColourMode::Rgb) {
                const float r = raw[0] / 255.0f, g = raw[1] / 255.0f, b = raw[2] / 255.0f;
                if (r + g + b != 0.0f) {
                    colour.set(r, g, b, 1.0f);
                } else if (intensityPresent && imax > 0.0f) {
                    const float grey = intensity / imax;
                    colour.set(grey, grey, grey, 1.0f);
                } else {
                    colour.set(0.0f, 0.0f, 0.0f, 1.0f);
                }
            } else if constexpr (kMode == ColourMode::Intensity) {
                const float grey = intensity / imax;
                colour.set(grey, grey, grey, 1.0f);
            } else if constexpr (kMode == ColourMode::Height) {
                colour = heightGradientColour((vertex[i].z() - zmin) * scale);
            } else {
                colour.set(1.0f, 1.0f, 1.0f, 1.0f);
            }
            slot[i] = colour;
            if (intensityOut) intensityOut[i] = rawIntensity(intensity * intensityScale);
        }
    };
    auto convert = [&](std::size_t from, std::size_t to) {
        switch (mode) {
        case ColourMode::Rgb:
            return convertAs(std::integral_constant<ColourMode, ColourMode::Rgb>(), from, to);
        case ColourMode::Intensity:
            return convertAs(std::integral_constant<ColourMode, ColourMode::Intensity>(), from, to);
        case ColourMode::Height:
            return convertAs(std::integral_constant<ColourMode, ColourMode::Height>(), from, to);
        case ColourMode::White:
            return convertAs(std::integral_constant<ColourMode, ColourMode::White>(), from, to);
        }
    };
    // The points between two progress reports at a time, so the reports come as from one point at
    // a time: after each multiple of the schedule's step.
    ProgressSchedule schedule(n);
    for (std::uint64_t from = 0; from < n;) {
        const std::uint64_t to = std::min<std::uint64_t>(n, from + schedule.step());
        morvane::forEachChunk(from, to, kMinChunk, convert);
        if (schedule.due(to) && !progress.reportPercent(static_cast<int>(90 * to / n))) return nullptr;
        from = to;
    }

    PointGeometryArrays layout;
    layout.vertices = vertices;
    layout.colours = colours;
    // White is the largest value, as for the grey of the colour array (a cloud of zero intensities
    // gets the default white).
    layout.intensities = intensityValues;
    layout.intensityWhite = imax * intensityScale;
    layout.pointSize = options.pointSize;
    osg::ref_ptr<osg::Geometry> geometry = buildPointGeometry(layout);
    setComputedBound(*geometry, bound);
    return geometry;
}

std::size_t geometryDataBytes(const osg::Geometry& geometry) {
    std::set<const osg::Array*> arrays;
    auto add = [&arrays](const osg::Array* array) {
        if (array) arrays.insert(array);
    };
    add(geometry.getVertexArray());
    add(geometry.getNormalArray());
    add(geometry.getColorArray());
    add(geometry.getSecondaryColorArray());
    add(geometry.getFogCoordArray());
    for (const auto& array : geometry.getTexCoordArrayList())
        add(array.get());
    for (const auto& array : geometry.getVertexAttribArrayList())
        add(array.get());
    std::size_t bytes = 0;
    for (const osg::Array* array : arrays)
        bytes += array->getTotalDataSize();
    return bytes;
}

} // namespace cloud
