#pragma once
// The scene point collection: the raw point data of a scene subtree, read by the point-node reader
// (PointNode.h) under its rules: what the 2D sketch editor reads to project a slice onto its plane
// (and the segment tool offers under its own name).
//
// For every point geometry below `node` (an osg::Geometry with an osg::Vec3Array of vertices), depth
// first, children and drawables in order, three lists are appended independently: its vertices, its
// colours (the colour attribute, else the colour array) and its intensities (the intensity
// attribute). They stay aligned only when every geometry carries all three (display-converted clouds
// without intensities give no values).
//
// Frame (PointFrame): when `vertices` is empty on entry, `offset` becomes the translation of the first
// point geometry's transforms, all enclosing ones combined (zero without a transform); otherwise the
// points are carried into the frame of the `offset` held. Each vertex is appended relative to it, so
// that vertex + offset is its position in the frame `node` hangs in (the scene frame for a child of a
// scene group). Vertices under exactly that translation (a cloud Geode, a slice transform over its
// Geode) are appended bit for bit. A subtree without point geometry leaves the lists and the offset
// as they were.
//
// Reads the scene graph: call it on the GUI thread, or while nothing else changes the subtree.
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/Vec4f>

#include <cstdint>
#include <vector>

namespace osg {
class Node;
}

void collectSceneData(osg::Node* node, std::vector<osg::Vec3f>& vertices, std::vector<osg::Vec4f>& colours,
                      std::vector<std::uint32_t>& values, osg::Vec3d& offset);
