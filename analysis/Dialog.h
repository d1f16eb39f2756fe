#pragma once
// Base of the tool dialogs that act on the 3D view (the segment tool's panel, the manual ridge
// dialog): a dialog of the main window that knows the window's 3D view. GUI thread only.
#include <QDialog>

class OSGViewer;

namespace dvOsgViewer {

class Dialog : public QDialog {
    Q_OBJECT
public:
    // `parentWindow` must be the main window; its 3D view becomes `viewer` (null when it has none).
    // The dialog is a tool window of its parent.
    explicit Dialog(QWidget* parentWindow);
    ~Dialog() override;

    OSGViewer* viewer = nullptr;
    QWidget* parentWindow = nullptr;
};

} // namespace dvOsgViewer
