// Main window: constructor, form, docks, status bar, window events, close question, destructor.
#include "Window.h"

#include "AppSettings.h"
#include "LogSink.h"
#include "scene/OSGViewer.h"
#include "ToolInstaller.h"
#include "ribbon/RibbonBar.h"
#include "ui_Window.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QTreeView>

// The icons live in the morvane_app archive; register them explicitly, since nothing else
// references that object file and the linker would leave it out. (Q_INIT_RESOURCE must be used
// outside any namespace.)
static void registerResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)registered;
}

Window::Window(QWidget* parent)
    : RibbonMainWindow(parent), ui(std::make_unique<Ui::Window>()), settings(AppSettings::instance()) {
    // Form record and shared settings record: member initialisers above. Analysis records,
    // lists and counters start empty; the feature extractor holds its defaults.
    registerResources();

    // Converted-scene cache.
    createSceneCache();

    // Form: view actions, tool bar, docks "模型", "控制台", "属性".
    ui->setupUi(this);

    // Our ribbon has no frameless window and so no resize rubber band to switch off.

    setWindowTitle(QStringLiteral("Morvane"));

    // A fresh, empty status bar in place of the form's (QMainWindow deletes the old one).
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(status);
    ui->statusBar = status;

    // The 3D view in the centre; the form's central widget is discarded.
    createViewer();
    setCentralWidget(viewerWidget);
    ui->centralWidget = nullptr;
    ui->horizontalLayout_2 = nullptr;

    // Ribbon bar: set-up, then its categories.
    RibbonBar* bar = ribbonBar();
    bar->setPanelSpacing(5);
    bar->setRibbonStyle(RibbonBar::RibbonStyleLooseThreeRow);
    bar->setEnableWordWrap(true);
    initRibbon(bar);

    initStatusProgressBar();

    initModelTree();

    // Cache clean-up: its folder, expired files, size limit.
    initializeSceneCache();

    // Under a desktop without window manager (Xvfb) showMaximized() keeps the form's size.
    setMinimumSize(800, 600);
    showMaximized();

    setWindowIcon(QIcon(QStringLiteral(":/resources/icons/favicon_ico.ico")));

    // Custom policy without a handler: the window offers no menu of its docks and tool bars.
    setContextMenuPolicy(Qt::CustomContextMenu);

    // The property dock stays hidden for the whole run.
    ui->dockWidgetProperty->hide();

    createFloatingToolBarPanel();

    // Log messages reach the panel on the GUI thread whichever thread logged them.
    qRegisterMetaType<QtMsgType>("QtMsgType");
    connect(this, &Window::logMessage, this, &Window::handleLogMessage, Qt::QueuedConnection);

    // The program is ending: pool tasks that can end early (segmentation runs) stop at their next
    // step, so the end of the program waits for none of them.
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [channel = taskChannel.channel] { channel->requestStop(); });
}

Window::~Window() {
    // main() detaches the window from the log sink before destroying it; this is the safety net
    // for any other owner, so no message is handed to a window that is going away.
    LogSink::instance().detach(this);
    // Members go in reverse declaration order (cache, undo lists, pick handler, working clouds,
    // results, load name), then the base destroys the child widgets with the 3D view.
}

void Window::createViewer() {
    OSGViewer::setToolInstaller(&installToolHandlers);
    viewer = new OSGViewer(this);
    viewerWidget = viewer;
}

void Window::initStatusProgressBar() {
    statusProgressBar = new QProgressBar(this);
    statusProgressBar->setObjectName(QStringLiteral("statusProgressBar"));
    statusProgressBar->setRange(0, 100);
    statusProgressBar->setMaximumWidth(200);
    // Hidden before it is added, so the status bar does not show it.
    statusProgressBar->hide();
    statusBar()->setContentsMargins(20, 0, 20, 0);
    statusBar()->addWidget(statusProgressBar, 0);
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    if (ui && watched == ui->modelTreeView && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        deleteSelectedTreeItem();
        return true;
    }
    return RibbonMainWindow::eventFilter(watched, event);
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFloatingToolBar();
}

void Window::showEvent(QShowEvent* event) {
    RibbonMainWindow::showEvent(event);
}

void Window::closeEvent(QCloseEvent* event) {
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QStringLiteral("退出"), QStringLiteral("是否确认退出程序？"),
                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        // The program is ending: runs still going stop at their next step and show nothing more,
        // so no result box opens after the window has gone (its event loop would hold the program).
        taskChannel.channel->requestStop();
        event->accept();
    } else {
        event->ignore();
    }
}

QPoint Window::floatingToolBarPosition(const QRect& viewGeometry, int panelWidth) {
    return QPoint(viewGeometry.right() - panelWidth - 20, viewGeometry.top() + 30);
}
