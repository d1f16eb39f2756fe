// The batch-import dialog under a real display: its table, check marks, deletion, remarks, the
// processing switch, loaded and failed marks, progress, and its own import button.
#include "BatchImportList.h"
#include "BatchImportStore.h"
#include "DialogBatchImport.h"
#include "TestSupport.h"
#include "testing/DialogAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

// Lets a QVariant carry a vector of strings, so the signal spies below can read the paths sent by
// processFiles and addFiles with value<std::vector<std::string>>(). The registration in main pairs
// with it, so the spies can record that argument type.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace fs = std::filesystem;

namespace {

// Opens the same native, per-user settings that the dialog's store uses. Because main points
// XDG_CONFIG_HOME at a temporary folder, every read and clear here touches only that folder.
QSettings store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Venmoor"),
                     QStringLiteral("Morvane"));
}

// A fixed entry whose cells have known texts: size 1536 shows as "1.5 KB", the given time as is,
// LAS as format. A point count of 0 is shown as unknown, and status 1 marks the file as loaded.
BatchImportEntry entry(const std::string& path, std::uint64_t points = 0, int status = 0) {
    BatchImportEntry e;
    e.filePath = path;
    e.fileName = fs::path(path).filename().string();
    e.format = "LAS";
    e.fileSize = 1536;
    e.pointCount = points;
    e.acquisitionTime = "2024-03-05 09:07";
    e.status = status;
    return e;
}

// Row a has 1234567 points, to check the thousands separators. Row c is already loaded with 5
// points. Rows b, d and e have no count and are pending. All five are ticked.
std::vector<BatchImportEntry> fiveEntries() {
    return {entry("/s/a.las", 1234567), entry("/s/b.las"), entry("/s/c.las", 5, 1), entry("/s/d.las"),
            entry("/s/e.las")};
}

// Runs `act` once on the next dialog of type T when it is shown (its own event loop runs then).
template <typename T> std::shared_ptr<DialogWatch> onNextModal(std::function<void(T*)> act) {
    // The watch argument is dropped, so `act` sees only the dialog. The returned watch still
    // records whether the dialog was answered (see `done->answered`).
    return onNextDialog<T>([act](T* dialog, DialogWatch&) { act(dialog); });
}

// Clicks OK in the next message box; the record holds its title and text.
std::shared_ptr<DialogWatch> answerNextBox() {
    // Must be armed before the click that opens the box, because the box runs its own event loop
    // inside that click and the test would otherwise wait there.
    return answerNextMessageBox(QMessageBox::Ok);
}

// Finds the table by its object name. A renamed table gives nullptr, which is why the first test
// asserts on it before use.
QTableWidget* tableOf(DialogBatchImport& d) {
    return d.findChild<QTableWidget*>(QStringLiteral("batchTable"));
}
// Looks buttons up by object name. A name that does not match gives nullptr, and the click on it
// would crash rather than fail.
QPushButton* button(DialogBatchImport& d, const char* name) {
    return d.findChild<QPushButton*>(QString::fromLatin1(name));
}

class BatchImportDialogTest : public ::testing::Test {
protected:
    // Clears the stored list before each test, so entries written by an earlier test (deletion
    // stores three) do not leak into loadBatchImportEntries here.
    void SetUp() override { store().clear(); }
};

} // namespace

