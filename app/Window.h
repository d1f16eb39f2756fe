#pragma once
// The main window: the program's switchboard. Ribbon actions, the model tree's context panel and
// the keyboard shortcuts call its slots, and it holds the state several subsystems share (the
// current load name, the analysis results, the preprocessing undo stacks, the settings record and
// the converted-scene cache).
//
// The implementation is split by area, one file each, so every area's code has one owner:
//   Window.cpp          constructor, form, docks, status bar, window events, close question, destructor
//   WindowLog.cpp       log(), handleLogMessage()
//   WindowSettings.cpp  openSettings(), applySettings()
//   WindowRibbon.cpp    initRibbon() and the category builders
//   WindowModelTree.cpp model tree set-up, rebuilds, check boxes, context panel
//   WindowImport.cpp    opening and loading clouds, showPointCloud, progress
//   WindowBatch.cpp     converted-scene cache set-up, batch import, metadata manager, batch progress
//   WindowSlicing.cpp   floating slice panel
//   WindowSketch.cpp    sketch generation, sketch re-edit
//   WindowExport.cpp    DXF and LAS export, toGb2312String()
//   WindowDelete.cpp    unloading and deleting tree nodes
//   WindowPreprocess.cpp denoising and downsampling with undo and redo, analysis action states
//   WindowFeatures.cpp  feature extraction, markers and tree, CSV export, manual ridge
//   WindowSegmentation.cpp plane and cylinder segmentation, the "分割结果" branch, reset
//   WindowSegmentTool.cpp the screen-polygon segment tool ("点云裁剪")
//
// Threads: everything runs on the GUI thread except log(), which any thread may call.
#include "analysis/FeatureExtractor.h"
#include "analysis/FeatureResults.h"
#include "analysis/PreprocessUndoEntry.h"
#include "ribbon/RibbonMainWindow.h"
#include "analysis/Segmentation.h"
#include "analysis/SegmentationResults.h"
#include "TaskChannel.h"

#include <Eigen/Core>
#include <osg/Vec3d>
#include <osg/ref_ptr>
#include <osgGA/GUIEventHandler>

#include <QMap>
#include <QMetaType>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AppSettings;
class DialogBatchImport;
class Dialog_segment_tool;
class QStringList;
struct BatchImportEntry;
class Draw_Line_DockWidget;
class FloatingToolBar;
class OSGViewer;
class OsgbCache;
class PointCloud;
class QAction;
class QDialog;
class QDoubleSpinBox;
class QFrame;
class QModelIndex;
class QProgressBar;
class QStandardItem;
class QStandardItemModel;
class QUrl;
class RibbonBar;
class RibbonCategory;
class RibbonPanel;

namespace osg {
class Group;
}

namespace pcl {
struct PointXYZRGB;
template <typename PointT> class PointCloud;
} // namespace pcl

namespace Ui {
class Window;
}

// Queued calls by slot name carry these types (progress reports, log messages).
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(QtMsgType)

class Window : public RibbonMainWindow {
    Q_OBJECT

public:
    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    // ---- logging (WindowLog.cpp) ----
    // Any thread: prefixes the UTF-8 message with "[local time] " and emits logMessage, whose
    // queued connection brings it to the log panel on the GUI thread.
    void log(QtMsgType type, const std::string& message);

    // ---- import (WindowImport.cpp) ----
    // Opens one cloud file given as a path in the file-name encoding; true when a load started or
    // the cache served it.
    bool openPointCloudFile(const std::string& filePath);
    // Starts the display conversion of one cloud on a pool task; the record is moved in, never
    // copied. `fileName` names the node ("PointCloud" when empty), `filePath` is the source file
    // (the cache key; empty: not cached) and `sourceName` the node's source name, carried with the
    // cloud so that loads running side by side each tag their own node; `shift` is the scene shift
    // the coordinates were read with (recorded on the node). A cloud without points is ignored.
    void startDisplayConversion(PointCloud&& cloud, const std::string& fileName, const std::string& filePath,
                                const std::string& sourceName, const osg::Vec3d& shift);

