/*
 * Parses the headers of shared LAS and LAZ files, mapped into memory, and checks the version,
 * point format, record length, point count and compression flag. It looks up the LASzip VLR by its
 * user id and record id. It also checks that a buffer too short for a header, or one without the
 * signature, throws PointIoError.
 */
#include "pointio/LasHeader.h"
#include "pointio/MappedFile.h"
#include "pointio/PointIoError.h"
#include "testing/TestData.h"

#include <gtest/gtest.h>

using namespace pointio;

// The record length can exceed the format's base size. extra-bytes.las and simple.las are both
// format 3, but their lengths of 61 and 34 mean 27 extra bytes per point. Only the .laz files are
// flagged compressed.
TEST(LasHeader, ReadsVersionFormatAndCounts) {
    struct Case {
        const char* file;
        int minor, format, recordLength;
        std::uint64_t count;
        bool compressed;
    };
    const Case cases[] = {
        {"las/1.0_1.las", 0, 1, 28, 1, false},          {"las/simple.las", 2, 3, 34, 1065, false},
        {"las/extra-bytes.las", 2, 3, 61, 1065, false}, {"las/test1_4.las", 4, 6, 30, 1000, false},
        {"las/simple1_3.las", 3, 4, 57, 999, false},    {"laz/simple.laz", 2, 3, 34, 1065, true},
        {"laz/append-bug.laz", 4, 8, 41, 37805, true},  {"las/no-points.las", 2, 3, 34, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MappedFile f(testDataPath(c.file));
        LasHeader h = parseLasHeader(f.data(), f.size(), c.file);
        EXPECT_EQ(h.versionMinor, c.minor);
        EXPECT_EQ(h.pointFormat, c.format);
        EXPECT_EQ(h.pointRecordLength, c.recordLength);
        EXPECT_EQ(h.pointCount, c.count);
        EXPECT_EQ(h.compressed, c.compressed);
    }
}

TEST(LasHeader, FindsTheLaszipVlr) {
    MappedFile f(testDataPath("laz/autzen_trim.laz"));
    LasHeader h = parseLasHeader(f.data(), f.size(), "autzen_trim.laz");
    EXPECT_NE(h.findVlr("laszip encoded", 22204), nullptr);
}

TEST(LasHeader, RefusesAShortFileAndAWrongSignature) {
    std::vector<std::uint8_t> bytes(300, 0);
    // The same 300 zeroed bytes serve both cases: passed as 100 bytes they are too short for a
    // header, and at full size they lack the LASF signature.
    EXPECT_THROW(parseLasHeader(bytes.data(), 100, "short"), PointIoError);
    EXPECT_THROW(parseLasHeader(bytes.data(), bytes.size(), "nosig"), PointIoError);
}
