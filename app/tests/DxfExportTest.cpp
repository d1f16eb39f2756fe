// The four DXF export slots of the main window: the file dialog, the log lines, and the files as
// an independent reader (python3-ezdxf) sees them.
#include "testing/EzdxfReadBack.h"
#include "testing/LogCapture.h"
#include "slicing/AutoSketch.h"
#include "slicing/SketchNode.h"
#include "SketchScene.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sketchscene;

namespace {

// Two sketches and the feature-marker group (no user data) in the sketch group.
class DxfExport : public ::testing::Test {
protected:
    // Builds two closed 4 by 3 rectangles, sketch 0 at height 1 and sketch 1 at height 2, adds
    // each as a sketch node to the viewer's sketch group, then adds a group that carries only a
    // name. The folder check comes first, so a fatal failure here skips the test body.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        for (int i = 0; i < 2; ++i) {
            const double z = 1.0 + i;
            // Five points with the last repeating the first close the rectangle. The normal (0, 0,
            // 1) makes the plane horizontal, and (2, 1.5, z) is the point the 2D export uses as
            // its drawing origin.
            osg::ref_ptr<osg::MatrixTransform> sketch = writeSketchNode(
                slicing::generatedSketch({{{0, 0, z}, {4, 0, z}, {4, 3, z}, {0, 3, z}, {0, 0, z}}}, {0, 0, 1},
                                         {2, 1.5, z}, "平面切片", "slice" + std::to_string(i)));
            sketches.push_back(sketch);
            window.viewer->sketchGroup->addChild(sketch.get());
        }
        // This group holds no sketch data, so the all-sketches export has to pass over it; that is
        // why AllSketchesOneLayerEach expects exactly two polylines.
        osg::ref_ptr<osg::Group> features = new osg::Group;
        features->setName("_feature_root_");
        window.viewer->sketchGroup->addChild(features.get());
    }

    QString file(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }

    // Runs the external reader with the test folder as its working folder. The checks are
    // non-fatal, so the caller still gets the parsed result, and any failure prints the reader's
    // own output.
    ezdxfcheck::ReadBack readBack(const QString& path) const {
        ezdxfcheck::ReadBack back = ezdxfcheck::readBack(path.toStdString(), folder.path().toStdString());
        EXPECT_TRUE(back.ok) << back.output;
        EXPECT_EQ(back.auditErrors, 0) << back.output;
        return back;
    }

    Window window;
    QTemporaryDir folder;
    std::vector<osg::ref_ptr<osg::MatrixTransform>> sketches;
};

} // namespace

TEST_F(DxfExport, OneSketchIn2DAnd3D) {
    makeCurrent(window, keyOf(sketches[1].get()));
    struct Case {
        const char* name;
        void (Window::*slot)();
        // Expected polyline flags: 8 is the DXF flag of a 3D polyline and 0 marks a plain 2D one.
        int flags;
    };
    for (const Case& c : {Case{"一个草图2D.dxf", &Window::saveCADPoint2DXF, 0},
                          Case{"一个草图3D.dxf", &Window::saveCADPoint3DXF, 8}}) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        const QString path = file(c.name);
        // Queues the path as the answer to the next file dialog. The handle records whether a
        // dialog asked, and with which title and filters.
        auto answer = answerNextFileDialog(path);
        (window.*c.slot)();
        ASSERT_TRUE(answer->answered);
        EXPECT_EQ(answer->title, QStringLiteral("选择保存路径"));
        EXPECT_EQ(answer->filters,
                  QStringList({QStringLiteral("DXF 文件 (*.dxf)"), QStringLiteral("所有文件 (*.*)")}));
        ASSERT_TRUE(QFile::exists(path));
        // Exactly one info line is expected: the success message naming the chosen path.
        EXPECT_EQ(capture.texts(QtInfoMsg), QStringList{QStringLiteral("图纸 \"%1\" 保存成功!").arg(path)});
        // (Xvfb without a window manager may add X errors about input focus; no export warning.)
        for (const QString& warning : capture.texts(QtWarningMsg))
            EXPECT_FALSE(warning.startsWith(QStringLiteral("图纸"))) << warning.toStdString();

        // When no interpreter for the reader is found, only the dialog, file and log checks above
        // run for this case.
        if (ezdxfcheck::interpreter().empty()) continue;
        const ezdxfcheck::ReadBack back = readBack(path);
        ASSERT_EQ(back.polylines.size(), 1u);
        EXPECT_EQ(back.polylines[0].layer, "0");
        EXPECT_EQ(back.polylines[0].flags, c.flags);
        ASSERT_EQ(back.polylines[0].vertices.size(), 5u);
        // Sketch 1 is current, so this is its corner (4, 3) at height 2.
        const auto& v = back.polylines[0].vertices[2]; // world (4, 3, 2)
        if (c.flags == 8) {
            EXPECT_NEAR(v[0], 4.0, 1e-6);
            EXPECT_NEAR(v[1], 3.0, 1e-6);
            EXPECT_NEAR(v[2], 2.0, 1e-6);
        } else {
            // Drawing frame of a horizontal plane through (2, 1.5): x = y - 1.5, y = -(x - 2).
            EXPECT_NEAR(v[0], 1.5, 1e-6);
            // Traced: x = 3 - 1.5 = 1.5 and y = -(4 - 2) = -2 for the corner (4, 3).
            EXPECT_NEAR(v[1], -2.0, 1e-6);
            // The drawing plane puts this vertex at exactly zero height.
            EXPECT_EQ(v[2], 0.0);
        }
    }
}

