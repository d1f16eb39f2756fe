#pragma once
// Whether the points a cylinder fit took lie around its axis, as on a column's mantle, or only in a
// narrow band along one side of it: a flat surface (a floor, a wall) always touches some lying or
// leaning cylinder along a strip, and that strip can hold more points than a slender column.
//
// Metres, any frame; plain data, any thread.
#include <array>
#include <vector>

// True when the points fill at least `minimumSectors` of the twelve 30-degree sectors around the
// axis through `axisPoint` along `axisDirection` (need not be unit); a sector counts when it holds
// at least 1 % of the points. A scan of a column from one side fills about six sectors, a strip of
// a flat surface under a cylinder two or three. False for no points or a zero direction.
bool pointsSurroundAxis(const std::vector<std::array<float, 3>>& points,
                        const std::array<float, 3>& axisPoint, const std::array<float, 3>& axisDirection,
                        int minimumSectors = 4);
