// The 2D sketch editor in the main window: "2D绘制" opens the drawing dock on the selected slice (the
// window's Ctrl+Z / Ctrl+Y reach its canvas after the 3D drawing tool: WindowRibbonView.cpp).
#include "Window.h"

#include "draw2d/Draw_Line_DockWidget.h"

void Window::openDrawLineDock() {
    if (!drawLineDock) {
        drawLineDock = new Draw_Line_DockWidget(this, viewer);
        addDockWidget(Qt::RightDockWidgetArea, drawLineDock);
    }
    drawLineDock->loadSelectedSlice();
    drawLineDock->show();
}
