// The floating slice panel of the main window, its wiring to the two slicing tools and the slicing
// switch.
#include "AppSettings.h"
#include "slicing/FloatingToolBar.h"
#include "scene/OSGViewer.h"
#include "slicing/PlaneCreatorHandle.h"
#include "slicing/PlaneCreatorThreeHandle.h"
#include "scene/PointShader.h"
#include "Window.h"
#include "testing/EventWait.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStandardItem>
#include <QTest>

#include <osg/Geode>
#include <osg/Geometry>

#include <gtest/gtest.h>

namespace {

bool slabEnabled(Window& window) {
    bool on = false;
    window.viewer->cloudGroup->getStateSet()->getUniform(PointShader::SliceEnabled)->get(on);
    return on;
}

// Where the panel belongs: over the 3D view's top-right corner, in screen coordinates.
QPoint expectedPanelPosition(Window& window) {
    const QRect view(window.viewerWidget->mapToGlobal(QPoint(0, 0)), window.viewerWidget->size());
    return Window::floatingToolBarPosition(view, window.floatingToolBar->width());
}

} // namespace

TEST(WindowSlicing, ThePanelIsBuiltHiddenAndHandsTheSettingsThicknessToBothTools) {
    AppSettings::instance().SliceThickness = 35;
    Window window;
    AppSettings::instance().SliceThickness = 20;
    ASSERT_NE(window.floatingToolBar, nullptr);
    EXPECT_EQ(window.floatingToolBar->parentWidget(), &window);
    EXPECT_FALSE(window.floatingToolBar->isVisible());
    EXPECT_EQ(window.floatingToolBar->thicknessEdit->text(), QStringLiteral("35"));
    ASSERT_NE(window.viewer->planeCreatorHandle, nullptr);
    ASSERT_NE(window.viewer->planeCreatorThreeHandle, nullptr);
    EXPECT_EQ(window.viewer->planeCreatorHandle->thickness, 35);
    EXPECT_EQ(window.viewer->planeCreatorThreeHandle->thickness, 35);
    // Later changes of the setting do not reach the panel.
    EXPECT_EQ(window.floatingToolBar->thicknessEdit->text(), QStringLiteral("35"));
    EXPECT_FALSE(window.viewer->planeCreatorHandle->isActive());
    EXPECT_FALSE(window.viewer->planeCreatorThreeHandle->isActive());
}

TEST(WindowSlicing, TheSwitchActivatesTheChosenToolAndShowsThePanelOverTheView) {
    Window window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PlaneCreatorHandle& horizontal = *window.viewer->planeCreatorHandle;
    PlaneCreatorThreeHandle& vertical = *window.viewer->planeCreatorThreeHandle;
    FloatingToolBar& panel = *window.floatingToolBar;

    window.onSliceToggled(true);
    EXPECT_TRUE(slabEnabled(window));
    EXPECT_TRUE(horizontal.isActive());
    EXPECT_FALSE(vertical.isActive());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.pos(), expectedPanelPosition(window));

    // "立面" switches to the three-point tool; it shows no slab before its plane exists.
    panel.threePointButton->click();
    EXPECT_TRUE(vertical.isActive());
    EXPECT_FALSE(horizontal.isActive());
    EXPECT_FALSE(slabEnabled(window));
    panel.threePointButton->click(); // again: the activation runs again, the choice stays
    EXPECT_TRUE(vertical.isActive());
    EXPECT_TRUE(panel.threePointButton->isChecked());

    // The thickness goes to both tools, one text change at a time.
    panel.thicknessEdit->clear();
    EXPECT_EQ(horizontal.thickness, 0);
    EXPECT_EQ(vertical.thickness, 0);
    QTest::keyClicks(panel.thicknessEdit, QStringLiteral("150"));
    EXPECT_EQ(horizontal.thickness, 150);
    EXPECT_EQ(vertical.thickness, 150);

    // Off: both tools off, no slab, panel hidden.
    window.onSliceToggled(false);
    EXPECT_FALSE(slabEnabled(window));
    EXPECT_FALSE(horizontal.isActive());
    EXPECT_FALSE(vertical.isActive());
    EXPECT_FALSE(panel.isVisible());

    // On again: the tool last chosen, the typed thickness.
    window.onSliceToggled(true);
    EXPECT_TRUE(vertical.isActive());
    EXPECT_FALSE(horizontal.isActive());
    EXPECT_EQ(panel.thicknessEdit->text(), QStringLiteral("150"));

    // Back to "水平面": the horizontal tool and its slab.
    panel.xyPlaneButton->click();
    EXPECT_TRUE(horizontal.isActive());
    EXPECT_FALSE(vertical.isActive());
    EXPECT_TRUE(slabEnabled(window));
}

