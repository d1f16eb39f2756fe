#include "FeatureMarkers.h"

#include <osg/Geode>
#include <osg/Shape>
#include <osg/ShapeDrawable>

namespace {

// Plain unlit-by-default spheres: the groups above decide the drawing state.
osg::ref_ptr<osg::Geode> sphereMarker(const std::array<double, 3>& centre, float radius,
                                      const osg::Vec4& colour, const std::string& name) {
    osg::ref_ptr<osg::ShapeDrawable> drawable = new osg::ShapeDrawable(
        new osg::Sphere(osg::Vec3(float(centre[0]), float(centre[1]), float(centre[2])), radius));
    drawable->setColor(colour);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName(name);
    geode->addDrawable(drawable);
    return geode;
}

} // namespace

std::string ridgeMarkerName(RidgePoint point, int position) {
    const char* prefix = point == RidgePoint::Peak       ? "_feature_ridge_peak_"
                         : point == RidgePoint::FirstEnd ? "_feature_ridge_ep1_"
                                                         : "_feature_ridge_ep2_";
    return prefix + std::to_string(position);
}

std::string columnMarkerName(int id) {
    return "_feature_col_" + std::to_string(id);
}

osg::ref_ptr<osg::Group> createFeatureMarkers(const FeatureResults& features) {
    const osg::Vec4 peakColour(1.0f, 0.2f, 0.2f, 1.0f);
    const osg::Vec4 endColour(1.0f, 0.5f, 0.1f, 1.0f);
    const osg::Vec4 columnColour(0.2f, 0.5f, 1.0f, 1.0f);
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->setName("_feature_root_");
    for (std::size_t i = 0; i < features.ridges.size(); ++i) {
        const RidgeFeature& ridge = features.ridges[i];
        const int position = static_cast<int>(i);
        group->addChild(
            sphereMarker(ridge.top, 0.08f, peakColour, ridgeMarkerName(RidgePoint::Peak, position)));
        group->addChild(
            sphereMarker(ridge.start, 0.06f, endColour, ridgeMarkerName(RidgePoint::FirstEnd, position)));
        group->addChild(
            sphereMarker(ridge.end, 0.06f, endColour, ridgeMarkerName(RidgePoint::SecondEnd, position)));
    }
    for (const ColumnFeature& column : features.columns)
        group->addChild(sphereMarker(column.base, 0.06f, columnColour, columnMarkerName(column.id)));
    return group;
}