    // ---- batch import (WindowBatch.cpp) ----
    // The batch step: one file of the running batch has a cloud in the scene (the display end with
    // the node name, or the cache-hit road's completion report with the stem). Each file of the
    // batch is counted once: further clouds of a file with several point views are only marked.
    // Nothing happens while no batch runs.
    void countBatchFile(const std::string& fileName);
    // The failure step: the file of that stem will yield no cloud (read error, no points, failed
    // conversion). It is counted as done, shown as "加载失败" and logged, so the dialog does not wait
    // for it. The load road calls it wherever a file of a running batch ends without a cloud; an
    // unsupported extension (openPointCloudFile returning false) is counted by the batch itself.
    void countBatchFailure(const std::string& fileName);
    // Starts a batch for `dialog`: progress 0 of N, then openPointCloudFile for every path in order.
    void processBatchFiles(DialogBatchImport* dialog, const std::vector<std::string>& filePaths);
    // The main window's import after its file dialog: remembers the folder, probes the files, merges
    // them into the stored list (a listed path takes its fresh probe), refreshes the load statuses,
    // writes the list and runs the dialog. True once the dialog has closed; false for no file.
    bool batchImportFiles(const QStringList& files);
    // A batch dialog on `entries`, child of this window, whose processFiles starts a batch and whose
    // closing stores its list and ends the batch. Deleted when it closes.
    DialogBatchImport* createBatchDialog(const std::vector<BatchImportEntry>& entries);
    // Names of the cloud group's nodes (the stems of the loaded files).
    std::vector<std::string> cloudNodeNames() const;

    // ---- export (WindowExport.cpp) ----
    // A path from a dialog as the bytes the file readers and writers open (the system's file-name
    // encoding).
    static std::string toGb2312String(const QString& path);

    // ---- window (Window.cpp) ----
    // Where the floating slice panel goes: 20 px left of the 3D view's right edge, 30 px below its
    // top (the view's geometry in window coordinates).
    static QPoint floatingToolBarPosition(const QRect& viewGeometry, int panelWidth);

    // ---- ribbon, home category (WindowRibbon.cpp) ----
    // The check state of a ribbon action from a tool's "off" signal (code changes of the check state
    // do not trigger the action).
    static void setActionChecked(QAction* action, bool checked);

    // ---- 3D drawing tools, view and settings categories (WindowRibbonView.cpp) ----
    // Ctrl+Z / Ctrl+Y: undo or redo in the 3D drawing tool, then in the 2D canvas when its dock exists.
    void undoDrawing();
    void redoDrawing();
    // The camera on the standard view along `direction` (ribbon "视图" and the form's tool bar).
    void showStandardView(const osg::Vec3d& direction);
    // The online manual's start page on the documentation server of the native setting "ManualServer".
    static QUrl manualUrl();
    static const char* const DefaultManualServer;
    // The "快捷键" help: a parentless dialog listing the view's keys and mouse commands.
    static QDialog* createShortcutDialog();

    // ---- model tree (WindowModelTree.cpp; roles and item types in ModelTreeRoles.h) ----
    // Model, five roots, view settings and connections; once, from the constructor.
    void initModelTree();
    // Answer to OSGViewer::onUpdateModelList: the cloud, slice, sketch and segmentation branches,
    // in this order. The feature branch is rebuilt by its own runs only.
    void refreshModelTree();
    // Rebuild one node branch whole from its scene group: one item per child, in child order, its
    // check mark mirroring the node mask. updateSliceTree first clears the view's selected slice
    // when it points into the branch.
    void updateCloudTree();
    void updateSliceTree();
    void updateSketchTree();
    // Rebuilds the "分割结果" branch from segmentationResults (point-cloud analysis).
    void updateSegmentationTree();
    // The current item changed: a slice item becomes the view's selected slice and is outlined,
    // any other item (or none) clears the selected slice. Only `current` is used.
    void onTreeCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    // Shows (item checked) or hides every child of `group` whose user-data key equals the item's key.
    void setNodesVisibleByKey(osg::Group* group, QStandardItem* item);
    // states[text] = checked for every item below `parent`, depth first; a later item of the same
    // text replaces an earlier one.
    void collectCheckStates(QStandardItem* parent, QMap<QString, bool>& states);

