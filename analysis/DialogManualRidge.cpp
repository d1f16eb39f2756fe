/*
 * Builds the manual-ridge dialog and offers the sloped planes of its own copied plane list in two
 * combos. For the chosen planes it shows normal, tilt, inlier count and the angle between them.
 * Picking a plane adds a yellow point highlight under the segmentation planes group. Previewing
 * computes the ridge through the free computeRidgeFromPlanes and adds a green line to the sketch
 * group. The mode radio buttons enable the plane controls only in plane-intersection mode. Accept
 * in that mode needs a previewed ridge, and both accept and reject take highlights and preview out
 * of the scene before closing.
 */
#include "DialogManualRidge.h"

#include "FeatureExtractor.h"
#include "scene/OSGViewer.h"
#include "scene/PointNode.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <osg/Depth>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/Point>
#include <osg/StateSet>

#include <algorithm>
#include <cmath>

namespace dvOsgViewer {

namespace {

constexpr double kMinimumTilt = 10.0; // degrees; flatter planes are floors and flat roofs
constexpr double kMaximumTilt = 70.0; // degrees; steeper planes are walls
// Planes stored at exactly 10 or 70 degrees come back from their float normal a hair off.
constexpr double kTiltSlack = 1e-3;

// Text a value label shows while no plane is chosen.
const QString kNoValue = QStringLiteral("—");

QLabel* valueLabel() {
    return new QLabel(kNoValue);
}

// Horizontal separator line; buildUi spans it across all three grid columns.
QFrame* sunkenLine() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Searches only the direct children and returns the first match by name; the result is null when
// that child is not a group.
osg::Group* firstChildGroupNamed(osg::Group* group, const std::string& name) {
    if (!group) return nullptr;
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
        if (group->getChild(i)->getName() == name) return group->getChild(i)->asGroup();
    return nullptr;
}

} // namespace

DialogManualRidge::DialogManualRidge(QWidget* parent, OSGViewer* viewer, std::vector<PlaneSegment> planes,
                                     std::shared_ptr<const Cloud> cloud, int ridgeCount)
    : QDialog(parent), viewer(viewer), planes(std::move(planes)), cloud(std::move(cloud)),
      ridgeCount(ridgeCount) {
    // The combos are filled before the signals are connected. Plane controls start disabled
    // because point mode is checked by default.
    buildUi();
    fillPlaneCombos();
    planeGroup->setEnabled(false);
    previewButton->setEnabled(false);
    connect(modeGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &DialogManualRidge::onModeChanged);
    connect(plane1Combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DialogManualRidge::onPlane1Changed);
    connect(plane2Combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DialogManualRidge::onPlane2Changed);
    connect(previewButton, &QPushButton::clicked, this, &DialogManualRidge::onPreviewRidge);
    connect(okButton, &QPushButton::clicked, this, &DialogManualRidge::onAccept);
    connect(cancelButton, &QPushButton::clicked, this, &DialogManualRidge::reject);
}

DialogManualRidge::~DialogManualRidge() = default;

void DialogManualRidge::buildUi() {
    setWindowTitle(QStringLiteral("手动屋脊"));
    setMinimumWidth(460);
    setWindowIcon(QIcon(QStringLiteral(":/resources/icons/favicon_ico.ico")));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* modeBox = new QGroupBox(QStringLiteral("选择模式"));
    auto* modeLayout = new QHBoxLayout(modeBox);
    pointModeButton = new QRadioButton(QStringLiteral("点选模式"));
    planeModeButton = new QRadioButton(QStringLiteral("平面交线模式"));
    pointModeButton->setChecked(true);
    modeGroup = new QButtonGroup(this);
    // The ids 0 and 1 match the values `mode` takes on accept.
    modeGroup->addButton(pointModeButton, 0);
    modeGroup->addButton(planeModeButton, 1);
    modeLayout->addWidget(pointModeButton);
    modeLayout->addWidget(planeModeButton);
    modeLayout->addStretch();
    layout->addWidget(modeBox);

    planeGroup = new QGroupBox(QStringLiteral("平面选择（选中即预览）"));
    auto* grid = new QGridLayout(planeGroup);
    grid->setSpacing(4);
    plane1Combo = new QComboBox;
    plane1Combo->setMinimumWidth(260);
    plane2Combo = new QComboBox;
    plane2Combo->setMinimumWidth(260);
    normal1Label = valueLabel();
    tilt1Label = valueLabel();
    inliers1Label = valueLabel();
    normal2Label = valueLabel();
    tilt2Label = valueLabel();
    inliers2Label = valueLabel();
    angleLabel = valueLabel();
    // A null caption marks a separator row. Every entry, separator included, takes one grid row,
    // so the table order is the on-screen order.
    const struct {
        const char* caption;
        QWidget* widget;
    } rows[] = {
        {"屋面1:", plane1Combo},      {"  法向量:", normal1Label}, {"  倾角:", tilt1Label},
        {"  内点数:", inliers1Label}, {nullptr, nullptr},          {"屋面2:", plane2Combo},
        {"  法向量:", normal2Label},  {"  倾角:", tilt2Label},     {"  内点数:", inliers2Label},
        {nullptr, nullptr},           {"  平面夹角:", angleLabel},
    };
    int row = 0;
    for (const auto& entry : rows) {
        if (entry.caption) {
            grid->addWidget(new QLabel(QString::fromUtf8(entry.caption)), row, 0);
            grid->addWidget(entry.widget, row, 1, 1, 2);
        } else {
            grid->addWidget(sunkenLine(), row, 0, 1, 3);
        }
        ++row;
    }
    layout->addWidget(planeGroup);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    previewButton = new QPushButton(QStringLiteral("预览屋脊线"));
    okButton = new QPushButton(QStringLiteral("确定"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("取消"));
    buttons->addWidget(previewButton);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
}

// `c` is the normal's z. The absolute value gives a flipped normal the same tilt, and the clamp to
// 1 keeps acos defined when rounding pushes |c| past 1. For example, c = 0.5 gives 60 degrees and
// c = 1 gives 0.
double DialogManualRidge::tiltDegrees(float c) {
    return std::acos(std::min(1.0f, std::abs(c))) * 180.0f / 3.1415927f;
}

void DialogManualRidge::fillPlaneCombos() {
    candidatePlanes.clear();
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const double tilt = tiltDegrees(planes[i].c);
        // With the slack, a plane at 9.9995 degrees is offered and one at 9.99 is not.
        if (tilt >= kMinimumTilt - kTiltSlack && tilt <= kMaximumTilt + kTiltSlack)
            candidatePlanes.push_back(static_cast<int>(i));
    }
    {
        // Blocked so that clearing and filling do not run the slots per item; the explicit calls
        // below reset both sides once instead.
        const QSignalBlocker block1(plane1Combo);
        const QSignalBlocker block2(plane2Combo);
        plane1Combo->clear();
        plane2Combo->clear();
        for (std::size_t k = 0; k < candidatePlanes.size(); ++k) {
            const QString text = QString::number(k + 1) + QStringLiteral(" — ") +
                                 QString::fromStdString(planes[std::size_t(candidatePlanes[k])].name);
            // The item data is the index into candidatePlanes, not the plane's position in
            // `planes`. The shown number is that index plus one.
            plane1Combo->addItem(text, int(k));
            plane2Combo->addItem(text, int(k));
        }
        for (QComboBox* combo : {plane1Combo, plane2Combo}) {
            // The placeholder is inserted at row 0 after the planes; it carries data -1, so rows
            // shift but the plane items keep their data.
            combo->insertItem(0, QStringLiteral("— 请选择 —"), -1);
            combo->setCurrentIndex(0);
        }
    }
    onPlane1Changed(0);
    onPlane2Changed(0);
}

void DialogManualRidge::onPlane1Changed(int) {
    onPlaneChanged(1);
}

void DialogManualRidge::onPlane2Changed(int) {
    onPlaneChanged(2);
}

void DialogManualRidge::onPlaneChanged(int which) {
    QComboBox* combo = which == 1 ? plane1Combo : plane2Combo;
    QLabel* normal = which == 1 ? normal1Label : normal2Label;
    QLabel* tilt = which == 1 ? tilt1Label : tilt2Label;
    QLabel* inliers = which == 1 ? inliers1Label : inliers2Label;
    int& chosen = which == 1 ? plane1 : plane2;

    // The old highlight is removed before a new one is added, so each side shows at most one.
    clearHighlight(which);
    const int k = combo->currentData().toInt();
    // The placeholder's -1 and any out-of-range data both clear that side's labels and choice.
    if (k < 0 || k >= int(candidatePlanes.size())) {
        normal->setText(kNoValue);
        tilt->setText(kNoValue);
        inliers->setText(kNoValue);
        chosen = -1;
    } else {
        chosen = candidatePlanes[std::size_t(k)];
        showPlaneInfo(chosen, normal, tilt, inliers);
        highlightPlane(chosen, which);
    }

    // A pair is only measured when both sides are chosen and they are different planes.
    if (plane1 >= 0 && plane2 >= 0 && plane1 != plane2) {
        const PlaneSegment& a = planes[std::size_t(plane1)];
        const PlaneSegment& b = planes[std::size_t(plane2)];
        // The absolute dot product keeps the angle between 0 and 90 degrees. For example, normals
        // (0, 0.6, 0.8) and (0, -0.6, 0.8) give 0.28, which is about 73.7 degrees.
        const float dot = std::abs(a.a * b.a + a.b * b.b + a.c * b.c);
        const double angle = std::acos(std::min(1.0f, dot)) * 180.0f / 3.1415927f;
        angleLabel->setText(QString::number(angle, 'f', 1) + QStringLiteral("°"));
    } else {
        angleLabel->setText(kNoValue);
    }
}

// `position` indexes `planes`. Normal components are shown with three decimals, tilt with one.
void DialogManualRidge::showPlaneInfo(int position, QLabel* normal, QLabel* tilt, QLabel* inliers) {
    const PlaneSegment& plane = planes[std::size_t(position)];
    normal->setText(QStringLiteral("(%1, %2, %3)")
                        .arg(plane.a, 0, 'f', 3)
                        .arg(plane.b, 0, 'f', 3)
                        .arg(plane.c, 0, 'f', 3));
    tilt->setText(QString::number(tiltDegrees(plane.c), 'f', 1) + QStringLiteral("°"));
    inliers->setText(QString::number(plane.inliers.size()));
}

// Null without a viewer or a segmentation group, or when no direct child is named "_seg_planes_".
osg::Group* DialogManualRidge::planesGroup() const {
    if (!viewer || !viewer->segmentationGroup) return nullptr;
    return firstChildGroupNamed(viewer->segmentationGroup.get(), "_seg_planes_");
}

// The plane's geode is found by the plane's name among the planes group's children. The first
// match is used, and a non-geode match gives null.
osg::Geode* DialogManualRidge::findPlaneGeode(int position) const {
    if (position < 0 || position >= int(planes.size())) return nullptr;
    osg::Group* group = planesGroup();
    if (!group) return nullptr;
    const std::string& name = planes[std::size_t(position)].name;
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
        if (group->getChild(i)->getName() == name) return group->getChild(i)->asGeode();
    return nullptr;
}

void DialogManualRidge::highlightPlane(int position, int which) {
    osg::Geode* geode = findPlaneGeode(position);
    if (!geode || geode->getNumDrawables() == 0) return;
    // The plane's own vertex array, shared, in the highlight colour.
    PointGeometryArrays arrays;
    // The vertex array is shared with the plane's own geometry; only a new colour array is made.
    arrays.vertices = const_cast<osg::Vec3Array*>(pointVertices(geode->getDrawable(0)->asGeometry()));
    if (!arrays.vertices || arrays.vertices->empty()) return;
    arrays.colours = new osg::Vec4Array;
    arrays.colours->assign(arrays.vertices->size(), osg::Vec4(1.0f, 0.85f, 0.0f, 1.0f));
    arrays.pointSize = 8.0f;
    osg::ref_ptr<osg::Geometry> geometry = buildPointGeometry(arrays);
    // With depth testing off, the highlight is drawn over the plane's own points.
    geometry->getOrCreateStateSet()->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);

