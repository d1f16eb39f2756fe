#pragma once
// What re-editing a sketch ("编辑草图-3D绘制") and saving the 3D drawing ("保存草图") need of the 3D
// drawing handler. The main window calls the handler only through these entries, which stay empty
// until the handler is bound (bindSketchEditing, SketchEditingBinding.h); an empty entry means the
// program has no 3D drawing handler, and the window then tells the user and changes nothing.
#include "common/Sketch.h"

#include <functional>
#include <string>
#include <vector>

struct SketchEditingSeam {
    std::function<bool()> isActive;       // the handler is on (a slice is being drawn on)
    std::function<void()> announceActive; // emits the handler's onActiveChange(true)
    std::function<void()> activate;       // switches it on: loads the selected slice, its plane and points
    // Replaces the handler's polyline and circle lists by the sketch's lines ("Line_Strip" and
    // "Circle") and redraws them.
    std::function<void(const morvane::Sketch& sketch)> showSketch;
    // Saves the handler's drawing as a sketch node of the given name (UTF-8).
    std::function<void(const std::string& name)> saveSketch;

    bool bound() const { return isActive && announceActive && activate && showSketch; }
};