    // ---- analysis (WindowPreprocess.cpp, WindowFeatures.cpp) ----
    // Denoise or downsample the one cloud node whose user-data key is `key` (8-bit).
    void denoiseCloudNode(const std::string& key);
    void downsampleCloudNode(const std::string& key);

    // ---- features (WindowFeatures.cpp) ----
    // Writes the feature table to `path` (UTF-8 text), in file coordinates, whole or not at all;
    // false when it could not be written completely.
    bool writeFeatureCSV(const FeatureResults& store, const std::string& path);
    // A point of the store (scene coordinates) in file coordinates, as the user reads it.
    osg::Vec3d featureWorld(const std::array<double, 3>& scenePoint) const;
    // ---- plane and cylinder segmentation (WindowSegmentation.cpp) ----
    // The finite points of the first visible cloud node as the runs' source, and the node's name
    // ("Cloud" when it has none); null when there is no such node or it has no finite point.
    SegmentationCloudPtr segmentationSource(std::string& sourceName);
    // GUI-thread ends of the runs: result nodes, records (the combined one and the run's), tree,
    // log line and result box.
    void applyPlaneSegmentationResult(const SegmentationResults& result, std::int32_t count,
                                      const SegmentationCloudPtr& workingCloud);
    void applyCylinderSegmentationResult(const SegmentationResults& result, std::int32_t count,
                                         const SegmentationCloudPtr& workingCloud);
    // The task bodies on Qt's global thread pool; they reach the window only through the task channel.
    enum class SegmentationKind { Planes, Cylinders };
    struct SegmentationTaskArgs;
    // The analysis a segmentation task runs on its pool thread, with the task's settings and its stop
    // step. Empty: the analysis library's plane or cylinder run. A task takes the runner in effect
    // when it starts (a test puts one that fails here).
    using SegmentationRunner = std::function<SegmentationRun(const SegmentationTaskArgs& args,
                                                             const SegmentationProgress& progress)>;
    SegmentationRunner segmentationRunner;
    static void planeSegmentationTask(const SegmentationTaskArgs& args);
    static void cylinderSegmentationTask(const SegmentationTaskArgs& args);

private:
    // Shows the progress bar, logs the start line (%1 = points) and starts the task of args.kind.
    void startSegmentationTask(SegmentationTaskArgs args, const QString& startLine);
    static void runSegmentationTask(const SegmentationTaskArgs& args);
    void applySegmentationResult(SegmentationKind kind, const SegmentationResults& result, std::int32_t count,
                                 const SegmentationCloudPtr& workingCloud);
    // A run has ended, with its result or its failure: the progress bar, which every run shares,
    // goes only once no run of either kind is left.
    void endSegmentationRun();
    // Runs started and not yet ended (GUI thread).
    int segmentationRunsGoing = 0;

public:
    // ---- deletion (WindowDelete.cpp) ----
    // Segmentation results: a folder ("seg_folder_plane" or "seg_folder_cylinder"), or one segment
    // by its name and kind ("plane", "cylinder", "remaining"); records, scene nodes and branch.
    void deleteSegmentFolder(const QString& folderKey);
    void deleteSegment(const QString& key, const QString& kind);
    // Features: a folder ("feature_folder_ridge", "feature_folder_column"; any other key removes
    // no feature but rebuilds the markers), or the feature of one feature item (a whole ridge for
    // any of its three points).
    void deleteFeatureFolder(const QString& folderKey);
    void deleteFeature(QStandardItem* item);

