// Main window: the ribbon's "3D绘制工具" pannel of "开始", the categories "视图" and "设置", the
// window shortcuts Ctrl+Z / Ctrl+Y of the sketch editors, and the About dialog.
//
// Nothing chosen here is stored: background colour and ribbon theme last until the program ends.
#include "Window.h"

#include "AboutDialog.h"
#include "draw3d/Draw3DHelperHandle.h"
#include "ExclusiveActionManager.h"
#include "scene/OSGViewer.h"
#include "ribbon/RibbonBar.h"
#include "ribbon/RibbonCategory.h"
#include "ribbon/RibbonColorPaletteGrid.h"
#include "ribbon/RibbonPanel.h"
#include "ui_Window.h"

#include "draw2d/Draw_Line_DockWidget.h"
#include "draw2d/MyGraphicsView.h"

#include <QAction>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QDialog>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSettings>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QtDebug>

#include <memory>

const char* const Window::DefaultManualServer = "https://docs.morvane.example";

namespace {

// The 3D view's clear colour at start, which "重置背景色" restores.
const osg::Vec4 kDefaultBackground(0.0f, 0.31f, 0.42f, 1.0f);

QAction* newAction(QObject* parent, const QString& text, const QString& icon) {
    auto* action = new QAction(QIcon(icon), text, parent);
    action->setObjectName(text);
    return action;
}

QString drawIcon(const char* name) {
    return QStringLiteral(":/resources/icons/draw/") + QLatin1String(name);
}

QString settingIcon(const char* name) {
    return QStringLiteral(":/resources/icons/setting/") + QLatin1String(name);
}

// The buttons of "3D绘制工具", in pannel order. A tool with a draw mode is checkable; the plain
// buttons call the 3D drawing handler, all but "保存草图", which is the window's (it asks for a name).
struct DrawTool {
    const char* text;
    const char* icon;
    bool large;
    int mode;                          // 0: a plain button
    void (*call)(Draw3DHelperHandle&); // plain buttons; null for "保存草图"
    bool doorMenu;
};

const DrawTool kDrawTools[] = {
    {"保存草图", "draw-save.png", true, 0, nullptr, false},
    {"切换切片", "draw-change-plane.png", true, 0, [](Draw3DHelperHandle& h) { h.changeSlice(); }, false},
    {"自动生成", "draw-auto-generate.png", true, 0, [](Draw3DHelperHandle& h) { h.autoGenerate(); }, false},
    {"AI分割", "draw-auto-generate.png", true, 0, [](Draw3DHelperHandle& h) { h.aiGenerate(); }, false},
    {"撤销", "tool_undo.png", false, 0, [](Draw3DHelperHandle& h) { h.undo(); }, false},
    {"重做", "tool_redo.png", false, 0, [](Draw3DHelperHandle& h) { h.redo(); }, false},
    {"拟合", "draw-two-pick.png", false, 2, nullptr, false},
    {"线段", "draw-polygon.png", false, 3, nullptr, false},
    {"圆弧", "draw-circle.png", false, 4, nullptr, false},
    {"半圆", "draw-sem-circle.png", false, 8, nullptr, false},
    {"单扇", "draw-single-door.png", false, 12, nullptr, true},
    {"双扇", "draw-double-door.png", false, 13, nullptr, true},
    {"窗户", "draw-window.png", false, 14, nullptr, false},
    {"单点移动", "draw-move-line.png", false, 6, nullptr, false},
    {"线条复制", "draw-copy-line.png", false, 7, nullptr, false},
    {"线条删除", "draw-delete-line.png", false, 5, nullptr, false},
    {"单点删除", "draw-delete-line.png", false, 15, nullptr, false},
    {"框选删除", "draw-rect-delete.png", false, 9, nullptr, false},
    {"框选简化", "draw-rect-simple.png", false, 10, nullptr, false},
    {"拆分线条", "draw-one-pick.png", false, 16, nullptr, false},
    {"框选平滑", "draw-rect-simple.png", false, 11, nullptr, false},
};

// The seven standard views: text, icon, direction from the scene centre to the eye, form action.
struct StandardView {
    const char* text;
    const char* icon;
    osg::Vec3d direction;
    QAction* Ui::Window::*formAction;
};

const StandardView kStandardViews[] = {
    {"顶视图", "view_top.png", {0, 0, 1}, &Ui::Window::actionViewTop},
    {"底视图", "view_bottom.png", {0, 0, -1}, &Ui::Window::actionViewBottom},
    {"左视图", "view_left.png", {-1, 0, 0}, &Ui::Window::actionViewLeft},
    {"右视图", "view_right.png", {1, 0, 0}, &Ui::Window::actionViewRight},
    {"前视图", "view_front.png", {0, -1, 0}, &Ui::Window::actionViewFront},
    {"后视图", "view_back.png", {0, 1, 0}, &Ui::Window::actionViewBack},
    {"斜视图", "view_target.png", {-1, -1, 1}, &Ui::Window::actionViewTarget},
};

// The lines of the "快捷键" help. The keys themselves are handled by the 3D view and its handlers.
const char* const kShortcutLines[] = {
    "Shift+鼠标左键: 设置相机旋转中心",
    "Shift+鼠标中键: 平移",
    "鼠标中键: 旋转",
    "W: 漫游:向前",
    "A: 漫游:向左",
    "S: 漫游:向后",
    "D: 漫游:向右",
    "R: 漫游:上升",
    "F: 漫游:下降",
    "O: 显示:切换点线面显示模式",
    "P: 显示:显示帧率等信息",
    "数字1: 点云显示模式:反射率",
    "数字2: 点云显示模式:颜色",
};

void setBackground(OSGViewer* viewer, const osg::Vec4& color) {
    if (!viewer) return;
    viewer->getCamera()->setClearColor(color);
    viewer->update();
}

void toggleDock(QDockWidget* dock) {
    if (dock) dock->setHidden(!dock->isHidden());
}

} // namespace

