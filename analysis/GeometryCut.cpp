#include "analysis/GeometryCut.h"

#include "common/LargeColumn.h"
#include "scene/PointAttributes.h"

#include <osg/PrimitiveSet>

#include <map>
#include <vector>

namespace analysis {
namespace {

GeometryArrays arraysOf(osg::Geometry& g) {
    GeometryArrays a;
    a.vertex = g.getVertexArray();
    a.normal = g.getNormalArray();
    a.colour = g.getColorArray();
    a.secondaryColour = g.getSecondaryColorArray();
    a.fogCoord = g.getFogCoordArray();
    a.texCoords = g.getTexCoordArrayList();
    a.attributes = g.getVertexAttribArrayList();
    return a;
}

// Each array keeps the binding it carries.
void setArrays(osg::Geometry& g, const GeometryArrays& a) {
    g.setVertexArray(a.vertex.get());
    g.setNormalArray(a.normal.get());
    g.setColorArray(a.colour.get());
    g.setSecondaryColorArray(a.secondaryColour.get());
    g.setFogCoordArray(a.fogCoord.get());
    for (unsigned int unit = 0; unit < g.getNumTexCoordArrays(); ++unit)
        g.setTexCoordArray(unit, unit < a.texCoords.size() ? a.texCoords[unit].get() : nullptr);
    for (unsigned int unit = 0; unit < a.texCoords.size(); ++unit)
        g.setTexCoordArray(unit, a.texCoords[unit].get());
    for (unsigned int index = 0; index < g.getNumVertexAttribArrays(); ++index)
        g.setVertexAttribArray(index, index < a.attributes.size() ? a.attributes[index].get() : nullptr);
    for (unsigned int index = 0; index < a.attributes.size(); ++index)
        g.setVertexAttribArray(index, a.attributes[index].get());
}

void drawAllPoints(osg::Geometry& g, std::size_t count) {
    g.removePrimitiveSet(0, g.getNumPrimitiveSets());
    g.addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count)));
    g.dirtyDisplayList();
    g.dirtyBound();
}

// Shortens the per-point arrays of one geometry to the kept indices, each source array once.
class ArrayCutter {
public:
    ArrayCutter(std::size_t vertexCount, const PointSelection& selection)
        : vertexCount_(vertexCount), selection_(selection) {}

    osg::Array* operator()(osg::Array* array) {
        if (!array || !isPerPoint(*array)) return array;
        auto found = cut_.find(array);
        if (found != cut_.end()) return found->second.get();
        osg::ref_ptr<osg::Array> shorter = static_cast<osg::Array*>(array->cloneType());
        shorter->setBinding(array->getBinding());
        shorter->setNormalize(array->getNormalize());
        shorter->setPreserveDataType(array->getPreserveDataType());
        allocate(*shorter, array->getElementSize());
        if (selection_.kept() > 0)
            gatherElements(array->getDataPointer(), array->getElementSize(), selection_,
                           const_cast<void*>(shorter->getDataPointer()));
        cut_[array] = shorter;
        return shorter.get();
    }

private:
    // Sizes `array` to the kept count. Fresh memory costs one page fault per page, and at tens of
    // millions of points those faults, not the copying, dominate a cut: the buffer is reserved first,
    // backed by huge pages where the system offers them and faulted in by all cores together.
    void allocate(osg::Array& array, std::size_t elementSize) const {
        const auto count = static_cast<unsigned int>(selection_.kept());
        if (count == 0) return;
        array.reserveArray(count);
        array.resizeArray(1); // the buffer's address, for the hints
        const void* data = array.getDataPointer();
        morvane::adviseHugePages(data, std::size_t(count) * elementSize);
        morvane::populatePages(data, std::size_t(count) * elementSize);
        array.resizeArray(count);
    }

    // One element per vertex and not bound to the whole geometry or to primitive sets.
    bool isPerPoint(const osg::Array& array) const {
        return array.getNumElements() == vertexCount_ && array.getBinding() != osg::Array::BIND_OVERALL &&
               array.getBinding() != osg::Array::BIND_PER_PRIMITIVE_SET;
    }

    std::size_t vertexCount_;
    const PointSelection& selection_;
    std::map<const osg::Array*, osg::ref_ptr<osg::Array>> cut_;
};

} // namespace

bool isCuttablePointGeometry(const osg::Geometry& geometry) {
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray());
    const auto* colours =
        dynamic_cast<const osg::Vec4Array*>(geometry.getVertexAttribArray(PointAttributes::Color));
    return vertices && colours && vertices->size() == colours->size();
}

GeometryBackup backupGeometry(osg::Geometry& geometry, const osg::Vec3d& offset) {
    GeometryBackup backup;
    backup.geometry = &geometry;
    backup.vertices = dynamic_cast<osg::Vec3Array*>(geometry.getVertexArray());
    backup.colours = dynamic_cast<osg::Vec4Array*>(geometry.getVertexAttribArray(PointAttributes::Color));
    backup.offset = offset;
    backup.arrays = arraysOf(geometry);
    return backup;
}

std::size_t cutGeometry(osg::Geometry& geometry, const ScreenPolygon& polygon, const osg::Matrixd& m,
                        const osg::Vec3d& offset, bool keepInside) {
    if (!isCuttablePointGeometry(geometry)) return 0;
    const auto* vertices = static_cast<const osg::Vec3Array*>(geometry.getVertexArray());
    Matrix4 matrix;
    std::copy(m.ptr(), m.ptr() + 16, matrix.begin());
    const PointSelection selection =
        selectByScreenPolygon(vertices->empty() ? nullptr : vertices->front().ptr(), vertices->size(),
                              {offset.x(), offset.y(), offset.z()}, matrix, polygon, keepInside);
    GeometryArrays arrays = arraysOf(geometry);
    ArrayCutter cut(vertices->size(), selection);
    arrays.vertex = cut(arrays.vertex.get());
    arrays.normal = cut(arrays.normal.get());
    arrays.colour = cut(arrays.colour.get());
    arrays.secondaryColour = cut(arrays.secondaryColour.get());
    arrays.fogCoord = cut(arrays.fogCoord.get());
    for (auto& array : arrays.texCoords)
        array = cut(array.get());
    for (auto& array : arrays.attributes)
        array = cut(array.get());
    setArrays(geometry, arrays);
    drawAllPoints(geometry, selection.kept());
    return selection.kept();
}

bool restoreGeometry(const GeometryBackup& backup) {
    osg::ref_ptr<osg::Geometry> geometry;
    if (!backup.geometry.lock(geometry)) return false;
    setArrays(*geometry, backup.arrays);
    drawAllPoints(*geometry, backup.vertices ? backup.vertices->size() : 0);
    return true;
}

} // namespace analysis