    osg::ref_ptr<osg::Geode> highlight = new osg::Geode;
    highlight->setName("_hl_plane_");
    highlight->addDrawable(geometry);
    (which == 1 ? highlight1 : highlight2) = highlight;
    // findPlaneGeode found the geode through this group just above, so the group exists here.
    planesGroup()->addChild(highlight);
    if (viewer) viewer->update();
}

void DialogManualRidge::clearHighlight(int which) {
    osg::ref_ptr<osg::Node>& highlight = which == 1 ? highlight1 : highlight2;
    if (!highlight) return;
    // The group may be gone (a reset while the dialog is open): then the node went with it.
    for (unsigned int i = highlight->getNumParents(); i > 0; --i)
        highlight->getParent(i - 1)->removeChild(highlight.get());
    highlight = nullptr;
}

void DialogManualRidge::clearPreview() {
    if (previewNode && viewer && viewer->sketchGroup) viewer->sketchGroup->removeChild(previewNode.get());
    previewNode = nullptr;
    // Any preview removal also drops the result, so accepting needs a fresh preview.
    hasResult = false;
    if (viewer) viewer->update();
}

void DialogManualRidge::onModeChanged() {
    const bool planeMode = planeModeButton->isChecked();
    planeGroup->setEnabled(planeMode);
    previewButton->setEnabled(planeMode);
    // Leaving plane mode removes highlights and preview, but the combo choices stay.
    if (!planeMode) {
        clearHighlight(1);
        clearHighlight(2);
        clearPreview();
    }
}

