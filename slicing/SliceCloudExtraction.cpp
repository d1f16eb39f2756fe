#include "SliceCloudExtraction.h"

#include "scene/PointNode.h"

namespace slicing {

void extractSliceCloud(osg::Node* node, SliceCloud& cloud) {
    PointFrame frame = cloud.points.empty()
                           ? PointFrame()
                           : PointFrame(osg::Vec3d(cloud.offset.x(), cloud.offset.y(), cloud.offset.z()));
    frame.walk(node, [&](const PointGeometryView& view, bool asIs) {
        frame.appendVertices(view, asIs, cloud.points);
        appendColours(view, cloud.colours);
        appendIntensities(view, cloud.values);
    });
    if (frame.chosen()) {
        const osg::Vec3d& offset = frame.offset();
        cloud.offset = Eigen::Vector3d(offset.x(), offset.y(), offset.z());
    } else if (cloud.points.empty()) {
        cloud.offset.setZero();
    }
}

SliceCloud extractSliceCloud(osg::Node* node) {
    SliceCloud cloud;
    extractSliceCloud(node, cloud);
    return cloud;
}

} // namespace slicing
