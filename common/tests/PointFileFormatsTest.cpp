// The table of point-file formats: the reader and road by extension, and the open dialog's filter.
#include "common/PointFileFormats.h"

#include <gtest/gtest.h>

using morvane::PointFileRoad;

// The extension is taken only from the last path component, in any case, and must follow a
// non-empty stem; a name that ends in ".bak" or carries a dot only in a folder is unsupported, and
// non-ASCII paths still match.
TEST(PointFileFormats, ExtensionsInLowerCaseChooseTheRoadAndTheReader) {
    const struct {
        const char* path;
        PointFileRoad road;
        const char* driver;
    } cases[] = {
        {"/data/Area.LAS", PointFileRoad::PointIo, "readers.las"},
        {"scan.Laz", PointFileRoad::PointIo, "readers.las"},
        {"/data/Scan.E57", PointFileRoad::PointIo, "readers.e57"},
        {"mesh.PLY", PointFileRoad::PointIo, "readers.ply"},
        {"/data/room.pcd", PointFileRoad::Pcd, ""},
        {"/data/Area.xyz", PointFileRoad::Unsupported, nullptr},
        {"noextension", PointFileRoad::Unsupported, nullptr},
        {"/dir.las/file", PointFileRoad::Unsupported, nullptr},
        {"/data/.las", PointFileRoad::Unsupported, nullptr},
        {"/data/Area.las.bak", PointFileRoad::Unsupported, nullptr},
        {"/数据/北楼.las", PointFileRoad::PointIo, "readers.las"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morvane::pointFileRoad(c.path), c.road) << c.path;
        const morvane::PointFileFormat* format = morvane::findPointFileFormat(c.path);
        // A null driver means no table entry is expected; ".pcd" has an entry with an empty driver
        // because it takes its own road.
        if (!c.driver) {
            EXPECT_EQ(format, nullptr) << c.path;
        } else {
            ASSERT_NE(format, nullptr) << c.path;
            EXPECT_STREQ(format->driver, c.driver) << c.path;
        }
    }
}

TEST(PointFileFormats, TheOpenDialogListsEveryFormatByGroup) {
    // One "Label (*.ext ...)" line per group, each ended by a newline, with all files first; LAS
    // and LAZ share one group.
    EXPECT_EQ(morvane::pointFileDialogFilter(),
              "All files (*.*)\nLAS file (*.las *.laz)\nE57 cloud (*.e57)\nPLY mesh (*.ply)\nPoint Cloud "
              "Library cloud (*.pcd)\n");
}
