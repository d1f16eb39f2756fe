#pragma once
// Gathers the points of a slice node into a SliceCloud: the input of the sketch pipelines, the 3D
// drawing handler and the service-assisted sketch. Reads the scene graph, so it runs on the GUI
// thread (or while nothing else can change the node).
//
// A slice node is a deep clone of a cloud node reduced to one slab: point geometries in Geodes,
// usually under one osg::MatrixTransform that carries the cloud's offset. For every geometry, in
// walk order (children in order, drawables in order):
//   * its vertex array (osg::Vec3Array) is appended to the points;
//   * its colour attribute (PointAttributes::Color, osg::Vec4Array) to the colours;
//   * its intensity attribute (PointAttributes::Intensity, osg::UIntArray of raw values) to the
//     values.
// The three appends are independent: a geometry without colours or without intensities makes
// that list shorter than the point list (slices of display-converted clouds without intensity have
// an empty value list).
//
// Frame: the cloud's offset is the translation of the first geometry's transforms (all enclosing
// transforms combined; zero without one), and each point is stored relative to it, so that
// point + offset is its world (scene) position. Geometries whose transforms are exactly that
// translation (the usual slice: one transform over its Geodes) keep their vertices bit for bit;
// geometries under another transform (a rotation, a nested or a sibling transform with another
// translation) are carried into that frame in double precision.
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
