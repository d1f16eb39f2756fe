/*
 * Builds the scene nodes of the 3D drawing tool: open polylines, closed loops, vertex points, the
 * drawing-plane square and the window-space rubber band. localOriginNode does the shared work: it
 * subtracts the first vertex from every vertex in double precision, narrows the result to float
 * and puts the subtracted offset into a MatrixTransform. lineNode and createVertexPointsNode then
 * set line width or point size on its Geometry and depth state on its Geode, which geodeOf finds
 * again through the transform's first child.
 */
#include "Draw3DNodes.h"

#include <osg/Depth>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/Point>

namespace draw3d {
namespace {

// Sizes in pixels, the units osg::LineWidth and osg::Point take.
constexpr float LineWidth = 5.0f;
constexpr float HighlightWidth = 10.0f;
constexpr float PointSize = 15.0f;

// The local-origin node of `polyline`: origin its first vertex, or (0, 0, 0) when it is empty.
osg::ref_ptr<osg::MatrixTransform> localOriginNode(const Polyline& polyline, GLenum mode,
                                                   const osg::Vec4f& colour,
                                                   osg::Geometry** geometryOut = nullptr) {
    // An empty polyline gives origin zero, no vertices and a DrawArrays of count 0: a valid node
    // that draws nothing.
    const Eigen::Vector3d origin = polyline.empty() ? Eigen::Vector3d::Zero() : polyline.front();
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->reserve(polyline.size());
    for (const Eigen::Vector3d& v : polyline) {
        // Example: vertices (1000.5, 2000, 3) and (1001.5, 2000, 3) become (0, 0, 0) and (1, 0, 0)
        // under a translation to (1000.5, 2000, 3), so the float cast drops no centimetres.
        const Eigen::Vector3d local = v - origin;
        vertices->push_back(osg::Vec3(static_cast<float>(local.x()), static_cast<float>(local.y()),
                                      static_cast<float>(local.z())));
    }
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(colour);

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    // One colour entry bound overall serves every vertex, however many there are.
    geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    geometry->addPrimitiveSet(new osg::DrawArrays(mode, 0, static_cast<GLsizei>(vertices->size())));

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform;
    transform->setMatrix(osg::Matrixd::translate(toOsg(origin)));
    transform->addChild(geode.get());
    // Handing back the Geometry lets callers put state on it without walking the node tree.
    if (geometryOut) *geometryOut = geometry.get();
    return transform;
}

void setOnTop(osg::Node* geode) {
    osg::StateSet* state = geode->getOrCreateStateSet();
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    // ALWAYS lets every fragment pass whatever depth is stored, and writes off leave the depth
    // buffer untouched, so these nodes neither hide behind nor hide other geometry.
    state->setAttributeAndModes(new osg::Depth(osg::Depth::ALWAYS, 0.0, 1.0, false), osg::StateAttribute::ON);
}

void setLineWidth(osg::Geometry* geometry, float width) {
    geometry->getOrCreateStateSet()->setAttributeAndModes(new osg::LineWidth(width), osg::StateAttribute::ON);
}

osg::ref_ptr<osg::MatrixTransform> lineNode(const Polyline& polyline, GLenum mode, const osg::Vec4f& colour,
                                            float width) {
    osg::Geometry* geometry = nullptr;
    osg::ref_ptr<osg::MatrixTransform> node = localOriginNode(polyline, mode, colour, &geometry);
    // Line width goes on the Geometry's state set, the on-top state on the Geode's.
    setLineWidth(geometry, width);
    setOnTop(geodeOf(node.get()));
    return node;
}

// A Geode of one quad over four corners (single precision) in one colour.
osg::ref_ptr<osg::Geode> quadGeode(const std::vector<Eigen::Vector3d>& corners, const osg::Vec4f& colour) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    for (const Eigen::Vector3d& corner : corners)
        vertices->push_back(osg::Vec3(static_cast<float>(corner.x()), static_cast<float>(corner.y()),
                                      static_cast<float>(corner.z())));
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(colour);
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    // GL_QUADS takes the corners in the given order, so they must run round the square, not across
    // it.
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, static_cast<GLsizei>(vertices->size())));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    return geode;
}

} // namespace

