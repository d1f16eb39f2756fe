// The 2D sketch editor in the main window: "2D绘制" creates the drawing dock once, docks it on the
// right, loads the selected slice, shows its tools' icons, and Ctrl+Z / Ctrl+Y reach its canvas.
#include "Window.h"

#include "testing/DockFixture.h"
#include "draw2d/CanvasCommand.h"
#include "draw2d/MyGraphicsView.h"
#include "draw2d/MyLineItem.h"
#include "draw2d/PointCloudItem.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsScene>
#include <QStandardItem>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

QAction* drawAction(Window& window) {
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == QStringLiteral("2D绘制")) return action;
    return nullptr;
}

} // namespace

TEST(Draw2DWindow, TheActionOpensOneDockOnTheSelectedSlice) {
    Window window;
    osg::ref_ptr<osg::MatrixTransform> slice = dockfixture::sliceNode(
        fixtures::localPoints(fixtures::room(fixtures::roomSlab(0.0, 0.2, 400))), {10, 20, 0}, {0, 0, 1});
    window.viewer->sliceGroup->addChild(slice.get());
    QStandardItem item;
    item.setData(QString::fromStdString(dockfixture::keyOf(slice.get())), ItemKeyRole);
    window.viewer->currentSliceItem = &item;

    QAction* action = drawAction(window);
    ASSERT_NE(action, nullptr);
    action->trigger();
    Draw_Line_DockWidget* dock = window.drawLineDock;
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);
    EXPECT_FALSE(dock->isHidden());
    ASSERT_NE(dock->canvasCloudItem(), nullptr);
    EXPECT_NEAR(dock->canvasCloudItem()->boundingRect().left(), 10 - 0.2, 0.05);
    // Every tool shows its picture (the program's resources are linked into the window).
    ASSERT_EQ(dock->toolBar()->actions().size(), 17);
    for (QAction* tool : dock->toolBar()->actions())
        EXPECT_FALSE(tool->icon().pixmap(24, 24).isNull()) << tool->text().toStdString();

    dock->close();
    action->trigger();
    EXPECT_EQ(window.drawLineDock, dock); // created once
    EXPECT_FALSE(dock->isHidden());

    // The window's shortcuts reach the canvas.
    auto* command = new AddLineCommand;
    command->scene = dock->canvasScene();
    command->lineItem = new MyLineItem(QLineF(10, 20, 12, 20));
    dock->canvasView()->pushCommand(command);
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(dock->canvasScene()->items().contains(command->lineItem));
    QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(dock->canvasScene()->items().contains(command->lineItem));
    window.viewer->currentSliceItem = nullptr;
}
