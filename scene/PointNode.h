#pragma once
// The point node: how a point cloud or a slice lives in the scene. The builders below are the one
// writer (every load road, the slice cut, the cleaning filters' replacement node, the point
// geometries of analysis results); the readers are the one reader (the cleaning filters,
// segmentation, features, the manual ridge dialog, the slice LAS export, the slice extraction, the
// scene point collection, both cuts, the slice point pick and the cache's vertex move), so that no
// two of them can disagree on a rule. Cutting a point geometry down is scene/PointSubset.h.
//
//   cloud node   osg::Geode            name = the load name; lighting off on its state set;
//   |                                  user data = Pellacord_Utils::MyCustomedData, type 3, the
//   |                                  load name as sourceName when known; user value "sceneShift"
//   |                                  (osg::Vec3d, metres: scene = file + shift)
//   +-- osg::Geometry                  drawable 0, the point geometry below
//
//   slice node   the layout of the cloud it was cut from (a Geode; or an osg::MatrixTransform
//                holding the Geode, its vertices relative to the transform's translation), named
//                after the tool, lighting off, user data type 3 with the cutting plane (scene frame)
//
//   point geometry   vertex array osg::Vec3Array (single precision, the geometry's own frame);
//                    colours osg::Vec4Array, RGBA in 0..1, bound per vertex both as the colour array
//                    and as attribute PointAttributes::Color; raw intensities osg::UIntArray as
//                    PointAttributes::Intensity when known; one DrawArrays(POINTS) over all
//                    vertices; vertex buffer objects on, display lists off; lighting off (and the
//                    point size, when given) on its state set.
//
// Reading rules, the same for every reader:
//  * colours: the colour attribute (PointAttributes::Color) when it is an osg::Vec4Array, else the
//    colour array when it is one, else none. The attribute is what the point shader shows; the
//    colour array is the fixed-function copy a geometry made elsewhere may carry alone. Every
//    geometry built here carries the same array in both places.
//  * intensities: the intensity attribute when it is an osg::UIntArray (PointAttributes), shown
//    white at the value recorded on the geometry's state set.
//  * frame: the matrix of a geometry is every transform between the node read (its own included)
//    and the geometry, combined, as the view draws it: position = vertex * matrix, in the frame the
//    node hangs in (the scene frame for a child of a scene group). A slice transform only
//    translates, so for the layouts above the matrix is a translation (identity for a Geode).
//
// GUI thread for nodes in the scene; the functions share no state.
#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Matrixd>
#include <osg/MatrixTransform>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>

namespace Pellacord_Utils {
class MyCustomedData;
}

// ---- building ----

// The arrays of a point geometry. Arrays are taken as they are (shared, not copied).
struct PointGeometryArrays {
    osg::ref_ptr<osg::Vec3Array> vertices;
    osg::ref_ptr<osg::Vec4Array> colours;     // null: the geometry has no colours
    osg::ref_ptr<osg::UIntArray> intensities; // null: none; attached only when it covers every vertex
    float intensityWhite = 0.0f;              // intensity shown white (<= 0: the shader's default)
    float pointSize = 0.0f;                   // > 0: an osg::Point of that size on its state set
};

// A point geometry of `arrays` in the layout above.
osg::ref_ptr<osg::Geometry> buildPointGeometry(const PointGeometryArrays& arrays);

// Who a cloud or slice node is.
struct PointNodeIdentity {
    std::string name;
    std::string sourceName; // clouds: the load name; empty: none is recorded
    osg::Vec3d planeNormal; // slices: the cutting plane (scene frame); zero for clouds
    osg::Vec3d planePoint;
    unsigned int optimisations = 0; // osgUtil::Optimizer flags run over the node first; 0: none
};

// Makes `node` a cloud or slice node: the optimiser's `identity.optimisations` (if any) run over it,
// named, lighting off on its state set, and a new identity record attached (type 3, a fresh key, the
// source name and plane of `identity`), replacing any user data it had. Returns that record.
Pellacord_Utils::MyCustomedData* tagPointNode(osg::Node& node, const PointNodeIdentity& identity);

