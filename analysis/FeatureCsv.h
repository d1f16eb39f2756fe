#pragma once
// The feature table for survey reports: every ridge as three rows (peak, first end, second end),
// then one row per column, under the header
//   type,id,ridge_type,x,y,z,diameter,height,length,plane_id_1,plane_id_2
// UTF-8 without byte-order mark, fields joined by "," without quoting, lines ended by "\n", reals in
// fixed notation with six decimals whatever the process locale, empty fields for what a row lacks.
// Coordinates are written in file coordinates: the scene shift is taken off again.
#include "FeatureResults.h"

#include <array>
#include <string>

// `sceneShift` as the loader applied it (scene = file + shift); (0, 0, 0) when there is none.
std::string featureCsvText(const FeatureResults& features, const std::array<double, 3>& sceneShift);
