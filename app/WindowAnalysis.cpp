// Main window: point-cloud analysis (denoising and downsampling with undo and redo, plane and
// cylinder segmentation, the enabling of the analysis actions).
// Filled in with the analysis subsystem.
#include "Window.h"

void Window::onDenoise() {}

void Window::onDownsample() {}

void Window::onUndoPreprocess() {}

void Window::onRedoPreprocess() {}

void Window::updateFeatureButtonState() {}

void Window::updatePreprocessButtonState() {}

void Window::denoiseCloudNode(const std::string&) {}

void Window::downsampleCloudNode(const std::string&) {}
