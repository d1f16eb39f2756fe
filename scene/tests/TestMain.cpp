// Test entry point: a QApplication with the same OpenGL surface format as the program (core profile
// flag, 24-bit depth, 8-bit stencil, no version request), so the 3D view runs for real under Xvfb.
#include "OSGViewer.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    OSGViewer::setDefaultSurfaceFormat();
    QApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
