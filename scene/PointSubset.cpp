#include "PointSubset.h"

#include "PointAttributes.h"
#include "PointShader.h"

#include "common/LargeColumn.h"

#include <osg/BufferObject>
#include <osg/PrimitiveSet>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <typeinfo>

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

// The kept elements of an array of exactly type ArrayT: reserved once, on huge pages where the system
// offers them (a large subset then costs a few page faults, not one per 4 KiB; one thread fills it, so
// the pages come as it writes: common/LargeColumn.h), then each element written once, in order.
template <class ArrayT>
osg::ref_ptr<osg::Array> gatherTyped(const osg::Array& source, const std::uint32_t* kept, std::size_t n) {
    using T = typename ArrayT::ElementDataType;
    const T* from = static_cast<const T*>(source.getDataPointer());
    osg::ref_ptr<ArrayT> out = new ArrayT;
    morvane::reserveOnHugePages(out->asVector(), n);
    out->asVector().insert(out->asVector().end(), KeptElements<T>(from, kept),
                           KeptElements<T>(from, kept + n));
    return out;
}

// The same for any other array type: sized (and so zero-filled) first, then copied into byte by byte.
osg::ref_ptr<osg::Array> gatherBytes(const osg::Array& source, const std::uint32_t* kept, std::size_t n) {
    osg::ref_ptr<osg::Array> out = dynamic_cast<osg::Array*>(source.cloneType());
    if (!out) return nullptr;
    out->resizeArray(static_cast<unsigned int>(n));
    const std::size_t size = source.getElementSize();
    const auto* from = static_cast<const unsigned char*>(source.getDataPointer());
    auto* to = static_cast<unsigned char*>(const_cast<GLvoid*>(out->getDataPointer()));
    for (std::size_t j = 0; j < n; ++j)
        std::memcpy(to + j * size, from + std::size_t(kept[j]) * size, size);
    return out;
}

// A new array of the type of `source` holding its entries at the first `n` kept indices (all of which
// lie inside it), with its binding and normalisation.
osg::ref_ptr<osg::Array> keptEntries(const osg::Array& source, const std::vector<std::uint32_t>& kept,
                                     std::size_t n) {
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
    out->setBinding(source.getBinding());
    out->setNormalize(source.getNormalize());
    out->setPreserveDataType(source.getPreserveDataType());
    return out;
}

// Whether keepPointSubset reduces `array` (other than the vertex array) of a geometry of
// `vertexCount` vertices: bound per vertex, or unbound with one entry per vertex.
bool isPerVertexArray(const osg::Array& array, std::size_t vertexCount) {
    return array.getBinding() == osg::Array::BIND_PER_VERTEX ||
           (array.getBinding() == osg::Array::BIND_UNDEFINED && array.getNumElements() == vertexCount);
}

// Visits every array slot of `slots`, the vertex slot first (told by `vertices`): what a cut replaces
// and what a restore puts back are the same slots.
template <class Visit> void forEachSlot(PointGeometrySlots& slots, Visit visit) {
    visit(slots.vertex, true);
    visit(slots.normal, false);
    visit(slots.colour, false);
    visit(slots.secondaryColour, false);
    visit(slots.fogCoord, false);
    for (auto& array : slots.texCoords)
        visit(array, false);
    for (auto& array : slots.attributes)
        visit(array, false);
}

// Reduces the arrays of one geometry, each source array once.
class SubsetArrays {
public:
    SubsetArrays(std::size_t vertexCount, const std::vector<std::uint32_t>& kept)
        : vertexCount_(vertexCount), kept_(kept) {}

    // The array that takes the place of `source`: its kept entries when it is per vertex (null when
    // they do not cover every kept vertex), `source` itself otherwise.
    osg::ref_ptr<osg::Array> operator()(osg::Array* source, bool vertices = false) {
        if (!source || !(vertices || isPerVertexArray(*source, vertexCount_))) return source;
        auto found = reduced_.find(source);
        if (found != reduced_.end()) return found->second;
        // As far as the source reaches (the indices are ascending).
        const std::size_t n = std::size_t(
            std::lower_bound(kept_.begin(), kept_.end(), source->getNumElements()) - kept_.begin());
        osg::ref_ptr<osg::Array> out = n == kept_.size() ? keptEntries(*source, kept_, n) : nullptr;
        reduced_.emplace(source, out);
        return out;
    }

    // Every array this made, for the buffer object.
    template <class Visit> void forEachMade(Visit visit) const {
        for (const auto& entry : reduced_)
            if (entry.second) visit(*entry.second);
    }

private:
    std::size_t vertexCount_;
    const std::vector<std::uint32_t>& kept_;
    std::map<const osg::Array*, osg::ref_ptr<osg::Array>> reduced_;
};

void drawAllPoints(osg::Geometry& geometry, std::size_t count) {
    geometry.removePrimitiveSet(0, geometry.getNumPrimitiveSets());
    geometry.addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count)));
}

