#pragma once
// The sketch record: what a sketch is, as plain data, for every editor, generator and exporter. The
// sketch generation, the 3D drawing handler and the 2D editor fill one and write it as a sketch node
// (writeSketchNode, slicing/SketchNode.h); the DXF export and re-editing read nodes back into one
// (readSketchNode). All points are world (scene) coordinates in metres, in double.
#include <Eigen/Core>

#include <string>
#include <vector>

namespace morvane {

// How a polyline is drawn: an open polyline ("Line_Strip", LINE_STRIP) or a closed loop ("Circle",
// LINE_LOOP: the last point joins the first without repeating it).
enum class SketchLineKind { LineStrip, Circle };

// The points of one line, world coordinates, metres (also what the sketch generators return).
using SketchPoints = std::vector<Eigen::Vector3d>;

struct SketchLine {
    SketchLineKind kind = SketchLineKind::LineStrip;
    SketchPoints points;

    bool closed() const { return kind == SketchLineKind::Circle; }
};

struct Sketch {
    std::string name; // the node's name and model-tree text, UTF-8
    // The node's own key (its model-tree key). Read back from a node; a new node gets a fresh random
    // key when this is empty.
    std::string key;
    // The node's translation: vertices are stored relative to it. A writer given a record without
    // one (hasOrigin false) takes the first point of the first line that has one.
    Eigen::Vector3d origin = Eigen::Vector3d::Zero();
    bool hasOrigin = false;
    Eigen::Vector3d planeNormal = Eigen::Vector3d::UnitZ(); // the slice's cutting plane
    Eigen::Vector3d planePoint = Eigen::Vector3d::Zero();
    std::string sourceSliceKey; // the key of the slice the sketch was made from
    std::vector<SketchLine> lines;

    // The first point of the first line that has one; `fallback` when no line has a point.
    Eigen::Vector3d firstPoint(const Eigen::Vector3d& fallback = Eigen::Vector3d::Zero()) const {
        for (const SketchLine& line : lines)
            if (!line.points.empty()) return line.points.front();
        return fallback;
    }
    bool hasPoints() const {
        for (const SketchLine& line : lines)
            if (!line.points.empty()) return true;
        return false;
    }
};

// Names of the drawables of a sketch node, by kind.
constexpr const char* kSketchLineStripName = "Line_Strip";
constexpr const char* kSketchCircleName = "Circle";

} // namespace morvane
