// Main window: the floating slice panel and the slicing switch ("点云切片").
#include "Window.h"

#include "AppSettings.h"
#include "slicing/FloatingToolBar.h"
#include "scene/OSGViewer.h"
#include "slicing/PlaneCreatorHandle.h"
#include "slicing/PlaneCreatorThreeHandle.h"
#include "slicing/SliceNodes.h"

#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <utility>

namespace {

// Keeps the panel over the 3D view when the main window moves: the panel is a top-level tool window
// placed in screen coordinates, so a move of the main window must move it too (a resize is handled
// by Window::resizeEvent).
class FloatingPanelFollower : public QObject {
public:
    FloatingPanelFollower(QObject* parent, std::function<void()> place)
        : QObject(parent), place(std::move(place)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move) place();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> place;
};

} // namespace

void Window::createFloatingToolBarPanel() {
    floatingToolBar = new FloatingToolBar(this);
    floatingToolBar->hide();
    if (viewer && viewer->planeCreatorThreeHandle)
        connect(floatingToolBar->thicknessEdit, &QLineEdit::textChanged, viewer->planeCreatorThreeHandle,
                &PlaneCreatorThreeHandle::setThickness);
    if (viewer && viewer->planeCreatorHandle)
        connect(floatingToolBar->thicknessEdit, &QLineEdit::textChanged, viewer->planeCreatorHandle,
                &PlaneCreatorHandle::setThickness);
    if (viewer && viewer->planeCreatorThreeHandle)
        connect(floatingToolBar->resetButton, &QPushButton::clicked, viewer->planeCreatorThreeHandle,
                &PlaneCreatorThreeHandle::reset);
    connect(floatingToolBar->xyPlaneButton, &QPushButton::clicked, this, &Window::changeFlipPanelMod);
    connect(floatingToolBar->threePointButton, &QPushButton::clicked, this, &Window::changeFlipPanelMod);
    // The first text change hands the start thickness to both tools.
    floatingToolBar->thicknessEdit->setText(QString::number(floatingToolBar->settings->SliceThickness));
    installEventFilter(new FloatingPanelFollower(this, [this] { placeFloatingToolBar(); }));
}

void Window::changeFlipPanelMod() {
    if (!viewer || !floatingToolBar) return;
    PlaneCreatorHandle* horizontal = viewer->planeCreatorHandle;
    PlaneCreatorThreeHandle* vertical = viewer->planeCreatorThreeHandle;
    if (floatingToolBar->xyPlaneButton->isChecked()) {
        if (horizontal) horizontal->setActive(true);
        if (vertical) vertical->setActive(false);
    } else {
        if (vertical) vertical->setActive(true);
        if (horizontal) horizontal->setActive(false);
    }
}

void Window::onSliceToggled(bool checked) {
    if (!viewer || !floatingToolBar) return;
    if (checked) {
        slicing::setSlabEnabled(*viewer, true);
        changeFlipPanelMod();
        floatingToolBar->show();
        placeFloatingToolBar();
        return;
    }
    slicing::setSlabEnabled(*viewer, false);
    if (viewer->planeCreatorHandle) viewer->planeCreatorHandle->setActive(false);
    if (viewer->planeCreatorThreeHandle) viewer->planeCreatorThreeHandle->setActive(false);
    floatingToolBar->hide();
}

// Moves a visible floating slice panel to floatingToolBarPosition(the 3D view's rectangle, the
// panel's width); a hidden or absent panel stays where it is. The panel is a top-level window, so
// the view's rectangle is taken in screen coordinates: the panel then sits over the view wherever
// the main window is, not only when it fills the screen from its top-left corner.
void Window::placeFloatingToolBar() {
    if (!floatingToolBar || floatingToolBar->isHidden() || !viewerWidget) return;
    const QRect view(viewerWidget->mapToGlobal(QPoint(0, 0)), viewerWidget->size());
    floatingToolBar->move(floatingToolBarPosition(view, floatingToolBar->width()));
}
