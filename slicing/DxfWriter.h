#pragma once
// DXF drawings of sketches: a minimal text DXF (HEADER, empty TABLES and BLOCKS, ENTITIES, EOF) in
// which every polyline is a POLYLINE entity with VERTEX records and a SEQEND.
//
//  * 3D drawings carry world coordinates: the scene shift that the loader added to the file
//    coordinates (for georeferenced clouds) is taken off again, so the file holds the original
//    coordinates.
//  * 2D drawings flatten each sketch into its own plane: x and y in the plane's drawing frame
//    (computePlaneBasis) relative to the plane point, z written as "0.0"; the scene shift cancels.
//  * Everything on layer "0" (the one-sketch exports) or one layer per sketch named by its key
//    (the all-sketches exports).
//  * Handles count across all exports of one program run (DxfHandleCounter::process()).
//
// Plain data in: the scene adapter reads the sketch nodes into sketch records (readSketchNode) and
// logs the result.
#include "common/Sketch.h"

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace slicing {

// Sketches come as sketch records (common/Sketch.h): the key names the layer of the
// one-layer-per-sketch drawings, the plane flattens 2D drawings, and each line is a POLYLINE, closed
// for a "Circle" (a generated polyline that repeats its first point stays open, as drawn).

enum class DxfDrawing { Flat2D, World3D };
enum class DxfLayers { AllOnLayer0, OneLayerPerSketch };

struct DxfOptions {
    DxfOptions() = default;
    // The shift is set by assignment, never from an empty brace (which would leave it uninitialised).
    DxfOptions(DxfDrawing drawing, DxfLayers layers) : drawing(drawing), layers(layers) {}

    DxfDrawing drawing = DxfDrawing::World3D;
    DxfLayers layers = DxfLayers::AllOnLayer0;
    // The scene shift, as the cloud loader applies it: scene = file + sceneShift. 3D drawings write
    // file coordinates, scene - sceneShift, computed in double.
    Eigen::Vector3d sceneShift = Eigen::Vector3d::Zero();
};

// The handle counter: starts at 1 and is never reset, so a second export continues where the
// previous one ended. The process-wide counter is used from the GUI thread only.
class DxfHandleCounter {
public:
    explicit DxfHandleCounter(std::int64_t next = 1) : next_(next) {}
    std::int64_t take() { return next_++; }
    std::int64_t peek() const { return next_; }
    static DxfHandleCounter& process();

private:
    std::int64_t next_;
};

// The text of one drawing and what it holds.
struct DxfDocument {
    std::string text;
    std::size_t polylines = 0;
    std::size_t vertices = 0;
};

// Builds the drawing's text and takes its handles from `counter`. Sketches without a key are left
// out of one-layer-per-sketch drawings; polylines without points are left out (no handle taken).
// Throws SlicingError for a non-finite coordinate, a non-finite scene shift, or (2D) a sketch
// whose plane normal is zero or not finite, naming the sketch.
DxfDocument buildDxfDocument(const std::vector<morvane::Sketch>& sketches, const DxfOptions& options,
                             DxfHandleCounter& counter);

struct DxfWriteResult {
    enum class Status { Written, NothingToWrite, InvalidInput, CannotOpen, CannotWrite };
    Status status = Status::CannotWrite;
    std::string message; // the reason, for the log; empty when written
    std::size_t polylines = 0;
    std::size_t vertices = 0;
    bool ok() const { return status == Status::Written; }
};

// Writes the drawing to `path` (bytes in the file-name encoding) through a temporary file in the
// same folder that replaces the target only once it is complete. Handles are taken from `counter`
// only when the file was written. Fails, writing nothing, when there is no polyline to write,
// when the input is unusable, or when the file cannot be created or written; the message then
// says why. The caller reports success only for ok().
DxfWriteResult writeDxfFile(const std::string& path, const std::vector<morvane::Sketch>& sketches,
                            const DxfOptions& options,
                            DxfHandleCounter& counter = DxfHandleCounter::process());

// A coordinate as the drawing writes it: six significant digits ("%g": 12.3457, 0.5, 2.5e+06)
// whenever that keeps the value within 0.05 mm, otherwise as many more digits as that needs
// (5123456.78, not 5.12346e+06). Independent of the C locale.
std::string formatDxfNumber(double value);

} // namespace slicing
