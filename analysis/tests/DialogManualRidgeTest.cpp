// The manual ridge dialog on a labelled gable house: the plane rows, their values, the highlights
// in the segmentation group, the preview line and the ridge it hands back. The dialog is driven
// through its slots and buttons without being shown; the 3D view only lends its groups.
#include "FeatureScenes.h"

#include "analysis/DialogManualRidge.h"
#include "scene/OSGViewer.h"
#include "testing/DialogAnswerer.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <osg/Geode>
#include <osg/Geometry>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace feature_scenes;
using dvOsgViewer::DialogManualRidge;

// The plane Geodes a plane run leaves in the segmentation group: "_seg_planes_" holding one point
// Geode per plane, named after it.
void addPlaneNodes(OSGViewer& view, const Scene& scene) {
    // One point Geode per plane, built from scene.cloud at the plane's inlier indices and named
    // after the plane, all placed under "_seg_planes_". Because planeNodes() reads child 0 of
    // segmentationGroup, this group must be the first child added there.
    osg::ref_ptr<osg::Group> planes = new osg::Group;
    planes->setName("_seg_planes_");
    for (const PlaneSegment& plane : scene.planes) {
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
        for (std::int32_t i : plane.inliers) {
            const pcl::PointXYZRGB& p = scene.cloud[std::size_t(i)];
            vertices->push_back(osg::Vec3(p.x, p.y, p.z));
        }
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(vertices);
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, GLsizei(vertices->size())));
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->setName(plane.name);
        geode->addDrawable(geometry);
        planes->addChild(geode);
    }
    view.segmentationGroup->addChild(planes);
}

// Counts only direct children whose names match exactly; a null group gives 0.
int childrenNamed(osg::Group* group, const std::string& name) {
    int count = 0;
    for (unsigned int i = 0; group && i < group->getNumChildren(); ++i)
        count += group->getChild(i)->getName() == name ? 1 : 0;
    return count;
}

// Each test gets a freshly built gable house and viewer, so the highlights and previews left by
// one test cannot reach another.
class DialogManualRidgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene.addGableHouse(0.005);
        view = std::make_unique<OSGViewer>();
        addPlaneNodes(*view, scene);
    }

    // Passes scene.planes as they stand at the time of the call, so a test that appends planes
    // must do so before making the dialog. Going by the first test, ridgeCount becomes the id of
    // the ridge the dialog returns.
    std::unique_ptr<DialogManualRidge> makeDialog(int ridgeCount = 0) {
        auto cloud = std::make_shared<FeatureCloud>(scene.cloud);
        return std::make_unique<DialogManualRidge>(nullptr, view.get(), scene.planes, cloud, ridgeCount);
    }

    // Assumes the "_seg_planes_" group added in SetUp is still the first child of the segmentation
    // group.
    osg::Group* planeNodes() const { return view->segmentationGroup->getChild(0)->asGroup(); }

    Scene scene;
    std::unique_ptr<OSGViewer> view;
};

