#include "SceneShift.h"

#include "common/SceneShift.h"
#include "scene/OsgEigen.h"

namespace {

using morvane::toEigen;

} // namespace

bool SceneShift::isLarge(const osg::Vec3d& min, const osg::Vec3d& max) {
    return morvane::isLargeBox(toEigen(min), toEigen(max));
}

bool SceneShift::adoptFromBounds(const osg::Vec3d& min, const osg::Vec3d& max) {
    if (set) return false;
    const std::optional<Eigen::Vector3d> shift = morvane::shiftForBounds(toEigen(min), toEigen(max));
    if (!shift) return false;
    publish(osg::Vec3d(shift->x(), shift->y(), shift->z()));
    return true;
}

void SceneShift::publish(const osg::Vec3d& shift) {
    offset = shift;
    set = true;
}

void SceneShift::reset() {
    offset = osg::Vec3d();
    set = false;
}