// A cloud node of `geometry` (drawable 0 of a new Geode), tagged, carrying `sceneShift`.
osg::ref_ptr<osg::Geode> buildCloudNode(osg::Geometry* geometry, const PointNodeIdentity& identity,
                                        const osg::Vec3d& sceneShift);

// A slice node laid out as a transform: an osg::MatrixTransform translated to `offset` (scene frame,
// metres) holding a Geode of `geometry`, whose vertices are relative to `offset`; tagged.
osg::ref_ptr<osg::MatrixTransform> buildSliceNode(osg::Geometry* geometry, const osg::Vec3d& offset,
                                                  const PointNodeIdentity& identity);

// The node that takes cloud node `original`'s place with a new point geometry (the cleaning
// filters): a new Geode named as the original, holding `geometry`, with the original's identity
// record itself (so the model tree's key stays valid), copies of its user values ("sceneShift")
// and lighting off.
osg::ref_ptr<osg::Geode> buildReplacementCloudNode(osg::Node& original, osg::Geometry* geometry);

// The scene shift a node's vertices were made with (zero when it carries none), and setting it.
osg::Vec3d sceneShiftOf(const osg::Node& node);
void setSceneShiftOf(osg::Node& node, const osg::Vec3d& shift);

// ---- reading ----

// The arrays of one geometry under the rules above (null where it has none).
const osg::Vec3Array* pointVertices(const osg::Geometry* geometry);
const osg::Vec4Array* pointColours(const osg::Geometry* geometry);
const osg::UIntArray* pointIntensities(const osg::Geometry* geometry);

// The intensity shown white on `geometry` (the value setIntensity recorded on its state set); 0 when
// none is recorded (the shader's default).
float pointIntensityWhite(const osg::Geometry* geometry);

// One point geometry as a reader sees it.
struct PointGeometryView {
    osg::Geometry* geometry = nullptr;
    const osg::Vec3Array* vertices = nullptr;    // never null for a geometry handed to a reader
    const osg::Vec4Array* colours = nullptr;     // null: none
    const osg::UIntArray* intensities = nullptr; // null: none
    float intensityWhite = 0.0f;                 // pointIntensityWhite
    osg::Matrixd matrix;                         // vertex * matrix = position in the node's frame
    osg::Group* parent = nullptr; // the Geode (or group) it hangs in on the walk; null: the geometry read
};

// One geometry as a reader sees it, with an identity matrix: false (and `out` untouched) when its
// vertex array is no osg::Vec3Array.
bool readPointGeometry(osg::Geometry* geometry, PointGeometryView& out);

// Why a node is not in the cloud or slice node layout, for a reader that wants that layout.
enum class PointNodeFault {
    None,
    NoNode,
    NotPointNode,   // neither an osg::MatrixTransform nor an osg::Geode
    EmptyTransform, // a transform without children
    ChildNotGeode,  // the transform's first child is no Geode
    NoDrawables,    // a Geode without drawables
    NotGeometry,    // drawable 0 is no osg::Geometry
    NoVertexArray,  // its vertex array is no osg::Vec3Array
};
// The fault as the LAS export's console line words it ("geode has no drawables." ...).
const char* pointNodeFaultText(PointNodeFault fault);

// Reads the point geometry of a cloud or slice node: drawable 0 of the node when it is a Geode, or of
// the first child of an osg::MatrixTransform (then `matrix` is the transform's matrix). `out` is
// filled only when the node has the layout.
PointNodeFault readPointNode(osg::Node* node, PointGeometryView& out);

// The point geometry of a cloud node: drawable 0 of a Geode when it is a Geometry with a non-empty
// osg::Vec3Array of vertices; else null.
osg::Geometry* cloudNodeGeometry(osg::Node* node);

