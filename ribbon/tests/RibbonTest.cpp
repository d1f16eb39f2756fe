#include "RibbonBar.h"
#include "RibbonCategory.h"
#include "RibbonMainWindow.h"
#include "RibbonMenu.h"
#include "RibbonPanel.h"
#include "RibbonToolButton.h"
#include "testing/EventWait.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QWidgetAction>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct CategoryFixture : ::testing::Test {
    RibbonMainWindow window;
    RibbonBar* bar = window.ribbonBar();
    RibbonCategory* home = bar->addCategoryPage(QStringLiteral("开始"));
    RibbonCategory* view = bar->addCategoryPage(QStringLiteral("视图"));
    RibbonCategory* settings = bar->addCategoryPage(QStringLiteral("设置"));

    QWidget* shownPage() const { return bar->findChild<QStackedWidget*>()->currentWidget(); }
};

} // namespace

TEST_F(CategoryFixture, CategoriesKeepTheirOrderNamesAndTabs) {
    EXPECT_EQ(window.menuWidget(), bar);
    ASSERT_EQ(bar->categoryPages().size(), 3);
    EXPECT_EQ(bar->categoryPages().at(1), view);
    EXPECT_EQ(view->objectName(), QStringLiteral("视图"));
    EXPECT_EQ(bar->tabBar()->tabText(2), QStringLiteral("设置"));
    EXPECT_EQ(bar->categoryByName(QStringLiteral("视图")), view);
    EXPECT_EQ(bar->categoryByName(QStringLiteral("无")), nullptr);
    EXPECT_EQ(bar->currentCategory(), home);

    view->setWindowTitle(QStringLiteral("视图2"));
    EXPECT_EQ(bar->tabBar()->tabText(1), QStringLiteral("视图2"));
}

TEST_F(CategoryFixture, HidingTheCurrentCategoryShowsAVisibleOne) {
    QSignalSpy changed(bar, &RibbonBar::currentCategoryChanged);
    bar->setCurrentCategory(view);
    EXPECT_EQ(shownPage(), view);

    bar->hideCategory(view);
    EXPECT_FALSE(bar->isCategoryVisible(view));
    EXPECT_FALSE(bar->tabBar()->isTabVisible(1));
    ASSERT_NE(bar->currentCategory(), nullptr);
    EXPECT_NE(bar->currentCategory(), view);
    EXPECT_EQ(shownPage(), bar->currentCategory());

    // A hidden category cannot be made current; showing it brings its tab back.
    RibbonCategory* before = bar->currentCategory();
    bar->setCurrentCategory(view);
    EXPECT_EQ(bar->currentCategory(), before);
    bar->showCategory(view);
    EXPECT_TRUE(bar->isCategoryVisible(view));
    bar->setCurrentCategory(view);
    EXPECT_EQ(shownPage(), view);
    EXPECT_GE(changed.count(), 3);
}

TEST(RibbonBarTest, StylePropertyAcceptsTheFourStylesByNumber) {
    RibbonBar bar;
    EXPECT_EQ(bar.ribbonStyle(), RibbonBar::RibbonStyleLooseThreeRow);
    const struct {
        int value;
        RibbonBar::RibbonStyle style;
        int rows;
        bool loose;
    } cases[] = {
        {18, RibbonBar::RibbonStyleCompactThreeRow, 3, false},
        {33, RibbonBar::RibbonStyleLooseTwoRow, 2, true},
        {34, RibbonBar::RibbonStyleCompactTwoRow, 2, false},
        {17, RibbonBar::RibbonStyleLooseThreeRow, 3, true},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(bar.setProperty("ribbonStyle", c.value));
        EXPECT_EQ(bar.ribbonStyle(), c.style) << c.value;
        EXPECT_EQ(RibbonBar::rowCount(c.style), c.rows);
        EXPECT_EQ(RibbonBar::isLoose(c.style), c.loose);
    }
    // A number that is no style leaves the style as it was.
    bar.setRibbonStyle(static_cast<RibbonBar::RibbonStyle>(99));
    EXPECT_EQ(bar.ribbonStyle(), RibbonBar::RibbonStyleLooseThreeRow);

    EXPECT_TRUE(bar.setProperty("enableWordWrap", true));
    EXPECT_TRUE(bar.isEnableWordWrap());
    bar.setPanelSpacing(5);
    EXPECT_EQ(bar.panelSpacing(), 5);
}

