// The batch-import list's storage in the settings store.
#include "BatchImportEntries.h"
#include "BatchImportList.h"
#include "BatchImportStore.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

namespace {

// The settings store of these tests lives in a temporary folder: XDG_CONFIG_HOME is set before
// main runs, so no QSettings of the process sees the user's folder.
const std::string& configHome() {
    // Runs once, the first time it is called. mkdtemp fills in the XXXXXX in place. On failure the
    // folder string is empty, and XDG_CONFIG_HOME is set to that empty string.
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "batch-list-config-XXXXXX").string();
        std::string made = mkdtemp(pattern.data()) ? pattern : std::string();
        setenv("XDG_CONFIG_HOME", made.c_str(), 1);
        return made;
    }();
    return folder;
}
// Initialising this global calls configHome() during static initialisation, before main and before
// any QSettings exists. SetUp asserts that the folder was made.
const bool configHomeSet = !configHome().empty();

QSettings store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Venmoor"),
                     QStringLiteral("Morvane"));
}

class BatchImportListTest : public ::testing::Test {
protected:
    // Each test starts from an empty store inside the temporary folder.
    void SetUp() override {
        ASSERT_TRUE(configHomeSet);
        store().clear();
    }
};

} // namespace

TEST_F(BatchImportListTest, StoreIsTheNativeOneInTheTemporaryConfigFolder) {
    // The native store on this platform is a .conf file inside the organisation folder, under the
    // temporary config home.
    EXPECT_EQ(store().fileName().toStdString(), configHome() + "/Venmoor/Morvane.conf");
}

TEST_F(BatchImportListTest, NothingStoredReadsAsAnEmptyList) {
    EXPECT_TRUE(cloud::loadBatchImportEntries().empty());
}

TEST_F(BatchImportListTest, EntriesRoundTripWithEveryFieldAndChineseNames) {
    TempDir tmp;
    // The probe reads the format PCD and the count 12345 from the header.
    const std::string chinese = tmp.file("北京故宫 太和殿.pcd", "VERSION .7\nPOINTS 12345\nDATA ascii\n");
    BatchImportEntry a = cloud::probeBatchImportEntry(chinese);
    a.selected = false;
    a.status = 1;
    a.remark = "屋顶东侧";
    BatchImportEntry b = entry("/data/scan.las");
    // The largest 64-bit size and 2^40 points check that 64-bit values come back without being cut
    // down.
    b.fileSize = std::numeric_limits<std::uint64_t>::max();
    b.pointCount = 1ull << 40;
    b.acquisitionTime = "2021-01-01";
    cloud::saveBatchImportEntries({a, b});

    // Stored as text that names the file: the characters themselves, not other bytes.
    {
        QSettings s = store();
        // Written as a settings array: a size key plus 1-based indices, so the second entry sits
        // under "1" only when the first is "0"-free. Here entry a is at index 1.
        EXPECT_EQ(s.value(QStringLiteral("BatchImport/size")).toInt(), 2);
        EXPECT_EQ(s.value(QStringLiteral("BatchImport/1/filePath")).toString(),
                  QString::fromUtf8(chinese.c_str()));
        EXPECT_EQ(s.value(QStringLiteral("BatchImport/1/remark")).toString(), QStringLiteral("屋顶东侧"));
    }

    const std::vector<BatchImportEntry> back = cloud::loadBatchImportEntries();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].filePath, chinese);
    EXPECT_TRUE(fs::exists(back[0].filePath)); // reopens the same file
    EXPECT_EQ(back[0].fileName, "北京故宫 太和殿.pcd");
    EXPECT_EQ(back[0].format, "PCD");
    EXPECT_EQ(back[0].fileSize, fs::file_size(chinese));
    EXPECT_EQ(back[0].pointCount, 12345u);
    EXPECT_EQ(back[0].acquisitionTime, a.acquisitionTime);
    EXPECT_FALSE(back[0].selected);
    EXPECT_EQ(back[0].status, 1);
    EXPECT_EQ(back[0].remark, "屋顶东侧");
    EXPECT_EQ(back[1].fileSize, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(back[1].pointCount, 1ull << 40);
    EXPECT_EQ(back[1].acquisitionTime, "2021-01-01");
    EXPECT_TRUE(back[1].selected);
    EXPECT_EQ(back[1].status, 0);
}

// Entry 0 has no selected, size or remark keys, so it reads as ticked, 0 and empty. Its status 5
// reads as 0. Entry 1's size "lots" is not a number and reads as 0, while its status 1 is kept.
TEST_F(BatchImportListTest, MissingKeysTakeDefaultsAndOddStatusesReadAsNotLoaded) {
    {
        QSettings s = store();
        s.beginWriteArray(QStringLiteral("BatchImport"));
        s.setArrayIndex(0);
        s.setValue(QStringLiteral("filePath"), QStringLiteral("/a/b.las"));
        s.setValue(QStringLiteral("status"), 5);
        s.setArrayIndex(1);
        s.setValue(QStringLiteral("fileSize"), QStringLiteral("lots"));
        s.setValue(QStringLiteral("status"), 1);
        s.endArray();
    }
    const std::vector<BatchImportEntry> back = cloud::loadBatchImportEntries();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].filePath, "/a/b.las");
    EXPECT_TRUE(back[0].selected);
    EXPECT_EQ(back[0].status, 0);
    EXPECT_EQ(back[0].fileSize, 0u);
    EXPECT_EQ(back[0].remark, "");
    EXPECT_EQ(back[1].fileSize, 0u); // a text that is no number
    EXPECT_EQ(back[1].status, 1);
}

TEST_F(BatchImportListTest, ShorterAndEmptyListsReplaceTheStoredOne) {
    cloud::saveBatchImportEntries({entry("/a.las"), entry("/b.las"), entry("/c.las")});
    cloud::saveBatchImportEntries({entry("/d.las")});
    EXPECT_EQ(pathsOf(cloud::loadBatchImportEntries()), std::vector<std::string>{"/d.las"});
    // After saving one entry over three, keys of index 3 are gone, not left behind from the longer
    // list.
    EXPECT_FALSE(store().contains(QStringLiteral("BatchImport/3/filePath")));
    cloud::saveBatchImportEntries({});
    // An empty list is still written, as size 0, and reads back empty.
    EXPECT_EQ(store().value(QStringLiteral("BatchImport/size")).toInt(), 0);
    EXPECT_TRUE(cloud::loadBatchImportEntries().empty());
}
