/*
 * Builds and keeps up the batch-import list as a vector of entries, which are matched by their
 * exact filePath bytes. Probing a path fills one entry from the shared header probe. The two
 * merges fold freshly probed entries into the list, and a pass sets each entry's status from the
 * scene's cloud node names. formatFileSize renders the size column.
 */
#include "BatchImportList.h"

#include "CloudLoading.h"
#include "pointio/HeaderProbe.h"

#include <algorithm>
#include <unordered_set>

namespace cloud {

BatchImportEntry probeBatchImportEntry(const std::string& filePath) {
    const pointio::HeaderProbe probe = pointio::probeFileHeader(filePath);
    BatchImportEntry entry;
    entry.filePath = filePath;
    entry.fileName = probe.fileName;
    entry.format = probe.extension;
    entry.fileSize = probe.fileSize;
    entry.pointCount = probe.pointCount;
    entry.acquisitionTime = probe.date;
    return entry;
}

// The search runs against the list as it grows, so a path that appears twice in probed is appended
// once and then replaced by its later probe.
void mergeReplacingListed(std::vector<BatchImportEntry>& list, const std::vector<BatchImportEntry>& probed) {
    for (const BatchImportEntry& fresh : probed) {
        auto listed = std::find_if(list.begin(), list.end(),
                                   [&](const BatchImportEntry& e) { return e.filePath == fresh.filePath; });
        if (listed != list.end())
            *listed = fresh;
        else
            list.push_back(fresh);
    }
}

// The set is built once, from the entries listed before this merge.
void mergeAddingUnlisted(std::vector<BatchImportEntry>& list, const std::vector<BatchImportEntry>& probed) {
    std::unordered_set<std::string> listed;
    for (const BatchImportEntry& e : list)
        listed.insert(e.filePath);
    for (const BatchImportEntry& fresh : probed)
        if (!listed.count(fresh.filePath)) list.push_back(fresh);
}

void refreshLoadStatus(std::vector<BatchImportEntry>& list, const std::vector<std::string>& cloudNodeNames) {
    for (BatchImportEntry& e : list) {
        // stem() drops the directory and the last extension, so "/data/scan01.las" gives "scan01".
        const std::string stem = fileStem(e.filePath);
        e.status =
            std::find(cloudNodeNames.begin(), cloudNodeNames.end(), stem) != cloudNodeNames.end() ? 1 : 0;
    }
}

namespace {

// bytes / 2^shift with `decimals` decimals and `unit`. The quotient is that of the bytes as a double
// (as a display of the size has always computed it), rounded half up on its exact value.
std::string scaledSize(std::uint64_t bytes, unsigned shift, unsigned decimals, const char* unit) {
    using Wide = unsigned __int128;
    // The bytes pass through double first, so a size above 2^53 is rounded to a double before
    // scaling.
    const Wide value = Wide(double(bytes));
    const Wide scale = decimals == 2 ? 100 : 10;
    // Computes floor(value × scale / 2^shift + 0.5) with integer arithmetic. For example, 1536
    // bytes with shift 10 and scale 10 gives (30720 + 1024) >> 11 = 15, which is shown as "1.5
    // KB".
    const Wide rounded = (value * scale * 2 + (Wide(1) << shift)) >> (shift + 1);
    std::string fraction = std::to_string(std::uint64_t(rounded % scale));
    // Pads the fraction with leading zeros, so 5 with two decimals becomes "05".
    fraction.insert(0, decimals - std::min<std::size_t>(decimals, fraction.size()), '0');
    return std::to_string(std::uint64_t(rounded / scale)) + "." + fraction + " " + unit;
}

} // namespace

std::string formatFileSize(std::uint64_t bytes) {
    // The thresholds are 2^30, 2^20 and 2^10 bytes.
    if (bytes >= 1073741824ull) return scaledSize(bytes, 30, 2, "GB");
    if (bytes >= 1048576ull) return scaledSize(bytes, 20, 1, "MB");
    if (bytes >= 1024ull) return scaledSize(bytes, 10, 1, "KB");
    return std::to_string(bytes) + " B";
}

} // namespace cloud
