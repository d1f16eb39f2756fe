#pragma once
// How the canvas view is scaled to show a rectangle of the drawing (metres) in a given number of
// pixels, and the zoom limits of the canvas.
namespace draw2d {

// Zoom limits: the width in pixels that one metre may have on the canvas.
constexpr double MinPixelsPerMetre = 0.07;
constexpr double MaxPixelsPerMetre = 100.0;

// Scale (pixels per metre) that fits a rectangle of `width` × `height` metres into `pixels` pixels
// with a 10 % margin: 0.9 · min(pixels / width, pixels / height). A side of zero (or non-finite)
// size has no say; when neither has, the rectangle counts as one metre square. The result is kept
// within the zoom limits, so the zoom keys work from any fitted view.
double fitViewScale(double pixels, double width, double height);

} // namespace draw2d
