#pragma once
// Gathers the points of a slice node into a SliceCloud: the input of the sketch pipelines, the 3D
// drawing handler and the service-assisted sketch. Reads the scene graph, so it runs on the GUI
// thread (or while nothing else can change the node).
//
// A slice node is a copy of a cloud node reduced to one slab: point geometries in Geodes, usually
// under one osg::MatrixTransform that carries the cloud's offset. The points are read by the
// point-node reader under its rules (scene/PointNode.h): for every point geometry, in walk order
// (children in order, drawables in order), its vertices are appended to the points, its colours
// (the colour attribute, else the colour array) to the colours and its raw intensities (the
// intensity attribute) to the values. The three appends are independent: a geometry without
// colours or without intensities makes that list shorter than the point list (slices of
// display-converted clouds without intensity have an empty value list).
//
// Frame (PointFrame): the cloud's offset is the translation of the first point geometry's
// transforms (all enclosing transforms combined; zero without one), and each point is stored
// relative to it, so that point + offset is its world (scene) position. Geometries whose
// transforms are exactly that translation (the usual slice: one transform over its Geodes) keep
// their vertices bit for bit; geometries under another transform (a rotation, a nested or a
// sibling transform with another translation) are carried into that frame in double precision.
#include "SliceCloud.h"

namespace osg {
class Node;
}

namespace slicing {

// Appends the node's points to `cloud`. When `cloud` has no points yet its offset is replaced as
// described above; otherwise the points are carried into its existing frame. A null node adds
// nothing.
void extractSliceCloud(osg::Node* node, SliceCloud& cloud);

// A fresh SliceCloud of the node.
SliceCloud extractSliceCloud(osg::Node* node);

} // namespace slicing
