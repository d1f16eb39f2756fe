// Batch import and the metadata manager through the real main window: the stored list, the status
// refresh from the scene, counting the files of a batch (loaded, failed, several clouds of one
// file), and a batch of real point files.
#include "cloud/BatchImportList.h"
#include "cloud/BatchImportStore.h"
#include "cloud/DialogBatchImport.h"
#include "testing/DialogAnswerer.h"
#include "testing/TestData.h"
#include "scene/OSGViewer.h"
#include "cloud/OsgbCache.h"
#include "Window.h"
#include "ui_Window.h"

#include <osg/Group>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

QSettings store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Venmoor"),
                     QStringLiteral("Morvane"));
}

BatchImportEntry entry(const std::string& path) {
    BatchImportEntry e;
    e.filePath = path;
    e.fileName = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    e.format = "LAS";
    return e;
}

// Runs `act` on the batch dialog once it runs modally. After `limit` the dialog is rejected, so a
// batch that never ends fails the test instead of hanging it. Both watches end when the returned run
// is dropped: a limit left over from an earlier test must not close a later test's dialog.
struct ModalRun {
    bool seen = false;
    bool timedOut = false;
    std::shared_ptr<DialogWatch> watch;
};
std::shared_ptr<ModalRun> onBatchDialog(std::function<void(DialogBatchImport*)> act, int limitMs = 60000) {
    auto run = std::make_shared<ModalRun>();
    const std::weak_ptr<ModalRun> watched = run;
    run->watch = onNextDialog<DialogBatchImport>([watched, act](DialogBatchImport* dialog, DialogWatch&) {
        const std::shared_ptr<ModalRun> run = watched.lock();
        if (!run) return;
        run->seen = true;
        act(dialog);
    });
    QTimer::singleShot(limitMs, [watched] {
        const std::shared_ptr<ModalRun> run = watched.lock();
        if (!run || !run->watch->dialog || !run->watch->dialog->isVisible()) return;
        run->timedOut = true;
        static_cast<QDialog*>(run->watch->dialog.data())->reject();
    });
    return run;
}

QTableWidget* tableOf(DialogBatchImport* d) {
    return d->findChild<QTableWidget*>(QStringLiteral("batchTable"));
}
QProgressBar* barOf(DialogBatchImport* d) {
    return d->findChild<QProgressBar*>(QStringLiteral("batchProgressBar"));
}

class BatchImportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        store().clear();
        ASSERT_TRUE(dir.isValid());
    }
    std::string file(const QString& name, const QByteArray& contents = "x") {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
        return QFile::encodeName(f.fileName()).toStdString();
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(BatchImportWindowTest, CacheLivesInTheApplicationDataFolder) {
    Window window;
    ASSERT_NE(window.osgbCache, nullptr);
    EXPECT_TRUE(QDir(QString::fromStdString(window.osgbCache->directory)).exists());
    EXPECT_TRUE(QString::fromStdString(window.osgbCache->directory).endsWith(QStringLiteral("/Cache/osgb")));
    EXPECT_TRUE(window.osgbCache->directory.rfind(qgetenv("XDG_DATA_HOME").toStdString(), 0) == 0);
}

TEST_F(BatchImportWindowTest, MetadataManagerRefusesAnEmptyList) {
    Window window;
    auto answer = answerNextMessageBox(QMessageBox::Ok);
    EXPECT_FALSE(window.onMetadataManager());
    EXPECT_TRUE(answer->answered);
    EXPECT_EQ(answer->title, QStringLiteral("提示"));
    EXPECT_EQ(answer->text, QStringLiteral("暂无元数据，请先通过批量导入添加文件。"));
}

TEST_F(BatchImportWindowTest, MetadataManagerShowsWhichFilesHaveACloudInTheScene) {
    Window window;
    cloud::saveBatchImportEntries({entry("/site/a/scan.las"), entry("/site/roof.las")});
    osg::ref_ptr<osg::Group> cloudNode = new osg::Group;
    cloudNode->setName("scan");
    window.viewer->cloudGroup->addChild(cloudNode);

    QString title, scanStatus, roofStatus;
    auto run = onBatchDialog([&](DialogBatchImport* dialog) {
        title = dialog->windowTitle();
        scanStatus = tableOf(dialog)->item(0, 6)->text();
        roofStatus = tableOf(dialog)->item(1, 6)->text();
        tableOf(dialog)->item(1, 7)->setText(QStringLiteral("北侧"));
        dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    EXPECT_TRUE(window.onMetadataManager());
    EXPECT_TRUE(run->seen);
    EXPECT_EQ(title, QStringLiteral("元数据管理 - 共 2 个文件"));
    EXPECT_EQ(scanStatus, QStringLiteral("已加载"));
    EXPECT_EQ(roofStatus, QStringLiteral("待加载"));
    EXPECT_EQ(window.batchDialog, nullptr);
    // Closing stored the dialog's copy: refreshed statuses and the edited remark.
    const std::vector<BatchImportEntry> stored = cloud::loadBatchImportEntries();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].status, 1);
    EXPECT_EQ(stored[1].status, 0);
    EXPECT_EQ(stored[1].remark, "北侧");
}

TEST_F(BatchImportWindowTest, ImportingAListedFileAgainRefreshesItAndClearsItsRemark) {
    Window window;
    const std::string a = file(QStringLiteral("a.pcd"), "POINTS 3\nDATA ascii\n");
    BatchImportEntry listed = entry(a);
    listed.remark = "old note";
    listed.selected = false;
    cloud::saveBatchImportEntries({listed});
    const std::string b = file(QStringLiteral("b.pcd"));

    std::vector<BatchImportEntry> shown;
    auto run = onBatchDialog([&](DialogBatchImport* dialog) {
        shown = dialog->entries();
        dialog->reject();
    });
    EXPECT_TRUE(window.batchImportFiles({QString::fromStdString(a), QString::fromStdString(b)}));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].remark, "");
    EXPECT_TRUE(shown[0].selected);
    EXPECT_EQ(shown[0].format, "PCD");
    EXPECT_EQ(shown[0].pointCount, 3u);
    EXPECT_EQ(shown[1].filePath, b);
    EXPECT_EQ(store().value(QStringLiteral("LastOpenDirectory")).toString(), dir.path());
}