TEST_F(BatchImportDialogTest, TableShowsEightColumnsOfTheList) {
    DialogBatchImport dialog(fiveEntries());
    dialog.show();
    // The title is a base text followed by the entry count: five entries give " - 共 5 个文件".
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("元数据管理 - 共 5 个文件"));
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dialog.minimumSize(), QSize(900, 500));
    QTableWidget* table = tableOf(dialog);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columnCount(), 8);
    // Column 0 has no label because it holds only the check box. The other seven labels are file
    // name, format, size, point count, acquisition time, status and remark.
    const QStringList labels = {QString(),
                                QStringLiteral("文件名"),
                                QStringLiteral("格式"),
                                QStringLiteral("文件大小"),
                                QStringLiteral("点云数量"),
                                QStringLiteral("采集时间"),
                                QStringLiteral("状态"),
                                QStringLiteral("备注")};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(table->horizontalHeaderItem(c)->text(), labels[c]);
    EXPECT_EQ(table->columnWidth(0), 40);
    EXPECT_EQ(table->columnWidth(1), 250);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::DoubleClicked);

    ASSERT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->item(0, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("a.las"));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("LAS"));
    // 1536 bytes / 1024 = 1.5, shown with one decimal in KB.
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("1.5 KB"));
    EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("1,234,567"));
    // Entry b has 0 points, which reads as unknown in grey instead of "0".
    EXPECT_EQ(table->item(1, 4)->text(), QStringLiteral("未知"));
    EXPECT_EQ(table->item(1, 4)->foreground().color(), QColor(Qt::gray));
    EXPECT_EQ(table->item(0, 5)->text(), QStringLiteral("2024-03-05 09:07"));
    EXPECT_EQ(table->item(0, 6)->text(), QStringLiteral("待加载"));
    // Pending is amber (200, 140, 0), loaded is green (0, 150, 0) and, further down, failed is red
    // (200, 0, 0).
    EXPECT_EQ(table->item(0, 6)->foreground().color(), QColor(200, 140, 0));
    EXPECT_EQ(table->item(2, 6)->text(), QStringLiteral("已加载"));
    EXPECT_EQ(table->item(2, 6)->foreground().color(), QColor(0, 150, 0));
    // Only the remark column can be edited, and only by double click. The first seven columns are
    // read-only.
    for (int c = 0; c < 7; ++c)
        EXPECT_FALSE(table->item(0, c)->flags() & Qt::ItemIsEditable) << c;
    EXPECT_TRUE(table->item(0, 7)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(table->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    // The progress bar stays hidden until updateProgress is first called.
    EXPECT_FALSE(dialog.findChild<QProgressBar*>(QStringLiteral("batchProgressBar"))->isVisible());
    EXPECT_EQ(button(dialog, "importButton")->toolTip(), QStringLiteral("批量导入点云文件"));
    EXPECT_FALSE(button(dialog, "importButton")->icon().isNull());

    // setTitle changes only the base text; the count suffix is added again.
    dialog.setTitle(QStringLiteral("批量导入"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("批量导入 - 共 5 个文件"));
}

TEST_F(BatchImportDialogTest, TicksFollowTheBoxesAndTheSelectButtons) {
    DialogBatchImport dialog(fiveEntries());
    dialog.show();
    // Waits for the window to be exposed, so that visualItemRect and the synthetic mouse click
    // work on real on-screen geometry.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget* table = tableOf(dialog);

    // A click on the box of row 1 unticks it.
    const QRect cell = table->visualItemRect(table->item(1, 0));
    // Clicks 12 pixels in from the cell's left edge at its vertical centre, where the check
    // indicator of column 0 sits.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 12, cell.center().y()));
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Unchecked);
    // The tick is mirrored into the dialog's entry copy as `selected`.
    EXPECT_FALSE(dialog.entries()[1].selected);

    button(dialog, "deselectAllButton")->click();
    for (const auto& e : dialog.entries())
        EXPECT_FALSE(e.selected);
    EXPECT_EQ(table->item(4, 0)->checkState(), Qt::Unchecked);
    button(dialog, "selectAllButton")->click();
    for (const auto& e : dialog.entries())
        EXPECT_TRUE(e.selected);
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Checked);
}

TEST_F(BatchImportDialogTest, DeletingTwoOfFiveRowsKeepsAndStoresThree) {
    DialogBatchImport dialog(fiveEntries());
    dialog.show();
    // With every box unticked, delete must refuse with a hint and remove nothing.
    button(dialog, "deselectAllButton")->click();
    auto answer = answerNextBox();
    button(dialog, "deleteButton")->click();
    EXPECT_EQ(answer->title, QStringLiteral("提示"));
    EXPECT_EQ(answer->text, QStringLiteral("请至少勾选一个文件。"));
    EXPECT_EQ(dialog.entries().size(), 5u);

    QTableWidget* table = tableOf(dialog);
    // Ticks b and d. The three that remain keep their order a, c, e, and the deletion also writes
    // the shorter list to the store.
    table->item(1, 0)->setCheckState(Qt::Checked);
    table->item(3, 0)->setCheckState(Qt::Checked);
    button(dialog, "deleteButton")->click();
    const std::vector<BatchImportEntry> left = dialog.entries();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].filePath, "/s/a.las");
    EXPECT_EQ(left[1].filePath, "/s/c.las");
    EXPECT_EQ(left[2].filePath, "/s/e.las");
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("元数据管理 - 共 3 个文件"));
    EXPECT_EQ(cloud::loadBatchImportEntries().size(), 3u);
}

