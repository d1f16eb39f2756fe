// Main window: survey features. Automatic extraction of ridges and column bases from the last plane
// and cylinder runs, the markers and the "特征点" branch of the model tree, the CSV export, and the
// manual ridge (from two roof planes chosen in a dialog, or from two points picked in the view).
//
// The store `features` holds scene coordinates, as the working clouds do; whatever the user reads
// (tree texts, summary, log lines, the CSV) is in file coordinates, with the scene shift taken off.
// All on the GUI thread; the pick handler runs inside a frame and hands its point over through the
// event queue.
#include "Window.h"

#include "analysis/DialogManualRidge.h"
#include "analysis/FeatureCsv.h"
#include "analysis/FeatureMarkers.h"
#include "ModelTreeRoles.h"
#include "scene/OSGViewer.h"
#include "scene/PointPicking.h"
#include "scene/PointNode.h"
#include "common/AtomicFile.h"

#include <QAction>
#include <QDebug>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QStandardItem>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>

#include <algorithm>
#include <limits>

namespace {

// Reports left presses on cloud points to the main window while a picked ridge is being made.
// Left presses carry no scene-graph button in this view: the button is the one the view recorded.
class ManualRidgePickHandler : public osgGA::GUIEventHandler {
public:
    // The window is held through a QPointer, which Qt sets to null once the window is destroyed; a
    // handler that outlives its window then ignores every event.
    explicit ManualRidgePickHandler(Window* window) : window(window) {}

    // Returns true only when a press has hit a cloud point and the point has been queued for the
    // window; every other event returns false, so the view's other handlers still receive it.
    bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter&) override {
        Window* target = window.data();
        // The handler can stay registered while the window or its viewer is torn down, so each
        // event first checks that the whole chain to the osg viewer still exists.
        if (!target || !target->viewer || !target->viewer->viewer) return false;
        // Only a press counts, and only when the button recorded by the view is the left one;
        // moves, releases and other buttons pass through untouched.
        if (ea.getEventType() != osgGA::GUIEventAdapter::PUSH ||
            target->viewer->mouseButton != Qt::LeftButton)
            return false;
        osg::Vec3d hit;
        // A press that hits no point within the pick tolerance returns false, so the press still
        // reaches navigation and picking does not block the view.
        if (!pickNearestPoint(target->viewer->viewer.get(), ea.getX(), ea.getY(), hit, 0.15f)) return false;
        // The store and the handler list change after the frame, never inside its traversal.
        QPointer<Window> receiver(target);
        // The queued call runs on the GUI thread after the frame ends. Its own QPointer is checked
        // at that time, so a window closed in between receives nothing.
        QMetaObject::invokeMethod(
            target,
            [receiver, hit] {
                if (receiver) receiver->onManualRidgePointPicked(hit);
            },
            Qt::QueuedConnection);
        // Returning true marks the press as handled, so no later handler acts on a press that
        // produced a pick.
        return true;
    }

private:
    QPointer<Window> window;
};

// Builds every row of the feature branch. The type and key go into the roles that the Delete key
// action reads; the row cannot be edited or selected and starts checked.
QStandardItem* featureItem(const QString& text, TreeItemType type, const QString& key) {
    auto* item = new QStandardItem(text);
    item->setData(int(type), ItemTypeRole);
    item->setData(key, ItemKeyRole);
    item->setEditable(false);
    item->setSelectable(false);
    item->setCheckable(true);
    item->setCheckState(Qt::Checked);
    return item;
}

// Prints two decimals per axis, e.g. (1.234, 5, 6.789) becomes "(1.23, 5.00, 6.79)".
QString coordinates(const osg::Vec3d& p) {
    return QStringLiteral("(%1, %2, %3)").arg(p.x(), 0, 'f', 2).arg(p.y(), 0, 'f', 2).arg(p.z(), 0, 'f', 2);
}

osg::Vec3d toVec(const std::array<double, 3>& p) {
    return osg::Vec3d(p[0], p[1], p[2]);
}

std::array<double, 3> toArray(const osg::Vec3d& p) {
    return {p.x(), p.y(), p.z()};
}

// Removes the children of `group` whose name contains `part` (all feature nodes: "_feature_").
void removeChildrenNameContaining(osg::Group* group, const std::string& part) {
    if (!group) return;
    // Walks from the last child to the first, so removing a child never shifts an index that has
    // not been visited yet.
    for (unsigned int i = group->getNumChildren(); i > 0; --i)
        if (group->getChild(i - 1)->getName().find(part) != std::string::npos)
            group->removeChildren(i - 1, 1);
}

} // namespace

