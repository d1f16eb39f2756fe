#include "SliceNodes.h"

#include "scene/OSGViewer.h"
#include "scene/PointAttributes.h"
#include "scene/PointShader.h"
#include "scene/PointNode.h"
#include "scene/OsgEigen.h"
#include "common/LargeColumn.h"

#include <QtDebug>

#include <osg/CopyOp>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/StateSet>
#include <osg/Transform>
#include <osg/BufferObject>
#include <osgUtil/Optimizer>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <typeinfo>
#include <unordered_set>

namespace slicing {

namespace {

// Reads element kept[j] of a source array as element j: the range a new array is constructed from,
// so each kept element is written once, straight into fresh memory (no zero-fill before the gather).
template <class T> class KeptElements {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    KeptElements(const T* source, const std::uint32_t* at) : source_(source), at_(at) {}
    reference operator*() const { return source_[*at_]; }
    reference operator[](difference_type k) const { return source_[at_[k]]; }
    KeptElements& operator++() {
        ++at_;
        return *this;
    }
    KeptElements operator++(int) {
        KeptElements old = *this;
        ++at_;
        return old;
    }
    KeptElements& operator--() {
        --at_;
        return *this;
    }
    KeptElements operator--(int) {
        KeptElements old = *this;
        --at_;
        return old;
    }
    KeptElements& operator+=(difference_type k) {
        at_ += k;
        return *this;
    }
    KeptElements& operator-=(difference_type k) {
        at_ -= k;
        return *this;
    }
    KeptElements operator+(difference_type k) const { return KeptElements(source_, at_ + k); }
    KeptElements operator-(difference_type k) const { return KeptElements(source_, at_ - k); }
    difference_type operator-(const KeptElements& other) const { return at_ - other.at_; }
    bool operator==(const KeptElements& other) const { return at_ == other.at_; }
    bool operator!=(const KeptElements& other) const { return at_ != other.at_; }
    bool operator<(const KeptElements& other) const { return at_ < other.at_; }
    bool operator>(const KeptElements& other) const { return at_ > other.at_; }
    bool operator<=(const KeptElements& other) const { return at_ <= other.at_; }
    bool operator>=(const KeptElements& other) const { return at_ >= other.at_; }

private:
    const T* source_;
    const std::uint32_t* at_;
};

// The kept elements of an array of exactly type ArrayT (the first `n` kept indices all lie inside it):
// reserved once (on huge pages where the system offers them, so a large slice costs a few page
// faults, not one per 4 KiB), then each element written once, in order.
template <class ArrayT>
osg::ref_ptr<osg::Array> gatherTyped(const osg::Array& source, const std::uint32_t* kept, std::size_t n) {
    using T = typename ArrayT::ElementDataType;
    const T* src = static_cast<const T*>(source.getDataPointer());
    osg::ref_ptr<ArrayT> out = new ArrayT;
    morvane::reserveOnHugePages(out->asVector(), n);
    out->asVector().insert(out->asVector().end(), KeptElements<T>(src, kept), KeptElements<T>(src, kept + n));
    return out;
}

// The same for any other array type: sized (and so zero-filled) first, then copied into byte by byte.
osg::ref_ptr<osg::Array> gatherBytes(const osg::Array& source, const std::uint32_t* kept, std::size_t n) {
    osg::ref_ptr<osg::Array> out = dynamic_cast<osg::Array*>(source.cloneType());
    if (!out) return nullptr;
    out->resizeArray(static_cast<unsigned int>(n));
    const unsigned int size = source.getElementSize();
    const char* src = static_cast<const char*>(source.getDataPointer());
    char* dst = static_cast<char*>(const_cast<GLvoid*>(out->getDataPointer()));
    for (std::size_t j = 0; j < n; ++j)
        std::memcpy(dst + j * size, src + std::size_t(kept[j]) * size, size);
    return out;
}

// Copies the elements of `source` at the kept indices (ascending) into a new array of the same type,
// as far as the source reaches.
osg::ref_ptr<osg::Array> gatherArray(const osg::Array& source, const std::vector<std::uint32_t>& kept) {
    const std::size_t available = source.getNumElements();
    const std::size_t n = std::size_t(std::lower_bound(kept.begin(), kept.end(), available) - kept.begin());
    osg::ref_ptr<osg::Array> out;
    if (n == 0) {
        out = dynamic_cast<osg::Array*>(source.cloneType());
    } else {
        // The arrays clouds and slices are made of; anything else takes the generic road.
        const std::type_info& type = typeid(source);
        if (type == typeid(osg::Vec3Array))
            out = gatherTyped<osg::Vec3Array>(source, kept.data(), n);
        else if (type == typeid(osg::Vec4Array))
            out = gatherTyped<osg::Vec4Array>(source, kept.data(), n);
        else if (type == typeid(osg::Vec4ubArray))
            out = gatherTyped<osg::Vec4ubArray>(source, kept.data(), n);
        else if (type == typeid(osg::UIntArray))
            out = gatherTyped<osg::UIntArray>(source, kept.data(), n);
        else if (type == typeid(osg::FloatArray))
            out = gatherTyped<osg::FloatArray>(source, kept.data(), n);
        else if (type == typeid(osg::Vec2Array))
            out = gatherTyped<osg::Vec2Array>(source, kept.data(), n);
        else if (type == typeid(osg::UShortArray))
            out = gatherTyped<osg::UShortArray>(source, kept.data(), n);
        else if (type == typeid(osg::UByteArray))
            out = gatherTyped<osg::UByteArray>(source, kept.data(), n);
        else
            out = gatherBytes(source, kept.data(), n);
    }
    if (!out) return nullptr;
    out->setBinding(osg::Array::BIND_PER_VERTEX);
    out->setNormalize(source.getNormalize());
    out->setPreserveDataType(source.getPreserveDataType());
    return out;
}

// The array that takes the place of `source` in the reduced geometry: the kept entries of a per-vertex
// array (null when they would not cover every kept vertex), a copy of any other array.
osg::ref_ptr<osg::Array> reducedArray(const osg::Array* source, const std::vector<std::uint32_t>& kept) {
    if (!source) return nullptr;
    if (source->getBinding() != osg::Array::BIND_PER_VERTEX)
        return dynamic_cast<osg::Array*>(source->clone(osg::CopyOp::DEEP_COPY_ALL));
    osg::ref_ptr<osg::Array> out = gatherArray(*source, kept);
    if (!out || out->getNumElements() < kept.size()) return nullptr;
    return out;
}

void reduceGeometry(osg::Geometry& geometry, const SlabFilter& filter, const osg::Matrixd& localToWorld) {
    const osg::Vec3Array* vertices = pointVertices(&geometry);
    const std::vector<std::uint32_t> kept =
        filter.select(vertices->empty() ? nullptr : vertices->front().ptr(), vertices->size(),
                      morvane::toEigenAffine(localToWorld));

    // Build every new array before installing any, so the old arrays stay readable throughout. An
    // array serving in two places (the colours are the colour array and attribute 4) is reduced once
    // and serves in both places again.
    std::map<const osg::Array*, osg::ref_ptr<osg::Array>> reduced;
    const auto reduce = [&](const osg::Array* source) -> osg::ref_ptr<osg::Array> {
        if (!source) return nullptr;
        auto it = reduced.find(source);
        if (it == reduced.end()) it = reduced.emplace(source, reducedArray(source, kept)).first;
        return it->second;
    };
    osg::ref_ptr<osg::Array> newVertices = gatherArray(*vertices, kept);
    osg::ref_ptr<osg::Array> newNormals = reduce(geometry.getNormalArray());
    osg::ref_ptr<osg::Array> newColours = reduce(geometry.getColorArray());
    osg::ref_ptr<osg::Array> newSecondary = reduce(geometry.getSecondaryColorArray());
    osg::ref_ptr<osg::Array> newFog = reduce(geometry.getFogCoordArray());
    std::vector<osg::ref_ptr<osg::Array>> newTexCoords, newAttributes;
    for (unsigned int i = 0; i < geometry.getNumTexCoordArrays(); ++i)
        newTexCoords.push_back(reduce(geometry.getTexCoordArray(i)));
    for (unsigned int i = 0; i < geometry.getNumVertexAttribArrays(); ++i)
        newAttributes.push_back(reduce(geometry.getVertexAttribArray(i)));

    // The new arrays go into a buffer object of their own. Left without one, the geometry would put
    // them into the buffer object of its other arrays, which may be the cloud's: every cut would then
    // grow the cloud's buffer and upload the whole cloud again.
    if (geometry.getUseVertexBufferObjects()) {
        osg::ref_ptr<osg::VertexBufferObject> buffer = new osg::VertexBufferObject;
        newVertices->setVertexBufferObject(buffer.get());
        for (auto& entry : reduced)
            if (entry.second && entry.second->getBinding() == osg::Array::BIND_PER_VERTEX)
                entry.second->setVertexBufferObject(buffer.get());
    }

    geometry.setVertexArray(newVertices.get());
    geometry.setNormalArray(newNormals.get());
    geometry.setColorArray(newColours.get());
    geometry.setSecondaryColorArray(newSecondary.get());
    geometry.setFogCoordArray(newFog.get());
    for (unsigned int i = 0; i < newTexCoords.size(); ++i)
        geometry.setTexCoordArray(i, newTexCoords[i].get());
    for (unsigned int i = 0; i < newAttributes.size(); ++i) {
        // The shader's "has intensity / classes" flags on the geometry follow their arrays.
        if (!newAttributes[i] && geometry.getVertexAttribArray(i) && geometry.getStateSet()) {
            if (i == PointAttributes::Intensity)
                geometry.getStateSet()->addUniform(new osg::Uniform(PointShader::HasIntensity, false));
            else if (i == PointAttributes::Classification)
                geometry.getStateSet()->addUniform(new osg::Uniform(PointShader::HasClassification, false));
        }
        geometry.setVertexAttribArray(i, newAttributes[i].get());
    }
    geometry.removePrimitiveSet(0, geometry.getNumPrimitiveSets());
    geometry.addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(kept.size())));
    geometry.dirtyBound();
    geometry.dirtyGLObjects();
}