bool DialogManualRidge::computeRidgeFromPlanes(int first, int second, RidgeFeature& ridge) const {
    // Passes the dialog's copied planes, shared cloud and ridge count to the free function.
    return ::computeRidgeFromPlanes(planes, cloud.get(), first, second, ridgeCount, ridge);
}

void DialogManualRidge::onPreviewRidge() {
    if (plane1 < 0 || plane2 < 0) {
        QMessageBox::warning(this, QStringLiteral("选择错误"), QStringLiteral("请先选择两个屋面"));
        return;
    }
    if (plane1 == plane2) {
        QMessageBox::warning(this, QStringLiteral("选择错误"), QStringLiteral("请选择两个不同的平面"));
        return;
    }
    // Cleared before computing, so a failed computation leaves no stale line and no result.
    clearPreview();
    RidgeFeature ridge;
    if (!computeRidgeFromPlanes(plane1, plane2, ridge)) {
        QMessageBox::warning(this, QStringLiteral("计算失败"),
                             QStringLiteral("未找到屋脊，请检查所选平面是否相邻"));
        return;
    }
    result = ridge;
    hasResult = true;

    osg::ref_ptr<osg::Geometry> line = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(float(ridge.start[0]), float(ridge.start[1]), float(ridge.start[2])));
    vertices->push_back(osg::Vec3(float(ridge.end[0]), float(ridge.end[1]), float(ridge.end[2])));
    line->setVertexArray(vertices);
    osg::ref_ptr<osg::Vec4Array> colour = new osg::Vec4Array;
    colour->push_back(osg::Vec4(0.0f, 1.0f, 0.0f, 1.0f));
    // One colour for the whole line, with lighting off so it shows in full green.
    line->setColorArray(colour, osg::Array::BIND_OVERALL);
    line->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 2));
    osg::StateSet* state = line->getOrCreateStateSet();
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    state->setAttribute(new osg::LineWidth(4.0f));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("_ridge_preview_");
    geode->addDrawable(line);
    // The node is kept even without a sketch group, so clearPreview still resets it.
    previewNode = geode;
    if (viewer && viewer->sketchGroup) viewer->sketchGroup->addChild(geode);
    if (viewer) viewer->update();
}

void DialogManualRidge::onAccept() {
    const bool planeMode = planeModeButton->isChecked();
    // Point mode accepts without a ridge; the picking happens after the dialog closes.
    if (planeMode && !hasResult) {
        QMessageBox::information(this, QStringLiteral("提示"),
                                 QStringLiteral("请先点击「预览屋脊线」计算屋脊"));
        return;
    }
    // `mode` is written only here, so a rejected dialog leaves it at 0.
    mode = planeMode ? 1 : 0;
    clearHighlight(1);
    clearHighlight(2);
    clearPreview();
    accept();
}

// Cancel, and the Escape key through QDialog, both reach this override, so the scene is always
// cleaned before closing.
void DialogManualRidge::reject() {
    clearHighlight(1);
    clearHighlight(2);
    clearPreview();
    QDialog::reject();
}

} // namespace dvOsgViewer