// Converts a stored scene point to file coordinates for display; without a viewer the point comes
// back unchanged.
osg::Vec3d Window::featureWorld(const std::array<double, 3>& scenePoint) const {
    const osg::Vec3d p = toVec(scenePoint);
    return viewer ? viewer->sceneShift.toWorld(p) : p;
}

void Window::onAutoExtract() {
    // A run counts as ready only with both results and a working cloud that still has points; with
    // neither ready the old features are kept and the user is told.
    const bool planesReady = !planeResults.planes.empty() && hasPoints(planeWorkingCloud.get());
    const bool cylindersReady = !cylinderResults.cylinders.empty() && hasPoints(cylinderWorkingCloud.get());
    if (!planesReady && !cylindersReady) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请先进行平面分割或圆柱分割"));
        return;
    }
    // Extraction replaces the store and never appends to it. The tree rows and markers are emptied
    // here because the no-feature branch below returns without rebuilding the tree.
    features.ridges.clear();
    features.columns.clear();
    if (featureRootItem) {
        featureRootItem->setRowCount(0);
        if (viewer) removeChildrenNameContaining(viewer->sketchGroup.get(), "_feature_");
    }
    // The returned counts feed only the log line; the emptiness check below reads the store
    // itself.
    const int ridges = planesReady ? featureExtractor.extractRidges(planeResults.planes,
                                                                    planeWorkingCloud.get(), features.ridges)
                                   : 0;
    const int columns = cylindersReady ? featureExtractor.extractColumns(cylinderResults.cylinders,
                                                                         cylinderWorkingCloud.get(), features)
                                       : 0;
    if (features.ridges.empty() && features.columns.empty()) {
        QMessageBox::information(
            this, QStringLiteral("特征提取结果"),
            QStringLiteral("未能提取到任何特征点。\n\n请确认：\n  - 平面分割已检测到至少2个屋顶平面\n"
                           "  - 圆柱分割已检测到至少1个柱子"));
        return;
    }
    updateFeatureTree();
    showFeatureSummary();
    updateFeatureButtonState();
    log(QtInfoMsg,
        "特征提取完成：" + std::to_string(ridges) + " 条屋脊, " + std::to_string(columns) + " 根柱子");
}

// Ridge heights go through featureWorld, so Z is the file height. Diameters and heights are
// printed as stored, since the shift does not change them.
void Window::showFeatureSummary() {
    QString text = QStringLiteral("特征提取完成\n\n");
    if (!features.ridges.empty()) {
        text += QStringLiteral("屋脊特征点：\n  提取到 %1 条屋脊线\n").arg(features.ridges.size());
        for (const RidgeFeature& ridge : features.ridges) {
            const QString kind = ridge.type == "正脊"       ? QStringLiteral("正脊")
                                 : ridge.type == "手动屋脊" ? QStringLiteral("手动屋脊")
                                                            : QStringLiteral("屋脊");
            text += QStringLiteral("  - %1: 长 %2 m, 最高点 Z=%3 m\n")
                        .arg(kind)
                        .arg(ridge.length, 0, 'f', 2)
                        .arg(featureWorld(ridge.top).z(), 0, 'f', 2);
        }
        // Each ridge has three points (peak and two ends), so 2 ridges print "共 6 个特征点".
        text += QStringLiteral("  共 %1 个特征点\n\n").arg(3 * features.ridges.size());
    }
    if (!features.columns.empty()) {
        // This loop only runs when the column list is not empty, so the start values are always
        // replaced by real data.
        double minDiameter = 1e9, maxDiameter = 0.0, minHeight = 1e9, maxHeight = 0.0;
        for (const ColumnFeature& column : features.columns) {
            minDiameter = std::min(minDiameter, column.diameter);
            maxDiameter = std::max(maxDiameter, column.diameter);
            minHeight = std::min(minHeight, column.height);
            maxHeight = std::max(maxHeight, column.height);
        }
        text += QStringLiteral("柱特征：\n  提取到 %1 根柱子\n").arg(features.columns.size());
        text += QStringLiteral("  - 直径范围: %1 m ~ %2 m\n")
                    .arg(minDiameter, 0, 'f', 3)
                    .arg(maxDiameter, 0, 'f', 3);
        text +=
            QStringLiteral("  - 高度范围: %1 m ~ %2 m\n").arg(minHeight, 0, 'f', 2).arg(maxHeight, 0, 'f', 2);
    }
    QMessageBox::information(this, QStringLiteral("特征提取结果"), text, QMessageBox::Ok);
}

