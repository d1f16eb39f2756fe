#pragma once
// Geometry of the 3D drawing tool, free of any window or scene graph: projection onto the drawing
// plane, the circle and half-circle builders, the drawing-plane square, the search for the vertex
// nearest to a pick ray, the colours of drawn lines and the reading of the index names that the
// tool's scene nodes carry.
//
// Frame: world (scene) coordinates in metres, double precision, unless a function says otherwise.
// No function here returns a non-finite vertex: input that would produce one gives an empty result.
#include <Eigen/Core>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace draw3d {

using Polyline = std::vector<Eigen::Vector3d>;
using Polylines = std::vector<Polyline>;

// v moved along `normal` onto the plane through `planePoint`: v - n((v - p) . n). The normal is
// used as stored (slice planes carry unit normals); a zero normal leaves v where it is.
Eigen::Vector3d projectOntoPlane(const Eigen::Vector3d& v, const Eigen::Vector3d& normal,
                                 const Eigen::Vector3d& planePoint);
// Every vertex of every polyline projected as above.
void projectOntoPlane(Polylines& polylines, const Eigen::Vector3d& normal, const Eigen::Vector3d& planePoint);

// The `sides` vertices of the circle around `centre` through `onCircle`, in the plane through the
// centre perpendicular to `normal` (normalised here; a zero normal means the x-y plane). Vertex i
// lies at angle 2*pi*i/sides from the circle's x direction, the x axis turned the shortest way from
// +Z onto the normal; the first vertex is not repeated at the end (the loop is closed by drawing).
// Empty for sides < 1 and for non-finite input.
Polyline makeCircleVertices(const Eigen::Vector3d& centre, const Eigen::Vector3d& onCircle, int sides,
                            const Eigen::Vector3d& normal);

// The half circle over the diameter a-b in the plane with `normal`: k + 1 vertices from b (first)
// to a (last), k = sides / 2 but at least 1 (so one or two sides give the straight diameter instead
// of a division of zero by zero). It bulges towards (b - a) x normal when `flip` is true and towards
// normal x (b - a) when it is false. Equal ends give k + 1 copies of that point. Empty for
// sides < 1 and for non-finite input.
Polyline makeSemicircle(const Eigen::Vector3d& a, const Eigen::Vector3d& b, int sides,
                        const Eigen::Vector3d& normal, bool flip);

// Corners of the drawing-plane square of side 4 * radius centred on the plane point, relative to
// it, in the order (-u - v), (u - v), (u + v), (-u + v), where u and v are the x and y axes
// (length 2 * radius) turned from +Z onto the normal; a normal that is not finite or shorter than
// 1e-6 keeps them in the x-y plane.
std::vector<Eigen::Vector3d> drawingPlaneCorners(const Eigen::Vector3d& normal, double radius);

// The vertex of `count` single-precision points (x, y, z consecutive, in the frame of the segment)
// nearest to the line through `start` and `end`, within `tolerance` of it (perpendicular
// distance); among equally near vertices the first. Non-finite vertices are skipped. Nothing for a
// segment of zero or non-finite length.
struct VertexHit {
    std::size_t index = 0;
    float distance = 0.0f;
};
std::optional<VertexHit> nearestVertexToLine(const float* xyz, std::size_t count,
                                             const Eigen::Vector3f& start, const Eigen::Vector3f& end,
                                             float tolerance);

// RGBA colour of drawn line i: red, green, blue, yellow, cyan, magenta, repeating (hues 0, 120,
// 240, 60, 180, 300 at full saturation and value).
Eigen::Vector4f lineColour(std::size_t index);

// The index a node name stands for: a decimal integer without sign or leading zeros (a lone "0" is
// fine), below `count`. Anything else (a foreign name, a number out of range) gives nothing; the
// reading never throws.
std::optional<std::size_t> parseIndexName(const std::string& name, std::size_t count);

} // namespace draw3d
