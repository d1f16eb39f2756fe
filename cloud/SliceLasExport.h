#pragma once
// Saving a slice node of the scene as a LAS file (LAS 1.2, point format 3: coordinates,
// intensity, 16-bit RGB), written by the point-file library's LAS writer.
//
// Accepted node layouts, as the slicing tools make them:
//   * an osg::Geode (slices of display-converted clouds): vertices are scene coordinates;
//   * an osg::MatrixTransform whose first child is an osg::Geode: vertices are relative to the
//     transform, and vertex * matrix is the scene position (a slice transform only translates).
// The points are those of the Geode's first drawable, an osg::Geometry with an osg::Vec3Array of
// vertices. Optional per-point data of that geometry, as the point-node reader gives it
// (scene/PointNode.h): its colours (osg::Vec4Array, RGBA in 0..1: the shader's colour attribute,
// else the colour array) and its raw intensities (the shader's intensity attribute).
//
// Frames: the file keeps the coordinates of the files the clouds were loaded from, so the scene
// shift is subtracted again (scene = file + shift). Units are metres; stored values are rounded
// to 0.01 m around an offset near the data (whole metres below the points), which keeps every
// stored coordinate well inside the 32-bit range however far the data lie from the origin.
#include <osg/Vec3d>

#include <cstdint>
#include <string>

namespace osg {
class Node;
}

// What one export did, for the caller's log line.
struct SliceLasExportResult {
    bool written = false;         // the complete file is under the chosen path
    std::uint64_t pointCount = 0; // points written
    std::string failure;          // why not, when not written (English, for the log)
};

// Writes the points of `node` to `path` (bytes in the file system's encoding). `sceneShift` is the
// view's scene shift (zero when none is set). The file is first written under a temporary name
// and renamed when complete, so a failed export leaves no partial file and an existing file under
// `path` intact. Reports to the console as well: failures to standard error, the success line
// ("[saveOsgNodeAsLas] Exported N points to PATH") to standard output. Never throws.
SliceLasExportResult exportSliceNodeToLas(osg::Node* node, const std::string& path,
                                          const osg::Vec3d& sceneShift = osg::Vec3d());

// The same, returning only whether the file was written.
bool saveOsgNodeAsLas(osg::Node* node, const std::string& path, const osg::Vec3d& sceneShift = osg::Vec3d());