// Rebuilds the whole branch and the markers from `features`. The old marker root is removed first
// so that markers never pile up in the sketch group.
void Window::updateFeatureTree() {
    if (!featureRootItem) return;
    osg::Group* sketches = viewer ? viewer->sketchGroup.get() : nullptr;
    if (sketches)
        for (unsigned int i = sketches->getNumChildren(); i > 0; --i)
            if (sketches->getChild(i - 1)->getName() == FeatureRootNodeName)
                sketches->removeChildren(i - 1, 1);
    featureRootItem->setRowCount(0);

    if (!features.ridges.empty()) {
        QStandardItem* folder = featureItem(QStringLiteral("屋脊点 [%1条]").arg(features.ridges.size()),
                                            FeatureFolderItem, QString::fromLatin1(FeatureRidgeFolderKey));
        for (std::size_t i = 0; i < features.ridges.size(); ++i) {
            const RidgeFeature& ridge = features.ridges[i];
            const QString type = QString::fromStdString(ridge.type);
            // Ridge keys carry the list position, which deleteFeature parses back after the last
            // "_". Because every erase is followed by a rebuild, the keys always match the current
            // positions.
            const int position = static_cast<int>(i);
            // The references point into `ridge` and live only for this iteration. The three rows
            // per ridge come in the order peak, first end, second end.
            const struct {
                const char* text;
                const std::array<double, 3>& point;
                RidgePoint kind;
            } points[] = {{"★%1-最高点 %2", ridge.top, RidgePoint::Peak},
                          {"┗%1-端点1 %2", ridge.start, RidgePoint::FirstEnd},
                          {"┗%1-端点2 %2", ridge.end, RidgePoint::SecondEnd}};
            for (const auto& point : points)
                folder->appendRow(featureItem(
                    QString::fromUtf8(point.text).arg(type, coordinates(featureWorld(point.point))),
                    FeatureItem, QString::fromStdString(ridgeMarkerName(point.kind, position))));
        }
        featureRootItem->appendRow(folder);
    }
    if (!features.columns.empty()) {
        QStandardItem* folder = featureItem(QStringLiteral("柱础点 [%1根]").arg(features.columns.size()),
                                            FeatureFolderItem, QString::fromLatin1(FeatureColumnFolderKey));
        // Column rows are keyed by the column id rather than by position, and deleteFeature
        // matches on that id.
        for (const ColumnFeature& column : features.columns)
            folder->appendRow(featureItem(QStringLiteral("●柱-%1 %2 D=%3m H=%4m")
                                              .arg(column.id)
                                              .arg(coordinates(featureWorld(column.base)))
                                              .arg(column.diameter, 0, 'f', 3)
                                              .arg(column.height, 0, 'f', 2),
                                          FeatureItem, QString::fromStdString(columnMarkerName(column.id))));
        featureRootItem->appendRow(folder);
    }

    // Markers are built from the stored scene coordinates, like the clouds. An empty marker group
    // is not added.
    osg::ref_ptr<osg::Group> markers = createFeatureMarkers(features);
    if (sketches && markers->getNumChildren() > 0) sketches->addChild(markers);
}

// The CSV text gets the scene shift so that its coordinates are file coordinates; without a viewer
// the shift is zero. The result is false when the atomic write fails.
bool Window::writeFeatureCSV(const FeatureResults& store, const std::string& path) {
    const osg::Vec3d shift = viewer ? viewer->sceneShift.shift() : osg::Vec3d();
    return morvane::writeFileAtomically(path, featureCsvText(store, toArray(shift)));
}

void Window::onExportFeatureCSV() {
    if (features.ridges.empty() && features.columns.empty()) {
        QMessageBox::information(this, QStringLiteral("提示"),
                                 QStringLiteral("没有可导出的特征点，请先执行特征提取"));
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出特征点CSV"), QString(),
                                                      QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty()) return;
    // The dialog path is passed as UTF-8 bytes.
    if (!writeFeatureCSV(features, path.toUtf8().toStdString())) {
        QMessageBox::warning(this, QStringLiteral("导出失败"),
                             QStringLiteral("无法写入文件，请检查路径权限"));
        return;
    }
    log(QtInfoMsg, "特征点已导出至: " + path.toUtf8().toStdString());
    // The ridge count is again three points per ridge.
    QMessageBox::information(this, QStringLiteral("导出成功"),
                             QStringLiteral("已导出 %1 个屋脊特征点 + %2 个柱特征点")
                                 .arg(3 * features.ridges.size())
                                 .arg(features.columns.size()));
}

