// The home category on a full-HD screen with 3D drawing on: its panels are then wider than the
// window, and the page scrolls sideways instead of squeezing the buttons (and eliding their labels).
#include "ImportTestSupport.h"

#include "draw3d/Draw3DHelperHandle.h"
#include "ribbon/RibbonBar.h"
#include "ribbon/RibbonCategory.h"
#include "ribbon/RibbonPanel.h"
#include "ribbon/RibbonToolButton.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

TEST(RibbonFullHd, HomeWithTheDrawingPanelScrollsAndKeepsEveryButtonWhole) {
    WindowUnderTest window;
    window->resize(1920, 1050);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window.get()));
    ASSERT_EQ(window->width(), 1920);
    // 3D drawing switched on: the handler shows the pannel "3D绘制工具".
    ASSERT_TRUE(window->viewer->draw3DHelperHandle);
    emit window->viewer->draw3DHelperHandle->drawEditButtonGroupDisableChange(true);
    processPendingEvents();

    RibbonCategory* home = window->ribbonBar()->categoryByName(QStringLiteral("开始"));
    ASSERT_TRUE(home);
    RibbonPanel* drawing = home->panelByName(QStringLiteral("3D绘制工具"));
    ASSERT_TRUE(drawing);
    ASSERT_TRUE(drawing->isVisible());
    auto* area = home->findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    QScrollBar* bar = area->horizontalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->maximum(), 0);

    int shown = 0;
    for (RibbonPanel* panel : home->panels()) {
        if (!panel->isVisible()) continue;
        for (RibbonToolButton* button : panel->buttons()) {
            if (!button->isVisible()) continue;
            ++shown;
            const std::string text = button->text().toStdString();
            EXPECT_GE(button->width(), button->sizeHint().width()) << text;
            // Each action can be scrolled whole into view.
            area->ensureWidgetVisible(button, 0, 0);
            processPendingEvents();
            const QRect place(button->mapTo(area->viewport(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(area->viewport()->rect().contains(place)) << text;
        }
    }
    EXPECT_GE(shown, 40);

    // Scrolled to the end, the last button of the drawing pannel shows whole.
    bar->setValue(bar->maximum());
    processPendingEvents();
    RibbonToolButton* last = drawing->buttons().constLast();
    const QRect place(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(area->viewport()->rect().contains(place));
}
