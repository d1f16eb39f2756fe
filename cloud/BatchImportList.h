#pragma once
// The batch-import list: probing files into entries, the two merge rules for files chosen again,
// the load status from the scene, and the size text of the list. Its storage in the user's
// settings store is BatchImportStore.h.
#include "BatchImportEntry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cloud {

// One entry from the shared header probe: path as given, name, format, size, point count, time;
// checked, not loaded, no remark.
BatchImportEntry probeBatchImportEntry(const std::string& filePath);

// Merge of the main window's import: a listed path takes the fresh probe whole (checked again, remark
// cleared); a new path is appended.
void mergeReplacingListed(std::vector<BatchImportEntry>& list, const std::vector<BatchImportEntry>& probed);
// Merge of the dialog's own import: only paths not listed yet are appended; listed entries stay as
// they are.
void mergeAddingUnlisted(std::vector<BatchImportEntry>& list, const std::vector<BatchImportEntry>& probed);

// status = 1 when some cloud node name equals the stem of the entry's path (byte for byte), else 0.
void refreshLoadStatus(std::vector<BatchImportEntry>& list, const std::vector<std::string>& cloudNodeNames);

// The size column's text (UTF-8): "%1 GB" with 2 decimals from 1024^3 bytes on, "%1 MB" / "%1 KB"
// with 1 decimal from 1024^2 / 1024 on, else "%1 B".
std::string formatFileSize(std::uint64_t bytes);

} // namespace cloud