// ---- "3D绘制工具" ----

void Window::createDrawPannel(RibbonCategory* page) {
    auto* undoShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Z")), this);
    undoShortcut->setObjectName(QStringLiteral("drawUndoShortcut"));
    undoShortcut->setContext(Qt::WindowShortcut);
    connect(undoShortcut, &QShortcut::activated, this, &Window::undoDrawing);
    auto* redoShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Y")), this);
    redoShortcut->setObjectName(QStringLiteral("drawRedoShortcut"));
    redoShortcut->setContext(Qt::WindowShortcut);
    connect(redoShortcut, &QShortcut::activated, this, &Window::redoDrawing);

    drawToolsPannel = page->addPanel(QStringLiteral("3D绘制工具"));
    // The view's 3D drawing handler, which the pannel's tools call; the view keeps it for its whole life.
    Draw3DHelperHandle* handler = viewer ? viewer->draw3DHelperHandle : nullptr;

    // The door-thickness menu shared by "单扇" and "双扇": the box writes every change into the
    // handler's door thickness and nothing else.
    auto* doorMenu = new QMenu(this);
    doorMenu->setObjectName(QStringLiteral("doorThicknessMenu"));
    auto* doorAction = new QWidgetAction(doorMenu);
    auto* doorWidget = new QWidget(doorMenu);
    auto* doorLayout = new QVBoxLayout(doorWidget);
    auto* doorRow = new QHBoxLayout;
    doorRow->addWidget(new QLabel(QStringLiteral("厚度(m):"), doorWidget));
    doorThicknessSpinBox = new QDoubleSpinBox(doorWidget);
    doorThicknessSpinBox->setObjectName(QStringLiteral("doorThicknessSpinBox"));
    doorThicknessSpinBox->setRange(0.01, 0.2);
    doorThicknessSpinBox->setSingleStep(0.01);
    doorThicknessSpinBox->setDecimals(2);
    if (handler) doorThicknessSpinBox->setValue(handler->doorThickness);
    doorRow->addWidget(doorThicknessSpinBox);
    doorLayout->addLayout(doorRow);
    doorAction->setDefaultWidget(doorWidget);
    doorMenu->addAction(doorAction);
    if (handler)
        connect(
            doorThicknessSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), handler,
            [handler](double metres) { handler->doorThickness = metres; }, Qt::DirectConnection);

    auto* manager = new ExclusiveActionManager(this);
    manager->setObjectName(QStringLiteral("drawToolManager"));
    QList<QAction*> actions;
    for (const DrawTool& tool : kDrawTools) {
        QAction* action = newAction(this, QString::fromUtf8(tool.text), drawIcon(tool.icon));
        if (tool.doorMenu) action->setMenu(doorMenu);
        if (tool.mode != 0) {
            action->setCheckable(true);
            const int mode = tool.mode;
            // Checked: this tool's mode. Unchecked: no tool, but only while this tool's mode is in force
            // (when another tool was chosen, its mode is already set or follows right after).
            if (handler)
                connect(action, &QAction::triggered, handler, [handler, mode](bool checked) {
                    if (checked)
                        handler->setDrawMode(mode);
                    else if (handler->drawMode == mode)
                        handler->setDrawMode(0);
                });
        } else if (!tool.call) {
            connect(action, &QAction::triggered, this, &Window::onSaveSketch);
        } else if (handler) {
            const auto call = tool.call;
            connect(action, &QAction::triggered, handler, [handler, call] { call(*handler); });
        }
        RibbonToolButton* button =
            tool.large ? drawToolsPannel->addLargeAction(action) : drawToolsPannel->addSmallAction(action);
        // The button part chooses the tool, the arrow opens the thickness menu.
        if (tool.doorMenu) button->setPopupMode(QToolButton::MenuButtonPopup);
        actions << action;
    }
    for (QAction* action : actions)
        manager->addAction(action);

    // Shown only while 3D drawing is on.
    drawToolsPannel->hide();
    if (handler)
        connect(handler, &Draw3DHelperHandle::drawEditButtonGroupDisableChange, this,
                [this](bool enable) { drawToolsPannel->setHidden(!enable); });
}

