/*
 * Tests of the main window's form after construction, its close confirmation, where the floating
 * panel sits, the settings dialog's save, the startup surface format and font, and the path bytes
 * handed to writers. Each window test builds its own Window and reads its public members and ui
 * pointers directly. answerNextMessageBox answers a message box ahead of time, and LogCapture
 * collects log output, so no test waits on a user. The startup test puts back the default surface
 * format it changes, so the tests after it see the earlier format.
 */
#include "AppSettings.h"
#include "testing/LogCapture.h"
#include "testing/DialogAnswerer.h"
#include "ribbon/RibbonBar.h"
#include "ribbon/RibbonCategory.h"
#include "SettingsPanel.h"
#include "Startup.h"
#include "Window.h"
#include "ui_Window.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDockWidget>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSurfaceFormat>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

// The window is expected to be visible with no call to show(), so construction alone must show it.
// The property dock is expected hidden, while the tree and log docks sit in the left and bottom
// areas.
TEST(WindowTest, FormHoldsTheDocksToolBarAndStatusProgressBar) {
    Window window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Morvane"));
    EXPECT_EQ(window.objectName(), QStringLiteral("Window"));
    EXPECT_EQ(window.minimumSize(), QSize(800, 600));
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.centralWidget(), window.viewerWidget);
    EXPECT_EQ(&window.settings, &AppSettings::instance());

    EXPECT_EQ(window.ui->dockWidgetTree->windowTitle(), QStringLiteral("模型"));
    EXPECT_FALSE(window.ui->dockWidgetTree->features() & QDockWidget::DockWidgetClosable);
    EXPECT_EQ(window.dockWidgetArea(window.ui->dockWidgetTree), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window.ui->dockWidgeLog->windowTitle(), QStringLiteral("控制台"));
    EXPECT_EQ(window.dockWidgetArea(window.ui->dockWidgeLog), Qt::BottomDockWidgetArea);
    EXPECT_EQ(window.ui->dockWidgetProperty->windowTitle(), QStringLiteral("属性"));
    EXPECT_FALSE(window.ui->dockWidgetProperty->isVisible());
    EXPECT_TRUE(window.ui->modelTreeView->isHeaderHidden());
    EXPECT_EQ(window.ui->modelTreeView->selectionBehavior(), QAbstractItemView::SelectRows);

    // The seven view actions come first; the home category's display actions follow them.
    const QList<QAction*> views = window.ui->mainToolBar->actions().mid(0, 7);
    // mid(0, 7) returns fewer actions when the toolbar holds fewer, so this assert keeps the loop
    // below from reading past the end of views.
    ASSERT_EQ(views.size(), 7);
    const QStringList texts = {QStringLiteral("顶视图"), QStringLiteral("底视图"), QStringLiteral("左视图"),
                               QStringLiteral("右视图"), QStringLiteral("前视图"), QStringLiteral("后视图"),
                               QStringLiteral("斜视图")};
    for (int i = 0; i < views.size(); ++i) {
        EXPECT_EQ(views[i]->text(), texts[i]);
        // The action's text is streamed into the failure message to name the action whose icon is
        // missing.
        EXPECT_FALSE(views[i]->icon().isNull()) << texts[i].toStdString();
    }
    // The tooltips are checked on their own because the expected tooltip differs from the action's
    // text.
    EXPECT_EQ(window.ui->actionViewTop->toolTip(), QStringLiteral("顶面"));
    EXPECT_EQ(window.ui->actionViewBottom->toolTip(), QStringLiteral("底面视角"));
    EXPECT_EQ(window.toolBarArea(window.ui->mainToolBar), Qt::LeftToolBarArea);

    // The assert ends the test on a null bar, before the dereferences below.
    ASSERT_NE(window.statusProgressBar, nullptr);
    EXPECT_FALSE(window.statusProgressBar->isVisible());
    EXPECT_EQ(window.statusProgressBar->maximum(), 100);
    EXPECT_EQ(window.statusProgressBar->maximumWidth(), 200);

    QStringList categories;
    for (RibbonCategory* category : window.ribbonBar()->categoryPages())
        categories << category->windowTitle();
    // Comparing whole lists checks the order and the count of the ribbon categories together.
    EXPECT_EQ(categories,
              QStringList({QStringLiteral("开始"), QStringLiteral("视图"), QStringLiteral("设置")}));
    EXPECT_EQ(window.ribbonBar()->ribbonStyle(), RibbonBar::RibbonStyleLooseThreeRow);
}