// How a walk over point geometries goes.
struct PointWalk {
    // The frame `node` hangs in: a visited geometry's matrix is every transform from `node` down
    // combined, then this (identity: positions in the frame of `node` itself).
    osg::Matrixd parentMatrix;
    // Only what the view draws: nodes with node mask 0 (hidden in the model tree) and cameras
    // (overlays) are skipped with everything below them. Off, node masks are not consulted.
    bool drawnOnly = false;
};

// Visits every point geometry (an osg::Geometry whose vertex array is an osg::Vec3Array) below
// `node`, depth first, children and drawables in order, each with its matrix: the drawables of a
// Geode, a geometry hanging in a group directly, and `node` itself when it is one. A geometry drawn
// at two places is visited at each. Null visits nothing.
void forEachPointGeometry(osg::Node* node, const std::function<void(const PointGeometryView&)>& visit,
                          const PointWalk& walk = PointWalk());

// The first point geometry forEachPointGeometry would visit, found without walking further: false
// (and `out` untouched) when there is none.
bool firstPointGeometry(osg::Node* node, PointGeometryView& out, const PointWalk& walk = PointWalk());

// Room for `more` entries past the end of `out`, growing its capacity at least twofold: a walk
// appends geometry after geometry, and exact reservations would copy everything for each one.
template <class Vector> void reserveMore(Vector& out, std::size_t more) {
    const std::size_t wanted = out.size() + more;
    if (wanted > out.capacity()) out.reserve(std::max(wanted, 2 * out.capacity()));
}

// Whether `matrix` does nothing but translate (exactly: an identity linear part and no projective
// column), as every transform the program puts above point geometries itself does.
bool isTranslationOnly(const osg::Matrixd& matrix);

// The frame a walk hands the points of a subtree over in: the translation of the first point
// geometry's matrix (zero without a transform), so that point + offset is the position in the
// node's frame. Geometries whose matrix is exactly that translation (a cloud Geode, a slice
// transform over its Geode: every layout the program builds) keep their vertices bit for bit;
// others are carried into the frame in double precision.
class PointFrame {
public:
    PointFrame() = default; // chosen by the first point geometry met
    explicit PointFrame(const osg::Vec3d& offset) : offset_(offset), chosen_(true) {}

    bool chosen() const { return chosen_; }
    const osg::Vec3d& offset() const { return offset_; }

    // Visits the point geometries below `node` (forEachPointGeometry), choosing the frame from the
    // first when none is chosen yet; `asIs` tells that the vertices are in the frame unchanged.
    void walk(osg::Node* node, const std::function<void(const PointGeometryView&, bool asIs)>& visit);

    // A vertex under `matrix` in this frame: vertex * matrix - offset in double, then single precision.
    osg::Vec3f carry(const osg::Vec3f& vertex, const osg::Matrixd& matrix) const;

    // Appends the vertices of `view` in this frame to `out`, a vector of a type constructed from x, y, z.
    template <class Vector> void appendVertices(const PointGeometryView& view, bool asIs, Vector& out) const {
        reserveMore(out, view.vertices->size());
        if (asIs) {
            for (const osg::Vec3f& v : *view.vertices)
                out.emplace_back(v.x(), v.y(), v.z());
            return;
        }
        for (const osg::Vec3f& v : *view.vertices) {
            const osg::Vec3f p = carry(v, view.matrix);
            out.emplace_back(p.x(), p.y(), p.z());
        }
    }

private:
    bool holdsAsIs(const osg::Matrixd& matrix) const;

    osg::Vec3d offset_;
    bool chosen_ = false;
};

// Appends the colours of `view` (all of its colour array, whatever its length) to `out`, a vector of
// a type constructed from r, g, b, a; the intensities likewise to `values`.
template <class Vector> void appendColours(const PointGeometryView& view, Vector& out) {
    if (!view.colours) return;
    reserveMore(out, view.colours->size());
    for (const osg::Vec4f& c : *view.colours)
        out.emplace_back(c.r(), c.g(), c.b(), c.a());
}
template <class Vector> void appendIntensities(const PointGeometryView& view, Vector& values) {
    if (view.intensities) values.insert(values.end(), view.intensities->begin(), view.intensities->end());
}
