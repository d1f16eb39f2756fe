// Test entry point of the test programs that run widgets and the 3D view under Xvfb: one
// QApplication for the whole run, with the program's OpenGL surface format, so tools run in a real
// 3D view. The run works in a temporary folder, so the shared settings record reads a "config.ini"
// of its own.
#include "scene/OSGViewer.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    OSGViewer::setDefaultSurfaceFormat();
    QApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