TEST_F(BatchImportWindowTest, CancellingTheFileDialogOpensNothing) {
    Window window;
    store().setValue(QStringLiteral("LastOpenDirectory"), dir.path());
    const std::shared_ptr<DialogWatch> files = answerNextFileDialog(QString());
    EXPECT_FALSE(window.onBatchImport());
    EXPECT_TRUE(files->answered);
    EXPECT_EQ(files->title, QStringLiteral("选择点云文件"));
    EXPECT_TRUE(cloud::loadBatchImportEntries().empty());
    EXPECT_EQ(store().value(QStringLiteral("LastOpenDirectory")).toString(), dir.path());
}

TEST_F(BatchImportWindowTest, EachFileCountsOnceLoadedOrFailedAndTheDialogClosesAtTheTotal) {
    Window window;
    const std::vector<BatchImportEntry> list = {entry("/s/a.e57"), entry("/s/b.las"), entry("/s/c.las")};
    QPointer<DialogBatchImport> dialog = window.createBatchDialog(list);
    dialog->show();
    // The batch as processBatchFiles sets it up, without starting loads.
    window.batchDialog = dialog;
    window.batchTotal = 3;
    window.batchPending = {"a", "b", "c"};
    QProgressBar* bar = barOf(dialog);

    window.countBatchFile("a");
    EXPECT_EQ(bar->value(), 1);
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(tableOf(dialog)->item(0, 6)->text(), QStringLiteral("已加载"));
    window.countBatchFile("a"); // a second scan of the same file
    EXPECT_EQ(window.batchCount, 1);

    window.countBatchFailure("b");
    EXPECT_EQ(bar->value(), 2);
    EXPECT_EQ(tableOf(dialog)->item(1, 6)->text(), QStringLiteral("加载失败"));
    QCoreApplication::processEvents(); // the log line is queued to the panel
    const QList<QListWidgetItem*> logged =
        window.ui->logListWidget->findItems(QStringLiteral("[批量导入] 加载失败: b"), Qt::MatchContains);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0]->text().startsWith(QStringLiteral("[WARNING] ")));
    window.countBatchFailure("b"); // not pending any more: nothing
    EXPECT_EQ(window.batchCount, 2);
    ASSERT_TRUE(dialog->isVisible());

    window.countBatchFile("c");
    EXPECT_FALSE(dialog && dialog->isVisible());
    EXPECT_EQ(window.batchDialog, nullptr);
    const std::vector<BatchImportEntry> stored = cloud::loadBatchImportEntries();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].status, 1);
    EXPECT_EQ(stored[1].status, 0);
    EXPECT_EQ(stored[2].status, 1);

    // After the batch nothing is counted.
    window.countBatchFile("a");
    EXPECT_EQ(window.batchDialog, nullptr);
}

