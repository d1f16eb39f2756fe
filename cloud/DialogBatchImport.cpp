/*
 * Implements the batch-import dialog: it fills a table from its own copy of the batch-import list
 * and keeps that copy in step with the table's check boxes and remark edits. Ticking, deleting and
 * importing change list_ first, then the table and the title; deleting and importing also rewrite
 * the stored list. Processing emits processFiles with the ticked paths and locks the table; the
 * main window then reports back through updateProgress, markFileLoaded and markFileFailed.
 * Storage, probing and size formatting are handed to the cloud functions.
 */
#include "DialogBatchImport.h"

#include "BatchImportList.h"
#include "BatchImportStore.h"
#include "CloudLoading.h"
#include "common/PointFileFormats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Text colours of the status cell: loaded, waiting and failed.
const QColor kLoadedColour(0, 150, 0);
const QColor kPendingColour(200, 140, 0);
const QColor kFailedColour(200, 0, 0);

// Paths are held as bytes in the file system's encoding (importChosenFiles makes them with
// QFile::encodeName), so decodeName turns them back into the same displayable text.
QString pathText(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// A native-format, per-user settings store; in this file it holds only LastOpenDirectory, which is
// read by onBatchImport and written by importChosenFiles.
QSettings nativeStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Venmoor"),
                     QStringLiteral("Morvane"));
}

} // namespace

DialogBatchImport::DialogBatchImport(const std::vector<BatchImportEntry>& entries, QWidget* parent)
    : QDialog(parent), list_(entries), title_(QStringLiteral("元数据管理")) {
    // initUi must run first, because refreshTable writes into table_, which initUi creates.
    initUi();
    refreshTable();
}

DialogBatchImport::~DialogBatchImport() = default;

std::vector<BatchImportEntry> DialogBatchImport::entries() const {
    return list_;
}

void DialogBatchImport::initUi() {
    setObjectName(QStringLiteral("DialogBatchImport"));
    showTitle();
    setWindowIcon(QIcon(QStringLiteral(":/resources/icons/favicon_ico.ico")));
    setMinimumSize(900, 500);
    resize(1000, 600);
    // Qt deletes the dialog once it is closed, so any pointer kept to it goes stale after close.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    selectAllButton_ = new QPushButton(QStringLiteral("全选"), this);
    selectAllButton_->setObjectName(QStringLiteral("selectAllButton"));
    deselectAllButton_ = new QPushButton(QStringLiteral("取消全选"), this);
    deselectAllButton_->setObjectName(QStringLiteral("deselectAllButton"));
    deleteButton_ = new QPushButton(QStringLiteral("删除选中"), this);
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    importButton_ = new QPushButton(this);
    importButton_->setObjectName(QStringLiteral("importButton"));
    importButton_->setFlat(true);
    importButton_->setFixedSize(32, 28);
    const QString iconPath = QStringLiteral(":/resources/icons/filebatchimport.png");
    // The icon falls back to the style's standard open icon when the resource is not present.
    importButton_->setIcon(QFile::exists(iconPath) ? QIcon(iconPath)
                                                   : style()->standardIcon(QStyle::SP_DialogOpenButton));
    importButton_->setIconSize(QSize(20, 20));
    importButton_->setToolTip(QStringLiteral("批量导入点云文件"));
    top->addWidget(selectAllButton_);
    top->addWidget(deselectAllButton_);
    top->addWidget(deleteButton_);
    top->addStretch();
    top->addWidget(importButton_);
    layout->addLayout(top);

    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("batchTable"));
    // ColumnCount is the enum's last value, so it equals the eight header labels below.
    table_->setColumnCount(ColumnCount);
    table_->setHorizontalHeaderLabels({QString(), QStringLiteral("文件名"), QStringLiteral("格式"),
                                       QStringLiteral("文件大小"), QStringLiteral("点云数量"),
                                       QStringLiteral("采集时间"), QStringLiteral("状态"),
                                       QStringLiteral("备注")});
    table_->setColumnWidth(ColumnCheck, 40);
    table_->setColumnWidth(ColumnName, 250);
    table_->setColumnWidth(ColumnFormat, 60);
    table_->setColumnWidth(ColumnSize, 100);
    table_->setColumnWidth(ColumnPointCount, 120);
    // The last section, the remark column, takes the spare width, while the check column keeps its
    // fixed 40 pixels.
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(ColumnCheck, QHeaderView::Fixed);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing starts only on a double click, and refreshTable removes the editable flag from the
    // name through status columns. The check item is built without it, so only the remark column
    // can be edited.
    table_->setEditTriggers(QAbstractItemView::DoubleClicked);
    table_->verticalHeader()->hide();
    table_->setAlternatingRowColors(true);
    layout->addWidget(table_);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("batchProgressBar"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->hide();
    layout->addWidget(progressBar_);

    auto* bottom = new QHBoxLayout;
    processButton_ = new QPushButton(QStringLiteral("处理选中"), this);
    processButton_->setObjectName(QStringLiteral("processButton"));
    processButton_->setMinimumWidth(120);
    cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setMinimumWidth(80);
    bottom->addStretch();
    bottom->addWidget(processButton_);
    bottom->addWidget(cancelButton_);
    layout->addLayout(bottom);

    connect(selectAllButton_, &QPushButton::clicked, this, &DialogBatchImport::onSelectAll);
    connect(deselectAllButton_, &QPushButton::clicked, this, &DialogBatchImport::onDeselectAll);
    connect(deleteButton_, &QPushButton::clicked, this, &DialogBatchImport::onDeleteSelected);
    connect(importButton_, &QPushButton::clicked, this, &DialogBatchImport::onBatchImport);
    connect(processButton_, &QPushButton::clicked, this, &DialogBatchImport::onProcessSelected);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(table_, &QTableWidget::cellClicked, this, &DialogBatchImport::onCellClicked);
    connect(table_, &QTableWidget::cellChanged, this, &DialogBatchImport::onCellEdited);
}

