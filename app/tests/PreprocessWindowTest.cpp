// Cleaning clouds in the main window: the ribbon's and the context panel's denoise and downsample,
// undo and redo, the status progress bar and the ten analysis action states (real window, Xvfb).
#include "testing/LogCapture.h"
#include "testing/DialogAnswerer.h"
#include "AppSettings.h"
#include "ModelTreeRoles.h"
#include "scene/OSGViewer.h"
#include "Window.h"
#include "ui_Window.h"

#include "analysis/CloudNodeFilters.h"
#include "scene/MyCustomedData.h"
#include "scene/PointAttributes.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItem>
#include <QTest>
#include <QTreeView>

#include <osg/Geode>
#include <osg/ValueObject>

#include <gtest/gtest.h>

#include <random>

using Pellacord_Utils::keyOf;

namespace {

// A cloud node as the display end makes it: point geometry with intensities, identity record of
// its own, the scene shift as user value.
osg::ref_ptr<osg::Geode> cloudNode(const std::string& name, const analysis::PointArrays& points) {
    osg::ref_ptr<osg::Geode> node = new osg::Geode;
    // The user data object set below is what the downsample test later compares by pointer, to
    // show that the replacement node carries the same identity record as the original.
    node->addDrawable(analysis::pointsToGeometry(points, 2.0f, 5000.0f).get());
    node->setName(name);
    auto* data = new Pellacord_Utils::MyCustomedData;
    data->setType(3);
    node->setUserData(data);
    // The downsample test reads this value back after the replacement and expects exactly these
    // three numbers.
    node->setUserValue("sceneShift", osg::Vec3d(-512000, -4123000, -30));
    return node;
}

// `count` random points on a 10 m x 10 m plane and `outliers` of them 5 m above it, with intensities.
analysis::PointArrays noisyPlane(std::size_t count, std::size_t outliers, unsigned seed = 11) {
    analysis::PointArrays points;
    // A fixed seed makes each cloud repeat between runs, while different seeds give the clouds
    // "a", "b" and "c" different points. Within a braced list, the two along(random) calls are
    // evaluated left to right.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> along(0.0f, 10.0f);
    for (std::size_t i = 0; i < count + outliers; ++i) {
        // The first `count` points lie at z = 0 and the rest at z = 5. For example,
        // noisyPlane(20000, 20) yields 20020 points, of which the last 20 are outliers.
        points.xyz.insert(points.xyz.end(), {along(random), along(random), i < count ? 0.0f : 5.0f});
        points.rgb.insert(points.rgb.end(), {40, 80, 120});
        // Taking i modulo 4000 keeps intensities in 0..3999, and one value per point lets tests
        // check that the intensity array shrinks with the points.
        points.intensity.push_back(std::uint32_t(i % 4000));
    }
    return points;
}

// The 1000 x 1000 centimetre grid at z = 0.05, each point in the middle of its square.
analysis::PointArrays centimetreGrid() {
    analysis::PointArrays points;
    for (int i = 0; i < 1000; ++i)
        for (int j = 0; j < 1000; ++j) {
            // Centring each point in its square keeps every coordinate off voxel boundaries. With
            // a 0.1 m leaf, each voxel holds exactly 10 x 10 points, so the 1,000,000 points fall
            // into 100 x 100 = 10,000 voxels.
            points.xyz.insert(points.xyz.end(),
                              {0.005f + 0.01f * float(i), 0.005f + 0.01f * float(j), 0.05f});
            points.rgb.insert(points.rgb.end(), {200, 100, 50});
        }
    return points;
}

std::size_t pointCount(osg::Node* node) {
    osg::Geometry* geometry = cloudNodeGeometry(node);
    // Yields 0 when the node has no cloud geometry. Otherwise it counts vertices, which assumes
    // the geometry has a vertex array.
    return geometry ? geometry->getVertexArray()->getNumElements() : 0;
}

// Answers the next cleaning dialog: sets the spin box named `box` (when given) and clicks "确定", or
// "取消" when `accept` is false.
std::shared_ptr<DialogWatch> answerCleaningDialog(const QString& box = {}, double value = 0,
                                                  bool accept = true) {
    // The handler runs later, when the dialog opens inside the triggering call, so box, value and
    // accept are captured by value.
    return answerNextDialog<QDialog>([box, value, accept](QDialog* dialog, DialogWatch&) {
        if (!box.isEmpty()) {
            // Both spin box kinds are tried because the named box may hold an integer (meanK) or a
            // double (leaf size, stddev). For an integer box the value is truncated, so 0.1 would
            // become 0.
            if (auto* spin = dialog->findChild<QSpinBox*>(box)) spin->setValue(int(value));
            if (auto* spin = dialog->findChild<QDoubleSpinBox*>(box)) spin->setValue(value);
        }
        // Buttons are matched by their label text. If no label matches, nothing is clicked and the
        // dialog stays open.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == (accept ? QStringLiteral("确定") : QStringLiteral("取消"))) button->click();
    });
}

class PreprocessWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh window, so undo stacks, settings use and action states start
        // anew.
        window = std::make_unique<Window>();
        viewer = window->viewer;
        clouds = viewer->cloudGroup.get();
        // Every value the progress bar takes is recorded in order. Tests can then look for
        // intermediate steps such as 33 or 50 and the final 100, and an empty list means no
        // cleaning ran.
        QObject::connect(window->statusProgressBar, &QProgressBar::valueChanged,
                         [this](int value) { progress.push_back(value); });
    }

    osg::Node* addCloud(const std::string& name, const analysis::PointArrays& points) {
        osg::ref_ptr<osg::Geode> node = cloudNode(name, points);
        // The group holds the node's reference. Callers that keep their own ref_ptr keep the node
        // alive after a cleaning step swaps it out, so undo and pointer comparisons stay valid.
        clouds->addChild(node.get());
        window->updateCloudTree();
        // Without this refresh the analysis actions stay disabled, and trigger's enabled check
        // would fail.
        window->updatePreprocessButtonState();
        return node.get();
    }

    QStandardItem* cloudItem(const std::string& key) {
        // Only direct children of the cloud root are searched, by key rather than by name, because
        // two clouds may share a name. The result is nullptr when no row matches.
        for (int row = 0; row < window->cloudRootItem->rowCount(); ++row)
            if (treeItemKey(window->cloudRootItem->child(row)) == key)
                return window->cloudRootItem->child(row);
        return nullptr;
    }

    // Right-clicks the cloud's tree row and clicks the panel's button `text`.
    bool clickContextButton(const std::string& key, const QString& text) {
        QStandardItem* item = cloudItem(key);
        if (!item) return false;
        QTreeView* tree = window->ui->modelTreeView;
        // Expanding and processing events lays the rows out, so visualRect gives a real position
        // for the right-click point.
        tree->expandAll();
        QApplication::processEvents();
        // The slot is called directly with the row's centre instead of sending a mouse event.
        window->slotTreeMenu(tree->visualRect(item->index()).center());
        QApplication::processEvents();
        // Only a visible panel counts, so a panel left over from earlier is skipped. The method
        // returns false when no visible panel has a button with this text.
        for (QFrame* panel : window->findChildren<QFrame*>(QStringLiteral("TreeContextPanel")))
            if (panel->isVisible())
                for (QPushButton* button : panel->findChildren<QPushButton*>())
                    if (button->text() == text) {
                        QTest::mouseClick(button, Qt::LeftButton);
                        QApplication::processEvents();
                        return true;
                    }
        return false;
    }

    void trigger(QAction* action) {
        // These ASSERTs return only from this helper, and the calling test then goes on.
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
        action->trigger();
        QApplication::processEvents();
    }

    std::unique_ptr<Window> window;
    // Both pointers are non-owning and point into the window, which owns the viewer.
    OSGViewer* viewer = nullptr;
    osg::Group* clouds = nullptr;
    std::vector<int> progress;
};

} // namespace

