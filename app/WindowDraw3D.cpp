// Main window: the 3D drawing handler's pannel, shortcuts, re-editing and saving.
#include "Window.h"

#include "Draw3DHelperHandle.h"
#include "Draw3DToolsBinding.h"
#include "OSGViewer.h"
#include "SketchEditingBinding.h"

void Window::bindDraw3DEditor() {
    Draw3DHelperHandle* handler = viewer ? viewer->draw3DHelperHandle : nullptr;
    if (!handler) return;
    bindDraw3DTools(*this, handler);
    bindSketchEditing(*this, handler);
}