TEST(RibbonPanelTest, ButtonsFillColumnsByTheStyleRows) {
    RibbonBar bar;
    RibbonCategory* category = bar.addCategoryPage(QStringLiteral("开始"));
    RibbonPanel* panel = category->addPanel(QStringLiteral("点云分割"));
    QAction large(QStringLiteral("去噪"));
    QAction small[4] = {QAction(QStringLiteral("撤销")), QAction(QStringLiteral("重做")),
                        QAction(QStringLiteral("重置")), QAction(QStringLiteral("清除"))};
    QAction secondLarge(QStringLiteral("平面分割"));
    RibbonToolButton* largeButton = panel->addLargeAction(&large);
    RibbonToolButton* s[4];
    for (int i = 0; i < 4; ++i)
        s[i] = panel->addSmallAction(&small[i]);
    RibbonToolButton* second = panel->addLargeAction(&secondLarge);

    EXPECT_EQ(panel->buttonForAction(&small[2]), s[2]);
    EXPECT_EQ(panel->panelActions().size(), 6);
    EXPECT_EQ(largeButton->buttonType(), RibbonToolButton::LargeButton);
    EXPECT_EQ(largeButton->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(s[0]->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    // Three rows: (column, row) of each button.
    EXPECT_EQ(panel->gridPosition(largeButton), QPoint(0, 0));
    EXPECT_EQ(panel->gridPosition(s[0]), QPoint(1, 0));
    EXPECT_EQ(panel->gridPosition(s[2]), QPoint(1, 2));
    EXPECT_EQ(panel->gridPosition(s[3]), QPoint(2, 0));
    EXPECT_EQ(panel->gridPosition(second), QPoint(3, 0));
    EXPECT_EQ(largeButton->iconSize(), QSize(32, 32));
    const int looseThreeRowHeight = category->ribbonLayout().pageHeight;

    bar.setRibbonStyle(RibbonBar::RibbonStyleCompactTwoRow);
    EXPECT_EQ(panel->gridPosition(s[1]), QPoint(1, 1));
    EXPECT_EQ(panel->gridPosition(s[2]), QPoint(2, 0));
    EXPECT_EQ(panel->gridPosition(s[3]), QPoint(2, 1));
    EXPECT_EQ(panel->gridPosition(second), QPoint(3, 0));
    EXPECT_EQ(largeButton->iconSize(), QSize(24, 24));
    EXPECT_LT(category->ribbonLayout().pageHeight, looseThreeRowHeight);
    // Compact styles show no panel titles.
    EXPECT_EQ(category->ribbonLayout().titleHeight, 0);
    bar.setRibbonStyle(RibbonBar::RibbonStyleLooseTwoRow);
    EXPECT_GT(category->ribbonLayout().titleHeight, 0);
}

TEST(RibbonToolButtonTest, WrapTextBreaksWideTextsOnly) {
    const QFontMetrics metrics(QApplication::font());
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("元数据管理"), QStringLiteral("元数据\n管理")},
        {QStringLiteral("Point cloud size"), QStringLiteral("Point\ncloud size")},
        {QStringLiteral("已经\n换行"), QStringLiteral("已经\n换行")},
        {QStringLiteral("点"), QStringLiteral("点")},
    };
    for (const auto& c : cases) {
        const int narrow = metrics.horizontalAdvance(c.text) - 1;
        EXPECT_EQ(RibbonToolButton::wrapText(c.text, metrics, narrow), c.expected) << c.text.toStdString();
        // Text that fits stays on one line.
        EXPECT_EQ(RibbonToolButton::wrapText(c.text, metrics, 10000), c.text);
    }
}

TEST(RibbonToolButtonTest, LargeButtonFollowsWordWrapAndActionChanges) {
    RibbonBar bar;
    RibbonPanel* panel = bar.addCategoryPage(QStringLiteral("开始"))->addPanel(QStringLiteral("文件"));
    QAction action(QStringLiteral("批量导入点云文件和元数据"));
    RibbonToolButton* button = panel->addLargeAction(&action);
    EXPECT_FALSE(button->text().contains(QLatin1Char('\n')));

    bar.setEnableWordWrap(true);
    EXPECT_TRUE(button->text().contains(QLatin1Char('\n')));
    action.setText(QStringLiteral("加载"));
    EXPECT_EQ(button->text(), QStringLiteral("加载"));

    // An action with a menu: the button part triggers it, the arrow opens the menu.
    QMenu menu;
    QAction withMenu(QStringLiteral("点云大小"));
    withMenu.setMenu(&menu);
    RibbonToolButton* menuButton = panel->addSmallAction(&withMenu);
    EXPECT_EQ(menuButton->popupMode(), QToolButton::MenuButtonPopup);
}

