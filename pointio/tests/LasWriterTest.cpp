/*
 * Tests the LAS writer by writing column-wise point blocks into a temporary folder and reading the
 * result back through the point reader, the header probe and raw bytes. Cloud holds one vector per
 * attribute and hands out PointBlock views into them. fileBytes and at read the written file back
 * for byte-level checks. The cases cover round-trip precision, the exact header and point-record
 * layout, offsets taken from the data, an empty file, targets that cannot be written, and failed
 * or abandoned writes that must leave an existing file as it was.
 */
#include "pointio/HeaderProbe.h"
#include "pointio/LasWriter.h"
#include "pointio/PointIoError.h"
#include "pointio/PointReader.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace pointio;

namespace {

// Columns of a test cloud, handed to the writer as blocks.
struct Cloud {
    // The seven vectors run in parallel: index i in each of them is one point, and add keeps them
    // the same length.
    std::vector<double> x, y, z;
    std::vector<std::uint16_t> r, g, b;
    std::vector<float> intensity;

    void add(double px, double py, double pz, std::uint16_t red = 0, std::uint16_t green = 0,
             std::uint16_t blue = 0, float i = 0) {
        x.push_back(px);
        y.push_back(py);
        z.push_back(pz);
        r.push_back(red);
        g.push_back(green);
        b.push_back(blue);
        intensity.push_back(i);
    }
    // The block points into the vectors, so it stays valid only while no add reallocates them;
    // first + count must not pass the size, which nothing checks. With withColour false, colour
    // and intensity are left as PointBlock sets them, so points are written without colour.
    PointBlock block(std::size_t first, std::size_t count, bool withColour = true) const {
        PointBlock blk;
        blk.count = count;
        blk.x = x.data() + first;
        blk.y = y.data() + first;
        blk.z = z.data() + first;
        if (withColour) {
            blk.red = r.data() + first;
            blk.green = g.data() + first;
            blk.blue = b.data() + first;
            blk.intensity = intensity.data() + first;
        }
        return blk;
    }
};

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// memcpy reads from any offset without an alignment requirement, in host byte order, so these
// checks expect a little-endian host, as LAS itself is little-endian; offset + sizeof(T) must lie
// within bytes.
template <typename T> T at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

} // namespace

TEST(LasWriter, RoundTripStaysWithinHalfACentimetre) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A georeferenced cloud (UTM-sized eastings and northings), written in uneven blocks.
    Cloud cloud;
    // A fixed seed makes every run produce the same cloud.
    std::mt19937_64 random(7);
    // Points spread ±60 around the base in x and y, and ±15 in z through the division by 4.
    std::uniform_real_distribution<double> local(-60.0, 60.0);
    for (int i = 0; i < 50000; ++i)
        cloud.add(512345.678 + local(random), 4123456.789 + local(random), 35.0 + local(random) / 4,
                  std::uint16_t(random()), std::uint16_t(random()), std::uint16_t(random()),
                  float(random() % 65536));
    const std::string path = dir.file("round.las");
    {
        LasWriter writer(path);
        std::size_t done = 0;
        // The sizes 1 + 999 + 30000 + 19000 add up to 50000, so the blocks cover the cloud
        // exactly, which the assertion below checks.
        for (std::size_t size : {1u, 999u, 30000u, 19000u}) {
            writer.write(cloud.block(done, size));
            done += size;
        }
        ASSERT_EQ(done, cloud.x.size());
        EXPECT_EQ(writer.pointCount(), done);
        // The closing brace destroys the writer before the file is opened for reading.
        writer.close();
    }
    auto reader = openPointFile(path);
    ASSERT_EQ(reader->pointCount(), cloud.x.size());
    ASSERT_TRUE(reader->hasColor());
    const PointView v = readAllPoints(*reader);
    ASSERT_EQ(v.size(), cloud.x.size());
    double worst = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // worst keeps the largest absolute error seen on any axis of any point.
        worst = std::max({worst, std::abs(v.x[i] - cloud.x[i]), std::abs(v.y[i] - cloud.y[i]),
                          std::abs(v.z[i] - cloud.z[i])});
        ASSERT_EQ(v.red[i], cloud.r[i]);
        ASSERT_EQ(v.green[i], cloud.g[i]);
        ASSERT_EQ(v.blue[i], cloud.b[i]);
        ASSERT_EQ(v.intensity[i], cloud.intensity[i]);
    }
    // At a scale of 0.01, rounding to the nearest step errs by at most half a step, 0.005;
    // truncation could err by almost 0.01. The 1e-9 absorbs floating-point error from the scale
    // and offset arithmetic.
    EXPECT_LE(worst, 0.005 + 1e-9);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"round.las"}); // no temporary file left
}

