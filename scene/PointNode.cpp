#include "PointNode.h"

#include "MyCustomedData.h"
#include "PointAttributes.h"
#include "PointShader.h"

#include "common/SceneShift.h"

#include <osg/Point>
#include <osg/StateSet>
#include <osg/Transform>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgUtil/Optimizer>

// ---- building ----

osg::ref_ptr<osg::Geometry> buildPointGeometry(const PointGeometryArrays& arrays) {
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    const unsigned int count = arrays.vertices ? arrays.vertices->getNumElements() : 0u;
    geometry->setVertexArray(arrays.vertices.get());
    if (arrays.colours) {
        geometry->setColorArray(arrays.colours.get(), osg::Array::BIND_PER_VERTEX);
        geometry->setVertexAttribArray(PointAttributes::Color, arrays.colours.get(),
                                       osg::Array::BIND_PER_VERTEX);
    }
    geometry->addPrimitiveSet(new osg::DrawArrays(osg::PrimitiveSet::POINTS, 0, static_cast<GLsizei>(count)));
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    osg::StateSet* state = geometry->getOrCreateStateSet();
    if (arrays.pointSize > 0.0f) state->setAttribute(new osg::Point(arrays.pointSize));
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    // After the vertices are in: the attribute must cover them.
    if (arrays.intensities && count > 0)
        PointAttributes::setIntensity(geometry.get(), arrays.intensities.get(), arrays.intensityWhite);
    return geometry;
}

namespace {

osg::ref_ptr<osg::Geode> pointGeode(osg::Geometry* geometry) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    if (geometry) geode->addDrawable(geometry);
    return geode;
}

} // namespace

Pellacord_Utils::MyCustomedData* tagPointNode(osg::Node& node, const PointNodeIdentity& identity) {
    if (identity.optimisations != 0) {
        osgUtil::Optimizer optimizer;
        optimizer.optimize(&node, identity.optimisations);
    }
    node.setName(identity.name);
    node.getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    osg::ref_ptr<Pellacord_Utils::MyCustomedData> data = new Pellacord_Utils::MyCustomedData;
    data->setType(3);
    if (!identity.sourceName.empty()) data->setSourceName(identity.sourceName);
    data->planeNormal = identity.planeNormal;
    data->planePoint = identity.planePoint;
    node.setUserData(data.get());
    return data.get();
}

osg::ref_ptr<osg::Geode> buildCloudNode(osg::Geometry* geometry, const PointNodeIdentity& identity,
                                        const osg::Vec3d& sceneShift) {
    osg::ref_ptr<osg::Geode> geode = pointGeode(geometry);
    tagPointNode(*geode, identity);
    setSceneShiftOf(*geode, sceneShift);
    return geode;
}

osg::ref_ptr<osg::MatrixTransform> buildSliceNode(osg::Geometry* geometry, const osg::Vec3d& offset,
                                                  const PointNodeIdentity& identity) {
    osg::ref_ptr<osg::MatrixTransform> node = new osg::MatrixTransform(osg::Matrixd::translate(offset));
    node->addChild(pointGeode(geometry).get());
    tagPointNode(*node, identity);
    return node;
}

osg::ref_ptr<osg::Geode> buildReplacementCloudNode(osg::Node& original, osg::Geometry* geometry) {
    osg::ref_ptr<osg::Geode> node = pointGeode(geometry);
    node->setName(original.getName());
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

osg::Vec3d sceneShiftOf(const osg::Node& node) {
    osg::Vec3d shift;
    node.getUserValue(morvane::kSceneShiftValueName, shift);
    return shift;
}

void setSceneShiftOf(osg::Node& node, const osg::Vec3d& shift) {
    node.setUserValue(morvane::kSceneShiftValueName, shift);
}

// ---- reading ----

const osg::Vec3Array* pointVertices(const osg::Geometry* geometry) {
    return geometry ? dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()) : nullptr;
}

const osg::Vec4Array* pointColours(const osg::Geometry* geometry) {
    if (!geometry) return nullptr;
    if (geometry->getNumVertexAttribArrays() > PointAttributes::Color)
        if (const auto* attribute =
                dynamic_cast<const osg::Vec4Array*>(geometry->getVertexAttribArray(PointAttributes::Color)))
            return attribute;
    return dynamic_cast<const osg::Vec4Array*>(geometry->getColorArray());
}

const osg::UIntArray* pointIntensities(const osg::Geometry* geometry) {
    return PointAttributes::intensityOf(const_cast<osg::Geometry*>(geometry)); // only read
}

float pointIntensityWhite(const osg::Geometry* geometry) {
    const osg::StateSet* state = geometry ? geometry->getStateSet() : nullptr;
    const osg::Uniform* uniform = state ? state->getUniform(PointShader::IntensityWhite) : nullptr;
    float white = 0.0f;
    if (uniform) uniform->get(white);
    return white;
}

