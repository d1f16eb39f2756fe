#pragma once
// A drawing dock beside a real 3D view, and slice nodes of synthetic rooms laid out as the slicing
// tool lays them out (a translated transform over a Geode of points, user data of type 3).
#include "Draw_Line_DockWidget.h"
#include "RoomSlice.h"

#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"

#include <QAction>
#include <QStandardItem>
#include <QToolBar>

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>

#include <memory>

namespace dockfixture {

inline osg::ref_ptr<osg::MatrixTransform> sliceNode(const std::vector<Eigen::Vector3f>& local,
                                                    const osg::Vec3d& offset, const osg::Vec3d& normal) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    for (const Eigen::Vector3f& p : local)
        vertices->push_back(osg::Vec3(p.x(), p.y(), p.z()));
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, GLsizei(vertices->size())));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    osg::ref_ptr<osg::MatrixTransform> node = new osg::MatrixTransform(osg::Matrixd::translate(offset));
    node->addChild(geode.get());
    osg::ref_ptr<Pellacord_Utils::MyCustomedData> data = new Pellacord_Utils::MyCustomedData;
    data->setType(3);
    data->planeNormal = normal;
    data->planePoint = offset;
    node->setUserData(data.get());
    node->setName("平面切片");
    return node;
}

using Pellacord_Utils::keyOf;

// The dock's tool bar action with `text` (UTF-8); a test failure and null when there is none.
inline QAction* action(Draw_Line_DockWidget& dock, const char* text) {
    for (QAction* a : dock.toolBar()->actions())
        if (a->text() == QString::fromUtf8(text)) return a;
    ADD_FAILURE() << "no action " << text;
    return nullptr;
}

struct DockWithView {
    std::unique_ptr<OSGViewer> viewer;
    std::unique_ptr<Draw_Line_DockWidget> dock;
    QStandardItem sliceItem;

    DockWithView() {
        viewer = std::make_unique<OSGViewer>();
        viewer->resize(960, 640);
        dock = std::make_unique<Draw_Line_DockWidget>(nullptr, viewer.get());
        dock->resize(480, 600);
        dock->show();
    }
    ~DockWithView() {
        dock.reset();
        viewer.reset();
    }

    // Adds the slice to the slice group and selects it in the "tree".
    osg::Node* addAndSelect(osg::ref_ptr<osg::MatrixTransform> node) {
        viewer->sliceGroup->addChild(node.get());
        select(node.get());
        return node.get();
    }
    void select(osg::Node* node) {
        sliceItem.setData(QString::fromStdString(keyOf(node)), Qt::UserRole + 2);
        viewer->currentSliceItem = &sliceItem;
    }
};

} // namespace dockfixture
