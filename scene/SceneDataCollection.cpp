#include "SceneDataCollection.h"

#include "PointNode.h"

void collectSceneData(osg::Node* node, std::vector<osg::Vec3f>& vertices, std::vector<osg::Vec4f>& colours,
                      std::vector<std::uint32_t>& values, osg::Vec3d& offset) {
    PointFrame frame = vertices.empty() ? PointFrame() : PointFrame(offset);
    frame.walk(node, [&](const PointGeometryView& view, bool asIs) {
        frame.appendVertices(view, asIs, vertices);
        appendColours(view, colours);
        appendIntensities(view, values);
    });
    if (frame.chosen()) offset = frame.offset();
}