bool filterBelow(osg::Node* node, const SlabFilter& filter, const osg::Matrixd& parentToWorld) {
    if (!node) return false;
    if (osg::Geometry* geometry = node->asGeometry()) {
        if (!pointVertices(geometry)) return false;
        reduceGeometry(*geometry, filter, parentToWorld);
        return true;
    }
    osg::Matrixd toWorld = parentToWorld;
    if (osg::Transform* transform = node->asTransform())
        transform->computeLocalToWorldMatrix(toWorld, nullptr);
    osg::Group* group = node->asGroup();
    if (!group) return false;
    bool any = false;
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
        any = filterBelow(group->getChild(i), filter, toWorld) || any;
    return any;
}

// Collects the arrays and primitive sets of the point geometries of a cloud: the slice copy shares
// them (the filter replaces them at once) instead of copying whole clouds.
class PointDataCollector : public osg::NodeVisitor {
public:
    PointDataCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geometry& geometry) override {
        if (!pointVertices(&geometry)) return;
        found = true;
        const auto addArray = [this](const osg::Array* array) {
            if (array && array->getBinding() == osg::Array::BIND_PER_VERTEX) arrays.insert(array);
        };
        arrays.insert(geometry.getVertexArray());
        addArray(geometry.getNormalArray());
        addArray(geometry.getColorArray());
        addArray(geometry.getSecondaryColorArray());
        addArray(geometry.getFogCoordArray());
        for (unsigned int i = 0; i < geometry.getNumTexCoordArrays(); ++i)
            addArray(geometry.getTexCoordArray(i));
        for (unsigned int i = 0; i < geometry.getNumVertexAttribArrays(); ++i)
            addArray(geometry.getVertexAttribArray(i));
        for (unsigned int i = 0; i < geometry.getNumPrimitiveSets(); ++i)
            primitives.insert(geometry.getPrimitiveSet(i));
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
    return filterBelow(node, filter, parentToWorld);
}

