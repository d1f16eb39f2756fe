#pragma once
// Connects the 3D drawing handler to sketch re-editing and "保存草图" of the main window. One call,
// once both exist:
//
//     bindSketchEditing(*this, viewer->draw3DHelperHandle);
//
// The handler type is a template parameter so this header needs nothing of the drawing library; it
// must be a ToolBaseHandle (isActive(), setActive(bool), the signal onActiveChange(bool)) and offer
// the lists `polylines` and `circles` (lists of lists of osg::Vec3d world points), refresh() and
// saveSketch(const std::string&).
#include "Window.h"

#include <utility>

template <class Handler> void bindSketchEditing(Window& window, Handler* handler) {
    if (!handler) return;
    SketchEditingSeam& seam = window.sketchEditing;
    seam.isActive = [handler] { return handler->isActive(); };
    seam.announceActive = [handler] { emit handler->onActiveChange(true); };
    seam.activate = [handler] { handler->setActive(true); };
    // The handler keeps open polylines and closed loops apart, as lists of world points.
    seam.showSketch = [handler](const morvane::Sketch& sketch) {
        handler->polylines.clear();
        handler->circles.clear();
        for (const morvane::SketchLine& line : sketch.lines) {
            auto& target = line.closed() ? handler->circles : handler->polylines;
            target.emplace_back();
            for (const Eigen::Vector3d& p : line.points)
                target.back().emplace_back(p.x(), p.y(), p.z());
        }
        handler->refresh();
    };
    seam.saveSketch = [handler](const std::string& name) { handler->saveSketch(name); };
}
