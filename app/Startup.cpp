#include "Startup.h"

#include "scene/OSGViewer.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QScreen>

void Startup::setDefaultSurfaceFormat() {
    OSGViewer::setDefaultSurfaceFormat();
}

void Startup::setApplicationAttributes() {
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void Startup::printPixelRatios(std::ostream& out) {
    out << "QApplication::desktop()->devicePixelRatio():" << QApplication::desktop()->devicePixelRatio()
        << std::endl;
    for (QScreen* screen : QGuiApplication::screens()) {
        out << "Screen: " << screen->name().toStdString() << std::endl;
        out << "QScreen::devicePixelRatio(): " << screen->devicePixelRatio() << std::endl;
    }
}

QFont Startup::applicationFont(qreal logicalDotsPerInch) {
    // "Microsoft YaHei" exists on Windows only; elsewhere a CJK font of the system stands in, so
    // Chinese texts never show as boxes.
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"),
                               {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("Source Han Sans SC"), QStringLiteral("Droid Sans Fallback")});
    // 8 points at 96 dpi, truncated toward zero.
    const int pointSize = static_cast<int>(logicalDotsPerInch * 8 / 96);
    return QFont(QStringLiteral("Microsoft YaHei"), pointSize);
}