// Sketch 0 is current, yet both sketches are written. Each goes on a layer named by its key, in
// the order of the sketch group.
TEST_F(DxfExport, AllSketchesOneLayerEach) {
    makeCurrent(window, keyOf(sketches[0].get()));
    for (auto slot : {&Window::saveCAD2DXF_Layer_2D, &Window::saveCAD2DXF_Layer_3D}) {
        LogCapture capture;
        // The file name is picked by comparing the slot's member pointer.
        const QString path = file(slot == &Window::saveCAD2DXF_Layer_2D ? "全部2D.dxf" : "全部3D.dxf");
        auto answer = answerNextFileDialog(path);
        (window.*slot)();
        ASSERT_TRUE(answer->answered);
        ASSERT_TRUE(QFile::exists(path));
        EXPECT_EQ(capture.texts(QtInfoMsg), QStringList{QStringLiteral("图纸 \"%1\" 保存成功!").arg(path)});

        if (ezdxfcheck::interpreter().empty()) continue;
        const ezdxfcheck::ReadBack back = readBack(path);
        ASSERT_EQ(back.polylines.size(), 2u);
        EXPECT_EQ(back.polylines[0].layer, keyOf(sketches[0].get()));
        EXPECT_EQ(back.polylines[1].layer, keyOf(sketches[1].get()));
    }
}

// An empty answer stands for a cancelled dialog: it gives a warning and no success line.
TEST_F(DxfExport, CancelledDialogWritesNothing) {
    makeCurrent(window, keyOf(sketches[0].get()));
    LogCapture capture;
    auto answer = answerNextFileDialog(QString());
    window.saveCADPoint3DXF();
    ASSERT_TRUE(answer->answered);
    EXPECT_TRUE(capture.texts(QtWarningMsg).contains(QStringLiteral("未选择保存路径，操作已取消。")));
    EXPECT_TRUE(capture.texts(QtInfoMsg).isEmpty());
}

// With no current tree item, both slots return before any dialog opens. The unused answer is
// disarmed so it cannot answer a later dialog, and only warnings from the X connection may appear.
TEST_F(DxfExport, NoCurrentItemAsksNothing) {
    window.ui->modelTreeView->setCurrentIndex(QModelIndex());
    LogCapture capture;
    auto answer = answerNextFileDialog(QString());
    window.saveCAD2DXF_Layer_3D();
    window.saveCADPoint2DXF();
    answer->disarm();
    EXPECT_FALSE(answer->answered);
    EXPECT_TRUE(capture.texts(QtInfoMsg).isEmpty());
    for (const QString& warning : capture.texts(QtWarningMsg))
        EXPECT_TRUE(warning.startsWith(QStringLiteral("QXcbConnection"))) << warning.toStdString();
}

TEST_F(DxfExport, StaleItemIsReportedNotCalledSuccess) {
    // The current item names a sketch that is gone: no file, a warning with the reason, no success.
    makeCurrent(window, "no-such-sketch");
    LogCapture capture;
    const QString path = file("旧草图.dxf");
    auto answer = answerNextFileDialog(path);
    window.saveCADPoint3DXF();
    ASSERT_TRUE(answer->answered);
    // The dialog was answered, yet nothing is written for a sketch key that the scene does not
    // hold.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(capture.texts(QtInfoMsg).isEmpty()) << capture.texts(QtInfoMsg).join('\n').toStdString();
    EXPECT_TRUE(capture.texts(QtWarningMsg)
                    .contains(QStringLiteral("图纸 \"%1\" 保存失败: 未找到所选草图").arg(path)))
        << capture.texts(QtWarningMsg).join('\n').toStdString();
}