namespace {

bool viewOf(osg::Geometry* geometry, const osg::Matrixd& matrix, osg::Group* parent, PointGeometryView& out) {
    const osg::Vec3Array* vertices = pointVertices(geometry);
    if (!vertices) return false;
    out.geometry = geometry;
    out.vertices = vertices;
    out.colours = pointColours(geometry);
    out.intensities = pointIntensities(geometry);
    out.intensityWhite = pointIntensityWhite(geometry);
    out.matrix = matrix;
    out.parent = parent;
    return true;
}

// The walk of forEachPointGeometry; `visit` returns false to stop it, and so does the walk.
bool walkPointGeometries(osg::Node* node, const osg::Matrixd& matrix, osg::Group* parent,
                         const PointWalk& walk, const std::function<bool(const PointGeometryView&)>& visit) {
    if (!node) return true;
    if (walk.drawnOnly && (node->getNodeMask() == 0 || node->asCamera())) return true;
    if (osg::Geometry* geometry = node->asGeometry()) {
        PointGeometryView view;
        return !viewOf(geometry, matrix, parent, view) || visit(view);
    }
    if (osg::Geode* geode = node->asGeode()) {
        // Count re-read each step: a visitor may add drawables (a Geode's children are its drawables,
        // read here and not walked again as children).
        for (unsigned int i = 0; i < geode->getNumDrawables(); ++i) {
            osg::Drawable* drawable = geode->getDrawable(i);
            if (!drawable || (walk.drawnOnly && drawable->getNodeMask() == 0)) continue;
            PointGeometryView view;
            if (viewOf(drawable->asGeometry(), matrix, geode, view) && !visit(view)) return false;
        }
        return true;
    }
    osg::Matrixd below = matrix;
    if (osg::Transform* transform = node->asTransform()) transform->computeLocalToWorldMatrix(below, nullptr);
    if (osg::Group* group = node->asGroup())
        for (unsigned int i = 0; i < group->getNumChildren(); ++i)
            if (!walkPointGeometries(group->getChild(i), below, group, walk, visit)) return false;
    return true;
}

} // namespace

bool readPointGeometry(osg::Geometry* geometry, PointGeometryView& out) {
    return viewOf(geometry, osg::Matrixd::identity(), nullptr, out);
}

const char* pointNodeFaultText(PointNodeFault fault) {
    // In the order of PointNodeFault.
    static const char* const texts[] = {"",
                                        "node is nullptr.",
                                        "Not a MatrixTransform.",
                                        "transform has no children.",
                                        "child is not a Geode.",
                                        "geode has no drawables.",
                                        "drawable is not a Geometry.",
                                        "not osg::Vec3Array."};
    return texts[static_cast<int>(fault)];
}

PointNodeFault readPointNode(osg::Node* node, PointGeometryView& out) {
    if (!node) return PointNodeFault::NoNode;
    osg::Geode* geode = nullptr;
    osg::Matrixd matrix;
    if (auto* transform = dynamic_cast<osg::MatrixTransform*>(node)) {
        if (transform->getNumChildren() == 0) return PointNodeFault::EmptyTransform;
        geode = transform->getChild(0)->asGeode();
        if (!geode) return PointNodeFault::ChildNotGeode;
        matrix = transform->getMatrix();
    } else {
        geode = node->asGeode();
        if (!geode) return PointNodeFault::NotPointNode;
    }
    if (geode->getNumDrawables() == 0) return PointNodeFault::NoDrawables;
    osg::Geometry* geometry = geode->getDrawable(0)->asGeometry();
    if (!geometry) return PointNodeFault::NotGeometry;
    if (!viewOf(geometry, matrix, geode, out)) return PointNodeFault::NoVertexArray;
    return PointNodeFault::None;
}

osg::Geometry* cloudNodeGeometry(osg::Node* node) {
    PointGeometryView view;
    if (!node || !node->asGeode() || readPointNode(node, view) != PointNodeFault::None) return nullptr;
    return view.vertices->empty() ? nullptr : view.geometry;
}

void forEachPointGeometry(osg::Node* node, const std::function<void(const PointGeometryView&)>& visit,
                          const PointWalk& walk) {
    walkPointGeometries(node, walk.parentMatrix, nullptr, walk, [&visit](const PointGeometryView& view) {
        visit(view);
        return true;
    });
}

bool firstPointGeometry(osg::Node* node, PointGeometryView& out, const PointWalk& walk) {
    bool found = false;
    walkPointGeometries(node, walk.parentMatrix, nullptr, walk, [&](const PointGeometryView& view) {
        out = view;
        found = true;
        return false;
    });
    return found;
}

// ---- the frame of a walk ----

bool isTranslationOnly(const osg::Matrixd& m) {
    // Row-vector convention: the linear part is the upper-left 3 x 3, the translation row 3.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            if (m(r, c) != (r == c ? 1.0 : 0.0)) return false;
        if (m(r, 3) != 0.0) return false;
    }
    return m(3, 3) == 1.0;
}

void PointFrame::walk(osg::Node* node,
                      const std::function<void(const PointGeometryView&, bool asIs)>& visit) {
    forEachPointGeometry(node, [&](const PointGeometryView& view) {
        if (!chosen_) {
            offset_ = view.matrix.getTrans();
            chosen_ = true;
        }
        visit(view, holdsAsIs(view.matrix));
    });
}

bool PointFrame::holdsAsIs(const osg::Matrixd& m) const {
    return isTranslationOnly(m) && m(3, 0) == offset_.x() && m(3, 1) == offset_.y() && m(3, 2) == offset_.z();
}

osg::Vec3f PointFrame::carry(const osg::Vec3f& vertex, const osg::Matrixd& matrix) const {
    return osg::Vec3f(osg::Vec3d(vertex) * matrix - offset_);
}
