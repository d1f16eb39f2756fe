#pragma once
// The 2D drawing dock beside a real 3D view, and slice nodes of synthetic rooms (the shared
// slice-node fixture). Its users link the draw2d library.
#include "draw2d/Draw_Line_DockWidget.h"

#include "scene/MyCustomedData.h"
#include "scene/OSGViewer.h"
#include "scene/TreeItemRoles.h"
#include "testing/Fixtures.h"
#include "testing/SliceNodeFixture.h"

#include <QAction>
#include <QStandardItem>
#include <QToolBar>

#include <gtest/gtest.h>

#include <osg/MatrixTransform>

#include <memory>

namespace dockfixture {

// The dock's slices: points without colours, cut by a plane through the offset.
inline osg::ref_ptr<osg::MatrixTransform> sliceNode(const std::vector<Eigen::Vector3f>& local,
                                                    const osg::Vec3d& offset, const osg::Vec3d& normal) {
    return fixtures::sliceNode(local, offset, normal, offset, fixtures::PointColours::None);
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
        sliceItem.setData(QString::fromStdString(keyOf(node)), ItemKeyRole);
        viewer->currentSliceItem = &sliceItem;
    }
};

} // namespace dockfixture
