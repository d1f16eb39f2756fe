#pragma once
// Sketch generation: turns the selected slice, or every slice, into sketch nodes of closed
// polylines without blocking the window. The slice's points are gathered on the GUI thread, the
// automatic sketch runs on Qt's global thread pool behind a window-modal busy dialog, and each
// result becomes a sketch node in the view's sketch group, built on the GUI thread.
//
// The handler sits among the view's tools (fourth in line) but does nothing with input; no code
// switches it on. Its two operations are reached from the main window's slots.
//
// Threads: everything here runs on the GUI thread except the pipeline, which works on its own
// copies of the slices. Results come back through future watchers owned by the handler, so
// nothing arrives after the handler is gone. A failure inside a task (an exception of the
// pipeline or of the libraries under it) is caught there and logged; the busy dialog closes as
// usual.
#include "AutoSketch.h"
#include "SketchNode.h"
#include "scene/ToolBaseHandle.h"

#include <osg/Vec3d>

#include <string>

class AppSettings;
class OSGViewer;

class CadTransformHandle : public ToolBaseHandle {
public:
    // `settings` is read at each generation (the sketch parameters); it must outlive the handler.
    explicit CadTransformHandle(OSGViewer* view);
    CadTransformHandle(OSGViewer* view, AppSettings& settings);

    // Ignores every event.
    bool handleEvent(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa) override;

    // Sketch of the slice selected in the model tree (the view's currentSliceItem, whose
    // ItemKeyRole holds the slice's key). No selected item: info "未选中任何切片节点！"; an empty
    // key or a key no slice carries: nothing. Otherwise starts the task and returns; the sketch node
    // appears, and the model tree is told, when the task has found polylines.
    void generateCad();
    // Sketches of every slice of the view's slice group that carries user data, all gathered
    // first on the GUI thread, then sketched one after the other on a pool thread; each sketch node
    // appears as soon as its slice is done, and the model tree is told once at the end. No slices:
    // info "没有任何切片节点！".
    void generateMultiCad();

    // Writes the node of a generated sketch (writeSketchNode) into the view's sketch group; nothing
    // for a sketch without any point. Emits nothing: the caller tells the model tree.
    void buildCadSketchNode(const morvane::Sketch& sketch);

    // The pipeline's parameters as the settings record holds them now.
    slicing::SketchParameters sketchParameters() const;
    static slicing::SketchParameters sketchParametersOf(const AppSettings& settings);

    // Label of the busy dialog of one slice and of all slices.
    static constexpr const char* BusyLabelOne = "处理点云中...";
    static constexpr const char* BusyLabelAll = "处理多个切片节点...";

    AppSettings* settings;

protected:
    ~CadTransformHandle() override;
};
