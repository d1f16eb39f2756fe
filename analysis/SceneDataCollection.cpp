/*
 * Walks a subtree depth first. At a Geode, each Geometry drawable goes to appendGeometry and the
 * walk stops there. A MatrixTransform overwrites offset, and every group recurses into its
 * children. findSceneOffset repeats only the transform part of the walk and never reads point
 * data.
 */
#include "analysis/SceneDataCollection.h"

#include "PointAttributes.h"

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>

namespace analysis {
namespace {

// Each of the three arrays is checked and appended on its own, so a geometry that lacks one of
// them leaves that list shorter than the others.
void appendGeometry(osg::Geometry& geometry, std::vector<osg::Vec3f>& vertices,
                    std::vector<osg::Vec4f>& colours, std::vector<std::uint32_t>& values) {
    if (const auto* array = dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray()))
        vertices.insert(vertices.end(), array->begin(), array->end());
    if (const auto* array =
            dynamic_cast<const osg::Vec4Array*>(geometry.getVertexAttribArray(PointAttributes::Color)))
        colours.insert(colours.end(), array->begin(), array->end());
    // Only a UIntArray counts as intensity; an intensity attribute of any other array type adds
    // nothing to values.
    if (const auto* array =
            dynamic_cast<const osg::UIntArray*>(geometry.getVertexAttribArray(PointAttributes::Intensity)))
        values.insert(values.end(), array->begin(), array->end());
}

} // namespace

void collectSceneData(osg::Node* node, std::vector<osg::Vec3f>& vertices, std::vector<osg::Vec4f>& colours,
                      std::vector<std::uint32_t>& values, osg::Vec3d& offset) {
    if (!node) return;
    if (osg::Geode* geode = node->asGeode()) {
        // Null drawables and drawables that are not Geometry are skipped silently.
        for (unsigned int i = 0; i < geode->getNumDrawables(); ++i)
            if (osg::Drawable* drawable = geode->getDrawable(i))
                if (osg::Geometry* geometry = drawable->asGeometry())
                    appendGeometry(*geometry, vertices, colours, values);
        // A Geode's children are its drawables, already read above.
        return;
    }
    // Only this transform's own translation is taken, never composed with its parents:
    // Translate(1,0,0) under Translate(5,0,0) leaves offset at (1,0,0).
    if (auto* transform = dynamic_cast<osg::MatrixTransform*>(node))
        offset = transform->getMatrix().getTrans();
    if (osg::Group* group = node->asGroup())
        for (unsigned int i = 0; i < group->getNumChildren(); ++i)
            collectSceneData(group->getChild(i), vertices, colours, values, offset);
}

void findSceneOffset(osg::Node* node, osg::Vec3d& offset) {
    // Geodes hold no transforms here, so they are skipped outright, which keeps this walk away
    // from any point array.
    if (!node || node->asGeode()) return;
    if (auto* transform = dynamic_cast<osg::MatrixTransform*>(node))
        offset = transform->getMatrix().getTrans();
    if (osg::Group* group = node->asGroup())
        for (unsigned int i = 0; i < group->getNumChildren(); ++i)
            findSceneOffset(group->getChild(i), offset);
}

} // namespace analysis
