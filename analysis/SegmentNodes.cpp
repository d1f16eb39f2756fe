// Scene nodes of segmentation results: coloured point Geodes under one group per segment kind and
// the grey remaining points.
#include "analysis/SegmentNodes.h"

#include "analysis/Segmentation.h"

#include "scene/PointNode.h"

#include <osg/Geometry>
#include <osg/StateSet>

#include <algorithm>

namespace {

// Names of the nodes this file owns in the segmentation group; the two group names are matched by
// removeChildrenNamed, so a group of one kind is found again on the next run of that kind.
constexpr char PlanesGroupName[] = "_seg_planes_";
constexpr char CylindersGroupName[] = "_seg_cylinders_";
constexpr char RemainingName[] = "Remaining";

// Removes every child named `first` or `second`, however many there are. The index advances only
// past a kept child, because a removal shifts the later children down one place; two matching
// neighbours are therefore both removed.
void removeChildrenNamed(osg::Group* group, const std::string& first, const std::string& second) {
    unsigned int i = 0;
    while (i < group->getNumChildren()) {
        const std::string& name = group->getChild(i)->getName();
        if (name == first || name == second)
            group->removeChildren(i, 1);
        else
            ++i;
    }
}

// Replaces the group of one segment kind and the remaining node; the new group goes first.
template <typename Segment>
void showSegments(osg::Group* segmentationGroup, const char* groupName, const std::vector<Segment>& segments,
                  const std::vector<std::int32_t>& remaining, const SegmentationCloudPtr& workingCloud) {
    if (!segmentationGroup) return;
    // Both old nodes go before anything is added: this kind's group is rebuilt whole, and
    // "Remaining" is removed so it can be appended again as the last child. The other kind's group
    // is left untouched.
    removeChildrenNamed(segmentationGroup, groupName, RemainingName);
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->setName(groupName);
    group->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    for (const Segment& segment : segments)
        group->addChild(
            createSegmentGeode(segment.name, segmentPoints(workingCloud, segment.inliers), segment.color));
    // Index 0 puts this run's group first; a group of the other kind left in place moves to the
    // second position.
    segmentationGroup->insertChild(0, group);
    // With an empty remaining list no "Remaining" node is added, and the old one is already gone,
    // so no stale grey points stay on screen.
    if (!remaining.empty())
        segmentationGroup->addChild(
            createSegmentGeode(RemainingName, segmentPoints(workingCloud, remaining), RemainingSegmentColor));
}

} // namespace

osg::ref_ptr<osg::Geode> createSegmentGeode(const std::string& name,
                                            const std::vector<std::array<float, 3>>& points,
                                            const SegmentColor& color) {
    PointGeometryArrays arrays;
    arrays.vertices = new osg::Vec3Array;
    arrays.vertices->reserve(points.size());
    for (const auto& p : points)
        arrays.vertices->push_back(osg::Vec3(p[0], p[1], p[2]));
    arrays.colours = new osg::Vec4Array;
    // One colour entry per vertex, all the same, so the colour list always matches the vertex
    // count.
    arrays.colours->assign(points.size(), osg::Vec4(color[0], color[1], color[2], color[3]));

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName(name);
    geode->addDrawable(buildPointGeometry(arrays));
    return geode;
}

SegmentationCloudPtr segmentationCloudOf(const osg::Geometry* geometry) {
    const osg::Vec3Array* vertices = pointVertices(geometry);
    if (!vertices) return nullptr;
    const osg::Vec4Array* colours = pointColours(geometry);
    // Colours as long as the vertices (white past the colour list's end).
    std::vector<float> rgba(vertices->size() * 4, 1.0f);
    if (colours)
        for (std::size_t i = 0; i < std::min(colours->size(), vertices->size()); ++i)
            for (int k = 0; k < 4; ++k)
                rgba[4 * i + k] = (*colours)[i][k];
    // An empty vertex list passes a null pointer with count 0 instead of calling front().
    // Non-finite vertices are dropped there, so the cloud's indices can differ from the geometry's
    // vertex indices.
    return finiteSegmentationCloud(vertices->empty() ? nullptr : vertices->front().ptr(), rgba.data(),
                                   vertices->size());
}

void showPlaneSegments(osg::Group* segmentationGroup, const SegmentationResults& result,
                       const SegmentationCloudPtr& workingCloud) {
    showSegments(segmentationGroup, PlanesGroupName, result.planes, result.remaining, workingCloud);
}

void showCylinderSegments(osg::Group* segmentationGroup, const SegmentationResults& result,
                          const SegmentationCloudPtr& workingCloud) {
    showSegments(segmentationGroup, CylindersGroupName, result.cylinders, result.remaining, workingCloud);
}
