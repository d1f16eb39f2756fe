// Main window: the screen-polygon segment tool ("点云裁剪"). The tool itself (panel, cut, backup)
// lives in analysis/Dialog_segment_tool; the window creates its panel once and ties the panel's end
// back to the ribbon action.
#include "Window.h"

#include "analysis/Dialog_segment_tool.h"

#include <QAction>
#include <QPointer>

void Window::onSegmentToolToggled(bool on, QAction* action) {
    if (!viewer) return;
    if (!segmentTool) {
        segmentTool = new Dialog_segment_tool(this);
        // Accept and cancel end the tool; the action follows without running this slot again.
        connect(segmentTool, &Dialog_segment_tool::activeCanceled, this,
                [action = QPointer<QAction>(action)](bool checked) { setActionChecked(action, checked); });
    }
    segmentTool->switchTool(on);
}

void Window::setActionChecked(QAction* action, bool checked) {
    if (action) action->setChecked(checked);
}
