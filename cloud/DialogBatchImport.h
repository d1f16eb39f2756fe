#pragma once
// The modal dialog of batch import and of the metadata manager: a table of the batch-import list in
// which the user ticks, deletes and annotates files, adds further files with the dialog's own
// import button, and starts loading the ticked files; while they load, a progress bar counts the
// finished files. The main window opens it, connects it and counts the files for it.
//
// The dialog works on its own copy of the list; it writes the list to the settings store after
// its own import, after deleting rows and after each file marked loaded. GUI thread only.
#include "BatchImportEntry.h"

#include <QColor>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class QProgressBar;
class QPushButton;
class QTableWidget;

class DialogBatchImport : public QDialog {
    Q_OBJECT

public:
    // Columns of the table.
    enum Column {
        ColumnCheck = 0,
        ColumnName,
        ColumnFormat,
        ColumnSize,
        ColumnPointCount,
        ColumnTime,
        ColumnStatus,
        ColumnRemark,
        ColumnCount
    };

    DialogBatchImport(const std::vector<BatchImportEntry>& entries, QWidget* parent = nullptr);
    ~DialogBatchImport() override;

    // A copy of the dialog's list, with its edited check marks, remarks and statuses.
    std::vector<BatchImportEntry> entries() const;

    // Title text shown as "<title> - 共 N 个文件".
    void setTitle(const QString& text);
    // Shows the progress bar with range 0 .. maximum.
    void updateProgress(int value, int maximum);
    // Marks the file of that stem loaded ("已加载", green) and writes the list.
    void markFileLoaded(const std::string& name);
    // Shows "加载失败" (red) for the file of that stem: it was counted but yields no cloud. Its stored
    // status stays "not loaded".
    void markFileFailed(const std::string& name);

    // The list's storage (see BatchImportList.h); no dialog needed.
    static std::vector<BatchImportEntry> loadEntries();
    static void saveEntries(const std::vector<BatchImportEntry>& entries);
    static QString formatFileSize(std::uint64_t bytes);

    // The shared header probe, one file or a list in order; the list processes the GUI thread's
    // pending events after each file so the window keeps answering.
    static BatchImportEntry probeFile(const std::string& filePath);
    static std::vector<BatchImportEntry> probeFiles(const std::vector<std::string>& filePaths);

    // The dialog's own import after its file dialog: remembers the folder, probes the files (paths
    // as the file system's encoding), appends those not listed yet, writes the list, refreshes
    // the table and emits addFiles with every chosen path.
    void importChosenFiles(const QStringList& files);

    // The filter list of the point-file dialogs, one entry per line (the table of point-file formats).
    static QString pointFileFilter();

signals:
    void processFiles(std::vector<std::string> filePaths);
    void addFiles(std::vector<std::string> filePaths);

public slots:
    void onSelectAll();
    void onDeselectAll();
    void onDeleteSelected();
    void onProcessSelected();
    void onBatchImport();
    void onCellClicked(int row, int column);
    void onCellEdited(int row, int column);

public:
    void initUi();
    void refreshTable();

private:
    void showTitle();
    void setStatusCell(int row, const QString& text, const QColor& colour);
    // The row of the first entry with that stem, preferring one that is ticked and not loaded yet.
    int rowOfStem(const std::string& name) const;

    std::vector<BatchImportEntry> list_;
    // Paths counted as failed in the running batch (shown, never stored).
    std::set<std::string> failedPaths_;
    QString title_;
    QTableWidget* table_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* selectAllButton_ = nullptr;
    QPushButton* deselectAllButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* processButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
