#pragma once
// Point lists of the 2D sketch canvas. A canvas point is a slice point seen square-on: R·p + t, with
// p the point in the slice node's local frame, R the rotation taking the slice plane's normal onto
// +Z and t the slice node's translation (see SliceProjection.h). x and y are the canvas's scene
// coordinates, z the height above (or depth below) the canvas plane in the same frame; metres.
#include <Eigen/Core>

#include <vector>

namespace draw2d {

using CanvasPoint = Eigen::Vector3f;
using CanvasPointList = std::vector<CanvasPoint>;

// Axis-aligned x/y extent of a point list (NaN and infinite points left out); empty when no finite
// point is given.
struct CanvasExtent {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    bool empty = true;
    double width() const { return empty ? 0.0 : maxX - minX; }
    double height() const { return empty ? 0.0 : maxY - minY; }
};

CanvasExtent extentOf(const CanvasPointList& points);

// Mean z of the finite points (sum in double); 0 for a list without finite points.
double meanHeight(const CanvasPointList& points);

} // namespace draw2d
