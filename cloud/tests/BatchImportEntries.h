#pragma once
// Entries of the batch-import list for the list's and the store's tests.
#include "BatchImportEntry.h"

#include <filesystem>
#include <string>
#include <vector>

// An entry of a LAS file at `path`, checked, not loaded.
inline BatchImportEntry entry(const std::string& path, const std::string& remark = {}) {
    BatchImportEntry e;
    e.filePath = path;
    e.fileName = std::filesystem::path(path).filename().string();
    e.format = "LAS";
    e.remark = remark;
    return e;
}

inline std::vector<std::string> pathsOf(const std::vector<BatchImportEntry>& list) {
    std::vector<std::string> paths;
    for (const auto& e : list)
        paths.push_back(e.filePath);
    return paths;
}