TEST(WindowSlicing, ResetResetsTheThreePointToolAlsoWhileTheOtherToolIsOn) {
    Window window;
    window.onSliceToggled(true);
    PlaneCreatorThreeHandle& vertical = *window.viewer->planeCreatorThreeHandle;
    vertical.picks.push_back({1, 2, 3});
    vertical.normal = osg::Vec3d(0, 1, 0);
    window.floatingToolBar->resetButton->click();
    EXPECT_TRUE(vertical.picks.empty());
    EXPECT_EQ(vertical.normal, osg::Vec3d(0, 0, 1));
    EXPECT_TRUE(window.viewer->planeCreatorHandle->isActive());
    EXPECT_TRUE(slabEnabled(window)); // the horizontal tool's slab stays
}

TEST(WindowSlicing, AVisiblePanelFollowsTheViewWhenTheWindowIsResizedOrMoved) {
    Window window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    FloatingToolBar& panel = *window.floatingToolBar;

    // Hidden: left where it is (once the window has its new size).
    panel.move(7, 9);
    const int wider = window.width() + 60;
    window.resize(wider, window.height());
    EXPECT_TRUE(processEventsUntil([&] { return window.width() == wider; }, 5000));
    EXPECT_EQ(panel.pos(), QPoint(7, 9));

    // Shown: the window's resize and move events place it again (the panel is a top-level window
    // of its own, so its new position arrives as an event too).
    window.onSliceToggled(true);
    const QPoint shown = panel.pos();
    const int narrower = window.width() - 120;
    window.resize(narrower, window.height());
    EXPECT_TRUE(processEventsUntil(
        [&] { return window.width() == narrower && panel.pos() == expectedPanelPosition(window); }, 5000));
    EXPECT_EQ(panel.pos(), expectedPanelPosition(window));
    EXPECT_EQ(panel.pos(), shown - QPoint(120, 0));
    const QPoint moved = window.pos() + QPoint(40, 25);
    window.move(moved);
    EXPECT_TRUE(processEventsUntil(
        [&] { return window.pos() == moved && panel.pos() == expectedPanelPosition(window); }, 5000));
    EXPECT_EQ(panel.pos(), expectedPanelPosition(window));
    EXPECT_EQ(panel.pos(), shown + QPoint(-120 + 40, 25));
}

TEST(WindowSlicing, ACutIsListedInTheSliceBranch) {
    Window window;
    // A small cloud: a column of points from 0 to 3 m every 5 cm.
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    for (int i = 0; i <= 60; ++i)
        points->push_back(osg::Vec3(1.0f, 2.0f, i * 0.05f));
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(points.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points->size())));
    osg::ref_ptr<osg::Geode> cloud = new osg::Geode;
    cloud->addDrawable(geometry.get());
    window.viewer->cloudGroup->addChild(cloud.get());

    window.onSliceToggled(true);
    PlaneCreatorHandle& horizontal = *window.viewer->planeCreatorHandle;
    ASSERT_TRUE(horizontal.isActive());
    horizontal.cut(); // what a right-button release runs
    ASSERT_EQ(window.viewer->sliceGroup->getNumChildren(), 1u);
    ASSERT_EQ(window.sliceRootItem->rowCount(), 1);
    EXPECT_EQ(window.sliceRootItem->child(0)->text(), QStringLiteral("平面切片"));
}