TEST_F(BatchImportDialogTest, RemarksAreEditedInTheDialogsCopyOnly) {
    DialogBatchImport dialog(fiveEntries());
    dialog.show();
    QTableWidget* table = tableOf(dialog);
    // Setting the item text goes through the same item-changed path as a user's edit.
    table->item(2, 7)->setText(QStringLiteral("西立面"));
    EXPECT_EQ(dialog.entries()[2].remark, "西立面");
    EXPECT_TRUE(cloud::loadBatchImportEntries().empty()); // not written for a remark
    dialog.markFileLoaded("a");                           // the next write takes it along
    EXPECT_EQ(cloud::loadBatchImportEntries()[2].remark, "西立面");
}

TEST_F(BatchImportDialogTest, ProcessingSendsTheTickedPathsAndLocksTheTable) {
    DialogBatchImport dialog(fiveEntries());
    dialog.show();
    QSignalSpy spy(&dialog, &DialogBatchImport::processFiles);
    // With nothing ticked, processing shows a hint, sends no signal and leaves the table enabled.
    button(dialog, "deselectAllButton")->click();
    auto answer = answerNextBox();
    button(dialog, "processButton")->click();
    EXPECT_EQ(answer->text, QStringLiteral("请至少选择一个文件。"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(tableOf(dialog)->isEnabled());

    // Rows are ticked as d and then a, yet the sent paths follow row order: a, d.
    tableOf(dialog)->item(3, 0)->setCheckState(Qt::Checked);
    tableOf(dialog)->item(0, 0)->setCheckState(Qt::Checked);
    button(dialog, "processButton")->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<std::vector<std::string>>(),
              (std::vector<std::string>{"/s/a.las", "/s/d.las"}));
    // While processing runs, the table, processing and select buttons are locked. Delete, import
    // and cancel stay usable.
    EXPECT_FALSE(tableOf(dialog)->isEnabled());
    EXPECT_FALSE(button(dialog, "processButton")->isEnabled());
    EXPECT_FALSE(button(dialog, "selectAllButton")->isEnabled());
    EXPECT_FALSE(button(dialog, "deselectAllButton")->isEnabled());
    EXPECT_TRUE(button(dialog, "deleteButton")->isEnabled());
    EXPECT_TRUE(button(dialog, "importButton")->isEnabled());
    EXPECT_TRUE(button(dialog, "cancelButton")->isEnabled());
}

TEST_F(BatchImportDialogTest, LoadedAndFailedMarksAndProgress) {
    std::vector<BatchImportEntry> list = fiveEntries();
    // Two entries share the stem "b". Unticking row 1 leaves the ticked b.laz in row 5 as the only
    // one in the batch.
    list.push_back(entry("/t/b.laz")); // a second file of stem "b"
    list[1].selected = false;
    DialogBatchImport dialog(list);
    dialog.show();
    QTableWidget* table = tableOf(dialog);

    // The first progress call shows the bar, with maximum 3 and value 1.
    dialog.updateProgress(1, 3);
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("batchProgressBar"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 1);

    // "b" is meant for the ticked file of that stem, the one in the batch.
    dialog.markFileLoaded("b");
    EXPECT_EQ(table->item(5, 6)->text(), QStringLiteral("已加载"));
    EXPECT_EQ(table->item(1, 6)->text(), QStringLiteral("待加载"));
    const std::vector<BatchImportEntry> stored = cloud::loadBatchImportEntries();
    ASSERT_EQ(stored.size(), 6u);
    // Marking a file loaded writes the whole list, so the stored copy has status 1 at index 5.
    EXPECT_EQ(stored[5].status, 1);

    // Failure shows only as the red status text. The entry's status stays 0, and a table refresh
    // keeps the failed mark.
    dialog.markFileFailed("d");
    EXPECT_EQ(table->item(3, 6)->text(), QStringLiteral("加载失败"));
    EXPECT_EQ(table->item(3, 6)->foreground().color(), QColor(200, 0, 0));
    EXPECT_EQ(dialog.entries()[3].status, 0);
    dialog.refreshTable();
    EXPECT_EQ(table->item(3, 6)->text(), QStringLiteral("加载失败"));

    // A stem that matches no entry changes nothing, stored or shown.
    dialog.markFileLoaded("nothing-of-this-name");
    EXPECT_EQ(cloud::loadBatchImportEntries()[0].status, 0);
}

TEST_F(BatchImportDialogTest, OwnImportAppendsOnlyNewFilesAndReportsAllChosen) {
    TempDir tmp;
    const std::string a = tmp.file("a.pcd", "POINTS 3\nDATA ascii\n1 2 3\n");
    const std::string b = tmp.file("b.ply", "ply\nformat ascii 1.0\nelement vertex 2\nend_header\n");
    // The listed entry claims LAS although the file is a PCD. Finding LAS afterwards proves the
    // listed entry was kept rather than probed again.
    BatchImportEntry listed = entry(a);
    listed.remark = "keep me";
    listed.status = 0;
    DialogBatchImport dialog({listed});
    dialog.show();
    QSignalSpy spy(&dialog, &DialogBatchImport::addFiles);
    // Chosen files already in the list are not added twice. New files are probed, appended as
    // pending and stored.
    dialog.importChosenFiles({QString::fromStdString(a), QString::fromStdString(b)});
    const std::vector<BatchImportEntry> list = dialog.entries();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].remark, "keep me");
    EXPECT_EQ(list[0].format, "LAS"); // unchanged, not probed again
    EXPECT_EQ(list[1].filePath, b);
    EXPECT_EQ(list[1].format, "PLY");
    // Read from the PLY header's "element vertex 2".
    EXPECT_EQ(list[1].pointCount, 2u);
    EXPECT_EQ(tableOf(dialog)->item(1, 6)->text(), QStringLiteral("待加载"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("元数据管理 - 共 2 个文件"));
    ASSERT_EQ(spy.count(), 1);
    // The signal carries every chosen path, including the one that was already listed.
    EXPECT_EQ(spy.at(0).at(0).value<std::vector<std::string>>(), (std::vector<std::string>{a, b}));
    EXPECT_EQ(cloud::loadBatchImportEntries().size(), 2u);
    // The folder of the chosen files becomes the next starting folder.
    EXPECT_EQ(store().value(QStringLiteral("LastOpenDirectory")).toString(),
              QString::fromStdString(tmp.path()));
}