// The roof normal (0, 0.423, 0.906) is (0, sin 25°, cos 25°). The dot product of the two roof
// normals is 0.906² − 0.423², about cos 50°, which gives the 50.0° angle. Row 0 of each combo is
// the placeholder.
TEST_F(DialogManualRidgeTest, BothRoofsArePreviewedAsTheirRidge) {
    auto dialog = makeDialog(3);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("手动屋脊"));
    EXPECT_FALSE(dialog->planeGroup->isEnabled());
    EXPECT_FALSE(dialog->previewButton->isEnabled());

    // Only the two 25 degree roofs are offered: the ground is level, the walls are vertical.
    ASSERT_EQ(dialog->plane1Combo->count(), 3);
    EXPECT_EQ(dialog->plane1Combo->itemText(0), QStringLiteral("— 请选择 —"));
    EXPECT_EQ(dialog->plane1Combo->itemText(1), QStringLiteral("1 — 平面2"));
    EXPECT_EQ(dialog->plane2Combo->itemText(2), QStringLiteral("2 — 平面3"));
    EXPECT_EQ(dialog->angleLabel->text(), QStringLiteral("—"));

    dialog->planeModeButton->click();
    EXPECT_TRUE(dialog->planeGroup->isEnabled());
    EXPECT_TRUE(dialog->previewButton->isEnabled());
    dialog->plane1Combo->setCurrentIndex(1);
    dialog->plane2Combo->setCurrentIndex(2);
    EXPECT_EQ(dialog->plane1, 1);
    EXPECT_EQ(dialog->plane2, 2);
    EXPECT_EQ(dialog->tilt1Label->text(), QStringLiteral("25.0°"));
    EXPECT_EQ(dialog->tilt2Label->text(), QStringLiteral("25.0°"));
    EXPECT_EQ(dialog->normal1Label->text(), QStringLiteral("(0.000, 0.423, 0.906)"));
    EXPECT_EQ(dialog->inliers1Label->text(), QString::number(scene.planes[1].inliers.size()));
    EXPECT_EQ(dialog->angleLabel->text(), QStringLiteral("50.0°"));
    EXPECT_EQ(childrenNamed(planeNodes(), "_hl_plane_"), 2);

    dialog->previewButton->click();
    ASSERT_TRUE(dialog->hasResult);
    const RidgeFeature& ridge = dialog->result;
    EXPECT_EQ(ridge.type, "手动屋脊");
    EXPECT_EQ(ridge.id, 3);
    EXPECT_EQ(ridge.planeId1, 1);
    EXPECT_EQ(ridge.planeId2, 2);
    for (const auto* p : {&ridge.start, &ridge.end, &ridge.top}) {
        EXPECT_NEAR((*p)[1], 0.0, 0.02);
        EXPECT_NEAR((*p)[2], kRidgeZ, 0.02);
    }
    EXPECT_NEAR(std::min(ridge.start[0], ridge.end[0]), -5.0, 0.05);
    EXPECT_NEAR(std::max(ridge.start[0], ridge.end[0]), 5.0, 0.05);

    // The green line lies on the ridge.
    ASSERT_EQ(childrenNamed(view->sketchGroup.get(), "_ridge_preview_"), 1);
    const osg::Geode* preview = view->sketchGroup->getChild(0)->asGeode();
    const auto* line =
        dynamic_cast<const osg::Vec3Array*>(preview->getDrawable(0)->asGeometry()->getVertexArray());
    ASSERT_TRUE(line && line->size() == 2);
    EXPECT_NEAR((*line)[0].z(), kRidgeZ, 0.02);
    EXPECT_NEAR((*line)[1].z(), kRidgeZ, 0.02);

    // Accepting hands the ridge over and leaves nothing of the dialog in the scene.
    dialog->okButton->click();
    // The call is qualified with QDialog:: because the dialog's own result member hides
    // QDialog::result().
    EXPECT_EQ(dialog->QDialog::result(), QDialog::Accepted);
    EXPECT_EQ(dialog->mode, 1);
    EXPECT_NEAR(dialog->result.start[2], kRidgeZ, 0.02);
    EXPECT_EQ(childrenNamed(planeNodes(), "_hl_plane_"), 0);
    EXPECT_EQ(childrenNamed(view->sketchGroup.get(), "_ridge_preview_"), 0);
}

// Choosing the rows in reverse order (2, then 1) still previews a ridge. Switching to point mode
// drops the result, the preview and both highlights, and accepting then reports mode 0.
TEST_F(DialogManualRidgeTest, PointModeAfterAPreviewClearsItAndAcceptsWithModeZero) {
    auto dialog = makeDialog();
    dialog->planeModeButton->click();
    dialog->plane1Combo->setCurrentIndex(2);
    dialog->plane2Combo->setCurrentIndex(1);
    dialog->previewButton->click();
    ASSERT_TRUE(dialog->hasResult);
    ASSERT_EQ(childrenNamed(view->sketchGroup.get(), "_ridge_preview_"), 1);

    dialog->pointModeButton->click();
    EXPECT_FALSE(dialog->hasResult);
    EXPECT_FALSE(dialog->planeGroup->isEnabled());
    EXPECT_EQ(childrenNamed(view->sketchGroup.get(), "_ridge_preview_"), 0);
    EXPECT_EQ(childrenNamed(planeNodes(), "_hl_plane_"), 0);
    dialog->okButton->click();
    EXPECT_EQ(dialog->QDialog::result(), QDialog::Accepted);
    EXPECT_EQ(dialog->mode, 0);
}

