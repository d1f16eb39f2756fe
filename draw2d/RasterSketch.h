#pragma once
// The automatic sketch of the canvas: all canvas points are burnt into a square raster, its outlines
// are traced (blur, Canny edges, closing by dilation and erosion, contours) and each outline is
// simplified into a closed polygon. Plain data; OpenCV stays inside RasterSketch.cpp.
//
// Frames: points and polygon vertices are canvas x/y (metres); the raster maps x to the column and
// y to the row by column = s·x + ox, row = s·y + oy (single precision, no border).
#include "CanvasPoints.h"

#include <Eigen/Core>

#include <vector>

namespace draw2d {

// Scale and offsets of the raster; valid only when the points have a finite, non-zero extent along
// at least one axis. An axis of zero extent takes the scale from the other axis alone.
struct RasterFrame {
    float scale = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    bool valid = false;
};

RasterFrame rasterFrameOf(const CanvasPointList& points, int size);

using CanvasPolygon = std::vector<Eigen::Vector2f>; // closed: the last vertex joins the first

struct RasterSketchParams {
    int size = 2048;       // raster rows and columns
    double epsilon = 30.0; // polygon simplification precision, raster pixels
};

// The polygons of the outlines, in the order traced; empty when there is no point or no valid frame.
std::vector<CanvasPolygon> rasterSketch(const CanvasPointList& points, const RasterSketchParams& params = {});

// The lines of the polygons of at least 2 vertices: each vertex to the next, then the last back to
// the first (a 2-vertex polygon gives its edge in both directions).
struct CanvasSegment {
    Eigen::Vector2f a, b;
};
std::vector<CanvasSegment> polygonEdges(const std::vector<CanvasPolygon>& polygons);

} // namespace draw2d