TEST_F(BatchImportDialogTest, OwnImportButtonOpensTheFileDialogInTheLastFolder) {
    TempDir tmp;
    store().setValue(QStringLiteral("LastOpenDirectory"), QString::fromStdString(tmp.path()));
    DialogBatchImport dialog({entry("/s/a.las")});
    dialog.show();
    QSignalSpy spy(&dialog, &DialogBatchImport::addFiles);
    QString caption, directory;
    // Starts as AnyFile, so seeing ExistingFiles afterwards shows that the callback ran and read
    // the file dialog's real mode.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    // What the chosen files do is shown above (importChosenFiles); here the dialog is cancelled.
    auto done = onNextModal<QFileDialog>([&](QFileDialog* files) {
        caption = files->windowTitle();
        directory = files->directory().absolutePath();
        mode = files->fileMode();
        files->reject();
    });
    button(dialog, "importButton")->click();
    EXPECT_TRUE(done->answered);
    EXPECT_EQ(caption, QStringLiteral("选择点云文件"));
    EXPECT_EQ(directory, QString::fromStdString(tmp.path()));
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    // A cancelled file dialog adds nothing, sends no signal and leaves the stored folder as it
    // was.
    EXPECT_EQ(dialog.entries().size(), 1u);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(store().value(QStringLiteral("LastOpenDirectory")).toString(),
              QString::fromStdString(tmp.path()));
}

int main(int argc, char** argv) {
    // Settings of these tests go to a temporary folder, never to the user's.
    QTemporaryDir config;
    // Stops with 1 when no temporary folder can be made, instead of running the tests against the
    // user's own settings.
    if (!config.isValid()) return 1;
    // Set before the QApplication is built and before any test opens the settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    // Registers the type under its spelled name so the signal spies can record processFiles and
    // addFiles arguments.
    qRegisterMetaType<std::vector<std::string>>("std::vector<std::string>");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
