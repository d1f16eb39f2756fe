#include "CloudNodeFilters.h"

#include "cloud/PointCloudGeometry.h"
#include "scene/PointAttributes.h"
#include "scene/PointShader.h"

#include <osg/Point>
#include <osg/UserDataContainer>
#include <osg/ValueObject>

#include <cmath>
#include <set>

namespace analysis {
namespace {

// The filters read the vertex and intensity arrays in place.
static_assert(sizeof(osg::Vec3f) == 3 * sizeof(float), "packed vertices");
static_assert(sizeof(osg::UIntArray::ElementDataType) == sizeof(std::uint32_t), "32-bit intensities");

const osg::Vec4Array* colourSource(const osg::Geometry& geometry) {
    if (geometry.getNumVertexAttribArrays() > PointAttributes::Color)
        if (auto* attribute =
                dynamic_cast<const osg::Vec4Array*>(geometry.getVertexAttribArray(PointAttributes::Color)))
            return attribute;
    return dynamic_cast<const osg::Vec4Array*>(geometry.getColorArray());
}

float intensityWhiteOf(const osg::Geometry& geometry) {
    const osg::StateSet* state = geometry.getStateSet();
    const osg::Uniform* uniform = state ? state->getUniform(PointShader::IntensityWhite) : nullptr;
    float white = 0.0f;
    if (uniform) uniform->get(white);
    return white;
}

// The point geometries under a node.
class GeometryCollector : public osg::NodeVisitor {
public:
    GeometryCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode& geode) override {
        for (unsigned int i = 0; i < geode.getNumDrawables(); ++i)
            if (const osg::Geometry* geometry = geode.getDrawable(i)->asGeometry())
                geometries.insert(geometry);
        traverse(geode);
    }
    std::set<const osg::Geometry*> geometries;
};

} // namespace

std::uint8_t colourByte(float component) {
    const float scaled = 255.0f * component;
    // Out-of-range values would make the conversion undefined; a valid colour never is.
    if (!(std::fabs(scaled) < 2147483520.0f)) return 0;
    return static_cast<std::uint8_t>(static_cast<int>(scaled) & 0xFF);
}

PointArraysView GeometryPoints::view() const {
    PointArraysView points;
    if (!vertices) return points;
    points.count = vertices->size();
    points.xyz = points.count ? static_cast<const float*>(vertices->getDataPointer()) : nullptr;
    points.rgb = rgb.empty() ? nullptr : rgb.data();
    points.intensity = intensity && !intensity->empty()
                           ? static_cast<const std::uint32_t*>(intensity->getDataPointer())
                           : nullptr;
    return points;
}

bool readGeometryPoints(const osg::Geometry& geometry, GeometryPoints& out) {
    out = GeometryPoints();
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray());
    if (!vertices || vertices->empty()) return false;
    const std::size_t count = vertices->size();
    out.vertices = vertices;
    out.rgb.assign(3 * count, 255);
    if (const osg::Vec4Array* colours = colourSource(geometry)) {
        const std::size_t coloured = std::min(count, colours->size());
        for (std::size_t i = 0; i < coloured; ++i) {
            const osg::Vec4& c = (*colours)[i];
            out.rgb[3 * i] = colourByte(c.r());
            out.rgb[3 * i + 1] = colourByte(c.g());
            out.rgb[3 * i + 2] = colourByte(c.b());
        }
    }
    const osg::UIntArray* intensity =
        PointAttributes::intensityOf(const_cast<osg::Geometry*>(&geometry)); // only read
    if (intensity && intensity->size() >= count) {
        out.intensity = intensity;
        out.intensityWhite = intensityWhiteOf(geometry);
    }
    return true;
}

osg::ref_ptr<osg::Geometry> pointsToGeometry(const PointArrays& points, float pointSize,
                                             float intensityWhite) {
    const std::size_t count = points.size();
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(static_cast<unsigned int>(count));
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array(static_cast<unsigned int>(count));
    for (std::size_t i = 0; i < count; ++i) {
        (*vertices)[i].set(points.xyz[3 * i], points.xyz[3 * i + 1], points.xyz[3 * i + 2]);
        (*colours)[i].set(points.rgb[3 * i] / 255.0f, points.rgb[3 * i + 1] / 255.0f,
                          points.rgb[3 * i + 2] / 255.0f, 1.0f);
    }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
    geometry->setVertexAttribArray(PointAttributes::Color, colours.get(), osg::Array::BIND_PER_VERTEX);
    if (points.intensity.size() == count && count > 0) {
        osg::ref_ptr<osg::UIntArray> intensity =
            new osg::UIntArray(points.intensity.begin(), points.intensity.end());
        PointAttributes::setIntensity(geometry.get(), intensity.get(), intensityWhite);
    }
    geometry->addPrimitiveSet(new osg::DrawArrays(osg::PrimitiveSet::POINTS, 0, static_cast<GLsizei>(count)));
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    osg::StateSet* state = geometry->getOrCreateStateSet();
    state->setAttribute(new osg::Point(pointSize));
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    return geometry;
}

osg::Geometry* cloudNodeGeometry(osg::Node* node) {
    osg::Geode* geode = node ? node->asGeode() : nullptr;
    if (!geode || geode->getNumDrawables() == 0) return nullptr;
    osg::Geometry* geometry = geode->getDrawable(0)->asGeometry();
    if (!geometry) return nullptr;
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
    return vertices && !vertices->empty() ? geometry : nullptr;
}

osg::ref_ptr<osg::Geode> makeReplacementNode(osg::Node& original, osg::Geometry* geometry) {
    osg::ref_ptr<osg::Geode> node = new osg::Geode;
    node->setName(original.getName());
    if (geometry) node->addDrawable(geometry);
    if (const osg::UserDataContainer* values = original.getUserDataContainer()) {
        osg::UserDataContainer* copy = node->getOrCreateUserDataContainer();
        for (unsigned int i = 0; i < values->getNumUserObjects(); ++i)
            if (const osg::Object* value = values->getUserObject(i))
                copy->addUserObject(osg::clone(value, osg::CopyOp::DEEP_COPY_ALL));
    }
    node->setUserData(original.getUserData());
    node->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    return node;
}

std::size_t nodeDataBytes(const osg::Node* node) {
    if (!node) return 0;
    GeometryCollector collector;
    const_cast<osg::Node*>(node)->accept(collector); // the visitor only reads
    std::size_t bytes = 0;
    for (const osg::Geometry* geometry : collector.geometries)
        bytes += cloud::geometryDataBytes(*geometry);
    return bytes;
}

} // namespace analysis