// Each array keeps the binding it carries; slots past the lists are emptied.
void setSlots(osg::Geometry& g, const PointGeometrySlots& s) {
    g.setVertexArray(s.vertex.get());
    g.setNormalArray(s.normal.get());
    g.setColorArray(s.colour.get());
    g.setSecondaryColorArray(s.secondaryColour.get());
    g.setFogCoordArray(s.fogCoord.get());
    for (unsigned int unit = 0; unit < g.getNumTexCoordArrays(); ++unit)
        g.setTexCoordArray(unit, unit < s.texCoords.size() ? s.texCoords[unit].get() : nullptr);
    for (unsigned int unit = 0; unit < s.texCoords.size(); ++unit)
        g.setTexCoordArray(unit, s.texCoords[unit].get());
    for (unsigned int index = 0; index < g.getNumVertexAttribArrays(); ++index)
        g.setVertexAttribArray(index, index < s.attributes.size() ? s.attributes[index].get() : nullptr);
    for (unsigned int index = 0; index < s.attributes.size(); ++index)
        g.setVertexAttribArray(index, s.attributes[index].get());
}

osg::StateSet::RefUniformPair uniformOf(const osg::Geometry& geometry, const char* name) {
    const osg::StateSet* state = geometry.getStateSet();
    const osg::StateSet::RefUniformPair* pair = state ? state->getUniformPair(name) : nullptr;
    return pair ? *pair : osg::StateSet::RefUniformPair(nullptr, osg::StateAttribute::OFF);
}

void putUniform(osg::Geometry& geometry, const char* name, const osg::StateSet::RefUniformPair& pair) {
    if (pair.first) {
        geometry.getOrCreateStateSet()->addUniform(pair.first.get(), pair.second);
    } else if (osg::StateSet* state = geometry.getStateSet()) {
        state->removeUniform(name);
    }
}

} // namespace

PointGeometrySlots pointGeometrySlots(osg::Geometry& g) {
    PointGeometrySlots s;
    s.vertex = g.getVertexArray();
    s.normal = g.getNormalArray();
    s.colour = g.getColorArray();
    s.secondaryColour = g.getSecondaryColorArray();
    s.fogCoord = g.getFogCoordArray();
    s.texCoords = g.getTexCoordArrayList();
    s.attributes = g.getVertexAttribArrayList();
    s.hasIntensity = uniformOf(g, PointShader::HasIntensity);
    s.hasClassification = uniformOf(g, PointShader::HasClassification);
    return s;
}

void restorePointGeometrySlots(osg::Geometry& geometry, const PointGeometrySlots& slots) {
    setSlots(geometry, slots);
    putUniform(geometry, PointShader::HasIntensity, slots.hasIntensity);
    putUniform(geometry, PointShader::HasClassification, slots.hasClassification);
    drawAllPoints(geometry, slots.vertex ? slots.vertex->getNumElements() : 0u);
    geometry.dirtyDisplayList();
    geometry.dirtyBound();
}

std::vector<const osg::Array*> pointSubsetSources(const osg::Geometry& geometry) {
    // Only read: the slots are copied out, never set.
    PointGeometrySlots slots = pointGeometrySlots(const_cast<osg::Geometry&>(geometry));
    const std::size_t vertexCount = slots.vertex ? slots.vertex->getNumElements() : 0;
    std::vector<const osg::Array*> sources;
    forEachSlot(slots, [&](const osg::ref_ptr<osg::Array>& array, bool vertices) {
        if (array && (vertices || isPerVertexArray(*array, vertexCount)) &&
            std::find(sources.begin(), sources.end(), array.get()) == sources.end())
            sources.push_back(array.get());
    });
    return sources;
}

void keepPointSubset(osg::Geometry& geometry, const std::vector<std::uint32_t>& kept) {
    osg::Array* vertices = geometry.getVertexArray();
    const std::size_t vertexCount = vertices ? vertices->getNumElements() : 0;

    // Every new array is built before any is installed, so the old ones stay readable throughout.
    const PointGeometrySlots old = pointGeometrySlots(geometry);
    PointGeometrySlots cut = old;
    SubsetArrays subset(vertexCount, kept);
    forEachSlot(cut, [&subset](osg::ref_ptr<osg::Array>& array, bool vertices) {
        array = subset(array.get(), vertices);
    });

    if (geometry.getUseVertexBufferObjects()) {
        osg::ref_ptr<osg::VertexBufferObject> buffer = new osg::VertexBufferObject;
        subset.forEachMade([&buffer](osg::Array& array) { array.setVertexBufferObject(buffer.get()); });
    }
    setSlots(geometry, cut);

    // The shader's flags follow their arrays.
    const auto dropped = [&](unsigned int index) {
        return index < old.attributes.size() && old.attributes[index] && !cut.attributes[index];
    };
    if (osg::StateSet* state = geometry.getStateSet()) {
        if (dropped(PointAttributes::Intensity))
            state->addUniform(new osg::Uniform(PointShader::HasIntensity, false));
        if (dropped(PointAttributes::Classification))
            state->addUniform(new osg::Uniform(PointShader::HasClassification, false));
    }
    drawAllPoints(geometry, kept.size());
    geometry.dirtyBound();
    geometry.dirtyGLObjects();
}