TEST_F(BatchImportWindowTest, FilesThatStartNoLoadAreCountedAsFailedSoTheBatchEnds) {
    Window window;
    const QString x = QString::fromStdString(file(QStringLiteral("survey.xyz")));
    const QString y = QString::fromStdString(file(QStringLiteral("notes")));
    std::vector<int> progress;
    auto run = onBatchDialog([&](DialogBatchImport* dialog) {
        QObject::connect(barOf(dialog), &QProgressBar::valueChanged,
                         [&progress](int v) { progress.push_back(v); });
        dialog->findChild<QPushButton*>(QStringLiteral("processButton"))->click();
    });
    EXPECT_TRUE(window.batchImportFiles({x, y}));
    EXPECT_FALSE(run->timedOut);
    EXPECT_EQ(progress.back(), 2);
    EXPECT_EQ(window.batchDialog, nullptr);
    for (const BatchImportEntry& e : cloud::loadBatchImportEntries())
        EXPECT_EQ(e.status, 0);
}

TEST_F(BatchImportWindowTest, BatchOfThreePointFilesLoadsCountsAndClosesThroughTheRealWindow) {
    Window window;
    // Three formats, copied so their names are ours; the LAS file is georeferenced and sets the
    // scene shift.
    const std::vector<std::pair<const char*, QString>> sources = {
        {"pcd/bunny.pcd", QStringLiteral("兔子.pcd")},
        {"las/simple.las", QStringLiteral("autzen.las")},
        {"ply/points_ascii.ply", QStringLiteral("points.ply")},
    };
    QStringList files;
    for (const auto& s : sources) {
        const QString target = dir.filePath(s.second);
        ASSERT_TRUE(QFile::copy(QFile::decodeName(QByteArray::fromStdString(testDataPath(s.first))), target));
        files << target;
    }
    const QString probe = dir.filePath(QStringLiteral("probe.pcd"));
    ASSERT_TRUE(
        QFile::copy(QFile::decodeName(QByteArray::fromStdString(testDataPath("pcd/bunny.pcd"))), probe));
    ASSERT_TRUE(window.openPointCloudFile(Window::toGb2312String(probe)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.viewer->cloudGroup->getNumChildren() == 1; }, 30000));

    std::vector<int> progress;
    auto run = onBatchDialog([&](DialogBatchImport* dialog) {
        QObject::connect(barOf(dialog), &QProgressBar::valueChanged,
                         [&progress](int v) { progress.push_back(v); });
        dialog->findChild<QPushButton*>(QStringLiteral("processButton"))->click();
    });
    EXPECT_TRUE(window.batchImportFiles(files));
    EXPECT_FALSE(run->timedOut);
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(window.viewer->cloudGroup->getNumChildren(), 4u);
    const std::vector<BatchImportEntry> stored = cloud::loadBatchImportEntries();
    ASSERT_EQ(stored.size(), 3u);
    for (const BatchImportEntry& e : stored)
        EXPECT_EQ(e.status, 1) << e.fileName;
    EXPECT_EQ(stored[0].fileName, "兔子.pcd");
    EXPECT_EQ(stored[0].pointCount, 397u);
    EXPECT_EQ(stored[1].pointCount, 1065u);
    EXPECT_EQ(stored[2].pointCount, 5u);

    // Again, now from the converted-scene cache: each file is counted once by its completion report.
    ASSERT_TRUE(window.osgbCache->waitForWriters(std::chrono::seconds(30)));
    ASSERT_TRUE(window.osgbCache->contains(stored[1].filePath));
    window.viewer->cloudGroup->removeChildren(0, window.viewer->cloudGroup->getNumChildren());
    auto again = onBatchDialog([](DialogBatchImport* dialog) {
        dialog->findChild<QPushButton*>(QStringLiteral("processButton"))->click();
    });
    EXPECT_TRUE(window.batchImportFiles(files));
    EXPECT_FALSE(again->timedOut);
    EXPECT_EQ(window.viewer->cloudGroup->getNumChildren(), 3u);
}
