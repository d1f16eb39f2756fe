// The atomic file write: complete or untouched, never a stray temporary file.
#include "common/AtomicFile.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The first write creates the file and the second replaces it with longer text; the 0640 mode set
// on the old file between them must still hold on the replacement.
TEST(AtomicFile, WritesANewFileAndReplacesAnOldOneKeepingItsPermissions) {
    TempDir dir;
    const std::string path = dir.file("drawing.dxf");
    ASSERT_TRUE(morvane::writeFileAtomically(path, "first"));
    EXPECT_EQ(contentOf(path), "first");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(morvane::writeFileAtomically(path, "second, longer"));
    EXPECT_EQ(contentOf(path), "second, longer");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Only the target is left, so each committed write leaves no temporary file behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"drawing.dxf"});
}

TEST(AtomicFile, AnAbandonedOrFailedWriteLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("slice.las");
    ASSERT_TRUE(morvane::writeFileAtomically(path, "kept"));
    {
        // This scope ends without commit(), so "kept" must stay in the target.
        morvane::AtomicFile file(path);
        ASSERT_TRUE(file.valid());
        // rfind(prefix, 0) tests a prefix: the temporary name is the target path followed by the
        // default ".tmp-" infix.
        EXPECT_EQ(file.tempPath().rfind(path + ".tmp-", 0), 0u) << file.tempPath();
        ASSERT_TRUE(file.write("lost", 4));
    } // no commit
    EXPECT_EQ(contentOf(path), "kept");
    {
        morvane::AtomicFile file(path);
        // fail() records a Write-stage failure with ENOSPC, as if the disk were full; commit()
        // then refuses and reports that stage and a message.
        file.fail(morvane::AtomicFile::Stage::Write, ENOSPC);
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(file.failedStage(), morvane::AtomicFile::Stage::Write);
        EXPECT_FALSE(file.error().empty());
    }
    EXPECT_EQ(contentOf(path), "kept");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"slice.las"});

    // A folder that does not exist: nothing is created, and the reason is given.
    std::string error;
    // The parent folder does not exist, so the write fails and fills the error text.
    EXPECT_FALSE(morvane::writeFileAtomically(dir.file("missing/x.csv"), "x", &error));
    EXPECT_FALSE(error.empty());
}

TEST(AtomicFile, TheInfixAndTheProcessIdNameTheTemporaryFile) {
    TempDir dir;
    // A custom infix ".part-" takes the default's place, followed by the process id and another
    // "-".
    morvane::AtomicFile file(dir.file("a.osgb"), ".part-");
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(file.tempPath().rfind(dir.file("a.osgb") + ".part-" + std::to_string(::getpid()) + "-", 0), 0u)
        << file.tempPath();
    ASSERT_TRUE(file.write("abc", 3));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(contentOf(dir.file("a.osgb")), "abc");
}

TEST(AtomicFile, AVeryLongNameStillGetsATemporaryFile) {
    TempDir dir;
    // A 250-character stem plus ".las" is 254 bytes, so the target name plus an infix would not
    // fit a 255-byte file name; the write must still succeed and leave one entry.
    const std::string path = dir.file(std::string(250, 'n') + ".las");
    ASSERT_TRUE(morvane::writeFileAtomically(path, "long"));
    EXPECT_EQ(contentOf(path), "long");
    EXPECT_EQ(dir.entries().size(), 1u);
}
