#pragma once
// The feature markers of the 3D view: one group named "_feature_root_" (a child of the sketch
// group) holding a sphere per ridge peak, per ridge end and per column base, each named like the
// model-tree item that switches it. Scene coordinates (the shifted frame the clouds are drawn in).
#include "FeatureResults.h"

#include <osg/Group>
#include <osg/ref_ptr>

#include <string>

// Names of the marker nodes, which are also the keys of their tree items: ridges by their position
// in the ridge list, columns by their id ("_feature_ridge_peak_0", "_feature_col_3").
enum class RidgePoint { Peak, FirstEnd, SecondEnd };
std::string ridgeMarkerName(RidgePoint point, int position);
std::string columnMarkerName(int id);

// The marker group for `features`: for each ridge its peak, first and second end, then each column.
// The group is named "_feature_root_"; it has no children when the store is empty.
osg::ref_ptr<osg::Group> createFeatureMarkers(const FeatureResults& features);