void Window::undoDrawing() {
    if (viewer && viewer->draw3DHelperHandle) viewer->draw3DHelperHandle->undo();
    if (drawLineDock && drawLineDock->canvasView()) drawLineDock->canvasView()->undo();
}

void Window::redoDrawing() {
    if (viewer && viewer->draw3DHelperHandle) viewer->draw3DHelperHandle->redo();
    if (drawLineDock && drawLineDock->canvasView()) drawLineDock->canvasView()->redo();
}

// ---- "视图" ----

void Window::showStandardView(const osg::Vec3d& direction) {
    if (viewer) viewer->setViewDirection(direction);
}

void Window::createViewCategory(RibbonCategory* page) {
    auto* panel = new RibbonPanel(QStringLiteral("视图"));
    for (const StandardView& view : kStandardViews) {
        QAction* action = newAction(this, QString::fromUtf8(view.text),
                                    QStringLiteral(":/resources/icons/") + QLatin1String(view.icon));
        const osg::Vec3d direction = view.direction;
        connect(action, &QAction::triggered, this, [this, direction] { showStandardView(direction); });
        // The form's tool-bar action of the same view goes the same way.
        if (QAction* formAction = (*ui).*(view.formAction))
            connect(formAction, &QAction::triggered, this,
                    [this, direction] { showStandardView(direction); });
        panel->addLargeAction(action);
    }
    page->addPanel(panel);
}

// ---- "设置" ----

QDialog* Window::createShortcutDialog() {
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("shortcutDialog"));
    dialog->setWindowTitle(QStringLiteral("快捷键"));
    dialog->resize(400, 300);
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QTextEdit(dialog);
    text->setObjectName(QStringLiteral("shortcutText"));
    text->setReadOnly(true);
    QString lines;
    for (const char* line : kShortcutLines)
        lines += QString::fromUtf8(line) + QLatin1Char('\n');
    text->setPlainText(lines);
    layout->addWidget(text);
    return dialog;
}

QUrl Window::manualUrl() {
    const QString fallback = QString::fromLatin1(DefaultManualServer);
    QString server = QSettings().value(QStringLiteral("ManualServer")).toString().trimmed();
    if (server.isEmpty()) server = fallback;
    // Only a web address goes to the browser: a setting naming a local program or file is refused.
    const QString scheme = QUrl(server, QUrl::TolerantMode).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qWarning().noquote() << "帮助手册地址无效:" << server;
        server = fallback;
    }
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    // The start page, 简介.html.
    return QUrl(server + QStringLiteral("/%E7%AE%80%E4%BB%8B.html"), QUrl::TolerantMode);
}