// Every step checks for null, so this also runs cleanly when no handler was ever added; it ends
// both a cancelled pick and a finished one.
void Window::endManualRidgePicking() {
    manualRidgePicking = false;
    manualRidgePickCount = 0;
    if (actionManualRidge) actionManualRidge->setChecked(false);
    if (manualRidgeHandler && viewer && viewer->viewer)
        viewer->viewer->removeEventHandler(manualRidgeHandler.get());
    manualRidgeHandler = nullptr;
}

void Window::onManualRidge() {
    // A second trigger while picking cancels the pick instead of opening the dialog again.
    if (manualRidgePicking) {
        endManualRidgePicking();
        qInfo().noquote() << QStringLiteral("手动屋脊选取已取消");
        return;
    }
    // The trigger has toggled the check mark; only pick mode leaves it checked, so a rejected or
    // plane-mode dialog must not.
    if (actionManualRidge) actionManualRidge->setChecked(false);
    if (!viewer || !viewer->viewer) return;

    // The dialog receives the plane results, the working cloud and the number of ridges already
    // stored.
    dvOsgViewer::DialogManualRidge dialog(this, viewer, planeResults.planes, planeWorkingCloud,
                                          static_cast<int>(features.ridges.size()));
    if (dialog.exec() != QDialog::Accepted) return;
    // Mode 1 returns a ready ridge built from two planes, which is appended at once; any other
    // accepted mode switches to point picking.
    if (dialog.mode == 1) {
        features.ridges.push_back(dialog.result);
        updateFeatureTree();
        updateFeatureButtonState();
        qInfo().noquote() << QStringLiteral("平面交线屋脊已生成");
        return;
    }
    manualRidgePicking = true;
    manualRidgePickCount = 0;
    if (actionManualRidge) actionManualRidge->setChecked(true);
    // A leftover handler is removed before the new one is added, so only one handler reports
    // picks.
    if (manualRidgeHandler) viewer->viewer->removeEventHandler(manualRidgeHandler.get());
    manualRidgeHandler = new ManualRidgePickHandler(this);
    viewer->viewer->addEventHandler(manualRidgeHandler.get());
    qInfo().noquote() << QStringLiteral("请依次在3D视图中点选屋脊线的左端点和右端点");
}

void Window::onManualRidgePointPicked(const osg::Vec3d& point) {
    // Only two picks are accepted (count 0, then 1). Picks queued after picking ended, or beyond
    // the second point, are dropped.
    if (!manualRidgePicking || manualRidgePickCount < 0 || manualRidgePickCount > 1) return;
    manualRidgePoints[manualRidgePickCount++] = point;
    // The log shows the point in file coordinates with three decimals.
    const osg::Vec3d shown = featureWorld(toArray(point));
    const QString where = QStringLiteral("(%1, %2, %3)")
                              .arg(shown.x(), 0, 'f', 3)
                              .arg(shown.y(), 0, 'f', 3)
                              .arg(shown.z(), 0, 'f', 3);
    if (manualRidgePickCount == 1) {
        qInfo().noquote() << QStringLiteral("已选取左端点 %1，请点选右端点").arg(where);
        return;
    }
    qInfo().noquote() << QStringLiteral("已选取右端点 %1，屋脊已生成").arg(where);

    // The ridge is seeded from the two picked scene points, with the current ridge count as its
    // index, which is also the position where it is appended below.
    PickedRidgeFit fit(FeatureExtractor::makeManualRidge(toArray(manualRidgePoints[0]),
                                                         toArray(manualRidgePoints[1]),
                                                         static_cast<int>(features.ridges.size())));
    // The fit prefers the plane working cloud; without one it uses the stored vertices of cloud
    // nodes whose node mask is not zero.
    if (hasPoints(planeWorkingCloud.get())) {
        fit.addCloud(*planeWorkingCloud);
    } else if (viewer && viewer->cloudGroup) {
        // Without a plane run: the vertices of the visible cloud nodes, as stored.
        for (unsigned int i = 0; i < viewer->cloudGroup->getNumChildren(); ++i) {
            osg::Node* child = viewer->cloudGroup->getChild(i);
            const osg::Vec3Array* vertices =
                child->getNodeMask() != 0 ? pointVertices(cloudNodeGeometry(child)) : nullptr;
            if (!vertices) continue;
            for (const osg::Vec3& v : *vertices)
                fit.add(v.x(), v.y(), v.z());
        }
    }
    // Picking ends only after the ridge is stored, and the tree is then rebuilt to give the new
    // ridge its keys and markers.
    features.ridges.push_back(fit.result());
    endManualRidgePicking();
    updateFeatureTree();
    updateFeatureButtonState();
}