TEST(LasWriter, HeaderFieldsByteForByte) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The example of a slice under a transform: offset (100, 200, 30), world (101.5, 197.75, 30.5)
    // gives stored (150, -225, 50); values are rounded to the nearest centimetre, not truncated.
    Cloud cloud;
    cloud.add(101.5, 197.75, 30.5, 65535, 32767, 0, 12.4f);
    // Intensity 70000 lies above the uint16 range and is expected back as 65535, -3 on the next
    // point as 0, and 12.4 above as 12.
    cloud.add(100.016, 199.984, 29.994, 1, 2, 3, 70000.0f);
    cloud.add(99.5, 200.25, 31.0, 4, 5, 6, -3.0f);
    LasWriterOptions options;
    options.offset = std::array<double, 3>{100, 200, 30};
    // The pair is {year, day of year}. With 31 days in January and 29 in February 2024, day 65 is
    // the fifth of March.
    options.creationDate = std::array<std::uint16_t, 2>{2024, 65};
    const std::string path = dir.file("header.las");
    {
        LasWriter writer(path, options);
        writer.write(cloud.block(0, 3));
        writer.close();
    }
    const std::vector<std::uint8_t> f = fileBytes(path);
    // A 227-byte header with no VLRs, followed by 3 records of 34 bytes each: 329 bytes in all.
    ASSERT_EQ(f.size(), 227u + 3 * 34);
    std::uint64_t probedCount = 0;
    std::string probedDate;
    ASSERT_TRUE(readLasHeader(path, probedCount, probedDate));
    EXPECT_EQ(probedCount, 3u);
    EXPECT_EQ(probedDate, "2024-03-05"); // day 65 of a leap year
    EXPECT_EQ(std::memcmp(f.data(), "LASF", 4), 0);
    EXPECT_EQ(at<std::uint16_t>(f, 4), 0); // file source ID
    EXPECT_EQ(at<std::uint16_t>(f, 6), 0); // global encoding
    EXPECT_EQ(f[24], 1);                   // version 1.2
    EXPECT_EQ(f[25], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[26])), "OTHER");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[58])), "Morvane");
    EXPECT_EQ(at<std::uint16_t>(f, 90), 65);   // creation day of year
    EXPECT_EQ(at<std::uint16_t>(f, 92), 2024); // creation year
    EXPECT_EQ(at<std::uint16_t>(f, 94), 227);  // header size
    EXPECT_EQ(at<std::uint32_t>(f, 96), 227u); // offset to point data
    EXPECT_EQ(at<std::uint32_t>(f, 100), 0u);  // no VLRs
    EXPECT_EQ(f[104], 3);                      // point format 3
    EXPECT_EQ(at<std::uint16_t>(f, 105), 34);  // record length
    EXPECT_EQ(at<std::uint32_t>(f, 107), 3u);  // point count
    EXPECT_EQ(at<std::uint32_t>(f, 111), 3u);  // points of return 1
    // The counts for returns 2 to 5 are all zero, since every point is return 1.
    for (int r = 1; r < 5; ++r)
        EXPECT_EQ(at<std::uint32_t>(f, 111 + 4 * r), 0u);
    // Each axis has a scale of 0.01 at 131, 139 and 147, and the given offset at 155, 163 and 171.
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(at<double>(f, 131 + 8 * a), 0.01);
        EXPECT_EQ(at<double>(f, 155 + 8 * a), options.offset->at(a));
    }
    // Bounding box of the stored values: max x, min x, max y, min y, max z, min z.
    EXPECT_EQ(at<double>(f, 179), 150 * 0.01 + 100);
    EXPECT_EQ(at<double>(f, 187), -50 * 0.01 + 100);
    EXPECT_EQ(at<double>(f, 195), 25 * 0.01 + 200);
    EXPECT_EQ(at<double>(f, 203), -225 * 0.01 + 200);
    EXPECT_EQ(at<double>(f, 211), 100 * 0.01 + 30);
    EXPECT_EQ(at<double>(f, 219), -1 * 0.01 + 30);

    // Holds the expected field values only; the byte positions come from the offsets in the loop
    // below.
    struct Record {
        std::int32_t x, y, z;
        std::uint16_t intensity, r, g, b;
    };
    const Record expected[] = {
        {150, -225, 50, 12, 65535, 32767, 0},
        {2, -2, -1, 65535, 1, 2, 3}, // 1.6, -1.6 and -0.6 cm round away from truncation
        {-50, 25, 100, 0, 4, 5, 6},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Records follow the 227-byte header directly, 34 bytes apart.
        const std::size_t p = 227 + 34 * i;
        EXPECT_EQ(at<std::int32_t>(f, p), expected[i].x);
        EXPECT_EQ(at<std::int32_t>(f, p + 4), expected[i].y);
        EXPECT_EQ(at<std::int32_t>(f, p + 8), expected[i].z);
        EXPECT_EQ(at<std::uint16_t>(f, p + 12), expected[i].intensity);
        // Return number 1 sits in bits 0 to 2 and number of returns 1 in bits 3 to 5: 1 | (1 << 3)
        // = 0x09.
        EXPECT_EQ(f[p + 14], 0x09); // return 1 of 1
        for (std::size_t k = 15; k < 28; ++k)
            EXPECT_EQ(f[p + k], 0) << k; // classification, scan angle, user data, source, GPS time
        // In point format 3, red, green and blue follow the 8-byte GPS time that ends at byte 28.
        EXPECT_EQ(at<std::uint16_t>(f, p + 28), expected[i].r);
        EXPECT_EQ(at<std::uint16_t>(f, p + 30), expected[i].g);
        EXPECT_EQ(at<std::uint16_t>(f, p + 32), expected[i].b);
    }
}

