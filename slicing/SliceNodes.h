#pragma once
// Slice nodes: the scene-graph side of the slab filter. A slice node is a copy of one cloud node
// (same groups, transforms, level-of-detail nodes, geodes and state sets) whose point geometries hold
// only the points within half the slab thickness of the cutting plane. The selection itself is
// slicing::SlabFilter; this adapter walks the node, hands it the vertex arrays with their
// local-to-world transforms and keeps the selected vertices (scene/PointSubset.h).
//
// Frames: nodes live in scene coordinates (metres; scene = file + the view's scene shift, which a
// slice shares with its cloud). Vertices stay in the local frame of their enclosing transforms, so a
// cloud stored as a transform holding an offset with points relative to it gives a slice of the same
// layout, with the same offset.
//
// Threads: GUI thread for anything attached to the view; the functions that take a node alone touch
// only that node (and read, never write, the cloud node they copy).
#include "SlabFilter.h"

#include <osg/Matrixd>
#include <osg/Node>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <string>

class OSGViewer;

namespace slicing {

// Names of the slice nodes of the two tools.
inline const char* const HorizontalSliceName = "平面切片";
inline const char* const VerticalSliceName = "立面切片";

// Reduces, in place, every point geometry below `node` (an osg::Geometry whose vertex array is an
// osg::Vec3Array, anywhere under groups, geodes, transforms or level-of-detail nodes; node masks are
// not consulted) to the vertices in the slab of `filter`. A vertex is tested where it is drawn: at its
// position under all enclosing transforms combined (the point walk, scene/PointNode.h), starting from
// `parentToWorld` (the frame `node` hangs in). Each such geometry keeps the passing vertices by the
// rule of every cut (keepPointSubset, scene/PointSubset.h): the vertices in input order, unchanged
// (local frame); the entries of the passing vertices in every other per-vertex array (colour array,
// normals, vertex attributes such as the colour attribute 4 and the intensity attribute 7), an array
// shorter than the vertex array followed as far as it reaches and left off, its shader flag with it,
// when it then does not cover every kept vertex; arrays bound overall kept; one DrawArrays(GL_POINTS)
// over the kept vertices; the new arrays in a buffer object of their own.
// New arrays are always built: the old ones are read, never written, so they may be shared with the
// cloud the node was copied from. Geometries with other vertex arrays and other drawables stay as they
// are. Returns true when at least one point geometry was processed, also when it kept nothing; false
// for a null node or one without point geometry. Throws SlicingError for a geometry of more than
// 2^32 - 1 vertices.
bool filterSlab(osg::Node* node, const SlabFilter& filter,
                const osg::Matrixd& parentToWorld = osg::Matrixd());

// The slice of one cloud node: a copy of `cloud` reduced by filterSlab, named `name`, optimised (the
// scene-graph optimiser's default set without transform flattening, so the layout stays), with
// lighting off on its root and new user data (type 3, the plane's normal and point as given, a fresh
// key, no source name). Only the kept points are copied: the copy shares the cloud's point arrays
// until the filter has replaced them, so cutting a large cloud costs the memory of the slice, not of a
// second cloud. Returns null when the cloud holds no point geometry. Throws SlicingError as
// filterSlab or when the node cannot be copied, std::bad_alloc when memory runs out.
osg::ref_ptr<osg::Node> cutSliceNode(const osg::Node* cloud, const SlabFilter& filter,
                                     const std::string& name, const osg::Vec3d& planeNormal,
                                     const osg::Vec3d& planePoint);

// The cut of both slicing tools: one slice per child of the view's cloud group, in child order, each
// added to the slice group and followed at once by the info line "切片完成，LOD级别数:" and
// OSGViewer::onUpdateModelList. The level-of-detail nodes of the clouds carry their stored ranges
// while they are copied (not the ranges that hide levels while the camera moves). A cloud without
// point geometry, or hidden in the model tree (node mask 0), gives no slice; a cloud that cannot be copied
// (for example for lack of memory) is reported as a warning and the other clouds are still cut. `thicknessCm`
// is the full slab thickness in centimetres; an unusable plane or thickness is reported as a warning and cuts
// nothing. Returns the number of slices added. GUI thread.
int cutSlices(OSGViewer& view, const osg::Vec3d& planePoint, const osg::Vec3d& planeNormal, int thicknessCm,
              const std::string& name);

// Points the point shader's slab of the view's cloud group at a plane: "slicePoint" and "sliceNormal"
// in the local frame of the first point geometry the first cloud node draws (so the shader's
// distance of each vertex is the world distance to the plane), "sliceThickness" = thicknessCm / 100
// metres. With no cloud, or a first cloud without point geometry or hidden in the model tree, only
// the thickness is set. GUI thread.
void setSlabUniforms(OSGViewer& view, const osg::Vec3d& planePoint, const osg::Vec3d& planeNormal,
                     int thicknessCm);

// Switches the slab colouring of the view's cloud group ("sliceEnabled"). The slice and segmentation
// groups are never slab-coloured. GUI thread.
void setSlabEnabled(OSGViewer& view, bool on);

// The world (scene) transform of the content of `node` as the shader sees it: the transforms on the
// path from the scene root down to the node, its own included, combined (identity without any).
osg::Matrixd localToWorldBelow(const osg::Node* node);
// The same for the frame `node` hangs in: the transforms above it, without its own.
osg::Matrixd parentToWorld(const osg::Node* node);

} // namespace slicing
