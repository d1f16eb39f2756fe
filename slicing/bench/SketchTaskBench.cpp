// Node-level figures of sketch generation, one JSON line each (run under a display: Xvfb):
//  * extraction of a 1 M point slice node into a SliceCloud (GUI thread);
//  * "生成草图" through the task: from the call until the sketch node is in the sketch group and
//    the busy dialog has closed (extraction, pool task, node build, event loop round trips);
//  * building the sketch node from the polylines.
// The pipeline alone is slicing_bench's "auto_sketch".
#include "pointio/bench/ProcessFigures.h"
#include "app/AppSettings.h"
#include "CadTransformHandle.h"
#include "scene/OSGViewer.h"
#include "SliceCloudExtraction.h"
#include "SliceFixtures.h"
#include "testing/SliceNodeFixture.h"
#include "AutoSketch.h"
#include "SketchNode.h"
#include "scene/TreeItemRoles.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QStandardItem>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using pointio::bench::bestOf;

} // namespace

int main(int argc, char** argv) {
    OSGViewer::setDefaultSurfaceFormat();
    QApplication app(argc, argv);
    qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString&) {}); // quiet pipeline lines

    QTemporaryDir folder;
    AppSettings settings(folder.filePath("config.ini"));

    // A 1 M point horizontal slice of a 10 x 6 m room with 0.2 m walls and a column, under a
    // transform at a georeferenced-sized offset, as a slice node.
    const fixtures::Room room;
    const double perimeter = 2.0 * (10.0 + 6.0) + 2.0 * (10.4 + 6.4);
    const Eigen::Vector3d offset(300.0, 200.0, 0.0);
    fixtures::Room placed = room;
    placed.inner = {300.0, 200.0, 310.0, 206.0};
    const slicing::SliceCloud slice = fixtures::roomSlice(placed, 1'000'000 / perimeter, true, offset);
    osg::ref_ptr<osg::Group> node = fixtures::sliceNodeOf(slice, {0, 0, 1}, {305.0, 203.0, 1.5});
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());

    slicing::SliceCloud extracted;
    const double tExtract = bestOf(5, [&] { extracted = slicing::extractSliceCloud(node.get()); });
    std::printf("{\"bench\":\"extract_slice_cloud\",\"points\":%zu,\"seconds\":%.4f}\n",
                extracted.points.size(), tExtract);
    std::fflush(stdout);

    // The view is not shown: no frames are drawn, so the figure is the task's own cost.
    OSGViewer view;
    osg::ref_ptr<CadTransformHandle> handle = new CadTransformHandle(&view, settings);
    view.sliceGroup->addChild(node.get());
    QStandardItem item;
    item.setData(QString::fromStdString(Pellacord_Utils::keyOf(node.get())), ItemKeyRole);
    view.currentSliceItem = &item;

    // One run through the task: from the call until the sketch node is there and the dialog gone.
    auto runTask = [&] {
        view.sketchGroup->removeChildren(0, view.sketchGroup->getNumChildren());
        handle->generateCad();
        // A real event loop that sleeps while nothing happens, as the program's does: a busy
        // polling loop would take a core from the normal estimation's threads.
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(2);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (view.sketchGroup->getNumChildren() > 0 && view.findChildren<QProgressDialog*>().isEmpty())
                loop.quit();
        });
        poll.start();
        loop.exec();
    };
    // The first sketch of a session also starts the pool thread and the normal estimation's threads.
    const double tFirst = bestOf(1, runTask);
    const double tTask = bestOf(3, runTask);
    const std::vector<morvane::SketchPoints> lines = sketchNodeLines(view.sketchGroup->getChild(0));
    const std::size_t polylines = lines.size();
    std::printf("{\"bench\":\"generate_cad_task\",\"points\":%zu,\"threads\":%u,\"polylines\":%zu,"
                "\"first_seconds\":%.3f,\"seconds\":%.3f}\n",
                slice.points.size(), threads, polylines, tFirst, tTask);
    std::fflush(stdout);

    std::size_t vertices = 0;
    for (const morvane::SketchPoints& line : lines)
        vertices += line.size();
    const double tBuild = bestOf(20, [&] {
        osg::ref_ptr<osg::MatrixTransform> sketch = writeSketchNode(
            slicing::generatedSketch(lines, {0, 0, 1}, {305.0, 203.0, 1.5}, "平面切片", "key"));
    });
    std::printf("{\"bench\":\"build_sketch_node\",\"polylines\":%zu,\"vertices\":%zu,\"seconds\":%.6f}\n",
                polylines, vertices, tBuild);
    view.currentSliceItem = nullptr;
    return 0;
}
