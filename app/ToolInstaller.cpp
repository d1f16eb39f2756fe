#include "ToolInstaller.h"

#include "slicing/CadTransformHandle.h"
#include "scene/CameraCenterHandler.h"
#include "draw3d/Draw3DHelperHandle.h"
#include "scene/OSGViewer.h"
#include "slicing/PlaneCreatorHandle.h"
#include "slicing/PlaneCreatorThreeHandle.h"
#include "analysis/Segment_Handler.h"

// Registration order decides which tool sees an event first; it must stay:
//   1. camera-centre handler (rotation centre, roaming, slice outline)
//   2. horizontal slicing tool
//   3. three-point vertical slicing tool
//   4. sketch generation handler
//   5. screen-polygon segment tool
//   6. 3D drawing handler
// Each tool is kept in its member of the view and registered together with its helper nodes.
void installToolHandlers(OSGViewer& view) {
    // 1. Rotation centre, roaming keys, slice outline; its rings live in its marker group.
    auto* cameraCenter = new CameraCenterHandler(&view);
    view.cameraCenterHandler = cameraCenter;
    view.registerHandler(cameraCenter, {cameraCenter->markerGroup.get()});
    // 2. Horizontal slicing tool: helper group, then its plane group.
    view.planeCreatorHandle = new PlaneCreatorHandle(&view);
    view.registerHandler(view.planeCreatorHandle, {view.planeCreatorHandle->helperGroup.get(),
                                                   view.planeCreatorHandle->planeGroup.get()});
    // 3. Three-point vertical slicing tool: helper group, then its plane group.
    view.planeCreatorThreeHandle = new PlaneCreatorThreeHandle(&view);
    view.registerHandler(view.planeCreatorThreeHandle, {view.planeCreatorThreeHandle->helperGroup.get(),
                                                        view.planeCreatorThreeHandle->planeGroup.get()});

    // 4. Sketch generation (reached from the model tree; takes no input).
    view.cadTransformHandle = new CadTransformHandle(&view);
    view.registerHandler(view.cadTransformHandle, {view.cadTransformHandle->getHelperGroup()});

    // 5. Screen-polygon segment tool: its polygon outline camera.
    view.segmentHandler = new Segment_Handler(&view.mouseButton, &view);
    view.registerHandler(view.segmentHandler, {view.segmentHandler->root.get()});

    // 6. 3D drawing handler, last: helper group, drawing plane, drawn lines, screen overlay.
    auto* draw3D = new Draw3DHelperHandle(&view);
    view.draw3DHelperHandle = draw3D;
    view.registerHandler(draw3D, {draw3D->helperGroup.get(), draw3D->planeGroup.get(),
                                  draw3D->drawGroup.get(), draw3D->screenGroup.get()});
}