TEST(RibbonPanelTest, WidgetsTakeThePlaceOfSmallOrLargeButtons) {
    RibbonBar bar;
    RibbonCategory* category = bar.addCategoryPage(QStringLiteral("开始"));
    RibbonPanel* panel = category->addPanel(QStringLiteral("显示"));
    QAction first(QStringLiteral("反射率"));
    QAction second(QStringLiteral("颜色"));
    RibbonToolButton* button = panel->addSmallAction(&first);
    auto* spin = new QSpinBox;
    auto* slider = new QSlider(Qt::Horizontal);
    EXPECT_EQ(panel->addSmallWidget(spin), spin);
    EXPECT_EQ(panel->addLargeWidget(slider), slider);
    RibbonToolButton* after = panel->addSmallAction(&second);

    EXPECT_EQ(spin->parentWidget(), panel);
    EXPECT_EQ(panel->widgets(), (QList<QWidget*>{spin, slider}));
    EXPECT_EQ(panel->buttons(), (QList<RibbonToolButton*>{button, after}));
    // (column, row): the spin box stacks under the small button, the large widget takes a column.
    EXPECT_EQ(panel->gridPosition(button), QPoint(0, 0));
    EXPECT_EQ(panel->gridPosition(spin), QPoint(0, 1));
    EXPECT_EQ(panel->gridPosition(slider), QPoint(1, 0));
    EXPECT_EQ(panel->gridPosition(after), QPoint(2, 0));
    EXPECT_LE(spin->maximumHeight(), category->ribbonLayout().smallButtonHeight);
    EXPECT_EQ(panel->addSmallWidget(nullptr), nullptr);

    // A change of style keeps widgets in their places and fits them to the new row height.
    bar.setRibbonStyle(RibbonBar::RibbonStyleCompactTwoRow);
    EXPECT_EQ(panel->gridPosition(spin), QPoint(0, 1));
    EXPECT_EQ(spin->maximumHeight(), category->ribbonLayout().smallButtonHeight);
}

TEST(RibbonMenuTest, HoldsWidgetsAsEntries) {
    RibbonMenu menu(QStringLiteral("点云大小"));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    auto* spin = new QSpinBox;
    layout->addWidget(spin);
    QWidgetAction* entry = menu.addWidget(row);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->defaultWidget(), row);
    EXPECT_EQ(menu.actions(), (QList<QAction*>{entry}));
    EXPECT_EQ(menu.title(), QStringLiteral("点云大小"));

    // Shown, the menu shows the widget, and the widget's controls work inside it.
    QAction action(QStringLiteral("点云大小"));
    action.setMenu(&menu);
    menu.popup(QPoint(10, 10));
    QTRY_VERIFY(menu.isVisible());
    EXPECT_TRUE(spin->isVisible());
    spin->setValue(7);
    EXPECT_EQ(spin->value(), 7);
    menu.hide();
}

TEST(RibbonCategoryTest, APageWiderThanTheWindowScrollsAndKeepsEveryButtonWhole) {
    RibbonMainWindow window;
    RibbonCategory* page = window.ribbonBar()->addCategoryPage(QStringLiteral("开始"));
    const QString labels[] = {QStringLiteral("加载点云"), QStringLiteral("平面分割"),
                              QStringLiteral("透视/正交"), QStringLiteral("自动提取"),
                              QStringLiteral("元数据管理")};
    std::vector<std::unique_ptr<QAction>> actions;
    auto fill = [&](RibbonPanel* panel) {
        for (const QString& label : labels) {
            actions.push_back(std::make_unique<QAction>(label));
            panel->addLargeAction(actions.back().get());
        }
        actions.push_back(std::make_unique<QAction>(QStringLiteral("重做")));
        panel->addSmallAction(actions.back().get());
    };
    fill(page->addPanel(QStringLiteral("文件")));
    fill(page->addPanel(QStringLiteral("点云分割")));
    // Like a tool panel shown only while its tool is on: hidden when the window opens.
    RibbonPanel* late = page->addPanel(QStringLiteral("3D绘制工具"));
    fill(late);
    late->hide();
    window.resize(600, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    late->show();
    processPendingEvents();

    auto* area = page->findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    QScrollBar* bar = area->horizontalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_LT(area->viewport()->width(), area->widget()->width());
    // The scroll bar sits below the panels, not over their titles.
    EXPECT_GE(page->height(), page->ribbonLayout().pageHeight + bar->height());

    int buttons = 0;
    for (RibbonPanel* panel : page->panels()) {
        for (RibbonToolButton* button : panel->buttons()) {
            ++buttons;
            const QString text = button->text();
            EXPECT_GE(button->width(), button->sizeHint().width()) << text.toStdString();
            // Scrolling brings each button whole into view.
            area->ensureWidgetVisible(button, 0, 0);
            processPendingEvents();
            const QRect shown(button->mapTo(area->viewport(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(area->viewport()->rect().contains(shown)) << text.toStdString();
        }
    }
    EXPECT_EQ(buttons, 18);
    bar->setValue(bar->maximum());
    processPendingEvents();
    RibbonToolButton* last = late->buttons().constLast();
    EXPECT_LE(last->mapTo(area->viewport(), QPoint(last->width(), 0)).x(), area->viewport()->width());
}