TEST(LasWriter, OffsetsComeFromTheDataWhenNotGiven) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // At offset 0 these coordinates overflow 32 bits at 1 cm; near the data they fit.
    Cloud cloud;
    // 31234567.891 at 0.01 gives 3123456789, above INT32_MAX (2147483647). Relative to an offset
    // near the data, it fits.
    cloud.add(31234567.891, 25000000.5, -12.345);
    cloud.add(31234600.25, 25000010.75, 80.5);
    const std::string path = dir.file("far.las");
    LasWriter writer(path);
    writer.write(cloud.block(0, 2, false));
    // The expected offsets are the whole numbers at or below each axis's lowest value, for example
    // -12.345 giving -13.
    EXPECT_EQ(writer.offset()[0], 31234567.0);
    EXPECT_EQ(writer.offset()[1], 25000000.0);
    EXPECT_EQ(writer.offset()[2], -13.0);
    writer.close();
    const PointView v = readAllPoints(*openPointFile(path));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(v.x[0], 31234567.891, 0.005);
    // 25000010.75 - 25000000 = 10.75 is exactly 1075 steps, so only the tight tolerance applies;
    // the x value above needs rounding, hence 0.005.
    EXPECT_NEAR(v.y[1], 25000010.75, 1e-6);
    EXPECT_EQ(v.red[0], 0); // colour absent from the block: written as 0
    EXPECT_EQ(v.intensity[0], 0.0f);
}

TEST(LasWriter, ANoPointFileIsAValidEmptyLas) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("empty.las");
    LasWriter writer(path);
    writer.close();
    auto reader = openPointFile(path);
    EXPECT_EQ(reader->pointCount(), 0u);
    // A file with no points consists of the 227-byte header alone.
    EXPECT_EQ(fileBytes(path).size(), 227u);
}

TEST(LasWriter, AnUnwritableFolderIsAClearError) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Creating the file with contents "notes" gives it 5 bytes, which the final check compares
    // against.
    const std::string plain = dir.file("plain.txt", "notes");
    const std::string locked = dir.file("locked");
    // Mode 0500 gives the owner read and execute but no write.
    ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
    // Three kinds of failure: the parent folder does not exist, the parent is a regular file, and
    // the parent is read-only.
    const std::vector<std::string> paths = {dir.file("missing/slice.las"), plain + "/slice.las",
                                            locked + "/slice.las"};
    // Root writes anywhere: the writer runs as an unprivileged user, for whom "locked" is read-only.
    ASSERT_TRUE(handOverToUnprivileged(dir.path()));
    {
        UnprivilegedScope user;
        ASSERT_TRUE(user.ok()) << user.error();
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            try {
                LasWriter writer(path);
                ADD_FAILURE() << "no error";
            } catch (const PointIoError& e) {
                // The error message must name the path that failed.
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            }
        }
    }
    // Nothing was left behind, and the file in the way is as it was.
    EXPECT_TRUE(std::filesystem::is_empty(locked));
    // The missing folder was not created, and no partial file appears anywhere.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"locked", "plain.txt"}));
    EXPECT_EQ(fileBytes(plain).size(), 5u);
}

TEST(LasWriter, AFailedOrAbandonedWriteLeavesTheTargetUntouched) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("slice.las");
    {
        // Puts existing content at the target, which every write below must leave intact.
        std::ofstream old(path);
        old << "previous export";
    }
    Cloud cloud;
    cloud.add(1, 2, 3);
    // Point 1 has a NaN x, and point 2 a z out of range; the loop below feeds each to the writer
    // as the bad one.
    cloud.add(std::nan(""), 2, 3);
    cloud.add(1, 2, 3e8); // 3e10 cm does not fit 32 bits
    {
        // Covers the abandoned case: a writer destroyed without close must not replace the target.
        LasWriter writer(path);
        writer.write(cloud.block(0, 1));
        // destroyed without close()
    }
    // After a write fails, close must also throw rather than install the partial file.
    for (std::size_t bad : {1u, 2u}) {
        SCOPED_TRACE(bad);
        LasWriter writer(path);
        writer.write(cloud.block(0, 1));
        EXPECT_THROW(writer.write(cloud.block(bad, 1)), PointIoError);
        EXPECT_THROW(writer.close(), PointIoError);
    }
    // No temporary file from the three writers is left behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"slice.las"});
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "previous export");
}
