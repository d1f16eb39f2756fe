// The batch-import list: probing, merge rules, load status and the size text.
#include "BatchImportEntries.h"
#include "BatchImportList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

// The main window's merge: a listed path is replaced by the fresh entry (new size, ticked, no
// remark, status 0), unlisted paths are appended after it, and other entries are left untouched.
TEST(BatchImportMerge, MainWindowReplacesListedEntriesAndAppendsNewOnes) {
    std::vector<BatchImportEntry> list = {entry("/a.las", "note a"), entry("/b.las", "note b")};
    list[1].selected = false;
    list[1].status = 1;
    BatchImportEntry freshB = entry("/b.las");
    freshB.fileSize = 77;
    cloud::mergeReplacingListed(list, {entry("/c.las"), freshB});
    EXPECT_EQ(pathsOf(list), (std::vector<std::string>{"/a.las", "/b.las", "/c.las"}));
    EXPECT_EQ(list[0].remark, "note a");
    EXPECT_EQ(list[1].fileSize, 77u);
    EXPECT_TRUE(list[1].selected);
    EXPECT_EQ(list[1].remark, "");
    EXPECT_EQ(list[1].status, 0);
}

// The dialog's merge: a listed path keeps its own entry (remark, unticked, size 0 rather than 99),
// and only b and c are appended.
TEST(BatchImportMerge, DialogAppendsOnlyUnlistedPathsAndKeepsListedEntries) {
    std::vector<BatchImportEntry> list = {entry("/a.las", "note a")};
    list[0].selected = false;
    BatchImportEntry freshA = entry("/a.las");
    freshA.fileSize = 99;
    cloud::mergeAddingUnlisted(list, {freshA, entry("/b.las"), entry("/c.las")});
    EXPECT_EQ(pathsOf(list), (std::vector<std::string>{"/a.las", "/b.las", "/c.las"}));
    EXPECT_EQ(list[0].remark, "note a");
    EXPECT_FALSE(list[0].selected);
    EXPECT_EQ(list[0].fileSize, 0u);
}

// Status becomes 1 exactly when the file's stem is among the scene's cloud names. Folder and
// extension do not matter, but case does. An empty name list clears every status, including the
// one preset to 1.
TEST(BatchImportStatus, AFileCountsAsLoadedWhileACloudOfItsStemIsInTheScene) {
    std::vector<BatchImportEntry> list = {entry("/site/a/scan.las"), entry("/site/b/scan.laz"),
                                          entry("/site/roof.e57"), entry("/site/Roof.ply")};
    list[2].status = 1;
    cloud::refreshLoadStatus(list, {"other", "scan", "roof"});
    EXPECT_EQ(list[0].status, 1);
    EXPECT_EQ(list[1].status, 1); // same stem, other folder
    EXPECT_EQ(list[2].status, 1);
    EXPECT_EQ(list[3].status, 0); // byte for byte
    cloud::refreshLoadStatus(list, {});
    for (const auto& e : list)
        EXPECT_EQ(e.status, 0);
}

// Below 1024 the count is plain bytes. KB and MB take one decimal and GB takes two. 1048575 / 1024
// = 1023.999 rounds to "1024.0 KB" and stays in KB, since the unit is chosen before rounding.
TEST(BatchImportSizeText, UnitsAndRounding) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1280, "1.3 KB"}, // 1.25: halves round up
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {5ull * 1073741824 + 123, "5.00 GB"},
        {1207959552, "1.13 GB"}, // 1.125
        {std::numeric_limits<std::uint64_t>::max(), "17179869184.00 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cloud::formatFileSize(c.bytes), c.text) << c.bytes;
}

// The file name keeps its case while the format is upper case. The point count comes from the LAZ
// header. An E57 gives 0 points. A missing file gets the largest 64-bit size and no time.
TEST(BatchImportProbe, EntriesFromTheSharedHeaderProbe) {
    TempDir tmp;
    const std::string laz = tmp.path() + "/scan.LAZ";
    fs::copy_file(testDataPath("laz/simple.laz"), laz);
    const BatchImportEntry l = cloud::probeBatchImportEntry(laz);
    EXPECT_EQ(l.filePath, laz);
    EXPECT_EQ(l.fileName, "scan.LAZ");
    EXPECT_EQ(l.format, "LAZ");
    EXPECT_EQ(l.pointCount, 1065u);
    EXPECT_EQ(l.fileSize, fs::file_size(laz));
    EXPECT_TRUE(l.selected);
    EXPECT_EQ(l.status, 0);

    const BatchImportEntry e = cloud::probeBatchImportEntry(testDataPath("e57/bunnyFloat.e57"));
    EXPECT_EQ(e.format, "E57");
    EXPECT_EQ(e.pointCount, 0u);
    EXPECT_EQ(e.acquisitionTime.size(), 16u); // "%Y-%m-%d %H:%M"

    const BatchImportEntry missing = cloud::probeBatchImportEntry(tmp.path() + "/gone.las");
    EXPECT_EQ(missing.fileSize, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(missing.acquisitionTime, "");
    EXPECT_EQ(missing.pointCount, 0u);
}
