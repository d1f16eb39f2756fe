#pragma once
// The GUI thread's copy of the scene shift (the rule and its thread-safe holder are
// common/SceneShift.h). The view keeps one; exports, logged coordinates and the camera handlers read
// it on the GUI thread, and only the GUI thread writes it: the load road publishes the shift it
// resolved on a pool thread by a queued call.
//
//   scene = world + shift        world = scene - shift
#include "common/SceneShift.h"

#include <osg/Vec3d>

class SceneShift {
public:
    static constexpr double LargeCoordinate = morvane::kLargeCoordinate; // metres
    static constexpr double Rounding = morvane::kShiftRounding;          // metres

    // Offers the bounds (world coordinates, metres) of a cloud about to be loaded: when no shift is set
    // yet and the rule (morvane::shiftForBounds) gives one, it becomes the shift and this returns true.
    // Otherwise nothing changes.
    bool adoptFromBounds(const osg::Vec3d& min, const osg::Vec3d& max);

    // Takes the shift the load road resolved (GUI thread).
    void publish(const osg::Vec3d& shift);

    bool isSet() const { return set; }
    // (0, 0, 0) while not set.
    const osg::Vec3d& shift() const { return offset; }

    osg::Vec3d toScene(const osg::Vec3d& world) const { return world + offset; }
    osg::Vec3d toWorld(const osg::Vec3d& scene) const { return scene - offset; }

    // Forgets the shift (for a scene that is emptied and started afresh).
    void reset();

    // True when the bounds hold a coordinate above LargeCoordinate in magnitude.
    static bool isLarge(const osg::Vec3d& min, const osg::Vec3d& max);

private:
    osg::Vec3d offset;
    bool set = false;
};
