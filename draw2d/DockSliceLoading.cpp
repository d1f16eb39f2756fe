// Loading the selected slice onto the canvas: find the slice node, collect its points, project them
// (draw2d/SliceProjection.h) and show them.
#include "Draw_Line_DockWidget.h"

#include "CanvasWriteBack.h"
#include "PointCloudItem.h"
#include "SliceProjection.h"

#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "scene/SceneDataCollection.h"
#include "scene/TreeItemRoles.h"

#include <QDebug>
#include <QStandardItem>

#include <osg/Group>

osg::Node* Draw_Line_DockWidget::liveSlice(const osg::observer_ptr<osg::Node>& slice) const {
    osg::ref_ptr<osg::Node> node;
    if (!slice.lock(node)) return nullptr;
    // A slice taken out of the slice group is gone for the editor, even while something else still
    // holds the node.
    if (viewer && viewer->sliceGroup && !viewer->sliceGroup->containsNode(node.get())) return nullptr;
    return node.get();
}

osg::Node* Draw_Line_DockWidget::loadedSlice() const {
    return liveSlice(projectedSlice);
}

void Draw_Line_DockWidget::loadSelectedSlice() {
    if (!viewer) return;
    QStandardItem* item = viewer->currentSliceItem;
    if (!item) {
        qInfo().noquote() << QStringLiteral("未选中任何切片节点！");
        return;
    }
    const QString key = item->data(ItemKeyRole).toString();
    if (key.isEmpty()) return;
    if (osg::Node* found = findChildByKey(viewer->sliceGroup.get(), key.toUtf8().toStdString()))
        currentSlice = found;
    osg::Node* slice = liveSlice(currentSlice);
    if (!slice) {
        currentSlice = nullptr;
        return;
    }
    loadSlice(slice);
}

bool Draw_Line_DockWidget::loadSlice(osg::Node* slice) {
    if (!slice) return false;
    std::vector<osg::Vec3f> vertices;
    std::vector<osg::Vec4f> colours;
    std::vector<std::uint32_t> values;
    osg::Vec3d translation;
    collectSceneData(slice, vertices, colours, values, translation);
    std::vector<Eigen::Vector3f> points;
    points.reserve(vertices.size());
    for (const osg::Vec3f& v : vertices)
        points.emplace_back(v.x(), v.y(), v.z());

    // The slice's record holds the plane it was cut with (scene frame); a slice without one has its
    // plane fitted.
    Eigen::Vector3d cuttingNormal = Eigen::Vector3d::Zero();
    Eigen::Vector3d cuttingPoint = Eigen::Vector3d::Zero();
    const Pellacord_Utils::MyCustomedData* record = Pellacord_Utils::customDataOf(slice);
    if (record) {
        cuttingNormal =
            Eigen::Vector3d(record->planeNormal.x(), record->planeNormal.y(), record->planeNormal.z());
        cuttingPoint =
            Eigen::Vector3d(record->planePoint.x(), record->planePoint.y(), record->planePoint.z());
    }
    const Eigen::Vector3d t(translation.x(), translation.y(), translation.z());

    const draw2d::SliceProjection projection = draw2d::projectSlice(points, t, cuttingNormal);
    switch (projection.status) {
    case draw2d::SliceProjectionStatus::TooFewPoints:
        qInfo().noquote() << QStringLiteral("点云点数不足");
        return false;
    case draw2d::SliceProjectionStatus::NoPlane:
        qInfo().noquote() << QStringLiteral("无法拟合平面");
        return false;
    default:
        break;
    }
    if (projection.fitted) {
        const Eigen::Vector3d& n = projection.fittedNormal;
        qDebug() << "拟合平面方程: " << n.x() << "x + " << n.y() << "y + " << n.z() << "z + "
                 << projection.fittedD << " = 0";
    } else {
        // The cut in the same form as a fit, in the slice's local frame, so the two compare in the log.
        const Eigen::Vector3d& n = projection.normal;
        const double d = cuttingPoint.allFinite() ? -n.dot(cuttingPoint - t) : 0.0;
        qDebug() << "切片平面方程: " << n.x() << "x + " << n.y() << "y + " << n.z() << "z + " << d << " = 0";
    }
    qInfo().noquote() << QStringLiteral("移除角度小于") << 20 << QStringLiteral("的地面点，移除")
                      << projection.removedCount << QStringLiteral("点，保留") << projection.keptCount
                      << QStringLiteral("点");
    if (projection.status == draw2d::SliceProjectionStatus::TooFewKept) {
        qInfo().noquote() << QStringLiteral("所有点都是地面点或移除地面后点数不足");
        return false;
    }
    qInfo().noquote() << QStringLiteral("下采样后的点数: ") << projection.displayPoints.size();
    qInfo().noquote() << QStringLiteral("投影到平面后的2D点数: ") << projection.allPoints.size();

    // The projection, the slice it belongs to and the points change together.
    rotation = projection.rotation;
    offset = projection.offset;
    projectedSlice = slice;
    if (projection.fitted) {
        // No cutting plane to copy: the sketch records the plane the canvas laid flat, the fitted one
        // (its normal is the same in the scene frame, the node being only translated), through the
        // height the write-back gives the drawing.
        const Eigen::Vector3d& n = projection.fittedNormal;
        const Eigen::Vector3d p =
            draw2d::drawingPlanePoint(draw2d::meanHeight(projection.allPoints), rotation, offset);
        slicePlaneNormal = osg::Vec3d(n.x(), n.y(), n.z());
        slicePlanePoint = osg::Vec3d(p.x(), p.y(), p.z());
    } else {
        slicePlaneNormal = record ? record->planeNormal : osg::Vec3d();
        slicePlanePoint = record ? record->planePoint : osg::Vec3d();
    }
    sliceKey = record ? record->key : std::string();
    setCanvasCloud(projection.displayPoints, projection.allPoints);
    return true;
}