void Window::createSettingsCategory(RibbonCategory* page) {
    // 显示: background colour and ribbon theme, each a menu; the buttons themselves do nothing.
    auto* display = new RibbonPanel(QStringLiteral("显示"));

    QAction* background = newAction(this, QStringLiteral("背景设置"), settingIcon("tool_huanjing.png"));
    auto* backgroundMenu = new QMenu(this);
    backgroundMenu->setObjectName(QStringLiteral("backgroundMenu"));
    auto* paletteAction = new QWidgetAction(backgroundMenu);
    auto* paletteHolder = new QWidget(backgroundMenu);
    auto* paletteRow = new QHBoxLayout(paletteHolder);
    paletteRow->setContentsMargins(0, 0, 0, 0);
    auto* palette = new RibbonColorPaletteGrid({}, 5, paletteHolder);
    palette->setObjectName(QStringLiteral("backgroundPalette"));
    paletteRow->addWidget(palette);
    paletteAction->setDefaultWidget(paletteHolder);
    backgroundMenu->addAction(paletteAction);
    connect(palette, &RibbonColorPaletteGrid::colorClicked, this,
            [this, backgroundMenu](const QColor& color) {
                setBackground(
                    viewer, osg::Vec4(static_cast<float>(color.redF()), static_cast<float>(color.greenF()),
                                      static_cast<float>(color.blueF()), static_cast<float>(color.alphaF())));
                backgroundMenu->hide();
            });
    QAction* resetBackground =
        newAction(this, QStringLiteral("重置背景色"), settingIcon("tool_huanjing.png"));
    backgroundMenu->addAction(resetBackground);
    connect(resetBackground, &QAction::triggered, this,
            [this] { setBackground(viewer, kDefaultBackground); });
    background->setMenu(backgroundMenu);

    QAction* theme = newAction(this, QStringLiteral("主题设置"), settingIcon("tool_huanjing.png"));
    auto* themeMenu = new QMenu(this);
    themeMenu->setObjectName(QStringLiteral("themeMenu"));
    auto* themeAction = new QWidgetAction(themeMenu);
    auto* themeWidget = new QWidget(themeMenu);
    auto* themeLayout = new QVBoxLayout(themeWidget);
    auto* themeRow = new QHBoxLayout;
    themeRow->addWidget(new QLabel(QStringLiteral("主题:"), themeWidget));
    auto* themeButtons = new QButtonGroup(this);
    themeButtons->setObjectName(QStringLiteral("themeButtonGroup"));
    themeButtons->setExclusive(true);
    const struct {
        const char* text;
        RibbonBar::RibbonStyle style;
    } themes[] = {
        {"主题01", RibbonBar::RibbonStyleCompactThreeRow},
        {"主题02", RibbonBar::RibbonStyleLooseThreeRow},
        {"主题03", RibbonBar::RibbonStyleLooseTwoRow},
        {"主题04", RibbonBar::RibbonStyleCompactTwoRow},
    };
    QList<QRadioButton*> radios;
    for (const auto& t : themes) {
        auto* radio = new QRadioButton(QString::fromUtf8(t.text), themeWidget);
        radio->setObjectName(QString::fromUtf8(t.text));
        themeButtons->addButton(radio);
        themeRow->addWidget(radio);
        radios << radio;
    }
    themeLayout->addLayout(themeRow);
    themeAction->setDefaultWidget(themeWidget);
    themeMenu->addAction(themeAction);
    // Checked before the connections exist: the bar keeps its start-up style until the user picks.
    radios.first()->setChecked(true);
    for (int i = 0; i < radios.size(); ++i) {
        const int style = themes[i].style;
        connect(radios.at(i), &QRadioButton::toggled, this, [this, style](bool on) {
            if (on) ribbonBar()->setProperty("ribbonStyle", style);
        });
    }
    theme->setMenu(themeMenu);

    // A click on either button opens its menu at once; the actions have nothing to do themselves.
    display->addLargeAction(background)->setPopupMode(QToolButton::InstantPopup);
    display->addLargeAction(theme)->setPopupMode(QToolButton::InstantPopup);
    page->addPanel(display);

    // 用户偏好: the keyboard help and the settings panel.
    auto* preferences = new RibbonPanel(QStringLiteral("用户偏好"));
    QAction* shortcuts = newAction(this, QStringLiteral("快捷键"), settingIcon("tool_kuaijiejian.png"));
    connect(shortcuts, &QAction::triggered, this, [] {
        std::unique_ptr<QDialog> dialog(createShortcutDialog());
        dialog->exec();
    });
    preferences->addLargeAction(shortcuts);
    QAction* parameters = newAction(this, QStringLiteral("参数设置"), settingIcon("setting_panel.png"));
    connect(parameters, &QAction::triggered, this, &Window::openSettings);
    preferences->addLargeAction(parameters);
    page->addPanel(preferences);

    // 面板开关: the model tree and log docks.
    auto* docks = new RibbonPanel(QStringLiteral("面板开关"));
    QAction* treeDock = newAction(this, QStringLiteral("模型面板"), settingIcon("icon_panel_show.png"));
    connect(treeDock, &QAction::triggered, this, [this] { toggleDock(ui->dockWidgetTree); });
    docks->addLargeAction(treeDock);
    QAction* logDock = newAction(this, QStringLiteral("控制台面板"), settingIcon("icon_panel_show.png"));
    connect(logDock, &QAction::triggered, this, [this] { toggleDock(ui->dockWidgeLog); });
    docks->addLargeAction(logDock);
    page->addPanel(docks);

    // 帮助: the online manual and "关于我们".
    auto* help = new RibbonPanel(QStringLiteral("帮助"));
    QAction* manual = newAction(this, QStringLiteral("帮助手册"), settingIcon("tool_bangzhu.png"));
    connect(manual, &QAction::triggered, this, [] { QDesktopServices::openUrl(manualUrl()); });
    help->addLargeAction(manual);
    QAction* about = newAction(this, QStringLiteral("关于我们"), settingIcon("setting_about.png"));
    connect(about, &QAction::triggered, this, [this] {
        AboutDialog dialog(this);
        dialog.exec();
    });
    help->addLargeAction(about);
    page->addPanel(help);
}
