#pragma once
// Scenes of the sketch and DXF tests of the main window, built in code: a scanned room as a cloud
// node made by the display conversion, slices cut out of it with the slab filter, model-tree items
// naming nodes, waiting for the sketch tasks, and answering the file dialog.
#include "ModelTreeRoles.h"
#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "cloud/PointCloud.h"
#include "cloud/PointCloudGeometry.h"
#include "slicing/SlabFilter.h"
#include "testing/EventWait.h"
#include "testing/Fixtures.h"
#include "testing/DialogAnswerer.h"
#include "testing/SliceNodeFixture.h"
#include "Window.h"
#include "ui_Window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <osg/Geode>
#include <osg/Geometry>

#include <cmath>
#include <functional>
#include <memory>

namespace sketchscene {

// A 10 x 6 m room (inner faces), walls 0.2 m thick and 3 m high, scanned on both wall faces, with
// its floor and a round column (radius 0.3 m at the room's centre): the shared room fixture with
// its column.
struct Room : fixtures::Room {
    Room() { columnRadius = 0.3; }
};

// The room's points in scene coordinates (world + shift), `density` points per square metre of
// wall and column, a quarter of that on the floor inside the walls.
inline PointCloud roomCloud(fixtures::Room room, double density, const osg::Vec3d& shift = osg::Vec3d()) {
    room.density = density;
    room.floorDensity = density / 4.0;
    room.floorUnderWalls = false;
    room.seed = 11;
    room.drawOrder = fixtures::DrawOrder::NoiseFirst;
    room.shuffled = false;
    PointCloud cloud;
    for (const Eigen::Vector3d& p : fixtures::room(room)) {
        cloud.x.push_back(static_cast<float>(p.x() + shift.x()));
        cloud.y.push_back(static_cast<float>(p.y() + shift.y()));
        cloud.z.push_back(static_cast<float>(p.z() + shift.z()));
        cloud.r.push_back(200);
        cloud.g.push_back(190);
        cloud.b.push_back(170);
    }
    cloud.pointCount = cloud.x.size();
    cloud.zMin = 0.0f;
    cloud.zMax = static_cast<float>(room.z1);
    return cloud;
}

// A cloud node as the display conversion and the import make it: a Geode of the point geometry,
// user data of type 3.
inline osg::ref_ptr<osg::Geode> cloudNode(PointCloud cloud, const std::string& name) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(cloud::buildPointCloudGeometry(std::move(cloud)).get());
    osg::ref_ptr<Pellacord_Utils::MyCustomedData> data = new Pellacord_Utils::MyCustomedData;
    data->setType(3);
    data->setSourceName(name);
    geode->setUserData(data.get());
    geode->setName(name);
    return geode;
}

// A horizontal slice at height `z` (scene frame) with a slab of `thicknessCm`: a deep clone of the
// cloud node reduced to the slab's points, named "平面切片", with fresh user data holding the plane.
inline osg::ref_ptr<osg::Geode> cutSlice(const osg::Geode& cloud, const osg::Vec3d& planePoint,
                                         int thicknessCm = 20) {
    osg::ref_ptr<osg::Geode> slice =
        static_cast<osg::Geode*>(cloud.clone(osg::CopyOp::DEEP_COPY_ALL & ~osg::CopyOp::DEEP_COPY_USERDATA));
    const slicing::SlabFilter filter({planePoint.x(), planePoint.y(), planePoint.z()}, {0, 0, 1},
                                     thicknessCm);
    for (unsigned int d = 0; d < slice->getNumDrawables(); ++d) {
        osg::Geometry* geometry = slice->getDrawable(d)->asGeometry();
        auto* vertices = static_cast<osg::Vec3Array*>(geometry->getVertexArray());
        const std::vector<std::uint32_t> kept =
            filter.select(reinterpret_cast<const float*>(vertices->getDataPointer()), vertices->size());
        osg::ref_ptr<osg::Vec3Array> keptVertices = new osg::Vec3Array;
        for (std::uint32_t i : kept)
            keptVertices->push_back((*vertices)[i]);
        geometry->setVertexArray(keptVertices.get());
        if (auto* colours = dynamic_cast<osg::Vec4Array*>(geometry->getVertexAttribArray(4))) {
            osg::ref_ptr<osg::Vec4Array> keptColours = new osg::Vec4Array;
            for (std::uint32_t i : kept)
                keptColours->push_back((*colours)[i]);
            geometry->setVertexAttribArray(4, keptColours.get(), osg::Array::BIND_PER_VERTEX);
            geometry->setColorArray(keptColours.get(), osg::Array::BIND_PER_VERTEX);
        }
        geometry->removePrimitiveSet(0, geometry->getNumPrimitiveSets());
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(kept.size())));
        geometry->dirtyBound();
    }
    // The clone shares the cloud's user-data container; the slice gets one of its own.
    slice->setUserDataContainer(nullptr);
    fixtures::tagAsSlice(slice.get(), osg::Vec3d(0, 0, 1), planePoint);
    return slice;
}

using Pellacord_Utils::keyOf;

// The tree item carrying `key`, or null.
inline QStandardItem* itemForKey(Window& window, const std::string& key) {
    QStandardItemModel* model = window.treeModel;
    const QModelIndexList found = model->match(model->index(0, 0), ItemKeyRole, QString::fromStdString(key),
                                               1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : model->itemFromIndex(found.first());
}

// Rebuilds the tree from the scene, then makes the item of `key` the tree's current item, as a
// click does. A key no node carries (a stale item) gets an item of its own under `root`.
inline QStandardItem* makeCurrent(Window& window, const std::string& key, QStandardItem* root = nullptr) {
    window.refreshModelTree();
    QStandardItem* item = itemForKey(window, key);
    if (!item) {
        item = new QStandardItem(QStringLiteral("stale"));
        item->setData(int(SketchItem), ItemTypeRole);
        item->setData(QString::fromStdString(key), ItemKeyRole);
        (root ? root : window.sketchRootItem)->appendRow(item);
    }
    window.ui->modelTreeView->setCurrentIndex(item->index());
    return item;
}

// Makes the slice node the view's selected slice through the tree.
inline void selectSlice(Window& window, const osg::Node* slice) {
    makeCurrent(window, keyOf(slice), window.sliceRootItem);
}

inline bool sketchTasksIdle(Window& window) {
    return window.viewer->findChildren<QProgressDialog*>().isEmpty();
}

// Until the window's sketch tasks are done, at most two minutes.
inline bool waitForSketchTasks(Window& window) {
    return processEventsUntil([&window] { return sketchTasksIdle(window); }, 120000);
}

} // namespace sketchscene