    // ---- context panel (WindowTreeMenu.cpp) ----
    // Adds a button running `action` to the context panel being built by slotTreeMenu.
    void addContextButton(const QString& text, std::function<void()> action);
    // Top-left corner (window coordinates) of a context panel of `panelSize` requested at `requested`:
    // kept 8 px inside the window, and at (8, 8) when the window is smaller than the panel.
    static QPoint contextPanelPosition(const QPoint& requested, const QSize& panelSize,
                                       const QSize& windowSize);

signals:
    void logMessage(QtMsgType level, QString msg);

public slots:
    // import (WindowImport.cpp)
    bool onOpen();
    bool loadPointCloudWithPDAL(std::string filepath, std::string filename);
    bool loadPointCloudWithPCL(std::string filepath, std::string filename);
    bool onBatchImport();
    bool onMetadataManager();
    bool onSave();
    void onExportComplete(std::string newDirString);
    // The cloud is taken by constant reference: a queued call already holds its own copy, and a
    // second copy of tens of millions of points would only cost time and memory. The normalised
    // signature is the same as by value, so calls by name are unchanged.
    void showPointCloud(const PointCloud& cloud, std::string filename, std::string filepath);
    void showPointCloud(const PointCloud& cloud, std::string filename);
    void onExportFailed(std::string fileName);
    void onExportProcess(std::string fileName, int process);
    // analysis (WindowPreprocess.cpp, WindowFeatures.cpp)
    void onDenoise();
    void onDownsample();
    void onPlaneSegmentation();
    void onCylinderSegmentation();
    void onResetSegmentation();
    void onUndoPreprocess();
    void onRedoPreprocess();
    void onAutoExtract();
    void onManualRidge();
    void onExportFeatureCSV();
    void updateFeatureTree();
    void showFeatureSummary();
    void updateFeatureButtonState();
    void updatePreprocessButtonState();
    // features (WindowFeatures.cpp): a point picked for the manual ridge, posted by its pick handler
    void onManualRidgePointPicked(const osg::Vec3d& point);
    // segment tool (WindowSegmentTool.cpp): the checkable ribbon action "点云裁剪" calls this with its
    // new check state and itself; on creates the tool's panel on first use.
    void onSegmentToolToggled(bool on, QAction* action);
    // slicing (WindowSlicing.cpp)
    void createFloatingToolBarPanel();
    void changeFlipPanelMod();
    // The checkable ribbon action "点云切片" calls this with its new check state: on switches the
    // slab colouring on, activates the tool chosen on the floating panel and shows the panel; off
    // switches both tools and the slab colouring off and hides the panel.
    void onSliceToggled(bool checked);
    // deletion (WindowDelete.cpp)
    void slotUnloadLodPoint();
    void slotUnloadSlicePoint();
    void slotUnloadCAD();
    void slotBatchUnloadSlices();
    void slotBatchUnloadCADs();
    // export (WindowExport.cpp)
    void saveSlicePoint();
    // sketches (WindowSketch.cpp): sketch of the selected slice, sketches of all slices
    void slotGenerateCad();
    void slotGenerateMultiCad();
    // DXF export (WindowExport.cpp): the current sketch item 2D / 3D on layer "0", all sketches
    // 2D / 3D with one layer per sketch
    void saveCADPoint2DXF();
    void saveCADPoint3DXF();
    void saveCAD2DXF_Layer_2D();
    void saveCAD2DXF_Layer_3D();
    // logging (WindowLog.cpp)
    void handleLogMessage(QtMsgType level, QString msg);
    // sketches (WindowSketch.cpp): opens the current sketch item in the 3D drawing handler on its
    // slice; "保存草图": asks for a name and saves the 3D drawing as a sketch node
    void reEditCadFile();
    void onSaveSketch();
    // settings (WindowSettings.cpp)
    void openSettings();
    void applySettings();
    // model tree (WindowModelTree.cpp)
    void slotTreeMenu(QPoint pos);
    void slotTreeMenuExpand(bool checked);
    void slotTreeMenuCollapse(bool checked);
    void slotTreeItemChange(QStandardItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    // ---- shared state, in the order the window builds and destroys it ----

    // The 3D view in the centre; viewerWidget is the same widget seen as a plain QWidget.
    OSGViewer* viewer = nullptr;
    QWidget* viewerWidget = nullptr;
    // Stem of the file opened last (8-bit); the source name of the next cloud node.
    std::string currentLoadName;
    // The 2D drawing dock, created on first use and kept from then on (Qt child of the window).
    Draw_Line_DockWidget* drawLineDock = nullptr;
    // The model tree's item model (see initModelTree).
    QStandardItemModel* treeModel = nullptr;
    // The form: docks, tool bar, view actions, by object name.
    std::unique_ptr<Ui::Window> ui;
    // Status-bar progress bar of long operations, range 0 to 100, hidden while idle.
    QProgressBar* statusProgressBar = nullptr;
    // The five roots of the model tree: "点云", "切片", "草图", "分割结果", "特征点".
    QStandardItem* cloudRootItem = nullptr;
    QStandardItem* sliceRootItem = nullptr;
    QStandardItem* sketchRootItem = nullptr;
    QStandardItem* segmentationRootItem = nullptr;
    QStandardItem* featureRootItem = nullptr;
    // The batch-import dialog whose batch is running, or null; the files in the batch and those
    // counted so far; the stems of the files not counted yet (one per file, repeats kept).
    DialogBatchImport* batchDialog = nullptr;
    int batchTotal = 0;
    int batchCount = 0;
    std::vector<std::string> batchPending;
    // The ten analysis actions of the ribbon, enabled by updatePreprocessButtonState and
    // updateFeatureButtonState; null until the ribbon creates them.
    QAction* actionDenoise = nullptr;
    QAction* actionDownsample = nullptr;
    QAction* actionPlaneSegmentation = nullptr;
    QAction* actionCylinderSegmentation = nullptr;
    QAction* actionResetSegmentation = nullptr;
    QAction* actionUndoPreprocess = nullptr;
    QAction* actionRedoPreprocess = nullptr;
    QAction* actionAutoExtract = nullptr;
    QAction* actionManualRidge = nullptr;
    QAction* actionExportFeatureCSV = nullptr;
    // The home category's switch of the 3D drawing handler ("3D绘制").
    QAction* actionDraw3D = nullptr;
    // The pannel "3D绘制工具" of "开始", hidden while 3D drawing is off, and its door-thickness box.
    RibbonPanel* drawToolsPannel = nullptr;
    QDoubleSpinBox* doorThicknessSpinBox = nullptr;
    // Segmentation results: the combined record shown in the tree, the last plane run's and the
    // last cylinder run's.
    SegmentationResults segmentationResults;
    SegmentationResults planeResults;
    SegmentationResults cylinderResults;
    // Extracted ridges and columns, and the extraction parameters.
    FeatureResults features;
    FeatureExtractor featureExtractor;
    // Working clouds of the last plane and cylinder runs; the segment indices refer to them.
    std::shared_ptr<pcl::PointCloud<pcl::PointXYZRGB>> planeWorkingCloud;
    std::shared_ptr<pcl::PointCloud<pcl::PointXYZRGB>> cylinderWorkingCloud;
    // Manual-ridge picking: on/off, points received, the points (world, metres), the pick handler.
    bool manualRidgePicking = false;
    int manualRidgePickCount = 0;
    osg::Vec3d manualRidgePoints[2];
    osg::ref_ptr<osgGA::GUIEventHandler> manualRidgeHandler;
    // Denoise and downsample undo and redo, newest at the back, at most 20 entries together.
    std::vector<PreprocessUndoEntry> preprocessUndoStack;
    std::vector<PreprocessUndoEntry> preprocessRedoStack;
    // The segment tool's floating panel, created on the tool's first use (Qt child of the window).
    Dialog_segment_tool* segmentTool = nullptr;
    // The floating slice panel over the 3D view's top-right corner (Qt child of the window).
    FloatingToolBar* floatingToolBar = nullptr;
    // The process-wide settings record.
    AppSettings& settings;
    // The converted-scene cache. Its destructor waits a few seconds at most for writers still
    // running, then cancels them; an entry is written whole or not at all.
    std::shared_ptr<OsgbCache> osgbCache;

private:
    // Constructor steps (Window.cpp).
    void createViewer();
    void initStatusProgressBar();
    // Ribbon (WindowRibbon.cpp).
    void initRibbon(RibbonBar* bar);
    void createStartPannels(RibbonCategory* page);
    void createDrawPannel(RibbonCategory* page);
    void createViewCategory(RibbonCategory* page);
    void createSettingsCategory(RibbonCategory* page);
    // Keeps a visible floating slice panel at its place over the 3D view (WindowSlicing.cpp).
    void placeFloatingToolBar();
    // Converted-scene cache (WindowBatch.cpp): construction and start-up clean-up.
    void createSceneCache();
    void initializeSceneCache();
    // Batch import (WindowBatch.cpp): the dialog's closing (stores its list, ends the batch), and the
    // progress after a file was counted (closes the dialog at the total).
    void onBatchDialogFinished(DialogBatchImport* dialog);
    void advanceBatch();
    // Ends manual-ridge picking: flag and count cleared, action unchecked, pick handler removed.
    void endManualRidgePicking();
    // The tree's Delete key action (WindowDelete.cpp).
    void deleteSelectedTreeItem();
    // The item of the tree's current row (column 0), or null (WindowDelete.cpp).
    QStandardItem* currentTreeItem() const;

    // The open context panel of the model tree, and whether it holds a button yet (WindowTreeMenu.cpp).
    QPointer<QFrame> treeContextPanel;
    bool treeContextPanelHasButton = false;
    // Home category (WindowRibbon.cpp): the point size action of the tool bar with its menu, and
    // the 2D drawing dock.
    QAction* createPointSizeAction();
    void openDrawLineDock();
    // Load and display-conversion tasks (WindowImport.cpp, where the records are defined). They run
    // on Qt's global thread pool and reach the window only through its task channel.
    struct LoadTaskArgs;
    struct DisplayTaskArgs;
    struct DisplayResult;
    static void readPointCloudWithPDAL(const LoadTaskArgs& args);
    static void readPointCloudWithPCL(const LoadTaskArgs& args);
    static void buildPointCloudGeometry(DisplayTaskArgs& args);
    // The display end, on the GUI thread: tags the node, adds it to the scene, caches and lists it.
    void addPointCloudNode(DisplayResult& result);
    // What every cloud load ends with (the display end, a cache hit, a converted scene folder): the
    // node joins the cloud group and the view is fitted, then the cloud and slice branches of the
    // tree and the analysis actions follow the new scene.
    void showLoadedCloudNode(osg::Node* node);

public:
    // The scene shift the load road resolved, published on the GUI thread: the view's copy takes it
    // and the log says so.
    void takeSceneShift(const Eigen::Vector3d& shift);
    // A cached node's shift becomes the scene's when none is set; true when the scene's shift equals
    // it afterwards (else the file is read again).
    bool adoptCachedShift(const osg::Vec3d& shift);

    // The road from pool tasks back to this window (TaskChannel.h): queued calls, log lines,
    // progress reports and the scene shift go through it while the window exists.
    // The window's end of the channel. Keep it the last member, so it is destroyed first: from then on
    // a task still running posts nothing more and never reaches a window that is going away.
    struct TaskChannelEnd {
        explicit TaskChannelEnd(Window* window);
        ~TaskChannelEnd();
        TaskChannelEnd(const TaskChannelEnd&) = delete;
        TaskChannelEnd& operator=(const TaskChannelEnd&) = delete;
        std::shared_ptr<TaskChannel> channel;
    };
    TaskChannelEnd taskChannel{this};
};
