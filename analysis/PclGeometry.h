#pragma once
// Point geometries of the 3D view to and from PCL's coloured clouds, for the algorithms that work on
// PCL clouds (plane and cylinder segmentation). PCL's headers stay in the .cpp (see PclCloudFilters.h).
//
// Colour source of a geometry: vertex attribute 4 when it is a Vec4Array, else the colour array when
// it is one; vertices beyond the source's length, or without a source, are white. Component -> byte is
// (int)(255 * c) truncated (colourByte in CloudNodeFilters.h), byte -> component byte / 255, alpha 1.
// Every cloud made here is one row (width = points, height = 1). Any thread for geometries that no
// other thread edits.
#include "PclCloudFilters.h"

#include <osg/Geometry>
#include <osg/ref_ptr>

namespace analysis {

// Every vertex, coordinates copied unchecked (NaN and infinity pass through). A null geometry, a
// vertex array that is no Vec3Array, or an empty one give an empty cloud.
std::shared_ptr<ColoredCloud> geometryToPointCloud(const osg::Geometry* geometry);

// As geometryToPointCloud, without the vertices that have a NaN or infinite coordinate; a kept vertex
// takes the colour of its own index.
std::shared_ptr<ColoredCloud> geometryToFinitePointCloud(const osg::Geometry* geometry);

// A new point geometry of the cloud in the layout of pointsToGeometry (CloudNodeFilters.h).
osg::ref_ptr<osg::Geometry> pointCloudToGeometry(const ColoredCloud& cloud, float pointSize);

} // namespace analysis
