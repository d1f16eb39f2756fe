#pragma once
// The modal dialog "手动屋脊": the user either chooses point-pick mode (the picking itself is the
// main window's) or two sloped roof planes of the last plane segmentation, whose ridge is computed,
// previewed as a green line in the 3D view and handed back through `result`.
//
// The planes and their working cloud are taken when the dialog is built: a plane run that finishes
// while it is open replaces the main window's records, and the combo rows must keep indexing the
// list they were made from. The working cloud is shared, never changed after its run.
//
// GUI thread only. Highlights and the preview line are in the scene only while the dialog is open.
#include "FeatureResults.h"
#include "SegmentationResults.h"

#include <QDialog>

#include <osg/Node>
#include <osg/ref_ptr>

#include <memory>
#include <vector>

class OSGViewer;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace osg {
class Geode;
class Group;
} // namespace osg

namespace pcl {
struct PointXYZRGB;
template <typename PointT> class PointCloud;
} // namespace pcl

namespace dvOsgViewer {

class DialogManualRidge : public QDialog {
    Q_OBJECT

public:
    using Cloud = pcl::PointCloud<pcl::PointXYZRGB>;

    // `planes` and `cloud` of the last plane run (copied; the cloud shared), `ridgeCount` the
    // number of ridges stored now (the id of a new ridge). `viewer` may be null (no highlights).
    DialogManualRidge(QWidget* parent, OSGViewer* viewer, std::vector<PlaneSegment> planes,
                      std::shared_ptr<const Cloud> cloud, int ridgeCount);
    ~DialogManualRidge() override;

    // Both highlights and the preview go, then the dialog is rejected.
    void reject() override;

    // The ridge of the planes at positions `first` and `second` of the plane list; false when they
    // do not meet in a ridge near their points.
    bool computeRidgeFromPlanes(int first, int second, RidgeFeature& ridge) const;

    QRadioButton* pointModeButton = nullptr;
    QRadioButton* planeModeButton = nullptr;
    QButtonGroup* modeGroup = nullptr;
    QGroupBox* planeGroup = nullptr;
    QComboBox* plane1Combo = nullptr;
    QComboBox* plane2Combo = nullptr;
    QLabel* normal1Label = nullptr;
    QLabel* tilt1Label = nullptr;
    QLabel* inliers1Label = nullptr;
    QLabel* normal2Label = nullptr;
    QLabel* tilt2Label = nullptr;
    QLabel* inliers2Label = nullptr;
    QLabel* angleLabel = nullptr;
    QPushButton* previewButton = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

    std::vector<int> candidatePlanes; // positions of the planes offered in the combos
    int mode = 0;                     // 0 point pick, 1 plane intersection; set on accept
    int plane1 = -1;
    int plane2 = -1;
    RidgeFeature result;    // the ridge previewed last
    bool hasResult = false; // a ridge is previewed and its line shown
    osg::ref_ptr<osg::Node> highlight1;
    osg::ref_ptr<osg::Node> highlight2;
    osg::ref_ptr<osg::Node> previewNode;

    // Tilt of a plane in degrees from its normal's z: 0 level, 90 vertical.
    static double tiltDegrees(float c);

public slots:
    void onModeChanged();
    void onPlane1Changed(int comboIndex);
    void onPlane2Changed(int comboIndex);
    void onPreviewRidge();
    void onAccept();

private:
    void buildUi();
    void fillPlaneCombos();
    void onPlaneChanged(int which);
    void showPlaneInfo(int position, QLabel* normal, QLabel* tilt, QLabel* inliers);
    osg::Geode* findPlaneGeode(int position) const;
    osg::Group* planesGroup() const;
    void highlightPlane(int position, int which);
    void clearHighlight(int which);
    void clearPreview();

    OSGViewer* viewer = nullptr;
    std::vector<PlaneSegment> planes;
    std::shared_ptr<const Cloud> cloud;
    int ridgeCount = 0;
};

} // namespace dvOsgViewer
