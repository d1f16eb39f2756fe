#pragma once
// Brings a canvas drawing back into the scene: every polyline vertex gets the height of the slice
// (the mean z of its canvas points) and is mapped from the canvas frame into scene coordinates with
// the projection's rotation R and offset t (Rᵀ·(v − t) + t, see SliceProjection.h).
#include <Eigen/Core>

#include <vector>

namespace draw2d {

using CanvasPolyline = std::vector<Eigen::Vector2d>; // canvas x/y, metres
using ScenePolyline = std::vector<Eigen::Vector3d>;  // scene coordinates, metres

// The drawing as the write-back reads it off the canvas: open polylines (lines, walls, doors,
// windows) and closed loops (circles), each in walking order.
struct CanvasDrawing {
    std::vector<CanvasPolyline> open;
    std::vector<CanvasPolyline> closed;
    bool empty() const { return open.empty() && closed.empty(); }
};

struct SceneDrawing {
    std::vector<ScenePolyline> open;
    std::vector<ScenePolyline> closed;
};

// The closed polyline of an ellipse inscribed in the rectangle (x, y, width, height): for
// i = 0 … sides-1 and a = i·2π/sides, the point (cx + width/2 · cos a, cy + height/2 · sin a).
CanvasPolyline ellipsePolyline(double x, double y, double width, double height, int sides = 36);

SceneDrawing canvasDrawingToScene(const CanvasDrawing& drawing, double height,
                                  const Eigen::Matrix3d& rotation, const Eigen::Vector3d& offset);

// The scene point of the plane a drawing at canvas height `height` is written into (the plane laid
// flat by `rotation`) that lies nearest the slice's origin `offset`: t + (height − t.z)·n, with n the
// plane's normal. A sketch of a slice that carries no cutting plane records this point with the
// fitted normal, so every vertex of the sketch lies on the plane its record names.
Eigen::Vector3d drawingPlanePoint(double height, const Eigen::Matrix3d& rotation,
                                  const Eigen::Vector3d& offset);

} // namespace draw2d
