#pragma once
// A drawing model without a scene for the command tests.
#include "DrawingModel.h"

#include "slicing/SliceCloud.h"

#include <memory>
#include <string>

namespace drawtest {

// A model that counts its redraws and, on loadSelectedSlice, takes the slice a test has "selected".
class PlainModel : public draw3d::DrawingModel {
public:
    void refresh() override { ++refreshes; }
    void loadSelectedSlice() override {
        sliceKey = selectedKey;
        planeNormal = selectedNormal;
        planePoint = selectedPoint;
        sliceCloud = selectedCloud;
    }
    bool historyEnabled() const override { return enabled; }

    int refreshes = 0;
    bool enabled = true;
    std::string selectedKey;
    Eigen::Vector3d selectedNormal = Eigen::Vector3d::Zero();
    Eigen::Vector3d selectedPoint = Eigen::Vector3d::Zero();
    std::shared_ptr<const slicing::SliceCloud> selectedCloud;
};

} // namespace drawtest