// Every refusal shows its box and keeps the dialog open without a ridge. The scene's plane list
// gains a copy of roof 1 moved up 1 m (parallel to it) and a roof facing +x whose line with roof 1
// passes far from the house (no points near it).
TEST_F(DialogManualRidgeTest, RefusalsShowTheirBoxAndKeepTheDialogOpen) {
    // The far plane has the normal (sin 25°, 0, cos 25°) and d = −100 cos 25°, so it meets z = 100
    // at x = 0. Its 25° tilt still gets it offered in the combos.
    PlaneSegment parallel = scene.planes[1];
    parallel.d -= 1.0f;
    parallel.name = "parallel";
    scene.planes.push_back(parallel);
    PlaneSegment far = scene.planes[1];
    far.a = float(std::sin(25.0 * kPi / 180.0));
    far.b = 0.0f;
    far.c = float(std::cos(25.0 * kPi / 180.0));
    far.d = -100.0f * far.c;
    far.name = "far";
    scene.planes.push_back(far);
    // Combo rows: 1 roof 1, 2 roof 2, 3 the parallel copy, 4 the far roof.
    struct Case {
        const char* what;
        int row1, row2;
        bool preview; // press 预览屋脊线, else 确定 without a preview
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {"no planes chosen", 0, 0, true, "选择错误", "请先选择两个屋面"},
        {"one plane chosen", 1, 0, true, "选择错误", "请先选择两个屋面"},
        {"the same plane twice", 2, 2, true, "选择错误", "请选择两个不同的平面"},
        {"parallel planes", 1, 3, true, "计算失败", "未找到屋脊，请检查所选平面是否相邻"},
        {"no points near the line", 1, 4, true, "计算失败", "未找到屋脊，请检查所选平面是否相邻"},
        {"accepting without a preview", 1, 2, false, "提示", "请先点击「预览屋脊线」计算屋脊"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dialog = makeDialog();
        dialog->planeModeButton->click();
        ASSERT_EQ(dialog->plane1Combo->count(), 5);
        dialog->plane1Combo->setCurrentIndex(c.row1);
        dialog->plane2Combo->setCurrentIndex(c.row2);
        // The answerer is armed before the click so that the modal box opening during the click is
        // answered Ok. A result of 0 means the dialog was neither accepted nor rejected.
        auto box = answerNextMessageBox(QMessageBox::Ok);
        (c.preview ? dialog->previewButton : dialog->okButton)->click();
        EXPECT_TRUE(box->answered);
        EXPECT_EQ(box->title, QString::fromUtf8(c.title));
        EXPECT_EQ(box->text, QString::fromUtf8(c.text));
        EXPECT_FALSE(dialog->hasResult);
        EXPECT_EQ(dialog->QDialog::result(), 0);
        EXPECT_EQ(childrenNamed(view->sketchGroup.get(), "_ridge_preview_"), 0);
    }
}

// Cancelling after a preview must leave the segmentation and sketch groups as they were before the
// dialog opened.
TEST_F(DialogManualRidgeTest, RejectingRemovesHighlightsAndPreview) {
    auto dialog = makeDialog();
    dialog->planeModeButton->click();
    dialog->plane1Combo->setCurrentIndex(1);
    dialog->plane2Combo->setCurrentIndex(2);
    dialog->previewButton->click();
    dialog->cancelButton->click();
    EXPECT_EQ(dialog->QDialog::result(), QDialog::Rejected);
    EXPECT_EQ(childrenNamed(planeNodes(), "_hl_plane_"), 0);
    EXPECT_EQ(childrenNamed(view->sketchGroup.get(), "_ridge_preview_"), 0);
}

// The normals are (0, sin t, cos t). The dialog is built with a null view and a null cloud, so
// listing candidates needs neither. candidatePlanes holds indices into planes, here {1, 2, 3}, and
// each combo has one more row, the placeholder.
TEST_F(DialogManualRidgeTest, PlanesOfTenToSeventyDegreesAreOffered) {
    struct Case {
        double tilt;
        bool offered;
    };
    const Case cases[] = {{9.9, false}, {10.0, true}, {45.0, true}, {70.0, true}, {70.1, false}};
    std::vector<PlaneSegment> planes;
    for (const Case& c : cases) {
        PlaneSegment plane;
        const double a = c.tilt * kPi / 180.0;
        plane.b = float(std::sin(a));
        plane.c = float(std::cos(a));
        plane.name = std::to_string(c.tilt);
        planes.push_back(plane);
    }
    DialogManualRidge dialog(nullptr, nullptr, planes, nullptr, 0);
    std::vector<int> expected;
    for (int i = 0; i < int(std::size(cases)); ++i)
        if (cases[i].offered) expected.push_back(i);
    EXPECT_EQ(dialog.candidatePlanes, expected);
    EXPECT_EQ(dialog.plane1Combo->count(), int(expected.size()) + 1);
}

// The normals (0, 0.6, 0.8) and (0, −0.6, 0.8) have a dot product of 0.64 − 0.36 = 0.28, and acos
// 0.28 is about 73.74°, shown as 73.7°. The label updates on combo changes even though plane mode
// is never clicked.
TEST_F(DialogManualRidgeTest, AngleBetweenPlanes) {
    std::vector<PlaneSegment> planes(2);
    planes[0].b = 0.6f, planes[0].c = 0.8f, planes[0].name = "a";
    planes[1].b = -0.6f, planes[1].c = 0.8f, planes[1].name = "b";
    DialogManualRidge dialog(nullptr, nullptr, planes, nullptr, 0);
    dialog.plane1Combo->setCurrentIndex(1);
    dialog.plane2Combo->setCurrentIndex(2);
    EXPECT_EQ(dialog.angleLabel->text(), QStringLiteral("73.7°"));
    // The same plane twice shows no angle.
    dialog.plane2Combo->setCurrentIndex(1);
    EXPECT_EQ(dialog.angleLabel->text(), QStringLiteral("—"));
}

} // namespace
