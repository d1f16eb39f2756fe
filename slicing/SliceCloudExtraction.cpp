#include "SliceCloudExtraction.h"

#include "PointAttributes.h"

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Matrixd>
#include <osg/Transform>

namespace slicing {
namespace {

class Extraction {
public:
    explicit Extraction(SliceCloud& cloud) : cloud_(cloud), frameChosen_(!cloud.points.empty()) {
        if (!frameChosen_) cloud_.offset.setZero();
    }

    void walk(osg::Node* node, const osg::Matrixd& localToWorld) {
        if (!node) return;
        if (osg::Geode* geode = node->asGeode()) {
            // Count re-read each step, as the drawables are children of the Geode.
            for (unsigned int i = 0; i < geode->getNumDrawables(); ++i)
                if (osg::Drawable* drawable = geode->getDrawable(i))
                    if (osg::Geometry* geometry = drawable->asGeometry()) add(geometry, localToWorld);
            return;
        }
        osg::Matrixd matrix = localToWorld;
        if (osg::Transform* transform = node->asTransform())
            transform->computeLocalToWorldMatrix(matrix, nullptr);
        if (osg::Group* group = node->asGroup())
            for (unsigned int i = 0; i < group->getNumChildren(); ++i)
                walk(group->getChild(i), matrix);
    }

private:
    // True when `m` is a pure translation by exactly the cloud's offset, so the vertices are
    // already in the cloud's frame.
    bool isOffsetTranslation(const osg::Matrixd& m) const {
        // Row-vector convention: the linear part is the upper-left 3 x 3, the translation row 3.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                if (m(r, c) != (r == c ? 1.0 : 0.0)) return false;
            if (m(r, 3) != 0.0) return false;
        }
        if (m(3, 3) != 1.0) return false;
        return m(3, 0) == cloud_.offset.x() && m(3, 1) == cloud_.offset.y() && m(3, 2) == cloud_.offset.z();
    }

    void add(osg::Geometry* geometry, const osg::Matrixd& localToWorld) {
        if (const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray())) {
            if (!frameChosen_) {
                const osg::Vec3d t = localToWorld.getTrans();
                cloud_.offset = Eigen::Vector3d(t.x(), t.y(), t.z());
                frameChosen_ = true;
            }
            cloud_.points.reserve(cloud_.points.size() + vertices->size());
            if (isOffsetTranslation(localToWorld)) {
                for (const osg::Vec3& v : *vertices)
                    cloud_.points.emplace_back(v.x(), v.y(), v.z());
            } else {
                const osg::Vec3d offset(cloud_.offset.x(), cloud_.offset.y(), cloud_.offset.z());
                for (const osg::Vec3& v : *vertices) {
                    const osg::Vec3d local = osg::Vec3d(v) * localToWorld - offset;
                    cloud_.points.emplace_back(static_cast<float>(local.x()), static_cast<float>(local.y()),
                                               static_cast<float>(local.z()));
                }
            }
        }
        if (const auto* colours =
                dynamic_cast<const osg::Vec4Array*>(geometry->getVertexAttribArray(PointAttributes::Color))) {
            cloud_.colours.reserve(cloud_.colours.size() + colours->size());
            for (const osg::Vec4& c : *colours)
                cloud_.colours.emplace_back(c.r(), c.g(), c.b(), c.a());
        }
        if (const osg::UIntArray* values = PointAttributes::intensityOf(geometry))
            cloud_.values.insert(cloud_.values.end(), values->begin(), values->end());
    }

    SliceCloud& cloud_;
    bool frameChosen_;
};

} // namespace

void extractSliceCloud(osg::Node* node, SliceCloud& cloud) {
    Extraction extraction(cloud);
    extraction.walk(node, osg::Matrixd::identity());
}

SliceCloud extractSliceCloud(osg::Node* node) {
    SliceCloud cloud;
    extractSliceCloud(node, cloud);
    return cloud;
}

} // namespace slicing