void DialogBatchImport::refreshTable() {
    // Placing cells raises cellChanged like an edit; nothing needs to follow from it here.
    const QSignalBlocker blocker(table_);
    // Every cell is replaced with a new item. The status item must exist before setStatusCell is
    // called, because setStatusCell does nothing on a missing item.
    table_->setRowCount(int(list_.size()));
    const QLocale english(QLocale::English);
    for (int row = 0; row < int(list_.size()); ++row) {
        const BatchImportEntry& e = list_[std::size_t(row)];

        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        check->setCheckState(e.selected ? Qt::Checked : Qt::Unchecked);
        table_->setItem(row, ColumnCheck, check);

        table_->setItem(row, ColumnName, new QTableWidgetItem(pathText(e.fileName)));
        table_->setItem(row, ColumnFormat, new QTableWidgetItem(QString::fromStdString(e.format)));
        table_->setItem(row, ColumnSize, new QTableWidgetItem(formatFileSize(e.fileSize)));
        auto* count = new QTableWidgetItem;
        // A count of 0 is shown as unknown, in grey. Any other count is grouped in English style,
        // for example 1234567 becomes "1,234,567".
        if (e.pointCount == 0) {
            count->setText(QStringLiteral("未知"));
            count->setForeground(QColor(Qt::gray));
        } else {
            count->setText(english.toString(qulonglong(e.pointCount)));
        }
        table_->setItem(row, ColumnPointCount, count);
        table_->setItem(row, ColumnTime, new QTableWidgetItem(QString::fromStdString(e.acquisitionTime)));
        table_->setItem(row, ColumnStatus, new QTableWidgetItem);
        // A stored loaded status wins over the in-memory failure set, which is kept only for the
        // running batch and never saved.
        if (e.status == 1)
            setStatusCell(row, QStringLiteral("已加载"), kLoadedColour);
        else if (failedPaths_.count(e.filePath))
            setStatusCell(row, QStringLiteral("加载失败"), kFailedColour);
        else
            setStatusCell(row, QStringLiteral("待加载"), kPendingColour);
        table_->setItem(row, ColumnRemark, new QTableWidgetItem(QString::fromStdString(e.remark)));

        // Covers the name through status columns, 1 to 6, leaving the check and remark columns as
        // they were built.
        for (int column = ColumnName; column <= ColumnStatus; ++column) {
            QTableWidgetItem* item = table_->item(row, column);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        }
    }
}