TEST_F(PreprocessWindow, RibbonDownsampleOfTheCentimetreGridLogsCountsAndRate) {
    // Keeping a reference to the original lets the test compare it after the swap and expect undo
    // to put back this very node.
    osg::ref_ptr<osg::Node> original = addCloud("grid", centimetreGrid());
    LogCapture capture;
    // The answer is armed before the trigger because the dialog is answered while the trigger
    // runs.
    auto watch = answerCleaningDialog(QStringLiteral("leafSizeSpinBox"), 0.1);
    trigger(window->actionDownsample);
    ASSERT_TRUE(watch->answered);
    EXPECT_EQ(watch->title, QStringLiteral("降采样 — 体素格网"));
    ASSERT_EQ(clouds->getNumChildren(), 1u);
    osg::Node* replacement = clouds->getChild(0);
    EXPECT_NE(replacement, original.get());
    // 1,000,000 grid points with a 0.1 m voxel give 100 x 100 = 10,000 points (see
    // centimetreGrid).
    EXPECT_EQ(pointCount(replacement), 10'000u);
    // The rate is (1 - 10000 / 1000000) x 100 = 99.0.
    EXPECT_TRUE(capture.contains(
        QtInfoMsg,
        QStringLiteral("降采样完成: grid | 点数: 1000000 → 10000 | 压缩率: \"99.0\" % | 体素: 0.1 m")))
        << capture.texts().join('\n').toStdString();
    // Name, identity record and scene shift stay; the setting keeps the size used.
    EXPECT_EQ(replacement->getName(), "grid");
    EXPECT_EQ(replacement->getUserData(), original->getUserData());
    osg::Vec3d shift;
    EXPECT_TRUE(replacement->getUserValue("sceneShift", shift));
    EXPECT_EQ(shift, osg::Vec3d(-512000, -4123000, -30));
    // The setting is expected to hold the float-rounded 0.1, so the test compares against
    // double(0.1f) and not 0.1.
    EXPECT_EQ(window->settings.DownsampleLeafSize, double(0.1f));
    // The progress bar went up to 100 and is hidden again; undo is possible now, redo not.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_FALSE(window->statusProgressBar->isVisible());
    EXPECT_TRUE(window->actionUndoPreprocess->isEnabled());
    EXPECT_FALSE(window->actionRedoPreprocess->isEnabled());

    trigger(window->actionUndoPreprocess);
    // Undo puts back the original node at the same index, and the counters move from 1 / 0 to 0 /
    // 1.
    EXPECT_EQ(clouds->getChild(0), original.get());
    EXPECT_TRUE(capture.contains(QtInfoMsg, QStringLiteral("撤销: grid | 可撤销: 0 | 可重做: 1")));
    EXPECT_FALSE(window->actionUndoPreprocess->isEnabled());
    EXPECT_TRUE(window->actionRedoPreprocess->isEnabled());
    trigger(window->actionRedoPreprocess);
    // Redo restores the same replacement node pointer and does not compute a new result.
    EXPECT_EQ(clouds->getChild(0), replacement);
    EXPECT_TRUE(capture.contains(QtInfoMsg, QStringLiteral("重做: grid | 可撤销: 1 | 可重做: 0")));
}

TEST_F(PreprocessWindow, RibbonDenoiseSkipsHiddenCloudsAndKeepsIntensities) {
    osg::ref_ptr<osg::Node> first = addCloud("a", noisyPlane(20'000, 20));
    osg::ref_ptr<osg::Node> second = addCloud("b", noisyPlane(20'000, 20, 2));
    osg::ref_ptr<osg::Node> third = addCloud("c", noisyPlane(20'000, 20, 3));
    // A node mask of 0 hides "b", and the ribbon denoise is expected to leave hidden clouds
    // untouched.
    second->setNodeMask(0);
    LogCapture capture;
    auto watch = answerCleaningDialog(QStringLiteral("meanKSpinBox"), 50);
    trigger(window->actionDenoise);
    ASSERT_TRUE(watch->answered);
    EXPECT_EQ(watch->title, QStringLiteral("去噪 — 统计离群点去除"));
    EXPECT_NE(clouds->getChild(0), first.get());
    EXPECT_EQ(clouds->getChild(1), second.get());
    EXPECT_NE(clouds->getChild(2), third.get());
    // There is one undo entry per cleaned cloud, so the skipped cloud adds none.
    EXPECT_EQ(window->preprocessUndoStack.size(), 2u);
    EXPECT_EQ(capture.count(QtInfoMsg, QStringLiteral("去噪完成:")), 2);
    // After the first cloud 33, after the third 100.
    EXPECT_NE(std::find(progress.begin(), progress.end(), 33), progress.end());
    EXPECT_EQ(progress.back(), 100);
    for (unsigned int i : {0u, 2u}) {
        osg::Geometry* geometry = cloudNodeGeometry(clouds->getChild(i));
        ASSERT_NE(geometry, nullptr);
        const osg::UIntArray* intensity = PointAttributes::intensityOf(geometry);
        ASSERT_NE(intensity, nullptr);
        // The intensity array must shrink together with the vertices, one value per remaining
        // point.
        EXPECT_EQ(intensity->size(), pointCount(clouds->getChild(i)));
        // Fewer than the 20,020 generated points means that at least one point was removed.
        EXPECT_LT(pointCount(clouds->getChild(i)), 20'020u);
    }
}

TEST_F(PreprocessWindow, CancellingTheDialogChangesNothing) {
    osg::ref_ptr<osg::Node> cloud = addCloud("a", noisyPlane(1000, 5));
    const int meanK = window->settings.DenoiseMeanK;
    // The value 120 is typed in but the dialog is cancelled, so it must not reach the setting.
    auto watch = answerCleaningDialog(QStringLiteral("meanKSpinBox"), 120, false);
    trigger(window->actionDenoise);
    ASSERT_TRUE(watch->answered);
    EXPECT_EQ(clouds->getChild(0), cloud.get());
    // The setting is only written when the dialog is accepted.
    EXPECT_EQ(window->settings.DenoiseMeanK, meanK);
    EXPECT_TRUE(window->preprocessUndoStack.empty());
    EXPECT_TRUE(progress.empty());
}

TEST_F(PreprocessWindow, TwentyOneDenoiseStepsThenTwentyUndosRestoreTheFirstResult) {
    osg::Node* cloud = addCloud("scan", noisyPlane(3000, 10));
    const std::string key = keyOf(cloud);
    osg::ref_ptr<osg::Node> firstResult;
    for (int i = 0; i < 21; ++i) {
        auto watch = answerCleaningDialog(QStringLiteral("stddevSpinBox"), 3.0);
        // The same key is reused for each of the 21 steps, so the test relies on it still finding
        // the cloud after every replacement.
        window->denoiseCloudNode(key);
        ASSERT_TRUE(watch->answered) << i;
        if (i == 0) firstResult = clouds->getChild(0);
    }
    // The stack holds at most 20 entries, so 21 steps drop the oldest one.
    EXPECT_EQ(window->preprocessUndoStack.size(), 20u);
    for (int i = 0; i < 20; ++i)
        window->onUndoPreprocess();
    // Because the first step's entry was dropped, 20 undos stop at the result of the first step
    // and not at the original cloud.
    EXPECT_EQ(clouds->getChild(0), firstResult.get());
    EXPECT_FALSE(window->actionUndoPreprocess->isEnabled());
    LogCapture capture;
    // A further undo on the empty stack changes no node and logs no info line.
    window->onUndoPreprocess();
    EXPECT_EQ(clouds->getChild(0), firstResult.get());
    EXPECT_EQ(window->preprocessRedoStack.size(), 20u);
    EXPECT_TRUE(capture.texts(QtInfoMsg).isEmpty());
}

TEST_F(PreprocessWindow, ContextButtonsActOnTheirOwnCloudWhenTwoShareAName) {
    osg::ref_ptr<osg::Node> first = addCloud("scan", noisyPlane(5000, 30, 1));
    osg::ref_ptr<osg::Node> second = addCloud("scan", noisyPlane(8000, 30, 2));
    // Keys differ although both clouds are named "scan", and the context buttons are looked up by
    // key.
    const std::string firstKey = keyOf(first.get()), secondKey = keyOf(second.get());
    {
        auto watch = answerCleaningDialog(QStringLiteral("meanKSpinBox"), 50);
        ASSERT_TRUE(clickContextButton(secondKey, QStringLiteral("去噪")));
        ASSERT_TRUE(watch->answered);
    }
    // Only the second cloud was replaced, and the first stays at index 0.
    EXPECT_EQ(clouds->getChild(0), first.get());
    EXPECT_NE(clouds->getChild(1), second.get());
    EXPECT_EQ(window->preprocessUndoStack.size(), 1u);

    trigger(window->actionUndoPreprocess);
    ASSERT_EQ(clouds->getNumChildren(), 2u);
    EXPECT_EQ(clouds->getChild(0), first.get());
    EXPECT_EQ(clouds->getChild(1), second.get());
    // The counts are 5000 + 30 and 8000 + 30, as generated, which shows that undo restored the
    // uncleaned nodes in place.
    EXPECT_EQ(pointCount(clouds->getChild(0)), 5030u);
    EXPECT_EQ(pointCount(clouds->getChild(1)), 8030u);

    {
        auto watch = answerCleaningDialog(QStringLiteral("leafSizeSpinBox"), 0.5);
        ASSERT_TRUE(clickContextButton(firstKey, QStringLiteral("降采样")));
        ASSERT_TRUE(watch->answered);
    }
    EXPECT_NE(clouds->getChild(0), first.get());
    // A 0.5 m voxel over a 10 m plane merges points, so the count falls below 5030.
    EXPECT_LT(pointCount(clouds->getChild(0)), 5030u);
    EXPECT_EQ(clouds->getChild(1), second.get());
    // The new step emptied the redo stack.
    EXPECT_TRUE(window->preprocessRedoStack.empty());
    EXPECT_FALSE(window->actionRedoPreprocess->isEnabled());
}

TEST_F(PreprocessWindow, AHiddenCloudIsCleanedFromItsContextButtonAndComesBackVisible) {
    osg::ref_ptr<osg::Node> cloud = addCloud("scan", noisyPlane(2000, 10));
    // The node is hidden, yet cleaning it through its key is expected to work.
    cloud->setNodeMask(0);
    auto watch = answerCleaningDialog(QStringLiteral("meanKSpinBox"), 50);
    window->denoiseCloudNode(keyOf(cloud.get()));
    ASSERT_TRUE(watch->answered);
    EXPECT_NE(clouds->getChild(0), cloud.get());
    // The replacement comes back with every mask bit set, that is, visible.
    EXPECT_EQ(clouds->getChild(0)->getNodeMask(), 0xFFFFFFFFu);
    EXPECT_EQ(progress.front(), 0);
    // With a single cloud the progress steps include 0 and the midpoint 50.
    EXPECT_NE(std::find(progress.begin(), progress.end(), 50), progress.end());

    // An unknown key shows no dialog.
    auto none = answerCleaningDialog();
    window->downsampleCloudNode("no such key");
    EXPECT_FALSE(none->answered);
    // Disarming keeps the unused answer from catching a dialog opened later.
    none->disarm();
}

TEST_F(PreprocessWindow, AnalysisActionsFollowCloudsSegmentsAndFeatures) {
    auto states = [this] {
        std::vector<bool> enabled;
        for (QAction* action :
             {window->actionDenoise, window->actionDownsample, window->actionPlaneSegmentation,
              window->actionCylinderSegmentation, window->actionResetSegmentation,
              window->actionUndoPreprocess, window->actionRedoPreprocess, window->actionAutoExtract,
              window->actionManualRidge, window->actionExportFeatureCSV})
            enabled.push_back(action->isEnabled());
        return enabled;
    };
    using S = std::vector<bool>;
    // denoise, downsample, plane, cylinder, reset, undo, redo, auto extract, manual ridge, CSV
    EXPECT_EQ(states(), S(10, false)) << "all start disabled";

    osg::ref_ptr<osg::Node> cloud = addCloud("scan", noisyPlane(1000, 5));
    // One cloud enables denoise, downsample, both segmentations and manual ridge. Reset, undo,
    // redo, auto extract and CSV stay off.
    EXPECT_EQ(states(), (S{1, 1, 1, 1, 0, 0, 0, 0, 1, 0}));

    // An undo entry is pushed by hand to enable undo without running a cleaning step.
    window->preprocessUndoStack.push_back({"scan", cloud, {}, {}});
    // One plane result enables reset.
    window->segmentationResults.planes.resize(1);
    window->updatePreprocessButtonState();
    EXPECT_EQ(states(), (S{1, 1, 1, 1, 1, 1, 0, 0, 1, 0}));

    // Automatic extraction reads the run records, not the combined one.
    window->cylinderResults.cylinders.resize(1);
    // A cylinder result enables auto extract, and one feature column enables CSV export.
    window->features.columns.resize(1);
    window->updateFeatureButtonState();
    EXPECT_EQ(states(), (S{1, 1, 1, 1, 1, 1, 0, 1, 1, 1}));

    // The last cloud goes: the cloud actions go with it, whatever the stacks hold; results stay usable.
    window->preprocessRedoStack.push_back({"scan", cloud, {}, {}});
    clouds->removeChildren(0, clouds->getNumChildren());
    window->updatePreprocessButtonState();
    // With no cloud left, the cloud actions, undo and redo are off even though both stacks hold
    // entries. Reset, auto extract and CSV stay on because results remain.
    EXPECT_EQ(states(), (S{0, 0, 0, 0, 1, 0, 0, 1, 0, 1}));

    window->segmentationResults = {};
    window->cylinderResults = {};
    window->updatePreprocessButtonState();
    // Once the segmentation results are cleared, only CSV export stays on, because the feature
    // columns are still there.
    EXPECT_EQ(states(), (S{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(PreprocessWindow, UndoWithAnEmptyStackChangesNotEvenTheActions) {
    addCloud("scan", noisyPlane(1000, 5));
    // The undo action and the progress bar are forced on first, so any reset by onUndoPreprocess
    // would show.
    window->actionUndoPreprocess->setEnabled(true);
    window->statusProgressBar->show();
    window->onUndoPreprocess();
    EXPECT_TRUE(window->actionUndoPreprocess->isEnabled());
    EXPECT_TRUE(window->statusProgressBar->isVisible());
    // Hiding the bar leaves the window as the other tests expect it.
    window->statusProgressBar->hide();
}
