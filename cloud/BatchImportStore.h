#pragma once
// The batch-import list's storage in the user's settings store.
//
// Storage: the native settings store of organisation "Venmoor", application "Morvane", array
// "BatchImport", one element per entry in list order with the keys "filePath", "fileName",
// "format", "fileSize", "pointCount", "acquisitionTime", "selected", "status" and "remark". Paths
// and names are stored as the text the file system's encoding gives them (UTF-8 text), so files
// with Chinese names open again in a later run. The store reports no errors: what cannot be read
// takes the record's defaults.
#include "BatchImportEntry.h"

#include <vector>

namespace cloud {

std::vector<BatchImportEntry> loadBatchImportEntries();
// Writes the whole list over the stored one (elements of a longer earlier list are removed).
void saveBatchImportEntries(const std::vector<BatchImportEntry>& entries);

} // namespace cloud