void DialogBatchImport::setStatusCell(int row, const QString& text, const QColor& colour) {
    QTableWidgetItem* item = table_->item(row, ColumnStatus);
    if (!item) return;
    // Called outside refreshTable as well, so it blocks signals itself. Changing text or colour
    // would otherwise raise cellChanged.
    const QSignalBlocker blocker(table_);
    item->setText(text);
    item->setForeground(colour);
}

void DialogBatchImport::showTitle() {
    // For example, the title "元数据管理" with 3 entries shows as "元数据管理 - 共 3 个文件".
    setWindowTitle(title_ + QStringLiteral(" - 共 %1 个文件").arg(list_.size()));
}

void DialogBatchImport::setTitle(const QString& text) {
    title_ = text;
    showTitle();
}

// The range follows each call. For example, value 2 with maximum 5 fills the bar to 40%.
void DialogBatchImport::updateProgress(int value, int maximum) {
    progressBar_->setVisible(true);
    progressBar_->setRange(0, maximum);
    progressBar_->setValue(value);
}

// Compares stems of the stored paths. With a/x.las already loaded and b/x.las ticked and waiting,
// the name "x" picks b's row. When no row qualifies, it returns the first stem match, or -1 when
// there is none.
int DialogBatchImport::rowOfStem(const std::string& name) const {
    int first = -1;
    for (int row = 0; row < int(list_.size()); ++row) {
        const BatchImportEntry& e = list_[std::size_t(row)];
        if (cloud::fileStem(e.filePath) != name) continue;
        if (first < 0) first = row;
        // Two files of one stem in different folders: the one waiting in the batch is meant.
        if (e.selected && e.status != 1 && !failedPaths_.count(e.filePath)) return row;
    }
    return first;
}

// Clears any failure mark for that path and writes the whole list, so the loaded status survives
// the dialog.
void DialogBatchImport::markFileLoaded(const std::string& name) {
    const int row = rowOfStem(name);
    if (row < 0) return;
    BatchImportEntry& e = list_[std::size_t(row)];
    e.status = 1;
    failedPaths_.erase(e.filePath);
    setStatusCell(row, QStringLiteral("已加载"), kLoadedColour);
    saveEntries(list_);
}

// A row that is already loaded keeps its green status. Nothing is saved here, because failures are
// shown only for the running batch.
void DialogBatchImport::markFileFailed(const std::string& name) {
    const int row = rowOfStem(name);
    if (row < 0) return;
    const BatchImportEntry& e = list_[std::size_t(row)];
    if (e.status == 1) return;
    failedPaths_.insert(e.filePath);
    setStatusCell(row, QStringLiteral("加载失败"), kFailedColour);
}

// Signals are blocked, so list_ is updated directly rather than through onCellEdited. The loop
// stops at whichever is shorter, the table or the list.
void DialogBatchImport::onSelectAll() {
    const QSignalBlocker blocker(table_);
    for (int row = 0; row < table_->rowCount() && row < int(list_.size()); ++row) {
        if (QTableWidgetItem* item = table_->item(row, ColumnCheck)) item->setCheckState(Qt::Checked);
        list_[std::size_t(row)].selected = true;
    }
}

void DialogBatchImport::onDeselectAll() {
    const QSignalBlocker blocker(table_);
    for (int row = 0; row < table_->rowCount() && row < int(list_.size()); ++row) {
        if (QTableWidgetItem* item = table_->item(row, ColumnCheck)) item->setCheckState(Qt::Unchecked);
        list_[std::size_t(row)].selected = false;
    }
}

// Only clicks on the check column matter. The row is checked against list_ before it is used as an
// index.
void DialogBatchImport::onCellClicked(int row, int column) {
    if (column != ColumnCheck || row < 0 || row >= int(list_.size())) return;
    if (QTableWidgetItem* item = table_->item(row, ColumnCheck))
        list_[std::size_t(row)].selected = item->checkState() == Qt::Checked;
}

