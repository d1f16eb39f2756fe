/*
 * Tests the header probe, which gives a per-file summary of name, upper-cased extension, size,
 * point count, date and modification time, and the LAS, PCD and PLY header readers behind it. A
 * fixture writes each case into its own temporary folder and stamps it with a fixed time. It also
 * runs the process in UTC, so the date built from the modification time is known in advance. The
 * cases cover the LAS creation-date conversion and the choice between the legacy and 64-bit LAS
 * counts. They also cover the line limits of the PCD and PLY text headers, and paths that are
 * missing, folders or FIFOs.
 */
#include "pointio/HeaderProbe.h"
#include "testing/TempDir.h"
#include "testing/TestData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <time.h>

using namespace pointio;

namespace {

// 2024-03-05 09:07:00 UTC: the probe's dates are checked with the process in UTC.
constexpr std::time_t kMtime = 1709629620;

// Files written through write carry a fixed access and modification time, so modificationTime and
// the date derived from it can be compared exactly.
class HeaderProbeTest : public ::testing::Test {
protected:
    // The folder check comes first, so a failed folder creation stops the test before any write.
    // TZ is set and tzset called so the date built from kMtime is formatted in UTC, whatever zone
    // the machine uses.
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        setenv("TZ", "UTC", 1);
        tzset();
    }

    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The ofstream is a temporary closed at the end of the previous statement, so its final
        // flush cannot move the times set here. Both access and modification time become kMtime.
        const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }
    std::string writeText(const std::string& name, const std::string& text) {
        return write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    // The first 375 bytes of a LAS header of the given version, counts and creation date.
    static std::vector<std::uint8_t> lasHeader(int minor, std::uint32_t legacyCount, std::uint64_t count64,
                                               std::uint16_t year, std::uint16_t day) {
        // 375 bytes reach past the 64-bit count at offset 247, and every field not set stays zero.
        // Values are copied in host byte order: the day goes to 90, the year to 92 and the legacy
        // count to 107.
        std::vector<std::uint8_t> h(375, 0);
        std::memcpy(h.data(), "LASF", 4);
        // Version major 1 at byte 24 and the minor version at byte 25; the minor version decides
        // whether the 64-bit count may be used.
        h[24] = 1;
        h[25] = std::uint8_t(minor);
        std::memcpy(&h[90], &day, 2);
        std::memcpy(&h[92], &year, 2);
        std::memcpy(&h[107], &legacyCount, 4);
        std::memcpy(&h[247], &count64, 8);
        return h;
    }

    TempDir dir;
};

} // namespace

// The LAS creation day is a 1-based day of the year. For 2019, January's 31 days and February's 28
// make 59, so day 60 is March 1. 2020 and 2000 are leap years, so their day 60 is February 29;
// 1900 is divisible by 100 but not by 400, so it is not a leap year. Year 0, day 0 and any day
// past the year's length give an empty string.
TEST(LasCreationDate, DayOfYearToCalendarDate) {
    struct Case {
        std::uint16_t year, day;
        const char* date;
    };
    const Case cases[] = {
        {2021, 1, "2021-01-01"},
        {2000, 60, "2000-02-29"},
        {1900, 60, "1900-03-01"},
        {2019, 60, "2019-03-01"},
        {2020, 60, "2020-02-29"},
        {2020, 366, "2020-12-31"},
        {2023, 365, "2023-12-31"},
        {2023, 366, ""}, // a common year has no day 366: no date rather than month 13
        {2000, 366, "2000-12-31"},
        {2021, 400, ""},
        {0, 60, ""},
        {2021, 0, ""},
        {1, 1, "1-01-01"}, // the year is not padded
    };
    for (const Case& c : cases)
        EXPECT_EQ(lasCreationDate(c.year, c.day), c.date) << c.year << " day " << c.day;
}

