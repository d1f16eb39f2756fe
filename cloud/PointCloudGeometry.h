#pragma once
// The display conversion: one PointCloud becomes one point osg::Geometry, built on a pool thread.
//
// The geometry, in the point node's layout (buildPointGeometry, scene/PointNode.h): a Vec3Array of
// the coordinates (scene frame, as in the record); a Vec4Array of
// per-vertex colours, bound as the colour array and as vertex attribute 4 (PointAttributes::Color);
// when the record has intensities, their values as the intensity attribute (PointAttributes::
// Intensity, an osg::UIntArray attached with PointAttributes::setIntensity, the cloud's largest
// value shown white); one DrawArrays(POINTS); vertex buffer objects on, display lists off; an
// osg::Point of size 2 and lighting off on its state set.
//
// Colour per point, first matching row:
//   colours present, not black          -> (r, g, b) / 255
//   colours present, black, Imax > 0    -> intensity grey I / Imax
//   colours present, black              -> black
//   no colours, intensity and Imax > 0  -> intensity grey I / Imax
//   no colours, no intensity            -> height gradient blue-cyan-green-yellow-red over Z
//   no colours, intensity all zero      -> white
// Colours are present when r, g and b each hold pointCount entries; intensity when it does.
#include "DisplayColumns.h"
#include "LoadReport.h"
#include "scene/PointAttributes.h"
#include "PointCloud.h"

#include <osg/Geometry>
#include <osg/Vec4>
#include <osg/ref_ptr>

#include <cstddef>

namespace cloud {

struct GeometryOptions {
    // Attach the record's intensities (when it has them) as PointAttributes::Intensity: the raw
    // values rounded to integers, except that intensities normalised to 0..1 (as some PCD and PLY
    // writers store them) are put on the 16-bit scale 0..65535 first, so they keep their levels.
    bool intensityAttribute = true;
    float pointSize = 2.0f;
};

// The block for a reader to fill (LoadCallbacks::makeDisplayColumns): the vertex and colour arrays of
// the geometry to be. A record whose columns view it is converted in place: its block becomes the
// geometry's arrays and only the intensity attribute is new memory.
std::shared_ptr<DisplayColumns> geometryDisplayColumns();

// Builds the geometry of `cloud`. Take the record by move: a record that views a block of
// geometryDisplayColumns() hands it over without a copy; any other record is copied into the
// display layout and its columns released, so a cloud never exists twice in full for long.
//
// Reports to `progress`: the debug lines "r size: n" and "sample r: v", in height mode the info line
// "[高度着色] Z 范围: zmin ~ zmax"; progress in whole percents (reportPercent): 0 at the start, then
// floor(90 * i / n) after every s-th point (s = max(1, floor(n / 5))); never 100: the display end
// reports a file's completion.
//
// Returns null, reporting nothing, for a record without points, and null when the progress asks for
// a stop at one of its reports. Throws std::invalid_argument when a coordinate column is shorter than
// pointCount, std::length_error for more points than one draw call can hold (2^31 - 1).
osg::ref_ptr<osg::Geometry> buildPointCloudGeometry(PointCloud cloud, const GeometryOptions& options = {},
                                                    const morvane::Progress& progress = {});

// The colour of height t in [0, 1] on the gradient (blue below 0, red above 1).
osg::Vec4 heightGradientColour(float t);

// Bytes held by the geometry's arrays (each shared array counted once): what the point data costs.
std::size_t geometryDataBytes(const osg::Geometry& geometry);

// The node name of a displayed cloud: the file name, or "PointCloud" when it is empty.
std::string displayNodeName(const std::string& fileName);

} // namespace cloud
