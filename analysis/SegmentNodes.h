#pragma once
// Scene nodes of segmentation results in the segmentation group of the 3D view.
//
// Layout: "_seg_planes_" and "_seg_cylinders_" are groups (lighting off) holding one point Geode per
// segment, named with the segment's name; "Remaining" is a grey point Geode, always the last child
// of the segmentation group. A run of one kind replaces its own group and the remaining node and
// leaves the other kind's group in place; its group becomes the first child.
//
// Coordinates are the working cloud's (scene coordinates, metres). GUI thread only.
#include "analysis/SegmentationResults.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/ref_ptr>

#include <array>
#include <string>
#include <vector>

// Colour of the remaining (unsegmented) points.
constexpr SegmentColor RemainingSegmentColor{0.6f, 0.6f, 0.6f, 1.0f};

// A point Geode named `name`: a point geometry (buildPointGeometry, scene/PointNode.h) of the points
// in list order, each of colour `color`, without a point size of its own.
osg::ref_ptr<osg::Geode> createSegmentGeode(const std::string& name,
                                            const std::vector<std::array<float, 3>>& points,
                                            const SegmentColor& color);

// The finite vertices of a cloud node's point geometry as a segmentation source, coloured by the
// point node's colour rule (scene/PointNode.h; white past the colours' end); null for a geometry
// without a single-precision vertex array.
SegmentationCloudPtr segmentationCloudOf(const osg::Geometry* geometry);

// Puts a plane run's result into `segmentationGroup`: removes every child named "_seg_planes_" or
// "Remaining", inserts a new "_seg_planes_" group first (also when empty), one Geode per plane, and
// appends "Remaining" when the remaining list is not empty. `workingCloud` is the run's.
void showPlaneSegments(osg::Group* segmentationGroup, const SegmentationResults& result,
                       const SegmentationCloudPtr& workingCloud);
// The same for a cylinder run ("_seg_cylinders_").
void showCylinderSegments(osg::Group* segmentationGroup, const SegmentationResults& result,
                          const SegmentationCloudPtr& workingCloud);
