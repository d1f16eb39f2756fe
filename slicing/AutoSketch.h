#pragma once
// The automatic sketch: turns the points of one slice into closed polylines that outline the
// walls, columns and other structures the slice cuts. The points are thinned, points on surfaces
// parallel to the slice plane (floors under a horizontal slice) are removed by their normals, the
// rest is laid flat into the plane's own 2D frame and drawn onto a 2048 x 2048 raster, whose
// blurred, edge-detected and closed marks are traced as contours, simplified and carried back into
// the plane in world (scene) coordinates.
//
// Plain data in and out; no settings record and no log panel: the caller fills SketchParameters
// from AppSettings and forwards the log lines. It keeps no state and may run on any thread.
#include "SliceCloud.h"

#include "common/Sketch.h"

#include <Eigen/Core>
#include <functional>
#include <string>
#include <vector>

namespace slicing {

// Field names are those of the settings record the caller copies them from.
struct SketchParameters {
    bool DownsampleBeforeSketch = true; // thin to one point per 0.002 x 0.002 cell of the plane first
    bool IsInnerContour = false;        // true: all contours (inner ones too); false: outer ones only
    bool SimplifyLines = true;          // Douglas-Peucker simplification of each contour
    float SimplifyStrength = 2.0f;      // its tolerance, in raster pixels
};

// World (scene) points of one polyline, metres.
using Polyline3d = morvane::SketchPoints;

// Receives the info lines of the pipeline ("点云点数不足", ...), one whole line per call.
using SketchLog = std::function<void(const std::string&)>;

// Fixed constants of the pipeline.
struct SketchConstants {
    static constexpr float thinningCell = 0.002f; // metres
    static constexpr int normalNeighbours = 30;
    static constexpr double groundAngleDegrees = 15.0;
    static constexpr int rasterSize = 2048; // pixels per side
};

// Polylines of the slice `cloud` cut by the plane (normal, planePoint), in world (scene)
// coordinates: each lies in the plane and is closed by repeating its first point at its end. The
// cloud's points are in their local frame and `origin` is that frame's translation (normally
// cloud.offset). An empty list means no sketch; the log says why. Throws SlicingError for a zero
// or non-finite normal or a non-finite plane point or origin; exceptions of the point-cloud and
// image libraries pass through.
std::vector<Polyline3d> autoGenerateSketch(const SliceCloud& cloud, const Eigen::Vector3d& normal,
                                           const Eigen::Vector3d& planePoint, const Eigen::Vector3d& origin,
                                           const SketchParameters& parameters, const SketchLog& log = {});

// Appended to the slice's name to name a generated sketch ("平面切片" -> "平面切片草图").
constexpr const char* kGeneratedSketchSuffix = "草图";

// The sketch record of polylines generated from a slice: one open line ("Line_Strip") per polyline,
// in order, named `sliceName` + "草图", with the slice's plane and key.
morvane::Sketch generatedSketch(std::vector<Polyline3d> polylines, const Eigen::Vector3d& planeNormal,
                                const Eigen::Vector3d& planePoint, const std::string& sliceName,
                                const std::string& sliceKey);

} // namespace slicing