TEST_F(HeaderProbeTest, LasHeaders) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t count;
        const char* date;
    };
    // This is kMtime formatted in UTC to the minute, expected whenever a header gives no valid
    // creation date.
    const std::string mtime = "2024-03-05 09:07";
    // A 1.2 file uses only the 32-bit legacy count, so v12zero reports 0 despite its 64-bit value.
    // A 1.4 file falls back to the 64-bit count only when the legacy count is 0, so v14legacy
    // keeps 7. Headers that are short or not LAS still get a name, size and mtime date, but count
    // 0.
    const Case cases[] = {
        {"scan.LAZ", lasHeader(2, 1065, 0, 0, 0), 1065, mtime.c_str()},
        {"v14.las", lasHeader(4, 0, 5000000000ull, 2021, 1), 5000000000ull, "2021-01-01"},
        {"v14legacy.las", lasHeader(4, 7, 5000000000ull, 2000, 60), 7, "2000-02-29"},
        {"v12zero.las", lasHeader(2, 0, 5000000000ull, 1900, 60), 0, "1900-03-01"},
        {"year0.las", lasHeader(2, 3, 0, 0, 60), 3, mtime.c_str()},
        {"day0.las", lasHeader(2, 3, 0, 2020, 0), 3, mtime.c_str()},
        {"day366.las", lasHeader(2, 3, 0, 2023, 366), 3, mtime.c_str()},
        {"short.las", {'L', 'A', 'S', 'F', 1, 2}, 0, mtime.c_str()},
        {"notlas.las", {'P', 'K', 3, 4, 0, 0}, 0, mtime.c_str()},
        {"empty.las", {}, 0, mtime.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        const HeaderProbe p = probeFileHeader(path);
        // The probe reports the bare file name, not the folder path it was given.
        EXPECT_EQ(p.fileName, c.name);
        EXPECT_EQ(p.fileSize, c.bytes.size());
        EXPECT_EQ(p.pointCount, c.count);
        EXPECT_EQ(p.date, c.date);
        EXPECT_EQ(p.modificationTime, kMtime);
    }
    // The extension comes back upper-cased.
    EXPECT_EQ(probeFileHeader(dir.file("scan.LAZ")).extension, "LAZ");

    // The sentinel values show that a file that is not LAS, or one that cannot be opened, returns
    // false and leaves both outputs untouched.
    std::uint64_t count = 99;
    std::string date = "kept";
    EXPECT_FALSE(readLasHeader(dir.file("notlas.las"), count, date));
    EXPECT_FALSE(readLasHeader(dir.file("absent.las"), count, date));
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(date, "kept");
    // A six-byte file with the LASF signature still counts as LAS: the reader returns true but
    // resets the count to 0 and the date to empty.
    EXPECT_TRUE(readLasHeader(dir.file("short.las"), count, date));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(date, "");
}