osg::ref_ptr<osg::Node> cutSliceNode(const osg::Node* cloud, const SlabFilter& filter,
                                     const std::string& name, const osg::Vec3d& planeNormal,
                                     const osg::Vec3d& planePoint) {
    if (!cloud) return nullptr;
    PointDataCollector collector;
    const_cast<osg::Node*>(cloud)->accept(collector);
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

    // The frame of the first point geometry of the first cloud: the shader compares vertices as stored.
    osg::Geometry* first = nullptr;
    if (view.cloudGroup->getNumChildren() > 0) {
        class FirstPointGeometry : public osg::NodeVisitor {
        public:
            FirstPointGeometry() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
            void apply(osg::Geometry& geometry) override {
                if (!found && pointVertices(&geometry)) found = &geometry;
            }
            void apply(osg::Node& node) override {
                if (!found) traverse(node);
            }
            osg::Geometry* found = nullptr;
        } finder;
        view.cloudGroup->getChild(0)->accept(finder);
        first = finder.found;
    }
    if (!first) return;
    const osg::Matrixd toWorld = localToWorldBelow(first);
    osg::Matrixd toLocal;
    if (!toLocal.invert(toWorld)) return;
    const osg::Vec3d localPoint = planePoint * toLocal;
    const osg::Vec3d localNormal = osg::Matrixd::transform3x3(toWorld, planeNormal);
    if (osg::Uniform* point = state->getUniform(PointShader::SlicePoint)) point->set(osg::Vec3f(localPoint));
    if (osg::Uniform* normal = state->getUniform(PointShader::SliceNormal))
        normal->set(osg::Vec3f(localNormal));
}

} // namespace slicing