TEST(WindowTest, AnsweringNoToTheCloseQuestionKeepsTheWindow) {
    Window window;
    // The test sets a load name before the refused close and checks afterwards that refusing left
    // it unchanged.
    window.currentLoadName = "scan";
    // The answer is armed before close(), because the question box blocks. The returned object
    // records whether a box came and what its title and text were.
    auto answer = answerNextMessageBox(QMessageBox::No);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(answer->answered);
    EXPECT_EQ(answer->title, QStringLiteral("退出"));
    EXPECT_EQ(answer->text, QStringLiteral("是否确认退出程序？"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.currentLoadName, "scan");

    // Arming again replaces the earlier answer object, so the checks below concern only the second
    // close.
    answer = answerNextMessageBox(QMessageBox::Yes);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

// The expected points follow x = view.right() − width − 20 and y = view.top() + 30. For example,
// QRect(250, 120, 800, 500) has right() = 1049, so x = 1049 − 150 − 20 = 879 and y = 120 + 30 =
// 150.
TEST(WindowTest, FloatingPanelSitsBelowTheTopRightCornerOfTheView) {
    const struct {
        QRect view;
        int width;
        QPoint expected;
    } cases[] = {
        {QRect(0, 0, 1000, 600), 200, QPoint(999 - 200 - 20, 30)},
        {QRect(250, 120, 800, 500), 150, QPoint(1049 - 150 - 20, 150)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Window::floatingToolBarPosition(c.view, c.width), c.expected);
}

TEST(WindowTest, SettingsDialogLogsTheElevenValuesAndClosesOnSave) {
    Window window;
    // The dialog is modal yet visible once openSettings() returns, so the call must not block in
    // an event loop of its own.
    window.openSettings();
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("settingsDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("设置"));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_TRUE(dialog->isVisible());

    // The capture starts after the dialog opens, so only the messages of the save click are
    // counted.
    LogCapture capture;
    dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    const QStringList debug = capture.texts(QtDebugMsg);
    // The assert guards the at(1) and last() reads below.
    ASSERT_EQ(debug.size(), 11);
    EXPECT_EQ(debug.first(), QStringLiteral("显示加速: true"));
    EXPECT_EQ(debug.at(1), QStringLiteral("切片厚度: 20"));
    EXPECT_EQ(debug.last(), QStringLiteral("降采样启用: true"));
    EXPECT_TRUE(capture.texts(QtInfoMsg).contains(QStringLiteral("保存成功!")));
    EXPECT_FALSE(dialog->isVisible());
    // The file name is relative, so it is resolved against the test's working directory.
    EXPECT_TRUE(QFile::exists(QStringLiteral("config.ini")));
}

TEST(StartupTest, SurfaceFormatAndFontFollowThePlatformDecisions) {
    // The default format is saved here and restored after the checks, because
    // setDefaultSurfaceFormat changes process-wide state.
    const QSurfaceFormat saved = QSurfaceFormat::defaultFormat();
    Startup::setDefaultSurfaceFormat();
    const QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    EXPECT_EQ(format.profile(), QSurfaceFormat::CoreProfile);
    EXPECT_EQ(format.depthBufferSize(), 24);
    EXPECT_EQ(format.stencilBufferSize(), 8);
    // No version of 3.2 or more: Debian's OpenSceneGraph draws nothing in such a core context.
    EXPECT_LT(qMakePair(format.majorVersion(), format.minorVersion()), qMakePair(3, 2));
    QSurfaceFormat::setDefaultFormat(saved);

    // The expected sizes follow 8 × dpi / 96 in whole points: 120 dpi gives 10 and 144 gives 12,
    // while 100 dpi gives 8.33 and expects 8.
    const struct {
        qreal dpi;
        int points;
    } cases[] = {{96, 8}, {120, 10}, {144, 12}, {100, 8}};
    for (const auto& c : cases) {
        const QFont font = Startup::applicationFont(c.dpi);
        EXPECT_EQ(font.pointSize(), c.points) << c.dpi;
        EXPECT_EQ(font.family(), QStringLiteral("Microsoft YaHei"));
    }
    // The family Qt really uses can draw Chinese.
    const QFontInfo used(Startup::applicationFont(96));
    EXPECT_TRUE(QFontMetrics(Startup::applicationFont(96)).inFont(QChar(0x6A21)))
        << used.family().toStdString();
}

TEST(WindowTest, PathsReachTheWritersInTheFileNameEncoding) {
    const QString path = QStringLiteral("/tmp/测量/切片 1.dxf");
    // The path holds non-ASCII characters and a space. The expected bytes are those of
    // QFile::encodeName, which is the file system's encoding.
    EXPECT_EQ(Window::toGb2312String(path), QFile::encodeName(path).toStdString());
}