osg::Geode* geodeOf(osg::MatrixTransform* node) {
    // Callers here dereference the result directly; that holds because every builder in this file
    // gives its transform a Geode as first child.
    return node && node->getNumChildren() > 0 ? node->getChild(0)->asGeode() : nullptr;
}

osg::ref_ptr<osg::MatrixTransform> createDrawingPlane(const Eigen::Vector3d& point,
                                                      const Eigen::Vector3d& normal, double radius) {
    // Origin at the plane point (not the first corner): the square is centred on it.
    osg::ref_ptr<osg::Geode> geode =
        quadGeode(drawingPlaneCorners(normal, radius), osg::Vec4f(1.0f, 1.0f, 1.0f, 0.3f));
    osg::StateSet* state = geode->getOrCreateStateSet();
    state->setMode(GL_BLEND, osg::StateAttribute::ON);
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    // The transparent bin draws the square after opaque geometry, so blending shows the cloud
    // behind it.
    state->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    // LESS keeps the square hidden behind nearer geometry; with writes off it cannot hide what is
    // drawn after it.
    state->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 1.0, false), osg::StateAttribute::ON);

    osg::ref_ptr<osg::MatrixTransform> transform = new osg::MatrixTransform;
    transform->setMatrix(osg::Matrixd::translate(toOsg(point)));
    transform->setName("0");
    transform->addChild(geode.get());
    return transform;
}

osg::ref_ptr<osg::Geode> createRubberBand(float x1, float y1, float x2, float y2) {
    // The corners run round the rectangle whichever way the drag went: from (300, 100) to (200,
    // 50) covers the same pixels as from (200, 50) to (300, 100).
    osg::ref_ptr<osg::Geode> geode = quadGeode({{x1, y1, 0.0}, {x1, y2, 0.0}, {x2, y2, 0.0}, {x2, y1, 0.0}},
                                               osg::Vec4f(1.0f, 0.0f, 0.0f, 0.4f));
    osg::StateSet* state = geode->getOrCreateStateSet();
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    state->setMode(GL_BLEND, osg::StateAttribute::ON);
    geode->setNodeMask(0x80000000u);
    return geode;
}

osg::ref_ptr<osg::MatrixTransform> createLineHighlight(const std::string& name, const Polylines& polylines) {
    const std::optional<std::size_t> index = parseIndexName(name, polylines.size());
    if (!index) return nullptr;
    // The subscript is unchecked; it relies on parseIndexName giving only indices below
    // polylines.size().
    return lineNode(polylines[*index], GL_LINE_STRIP, osg::Vec4f(1.0f, 1.0f, 1.0f, 0.0f), HighlightWidth);
}

osg::ref_ptr<osg::MatrixTransform> createCircleNode(const Polyline& polyline, const osg::Vec4f& colour) {
    // The empty check happens here; createVertexPointsNode has none and builds an empty node
    // instead.
    if (polyline.empty()) return nullptr;
    return lineNode(polyline, GL_LINE_LOOP, colour, LineWidth);
}

osg::ref_ptr<osg::MatrixTransform> createPolylineNode(const Polyline& polyline, const osg::Vec4f& colour) {
    if (polyline.empty()) return nullptr;
    return lineNode(polyline, GL_LINE_STRIP, colour, LineWidth);
}

osg::ref_ptr<osg::MatrixTransform> createVertexPointsNode(const Polyline& polyline, const osg::Vec4f& colour,
                                                          bool onTop) {
    osg::Geometry* geometry = nullptr;
    osg::ref_ptr<osg::MatrixTransform> node = localOriginNode(polyline, GL_POINTS, colour, &geometry);
    osg::ref_ptr<osg::Point> point = new osg::Point(PointSize);
    // OpenGL scales the size by 1 / sqrt(1 + 0.0001 d²): at distance 100 that is 1 / sqrt(2), so
    // about 10.6 pixels instead of 15.
    point->setDistanceAttenuation(osg::Vec3(1.0f, 0.0f, 0.0001f));
    geometry->getOrCreateStateSet()->setAttribute(point.get());
    // Without onTop only lighting goes off, so the points stay depth tested and the cloud can
    // cover them.
    if (onTop)
        setOnTop(geodeOf(node.get()));
    else
        geodeOf(node.get())->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    return node;
}

} // namespace draw3d
