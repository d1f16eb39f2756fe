/*
 * Loads and saves the batch-import list as a QSettings array, with one element per entry in list
 * order. Each function opens its own store, so the two share only what the store has persisted.
 * Paths and names pass through QFile's name encoding in both directions, while the other strings
 * go as UTF-8. Saving removes the old array before writing the new one.
 */
#include "BatchImportStore.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QString>

#include <algorithm>

namespace cloud {

namespace {

const QString kArray = QStringLiteral("BatchImport");

// QSettings is a QObject and cannot be copied, so returning it by value relies on C++17's
// guaranteed copy elision.
QSettings openStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Venmoor"),
                     QStringLiteral("Morvane"));
}

// Paths and names: the file system's encoding to text and back, so the stored text names the same
// file in the next run.
QString pathText(const std::string& bytes) {
    // decodeName and encodeName are inverses, so a stored path gives back the same bytes on the
    // next load.
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}
std::string pathBytes(const QString& text) {
    return QFile::encodeName(text).toStdString();
}
QString utf8Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

} // namespace

std::vector<BatchImportEntry> loadBatchImportEntries() {
    QSettings store = openStore();
    std::vector<BatchImportEntry> entries;
    // beginReadArray returns 0 when no array is stored, which yields an empty list.
    const int size = store.beginReadArray(kArray);
    // The max keeps a negative size from turning into a huge reserve.
    entries.reserve(std::size_t(std::max(size, 0)));
    for (int i = 0; i < size; ++i) {
        store.setArrayIndex(i);
        BatchImportEntry e;
        // The stored text is turned back into the file system's bytes, which are the bytes that
        // open the file.
        e.filePath = pathBytes(store.value(QStringLiteral("filePath")).toString());
        e.fileName = pathBytes(store.value(QStringLiteral("fileName")).toString());
        e.format = store.value(QStringLiteral("format")).toString().toStdString();
        // A missing or unreadable value gives 0 here.
        e.fileSize = store.value(QStringLiteral("fileSize"), 0).toULongLong();
        e.pointCount = store.value(QStringLiteral("pointCount"), 0).toULongLong();
        e.acquisitionTime = store.value(QStringLiteral("acquisitionTime")).toString().toStdString();
        // A missing value gives true, matching the record's default.
        e.selected = store.value(QStringLiteral("selected"), true).toBool();
        // Only 1 means loaded; any other stored value reads as not loaded.
        e.status = store.value(QStringLiteral("status"), 0).toInt() == 1 ? 1 : 0;
        e.remark = store.value(QStringLiteral("remark")).toString().toStdString();
        entries.push_back(std::move(e));
    }
    store.endArray();
    return entries;
}

void saveBatchImportEntries(const std::vector<BatchImportEntry>& entries) {
    QSettings store = openStore();
    // Without this removal, the elements of a longer earlier list would remain after the new,
    // shorter array.
    store.remove(kArray);
    store.beginWriteArray(kArray);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BatchImportEntry& e = entries[i];
        store.setArrayIndex(int(i));
        store.setValue(QStringLiteral("filePath"), pathText(e.filePath));
        store.setValue(QStringLiteral("fileName"), pathText(e.fileName));
        store.setValue(QStringLiteral("format"), utf8Text(e.format));
        // qulonglong keeps all 64 bits, including the all-bits-set value for an unreadable size.
        store.setValue(QStringLiteral("fileSize"), qulonglong(e.fileSize));
        store.setValue(QStringLiteral("pointCount"), qulonglong(e.pointCount));
        store.setValue(QStringLiteral("acquisitionTime"), utf8Text(e.acquisitionTime));
        store.setValue(QStringLiteral("selected"), e.selected);
        store.setValue(QStringLiteral("status"), e.status);
        store.setValue(QStringLiteral("remark"), utf8Text(e.remark));
    }
    store.endArray();
    // sync() writes the store now, so the status check below reflects the result of this write.
    store.sync();
    // A failure is only logged, and the caller gets no signal of it.
    if (store.status() != QSettings::NoError) qWarning() << "批量导入列表保存失败:" << store.fileName();
}

} // namespace cloud
