/*
 * Sets the parent and tool-window flag and finds the parent's 3D view among its child widgets.
 */
#include "analysis/Dialog.h"

#include "scene/OSGViewer.h"

namespace dvOsgViewer {

Dialog::Dialog(QWidget* parentWindow) : QDialog(parentWindow), parentWindow(parentWindow) {
    if (parentWindow) viewer = parentWindow->findChild<OSGViewer*>();
    setWindowFlags(windowFlags() | Qt::Tool);
}

Dialog::~Dialog() = default;

} // namespace dvOsgViewer
