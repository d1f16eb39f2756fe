/*
 * Turns canvas drawings into scene geometry. ellipsePolyline samples an ellipse into a closed
 * canvas polyline. canvasDrawingToScene gives every vertex of a drawing one shared height and maps
 * it through canvasToScene. drawingPlanePoint maps a single canvas point the same way.
 */
#include "CanvasWriteBack.h"

#include "SliceProjection.h"

#include <cmath>

namespace draw2d {

CanvasPolyline ellipsePolyline(double x, double y, double width, double height, int sides) {
    constexpr double Pi = 3.141592653589793;
    CanvasPolyline polyline;
    // Zero or negative sides yields an empty polyline, which also keeps the division by sides
    // below from dividing by zero.
    if (sides < 1) return polyline;
    polyline.reserve(std::size_t(sides));
    const double cx = x + width * 0.5, cy = y + height * 0.5;
    for (int i = 0; i < sides; ++i) {
        // With sides = 4 the angles are 0, π/2, π and 3π/2, so the first point is not repeated at
        // the end and the closure is left implicit.
        const double a = i * 2.0 * Pi / sides;
        polyline.emplace_back(cx + (width / 2.0) * std::cos(a), cy + (height / 2.0) * std::sin(a));
    }
    return polyline;
}

namespace {

// Keeps the number and order of polylines and of their vertices, and lifts each 2D vertex to z =
// height before mapping; an empty list maps to an empty list.
std::vector<ScenePolyline> mapAll(const std::vector<CanvasPolyline>& lines, double height,
                                  const Eigen::Matrix3d& R, const Eigen::Vector3d& t) {
    std::vector<ScenePolyline> result;
    result.reserve(lines.size());
    for (const CanvasPolyline& line : lines) {
        ScenePolyline mapped;
        mapped.reserve(line.size());
        for (const Eigen::Vector2d& v : line)
            mapped.push_back(canvasToScene(R, t, Eigen::Vector3d(v.x(), v.y(), height)));
        result.push_back(std::move(mapped));
    }
    return result;
}

} // namespace

SceneDrawing canvasDrawingToScene(const CanvasDrawing& drawing, double height,
                                  const Eigen::Matrix3d& rotation, const Eigen::Vector3d& offset) {
    // Open and closed polylines are mapped separately so each keeps its own list in the result.
    return {mapAll(drawing.open, height, rotation, offset), mapAll(drawing.closed, height, rotation, offset)};
}

Eigen::Vector3d drawingPlanePoint(double height, const Eigen::Matrix3d& rotation,
                                  const Eigen::Vector3d& offset) {
    // The canvas point passed in reuses the offset's x and y as its canvas x/y, with the drawing
    // height as z.
    return canvasToScene(rotation, offset, Eigen::Vector3d(offset.x(), offset.y(), height));
}

} // namespace draw2d
