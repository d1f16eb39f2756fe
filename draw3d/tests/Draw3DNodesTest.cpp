// The scene nodes of the 3D drawing handler and the pick of drawn or slice points under one group,
// checked on the nodes themselves (no frame needed).
#include "Draw3DHelperHandle.h"
#include "Draw3DNodes.h"
#include "SlicePointPicking.h"

#include <osg/Camera>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/Viewport>

#include <gtest/gtest.h>

#include <limits>

using Eigen::Vector3d;

namespace {

osg::Geometry* geometryOf(osg::Node* node) {
    auto* transform = dynamic_cast<osg::MatrixTransform*>(node);
    osg::Geode* geode = draw3d::geodeOf(transform);
    return geode && geode->getNumDrawables() ? geode->getDrawable(0)->asGeometry() : nullptr;
}

osg::Vec4 colourOf(osg::Node* node) {
    const auto* colours = dynamic_cast<const osg::Vec4Array*>(geometryOf(node)->getColorArray());
    return colours && !colours->empty() ? colours->front() : osg::Vec4();
}

GLenum modeOf(osg::Node* node) {
    return geometryOf(node)->getPrimitiveSet(0)->getMode();
}

TEST(Draw3DNodes, LinesGroupHoldsNamedPointNodesThenColouredLineNodes) {
    osg::ref_ptr<Draw3DHelperHandle> handler = new Draw3DHelperHandle(nullptr);
    for (int i = 0; i < 7; ++i)
        handler->lines.push_back({{1000.0 + i, 2000.0, 3.0}, {1001.0 + i, 2000.5, 3.0}});
    handler->refresh();
    osg::Group* group = handler->linesGroup.get();
    ASSERT_EQ(group->getNumChildren(), 14u);
    for (unsigned int i = 0; i < 7; ++i) {
        osg::Node* points = group->getChild(i);
        EXPECT_EQ(points->getName(), std::to_string(i));
        EXPECT_EQ(draw3d::geodeOf(dynamic_cast<osg::MatrixTransform*>(points))->getName(), std::to_string(i));
        EXPECT_EQ(modeOf(points), static_cast<GLenum>(GL_POINTS));
        EXPECT_EQ(colourOf(points), osg::Vec4(1, 1, 1, 0.5f));
        osg::Node* line = group->getChild(7 + i);
        EXPECT_TRUE(line->getName().empty());
        EXPECT_EQ(modeOf(line), static_cast<GLenum>(GL_LINE_STRIP));
    }
    EXPECT_EQ(colourOf(group->getChild(7)), osg::Vec4(1, 0, 0, 1));
    EXPECT_EQ(colourOf(group->getChild(8)), osg::Vec4(0, 1, 0, 1));
    EXPECT_EQ(colourOf(group->getChild(9)), osg::Vec4(0, 0, 1, 1));
    EXPECT_EQ(colourOf(group->getChild(13)), osg::Vec4(1, 0, 0, 1)); // the seventh is red again

    // Local origin: translated to the first vertex, vertices relative to it (precise at large
    // coordinates).
    auto* line = dynamic_cast<osg::MatrixTransform*>(group->getChild(7));
    EXPECT_EQ(line->getMatrix().getTrans(), osg::Vec3d(1000, 2000, 3));
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometryOf(line)->getVertexArray());
    EXPECT_EQ((*vertices)[1], osg::Vec3(1, 0.5f, 0));

    // The preview: one point gives only the point node; two add the green line.
    handler->currentPolyline = {{0, 0, 0}};
    handler->rebuildPreview();
    ASSERT_EQ(handler->previewGroup->getNumChildren(), 1u);
    EXPECT_EQ(handler->previewGroup->getChild(0)->getName(), "线形-1-1");
    handler->currentPolyline.push_back({1, 0, 0});
    handler->rebuildPreview();
    ASSERT_EQ(handler->previewGroup->getNumChildren(), 2u);
    EXPECT_EQ(colourOf(handler->previewGroup->getChild(1)), osg::Vec4(0, 1, 0, 1));
}

