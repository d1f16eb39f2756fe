// Writing the canvas back into the 3D scene as a sketch node.
#include "Draw_Line_DockWidget.h"

void Draw_Line_DockWidget::saveInTree() {}
