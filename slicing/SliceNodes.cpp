#include "SliceNodes.h"

#include "scene/OSGViewer.h"
#include "scene/OsgEigen.h"
#include "scene/PointNode.h"
#include "scene/PointShader.h"
#include "scene/PointSubset.h"

#include <QtDebug>

#include <osg/CopyOp>
#include <osg/Geometry>
#include <osg/StateSet>
#include <osgUtil/Optimizer>

#include <memory>
#include <new>
#include <unordered_set>

namespace slicing {

namespace {

// Collects the arrays the filter replaces (the vertex and per-vertex arrays, scene/PointSubset.h) and
// the primitive sets of the point geometries a cloud draws: the slice copy shares them instead of
// copying whole clouds. A cloud hidden in the model tree draws none, so it gives no slice.
struct PointDataCollector {
    explicit PointDataCollector(osg::Node* cloud) {
        PointWalk drawn;
        drawn.drawnOnly = true;
        forEachPointGeometry(
            cloud,
            [this](const PointGeometryView& view) {
                found = true;
                for (const osg::Array* array : pointSubsetSources(*view.geometry))
                    arrays.insert(array);
                const osg::Geometry& geometry = *view.geometry;
                for (unsigned int i = 0; i < geometry.getNumPrimitiveSets(); ++i)
                    primitives.insert(geometry.getPrimitiveSet(i));
            },
            drawn);
    }
    bool found = false;
    std::unordered_set<const osg::Array*> arrays;
    std::unordered_set<const osg::PrimitiveSet*> primitives;
};

// A deep copy that shares the listed point data instead of copying it.
class SharingPointDataCopy : public osg::CopyOp {
public:
    explicit SharingPointDataCopy(const PointDataCollector& shared)
        : osg::CopyOp(osg::CopyOp::DEEP_COPY_ALL), shared(shared) {}
    osg::Array* operator()(const osg::Array* array) const override {
        if (array && shared.arrays.count(array)) return const_cast<osg::Array*>(array);
        return osg::CopyOp::operator()(array);
    }
    osg::PrimitiveSet* operator()(const osg::PrimitiveSet* primitive) const override {
        if (primitive && shared.primitives.count(primitive)) return const_cast<osg::PrimitiveSet*>(primitive);
        return osg::CopyOp::operator()(primitive);
    }

private:
    const PointDataCollector& shared;
};

} // namespace

bool filterSlab(osg::Node* node, const SlabFilter& filter, const osg::Matrixd& parentToWorld) {
    bool any = false;
    PointWalk walk;
    walk.parentMatrix = parentToWorld;
    forEachPointGeometry(
        node,
        [&](const PointGeometryView& view) {
            const osg::Vec3Array& vertices = *view.vertices;
            keepPointSubset(*view.geometry,
                            filter.select(vertices.empty() ? nullptr : vertices.front().ptr(),
                                          vertices.size(), morvane::toEigenAffine(view.matrix)));
            any = true;
        },
        walk);
    return any;
}

osg::ref_ptr<osg::Node> cutSliceNode(const osg::Node* cloud, const SlabFilter& filter,
                                     const std::string& name, const osg::Vec3d& planeNormal,
                                     const osg::Vec3d& planePoint) {
    if (!cloud) return nullptr;
    // Only read: the copy shares these arrays and the filter replaces them, never writes them.
    const PointDataCollector collector(const_cast<osg::Node*>(cloud));
    if (!collector.found) return nullptr;

    osg::ref_ptr<osg::Node> slice = dynamic_cast<osg::Node*>(cloud->clone(SharingPointDataCopy(collector)));
    if (!slice) throw SlicingError("点云节点无法复制，未生成切片: " + cloud->getName());
    // The copy has no parents yet: hand the filter the frame the cloud hangs in.
    if (!filterSlab(slice.get(), filter, parentToWorld(cloud))) return nullptr;

    PointNodeIdentity identity;
    identity.name = name;
    identity.planeNormal = planeNormal;
    identity.planePoint = planePoint;
    // The default optimisations, except flattening transforms into the vertices: the slice keeps the
    // cloud's layout (a transform holding the offset, single-precision points relative to it).
    identity.optimisations = osgUtil::Optimizer::DEFAULT_OPTIMIZATIONS &
                             ~(osgUtil::Optimizer::FLATTEN_STATIC_TRANSFORMS |
                               osgUtil::Optimizer::FLATTEN_STATIC_TRANSFORMS_DUPLICATING_SHARED_SUBGRAPHS);
    tagPointNode(*slice, identity);
    return slice;
}

int cutSlices(OSGViewer& view, const osg::Vec3d& planePoint, const osg::Vec3d& planeNormal, int thicknessCm,
              const std::string& name) {
    osg::Group* clouds = view.cloudGroup.get();
    osg::Group* slices = view.sliceGroup.get();
    if (!clouds || !slices) return 0;

    std::unique_ptr<SlabFilter> filter;
    try {
        filter = std::make_unique<SlabFilter>(
            Eigen::Vector3d(planePoint.x(), planePoint.y(), planePoint.z()),
            Eigen::Vector3d(planeNormal.x(), planeNormal.y(), planeNormal.z()), thicknessCm);
    } catch (const SlicingError& e) {
        qWarning().noquote() << QString::fromStdString(e.what());
        return 0;
    }

    CameraMovementCallback* movement = view.cameraMovementCallback.get();
    int added = 0;
    for (unsigned int i = 0; i < clouds->getNumChildren(); ++i) {
        osg::ref_ptr<osg::Node> cloud = clouds->getChild(i);
        osg::ref_ptr<osg::Node> slice;
        try {
            // Copy the level-of-detail nodes with their own ranges, not with the levels the movement
            // callback hides while the camera moves.
            const bool acceleration = movement ? movement->displayAcceleration : false;
            if (movement) {
                movement->displayAcceleration = false;
                movement->applyLodRanges(clouds, false);
            }
            struct Restore {
                CameraMovementCallback* movement;
                osg::Group* clouds;
                bool acceleration;
                ~Restore() {
                    if (!movement) return;
                    movement->displayAcceleration = acceleration;
                    movement->applyLodRanges(clouds, acceleration);
                }
            } restore{movement, clouds, acceleration};
            slice = cutSliceNode(cloud.get(), *filter, name, planeNormal, planePoint);
        } catch (const std::bad_alloc&) {
            qWarning().noquote() << QStringLiteral("内存不足，无法切片点云:")
                                 << QString::fromStdString(cloud->getName());
            continue;
        } catch (const SlicingError& e) {
            qWarning().noquote() << QString::fromStdString(e.what());
            continue;
        }
        if (!slice) continue;
        slices->addChild(slice.get());
        ++added;
        qInfo().noquote() << QStringLiteral("切片完成，LOD级别数:");
        emit view.onUpdateModelList();
    }
    return added;
}

osg::Matrixd localToWorldBelow(const osg::Node* node) {
    if (!node) return osg::Matrixd::identity();
    const osg::NodePathList paths = const_cast<osg::Node*>(node)->getParentalNodePaths();
    if (paths.empty()) return osg::Matrixd::identity();
    return osg::computeLocalToWorld(paths.front());
}

osg::Matrixd parentToWorld(const osg::Node* node) {
    if (!node) return osg::Matrixd::identity();
    osg::NodePathList paths = const_cast<osg::Node*>(node)->getParentalNodePaths();
    if (paths.empty() || paths.front().empty()) return osg::Matrixd::identity();
    paths.front().pop_back(); // the node itself
    return osg::computeLocalToWorld(paths.front());
}

void setSlabEnabled(OSGViewer& view, bool on) {
    if (!view.cloudGroup) return;
    if (osg::Uniform* enabled = view.cloudGroup->getOrCreateStateSet()->getUniform(PointShader::SliceEnabled))
        enabled->set(on);
}

void setSlabUniforms(OSGViewer& view, const osg::Vec3d& planePoint, const osg::Vec3d& planeNormal,
                     int thicknessCm) {
    if (!view.cloudGroup) return;
    osg::StateSet* state = view.cloudGroup->getOrCreateStateSet();
    if (osg::Uniform* thickness = state->getUniform(PointShader::SliceThickness))
        thickness->set(static_cast<float>(thicknessCm / 100.0));

    // The frame of the first point geometry the first cloud draws: the shader compares vertices as
    // stored.
    PointGeometryView first;
    if (view.cloudGroup->getNumChildren() == 0) return;
    osg::Node* cloud = view.cloudGroup->getChild(0);
    PointWalk walk;
    walk.parentMatrix = parentToWorld(cloud);
    walk.drawnOnly = true;
    if (!firstPointGeometry(cloud, first, walk)) return;
    const osg::Matrixd& toWorld = first.matrix;
    osg::Matrixd toLocal;
    if (!toLocal.invert(toWorld)) return;
    const osg::Vec3d localPoint = planePoint * toLocal;
    const osg::Vec3d localNormal = osg::Matrixd::transform3x3(toWorld, planeNormal);
    if (osg::Uniform* point = state->getUniform(PointShader::SlicePoint)) point->set(osg::Vec3f(localPoint));
    if (osg::Uniform* normal = state->getUniform(PointShader::SliceNormal))
        normal->set(osg::Vec3f(localNormal));
}

} // namespace slicing