TEST(Draw3DNodes, DrawingPlaneIsASquareOfFourRadii) {
    osg::ref_ptr<osg::MatrixTransform> plane = draw3d::createDrawingPlane({1, 2, 3}, {0, 0, 1}, 5.0);
    EXPECT_EQ(plane->getName(), "0");
    EXPECT_EQ(plane->getMatrix().getTrans(), osg::Vec3d(1, 2, 3));
    const osg::BoundingBox box = geometryOf(plane.get())->getBoundingBox();
    EXPECT_FLOAT_EQ(box.xMax() - box.xMin(), 20.0f);
    EXPECT_FLOAT_EQ(box.yMax() - box.yMin(), 20.0f);
    EXPECT_FLOAT_EQ(box.zMax() - box.zMin(), 0.0f);
    // A NaN normal keeps the x-y square.
    osg::ref_ptr<osg::MatrixTransform> nan =
        draw3d::createDrawingPlane({0, 0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0, 1}, 5.0);
    EXPECT_FLOAT_EQ(geometryOf(nan.get())->getBoundingBox().zMax(), 0.0f);

    EXPECT_FALSE(draw3d::createPolylineNode({}, osg::Vec4f(1, 1, 1, 1)));
    // A highlight of a foreign or stale name is no node (and no exception).
    const draw3d::Polylines lines = {{{0, 0, 0}, {1, 0, 0}}};
    EXPECT_TRUE(draw3d::createLineHighlight("0", lines));
    EXPECT_FALSE(draw3d::createLineHighlight("1", lines));
    EXPECT_FALSE(draw3d::createLineHighlight("线形-1-2", lines));
    EXPECT_FALSE(draw3d::createLineHighlight("99999999999", lines));
}

// A camera looking down -z onto the x-y plane, 100 x 100 pixels covering x, y in [-5, 5].
osg::ref_ptr<osg::Camera> topCamera() {
    osg::ref_ptr<osg::Camera> camera = new osg::Camera;
    camera->setViewport(0, 0, 100, 100);
    camera->setProjectionMatrixAsOrtho(-5, 5, -5, 5, 0.1, 100);
    camera->setViewMatrixAsLookAt({0, 0, 50}, {0, 0, 0}, {0, 1, 0});
    return camera;
}

TEST(Draw3DNodes, PickTakesTheVertexNearestTheRayAndTheFirstNodeAmongEquals) {
    osg::ref_ptr<Draw3DHelperHandle> handler = new Draw3DHelperHandle(nullptr);
    handler->lines = {{{1, 1, 0}, {2, 1, 0}}, {{1, 1, 0}, {-3, 2, 0}}};
    handler->refresh();
    osg::ref_ptr<osg::Camera> camera = topCamera();
    // Pixel (60, 60) looks at (1, 1): drawn by the point nodes of both lines and by both line nodes;
    // the point node of line 0 comes first.
    osg::ref_ptr<osg::Node> node;
    osg::Vec3d point;
    ASSERT_TRUE(pickPointUnderNode(camera.get(), handler->linesGroup.get(), 60, 60, node, point, 0.1f));
    EXPECT_EQ(node->getName(), "0");
    EXPECT_NEAR((point - osg::Vec3d(1, 1, 0)).length(), 0.0, 1e-6);
    // Near (-3, 2) only, within the tolerance.
    ASSERT_TRUE(pickPointUnderNode(camera.get(), handler->linesGroup.get(), 20.5, 70.5, node, point, 0.1f));
    EXPECT_EQ(node->getName(), "1");
    EXPECT_NEAR((point - osg::Vec3d(-3, 2, 0)).length(), 0.0, 1e-6);

    // Nothing within 0.1 m: false, outputs untouched.
    osg::ref_ptr<osg::Node> untouched = node;
    const osg::Vec3d before = point;
    EXPECT_FALSE(pickPointUnderNode(camera.get(), handler->linesGroup.get(), 90, 10, node, point, 0.1f));
    EXPECT_EQ(node, untouched);
    EXPECT_EQ(point, before);
    // Hidden nodes are no targets.
    for (unsigned int i = 0; i < handler->linesGroup->getNumChildren(); ++i)
        handler->linesGroup->getChild(i)->setNodeMask(0);
    EXPECT_FALSE(pickPointUnderNode(camera.get(), handler->linesGroup.get(), 60, 60, node, point, 0.1f));
}

} // namespace
