// Main window: point-cloud analysis (plane and cylinder segmentation, feature extraction and
// export). Cleaning with undo and redo and the analysis action states: WindowPreprocess.cpp.
// Filled in with the analysis subsystem.
#include "Window.h"

void Window::onPlaneSegmentation() {}

void Window::onCylinderSegmentation() {}

void Window::onResetSegmentation() {}

void Window::onAutoExtract() {}

void Window::onManualRidge() {}

void Window::onExportFeatureCSV() {}

void Window::updateFeatureTree() {}

void Window::showFeatureSummary() {}