// Counts and creation dates come from shared test files. The last file stores year 1, day 1, and
// the year comes out unpadded.
TEST_F(HeaderProbeTest, RealLasAndLazFiles) {
    struct Case {
        const char* file;
        std::uint64_t count;
        const char* date;
    };
    const Case cases[] = {
        {"las/1_4_w_evlr.las", 1000, "2021-06-02"}, // 64-bit count, legacy 0
        {"las/simple1_3.las", 999, "2010-03-01"},
        {"laz/autzen_trim.laz", 110000, "2015-09-10"},
        {"las/point-version-1-point-wise.las", 11781, "1-01-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::uint64_t count = 0;
        std::string date;
        ASSERT_TRUE(readLasHeader(testDataPath(c.file), count, date));
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(date, c.date);
    }
}

// Text headers are scanned line by line only up to a limit, 30 lines for PCD and 100 for PLY. The
// scan also stops at the line that ends the header, DATA or end_header, so a count after either is
// ignored. PCD and PLY files always get the mtime date.
TEST_F(HeaderProbeTest, PcdAndPlyHeaders) {
    std::string thirtyLines;
    for (int i = 0; i < 30; ++i)
        thirtyLines += "# comment\n";
    std::string hundredLines;
    for (int i = 0; i < 100; ++i)
        hundredLines += "comment line\n";
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t count;
    };
    const Case cases[] = {
        {"a.pcd", "# .PCD v0.7\nVERSION 0.7\nFIELDS x y z\nWIDTH 397\nPOINTS 397\nDATA ascii\n1 2 3\n", 397},
        {"crlf.pcd", "VERSION 0.7\r\n  POINTS 12  \r\nDATA ascii\r\n", 12},
        {"line31.pcd", thirtyLines + "POINTS 5\nDATA ascii\n", 0},
        {"line30.pcd", thirtyLines.substr(10) + "POINTS 5\nDATA ascii\n", 5},
        {"afterdata.pcd", "VERSION 0.7\nDATA binary\nPOINTS 5\n", 0},
        {"badvalue.pcd", "POINTS many\nPOINTS -4\nPOINTS 99999999999999999999\nPOINTS 8\nDATA ascii\n", 8},
        {"lowercase.pcd", "points 5\nDATA ascii\n", 0},
        {"a.ply", "ply\nformat ascii 1.0\nelement vertex 502\nproperty float x\nend_header\n", 502},
        {"afterend.ply", "ply\nformat ascii 1.0\nend_header\nelement vertex 5\n", 0},
        {"line101.ply", hundredLines + "element vertex 5\nend_header\n", 0},
        {"line100.ply", hundredLines.substr(13) + "element vertex 5\nend_header\n", 5},
        {"skipbad.ply", "ply\nelement vertex x\nelement vertex 6\nend_header\n", 6},
        {"face.ply", "ply\nelement face 3\nend_header\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaderProbe p = probeFileHeader(writeText(c.name, c.text));
        EXPECT_EQ(p.pointCount, c.count);
        EXPECT_EQ(p.date, "2024-03-05 09:07");
    }
    // Called directly, the readers return the counts of shared PLY and PCD files.
    std::uint64_t count = 0;
    EXPECT_TRUE(readPlyHeader(testDataPath("ply/cycloidal.ply"), count));
    EXPECT_EQ(count, 21384u);
    EXPECT_TRUE(readPcdHeader(testDataPath("pcd/bunny.pcd"), count));
    EXPECT_EQ(count, 397u);
    // A PCD file whose POINTS line lies beyond the line limit makes readPcdHeader fail, leaving
    // the preset 7 untouched.
    count = 7;
    EXPECT_FALSE(readPcdHeader(dir.file("line31.pcd"), count));
    EXPECT_EQ(count, 7u);
}

// The format comes from the extension, not the content. A file named POINTS holding PCD text has
// no extension and count 0, and an E57 file gets no point count here. The extension is the text
// after the last dot, upper-cased.
TEST_F(HeaderProbeTest, NamesExtensionsSizesAndMissingFiles) {
    const HeaderProbe e57 = probeFileHeader(write("site.e57", std::vector<std::uint8_t>(1000, 'A')));
    EXPECT_EQ(e57.fileName, "site.e57");
    EXPECT_EQ(e57.extension, "E57");
    EXPECT_EQ(e57.fileSize, 1000u);
    EXPECT_EQ(e57.pointCount, 0u);
    EXPECT_EQ(e57.date, "2024-03-05 09:07");

    const HeaderProbe bare = probeFileHeader(writeText("POINTS", "POINTS 5\n"));
    EXPECT_EQ(bare.extension, "");
    EXPECT_EQ(bare.pointCount, 0u);

    const HeaderProbe dotted =
        probeFileHeader(writeText("my.scan.v2.Ply", "ply\nelement vertex 4\nend_header\n"));
    EXPECT_EQ(dotted.extension, "PLY");
    EXPECT_EQ(dotted.pointCount, 4u);

    // A missing file keeps the name and extension taken from the path, but reports the largest
    // 64-bit size, count 0, an empty date and a modification time of 0.
    const HeaderProbe missing = probeFileHeader(dir.file("gone.las"));
    EXPECT_EQ(missing.fileName, "gone.las");
    EXPECT_EQ(missing.extension, "LAS");
    EXPECT_EQ(missing.fileSize, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(missing.pointCount, 0u);
    EXPECT_EQ(missing.date, "");
    EXPECT_EQ(missing.modificationTime, 0);

    // A folder has no size; a FIFO named like a point file must not block the probe.
    const std::string fifo = dir.file("pipe.ply");
    // No writer ever opens this pipe. The FIFO and the folder both report the largest size, as a
    // missing file does.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const HeaderProbe pipe = probeFileHeader(fifo);
    EXPECT_EQ(pipe.fileSize, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(pipe.pointCount, 0u);
    EXPECT_EQ(probeFileHeader(dir.path()).fileSize, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(HeaderProbeTest, ALineLongerThanAnyHeaderEndsTheScan) {
    // Binary data under a text format's name: the probe stops at the first line longer than
    // 64 KiB instead of reading the file in search of a line feed.
    const std::string blob = "ply\n" + std::string(1 << 20, 'x') + "\nelement vertex 5\nend_header\n";
    const HeaderProbe p = probeFileHeader(writeText("blob.ply", blob));
    EXPECT_EQ(p.pointCount, 0u);
    EXPECT_EQ(p.fileSize, blob.size());
    // 60000 bytes stay under 65536, so a long but legal comment line does not end the scan.
    const HeaderProbe ok = probeFileHeader(writeText("long.ply", "ply\ncomment " + std::string(60000, 'c') +
                                                                     "\nelement vertex 5\nend_header\n"));
    EXPECT_EQ(ok.pointCount, 5u);
}
