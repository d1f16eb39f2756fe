// Main window: point-cloud analysis (feature extraction and export). Cleaning with undo and redo and
// the analysis action states: WindowPreprocess.cpp; segmentation: WindowSegmentation.cpp.
// Filled in with the analysis subsystem.
#include "Window.h"

void Window::onAutoExtract() {}

void Window::onManualRidge() {}

void Window::onExportFeatureCSV() {}

void Window::updateFeatureTree() {}

void Window::showFeatureSummary() {}
