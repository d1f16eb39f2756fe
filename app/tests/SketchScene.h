#pragma once
// Scenes of the sketch and DXF tests of the main window, built in code: a scanned room as a cloud
// node made by the display conversion, slices cut out of it with the slab filter, model-tree items
// naming nodes, waiting for the sketch tasks, and answering the file dialog.
#include "ModelTreeRoles.h"
#include "MyCustomedData.h"
#include "OSGViewer.h"
#include "PointCloud.h"
#include "PointCloudGeometry.h"
#include "SlabFilter.h"
#include "testing/EventWait.h"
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
#include <random>

namespace sketchscene {

// A 10 x 6 m room (inner faces), walls 0.2 m thick and 3 m high, scanned on both wall faces, with
// its floor and a round column (radius 0.3 m at the room's centre), placed with its inner corner
// at `corner` (world coordinates). Points are scattered at random with 1 mm of noise.
struct Room {
    double x0 = 0.0, y0 = 0.0; // inner corner
    double width = 10.0, depth = 6.0, wall = 0.2, height = 3.0;
    double columnRadius = 0.3;
    double cx() const { return x0 + width / 2.0; }
    double cy() const { return y0 + depth / 2.0; }
};

// The room's points in scene coordinates (world + shift), `density` points per square metre of
// surface.
inline PointCloud roomCloud(const Room& room, double density, const osg::Vec3d& shift = osg::Vec3d()) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    PointCloud cloud;
    auto add = [&](double x, double y, double z) {
        cloud.x.push_back(static_cast<float>(x + shift.x()));
        cloud.y.push_back(static_cast<float>(y + shift.y()));
        cloud.z.push_back(static_cast<float>(z + shift.z()));
        cloud.r.push_back(200);
        cloud.g.push_back(190);
        cloud.b.push_back(170);
    };
    auto noise = [&] { return 0.001 * (2.0 * u(rng) - 1.0); };
    auto faces = [&](double ax, double ay, double bx, double by) {
        const double length = std::hypot(bx - ax, by - ay);
        const int n = static_cast<int>(length * room.height * density);
        const double nx = -(by - ay) / length, ny = (bx - ax) / length;
        for (int i = 0; i < n; ++i) {
            const double t = u(rng), e = noise();
            add(ax + t * (bx - ax) + e * nx, ay + t * (by - ay) + e * ny, room.height * u(rng));
        }
    };
    for (double grow : {0.0, room.wall}) {
        const double x0 = room.x0 - grow, y0 = room.y0 - grow;
        const double x1 = room.x0 + room.width + grow, y1 = room.y0 + room.depth + grow;
        faces(x0, y0, x1, y0);
        faces(x1, y0, x1, y1);
        faces(x1, y1, x0, y1);
        faces(x0, y1, x0, y0);
    }
    const int floorPoints = static_cast<int>(room.width * room.depth * density / 4.0);
    for (int i = 0; i < floorPoints; ++i)
        add(room.x0 + room.width * u(rng), room.y0 + room.depth * u(rng), noise());
    const int columnPoints = static_cast<int>(2.0 * M_PI * room.columnRadius * room.height * density);
    for (int i = 0; i < columnPoints; ++i) {
        const double a = 2.0 * M_PI * u(rng), r = room.columnRadius + noise();
        add(room.cx() + r * std::cos(a), room.cy() + r * std::sin(a), room.height * u(rng));
    }
    cloud.pointCount = cloud.x.size();
    cloud.zMin = 0.0f;
    cloud.zMax = static_cast<float>(room.height);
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