// Remark text is stored as UTF-8 through toStdString. Edits to other columns are ignored here.
void DialogBatchImport::onCellEdited(int row, int column) {
    if (row < 0 || row >= int(list_.size())) return;
    QTableWidgetItem* item = table_->item(row, column);
    if (!item) return;
    if (column == ColumnRemark)
        list_[std::size_t(row)].remark = item->text().toStdString();
    else if (column == ColumnCheck) // a box toggled from the keyboard sends no click
        list_[std::size_t(row)].selected = item->checkState() == Qt::Checked;
}

// Rows to delete are taken from the table's check boxes, not from list_'s selected flags.
void DialogBatchImport::onDeleteSelected() {
    std::vector<int> rows;
    for (int row = 0; row < table_->rowCount() && row < int(list_.size()); ++row) {
        const QTableWidgetItem* item = table_->item(row, ColumnCheck);
        if (item && item->checkState() == Qt::Checked) rows.push_back(row);
    }
    if (rows.empty()) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请至少勾选一个文件。"),
                                 QMessageBox::Ok);
        return;
    }
    // Erasing from the highest row down keeps the lower indices valid. For rows 1 and 3, row 3
    // goes first and row 1 then still names the same entry.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        list_.erase(list_.begin() + *it);
    refreshTable();
    showTitle();
    saveEntries(list_);
}

// Uses list_'s selected flags, which the click, edit and select-all slots keep in step with the
// boxes.
void DialogBatchImport::onProcessSelected() {
    std::vector<std::string> paths;
    for (const BatchImportEntry& e : list_)
        if (e.selected) paths.push_back(e.filePath);
    if (paths.empty()) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请至少选择一个文件。"),
                                 QMessageBox::Ok);
        return;
    }
    // The table and the selection buttons are disabled before the emit, so the ticks cannot change
    // while the main window handles the batch.
    processButton_->setEnabled(false);
    selectAllButton_->setEnabled(false);
    deselectAllButton_->setEnabled(false);
    table_->setEnabled(false);
    emit processFiles(paths);
}

QString DialogBatchImport::pointFileFilter() {
    return QString::fromStdString(morvane::pointFileDialogFilter());
}

void DialogBatchImport::onBatchImport() {
    // Starts in the last folder used, or in the home folder when none is stored.
    const QString directory =
        nativeStore().value(QStringLiteral("LastOpenDirectory"), QDir::homePath()).toString();
    QString selectedFilter = QStringLiteral("All files (*.*)");
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("选择点云文件"), directory,
                                                            pointFileFilter(), &selectedFilter);
    if (files.isEmpty()) return;
    importChosenFiles(files);
}

void DialogBatchImport::importChosenFiles(const QStringList& files) {
    if (files.isEmpty()) return;
    // The folder of the first chosen file is remembered, even when the files come from different
    // folders.
    nativeStore().setValue(QStringLiteral("LastOpenDirectory"), QFileInfo(files.first()).absolutePath());
    std::vector<std::string> paths;
    paths.reserve(std::size_t(files.size()));
    for (const QString& file : files)
        paths.push_back(QFile::encodeName(file).toStdString());
    // Probing comes before merging, and only paths that are not listed yet are appended. addFiles
    // below still carries every chosen path, including those already listed.
    cloud::mergeAddingUnlisted(list_, probeFiles(paths));
    saveEntries(list_);
    showTitle();
    refreshTable();
    emit addFiles(paths);
}

std::vector<BatchImportEntry> DialogBatchImport::loadEntries() {
    return cloud::loadBatchImportEntries();
}

void DialogBatchImport::saveEntries(const std::vector<BatchImportEntry>& entries) {
    cloud::saveBatchImportEntries(entries);
}

QString DialogBatchImport::formatFileSize(std::uint64_t bytes) {
    return QString::fromStdString(cloud::formatFileSize(bytes));
}

BatchImportEntry DialogBatchImport::probeFile(const std::string& filePath) {
    return cloud::probeBatchImportEntry(filePath);
}

// Each file is probed in turn and the results keep the order of the paths.
std::vector<BatchImportEntry> DialogBatchImport::probeFiles(const std::vector<std::string>& filePaths) {
    std::vector<BatchImportEntry> entries;
    entries.reserve(filePaths.size());
    for (const std::string& path : filePaths) {
        entries.push_back(probeFile(path));
        // Handling pending events after each file keeps the window answering. It also means other
        // slots of this dialog can run between two probes.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return entries;
}
