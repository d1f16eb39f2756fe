#pragma once
// Gathers the raw point data of a scene subtree: what the segment tool reads to find the clouds'
// offset before a cut, and what the 2D sketch editor reads to project a slice onto its plane.
//
// Walk, depth first, children in order:
//   * at a Geode, for every osg::Geometry among its drawables, in order: its vertex array when it is an
//     osg::Vec3Array, its colour attribute (PointAttributes::Color) when it is an osg::Vec4Array, and
//     its intensity attribute (PointAttributes::Intensity) when it is an osg::UIntArray, each appended
//     whole to its list. The three lists are filled independently: they stay aligned only when every
//     geometry carries all three (display-converted clouds without intensities give no values);
//   * at an osg::MatrixTransform, `offset` becomes the translation of its matrix. It overwrites the
//     value held, so with several transforms the last one met wins (not their sum);
//   * every group (Geodes and transforms included) continues with its children.
// Vertices are appended untransformed, in the frame of their geometry; world (scene) position =
// vertex + offset for the usual layouts (a cloud node without transform, a slice node with one).
// A null node leaves the lists and the offset as they were.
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

namespace analysis {

void collectSceneData(osg::Node* node, std::vector<osg::Vec3f>& vertices, std::vector<osg::Vec4f>& colours,
                      std::vector<std::uint32_t>& values, osg::Vec3d& offset);

// The offset collectSceneData would leave (the translation of the last osg::MatrixTransform met,
// else `offset` unchanged), found without copying any point.
void findSceneOffset(osg::Node* node, osg::Vec3d& offset);

} // namespace analysis
