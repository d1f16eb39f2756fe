// Opening point files through the main window: the choice of the load task by extension, the
// failures, whole loads of real files up to the cloud node in the scene, georeferenced clouds and
// the scene shift, and tasks that outlive their window.
#include "testing/DialogAnswerer.h"
#include "testing/LogCapture.h"
#include "ImportTestSupport.h"

#include "cloud/CloudLoading.h"
#include "scene/PointAttributes.h"
#include "cloud/PointCloudGeometry.h"
#include "pointio/LasWriter.h"
#include "ui_Window.h"

#include <osg/ValueObject>
#include <osgDB/WriteFile>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardItem>

#include <cmath>
#include <sched.h>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace {

// Writes the bytes unchanged, in binary mode, to a file of that name in the folder. The name goes
// through the file-name encoding so non-Latin names reach the disk intact. The stream is flushed
// and closed when the function returns, before the caller opens the path.
std::string writeFile(const QTemporaryDir& dir, const QString& name, const std::string& bytes) {
    const std::string path = QFile::encodeName(dir.filePath(name)).toStdString();
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return path;
}

// Reads a whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Precondition: the vertex array must be an osg::Vec3Array, because the cast does not check.
const osg::Vec3Array& verticesOf(osg::Geometry* geometry) {
    return *static_cast<const osg::Vec3Array*>(geometry->getVertexArray());
}

// Likewise, the colour array must be an osg::Vec4Array.
const osg::Vec4Array& coloursOf(osg::Geometry* geometry) {
    return *static_cast<const osg::Vec4Array*>(geometry->getColorArray());
}

// ---- choosing the road ----

TEST(ImportDispatch, TheExtensionInLowerCaseChoosesTheLoadTask) {
    // Built with false, as is each file after the first in RealFilesBecomeOneCloudNodeEach, so no
    // 3D view frames are drawn.
    WindowUnderTest window(false);
    // The extension is compared in lower case, so .LAS and .PcD are accepted. Only the last suffix
    // counts, so "Area.las.txt" is refused, as are a name with no extension and .xyz.
    const struct {
        const char* name;
        bool started;
        const char* line; // what the GUI thread logs first for it
    } cases[] = {
        {"Area.LAS", true, "PDAL 正在读取:  "}, {"Area.laz", true, "PDAL 正在读取:  "},
        {"Area.E57", true, "PDAL 正在读取:  "}, {"Area.ply", true, "PDAL 正在读取:  "},
        {"Area.PcD", true, "PCL 正在读取: "},   {"Area.xyz", false, "不支持的格式: "},
        {"Area", false, "不支持的格式: "},      {"Area.las.txt", false, "不支持的格式: "},
    };
    for (const auto& c : cases) {
        window.clearLog();
        // The count is taken per case, so the check at the end holds for each extension on its
        // own.
        const unsigned before = window.cloudCount();
        const std::string path =
            QFile::encodeName(window.folder.filePath(QString::fromLatin1(c.name))).toStdString();
        // The return value tells whether a load task started. None of these files exist, so the
        // started tasks fail later.
        EXPECT_EQ(window->openPointCloudFile(path), c.started) << c.name;
        settle();
        // The load name is set to the stem even when the format is refused.
        EXPECT_EQ(window->currentLoadName, cloud::fileStem(path)) << c.name;
        EXPECT_TRUE(window.logged(QStringLiteral("开始加载:  ") + q(cloud::fileStem(path)))) << c.name;
        EXPECT_TRUE(window.logged(QString::fromUtf8(c.line) + q(path))) << c.name;
        if (!c.started) {
            EXPECT_EQ(window.texts(QtWarningMsg), QStringList{QStringLiteral("不支持的格式: ") + q(path)})
                << c.name;
            EXPECT_TRUE(window.texts(QtFatalMsg).isEmpty()) << c.name;
        } else {
            // The file does not exist: the task reports the reader's message as an error row.
            EXPECT_EQ(window.texts(QtFatalMsg).size(), 1) << c.name;
        }
        // No case, started or refused, adds a cloud node.
        EXPECT_EQ(window.cloudCount(), before) << c.name;
    }
}

// ---- failures ----

TEST(ImportErrors, TruncatedOrCorruptFilesLogTheReadersMessageAsAnErrorAndAddNothing) {
    WindowUnderTest window(false);
    const std::string pcd = readBytes(testDataPath("pcd/colored_cloud.pcd"));
    const std::string las = readBytes(testDataPath("las/simple.las"));
    const std::string e57 = readBytes(testDataPath("e57/tinyCartesianFloatRgb.e57"));
    // Guards that the test data was found; without it, the truncated cases would be empty files.
    ASSERT_FALSE(pcd.empty());
    // Each case cuts a real file short, fills a file with one repeated byte, or takes a damaged or
    // empty file. The extension still starts a task, and the failure arrives as an error line.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated.pcd", pcd.substr(0, pcd.size() / 2)},
        {"garbage.pcd", std::string(4096, '\x7f')},
        {"truncated.las", las.substr(0, 1000)},
        {"header_only.las", las.substr(0, 227)},
        {"truncated.e57", e57.substr(0, e57.size() / 3)},
        {"corrupt_crc.e57", readBytes(testDataPath("e57/corrupt_crc.e57"))},
        {"empty.ply", std::string()},
    };
    for (const auto& c : cases) {
        window.clearLog();
        const std::string path = writeFile(window.folder, QString::fromLatin1(c.name), c.bytes);
        EXPECT_TRUE(window->openPointCloudFile(path)) << c.name;
        settle();
        const QStringList errors = window.texts(QtFatalMsg);
        // Exactly one error line is expected per file; on failure the whole log is printed.
        ASSERT_EQ(errors.size(), 1) << c.name << ": " << window.texts().join('\n').toStdString();
        EXPECT_FALSE(errors.first().trimmed().isEmpty()) << c.name;
        EXPECT_EQ(window.cloudCount(), 0u) << c.name;
        // No line may begin with the stem followed by the success word.
        EXPECT_FALSE(window.loggedStart(q(cloud::fileStem(path)) + QStringLiteral(" 加载成功"))) << c.name;
    }
}

TEST(ImportErrors, EmptyCloudsYieldNoNodeAndAnInfoLine) {
    WindowUnderTest window(false);
    // A PCD header that declares zero points.
    const std::string emptyPcd =
        writeFile(window.folder, QStringLiteral("empty.pcd"),
                  "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\n"
                  "WIDTH 0\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS 0\nDATA ascii\n");
    for (const std::string& path :
         {emptyPcd, testDataPath("e57/empty_pc.e57"), testDataPath("las/no-points.las")}) {
        window.clearLog();
        EXPECT_TRUE(window->openPointCloudFile(path));
        settle();
        // An empty file is not an error: it logs one info line naming the path and adds no node.
        EXPECT_TRUE(window.texts(QtFatalMsg).isEmpty()) << path << window.texts().join('\n').toStdString();
        EXPECT_TRUE(window.logged(QStringLiteral("点云不含任何点，未加载: ") + q(path))) << path;
        EXPECT_EQ(window.cloudCount(), 0u) << path;
        // No completion report: a batch would not count the file.
        EXPECT_FALSE(window.loggedStart(q(cloud::fileStem(path)) + QStringLiteral(" 读取进度:  100")))
            << path;
    }
}

// ---- converted scene folders ----

// A folder holding a converted scene ("Root.osgb") becomes one cloud node, like a loaded file: listed
// in the tree, and the analysis actions that need a cloud are enabled. A folder without the scene
// file adds nothing.
TEST(ImportSceneFolder, TheSceneBecomesACloudAndEnablesTheAnalysisActions) {
    WindowUnderTest window(false);
    const QList<QAction*> needCloud = {window->actionDenoise, window->actionDownsample,
                                       window->actionPlaneSegmentation, window->actionCylinderSegmentation};
    for (QAction* action : needCloud) {
        ASSERT_TRUE(action);
        ASSERT_FALSE(action->isEnabled()) << action->text().toStdString();
    }

    ASSERT_TRUE(QDir(window.folder.path()).mkpath(QStringLiteral("empty")));
    const std::string empty =
        QFile::encodeName(window.folder.filePath(QStringLiteral("empty"))).toStdString();
    // This folder holds no Root.osgb, so a read failure is logged and the actions stay disabled.
    window->onExportComplete(empty);
    EXPECT_EQ(window.cloudCount(), 0u);
    EXPECT_TRUE(window.logged(q(empty) + QStringLiteral(" 读取失败!")))
        << window.texts().join('\n').toStdString();
    for (QAction* action : needCloud)
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    // Places 100 points on a 10 by 10 grid, 0.1 apart, at height 1; for example, i = 23 gives
    // (0.3, 0.2, 1).
    for (int i = 0; i < 100; ++i)
        vertices->push_back(osg::Vec3(0.1f * float(i % 10), 0.1f * float(i / 10), 1.0f));
    geometry->setVertexArray(vertices.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, GLsizei(vertices->size())));
    osg::ref_ptr<osg::Geode> scene = new osg::Geode;
    scene->addDrawable(geometry.get());
    ASSERT_TRUE(QDir(window.folder.path()).mkpath(QStringLiteral("scene")));
    const QString folder = window.folder.filePath(QStringLiteral("scene"));
    // Writes the scene file into the folder the second call is given.
    ASSERT_TRUE(osgDB::writeNodeFile(
        *scene, QFile::encodeName(QDir(folder).filePath(QStringLiteral("Root.osgb"))).toStdString()));

    window.clearLog();
    const std::string path = QFile::encodeName(folder).toStdString();
    window->onExportComplete(path);
    ASSERT_EQ(window.cloudCount(), 1u) << window.texts().join('\n').toStdString();
    osg::Node* node = window.clouds()->getChild(0);
    // The node is named after the folder's last path component, while its source name is the
    // folder path with ".las" appended.
    EXPECT_EQ(node->getName(), "scene");
    const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(node);
    ASSERT_TRUE(data);
    // Type 3 is also what loaded files carry; see RealFilesBecomeOneCloudNodeEach.
    EXPECT_EQ(data->type, 3);
    EXPECT_EQ(data->sourceName, path + ".las");
    EXPECT_TRUE(window.logged(QStringLiteral("scene 加载成功!"))) << window.texts().join('\n').toStdString();
    ASSERT_EQ(window->cloudRootItem->rowCount(), 1);
    for (QAction* action : needCloud)
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
}

// ---- whole loads ----

struct RealFile {
    const char* file;
    // The point count in the file, which the node's vertex and colour arrays must both match.
    unsigned points;
    bool colour;          // the file's colours reach the node
    bool intensity;       // the node carries the intensity attribute
    bool uniform = false; // every point has the same colour in the file
};

TEST(ImportEndToEnd, RealFilesBecomeOneCloudNodeEach) {
    const RealFile cases[] = {
        {"pcd/colored_cloud.pcd", 1000, true, false},
        {"pcd/bunny.pcd", 397, false, false},
        {"pcd/office1_keypoints.pcd", 1318, false, true},
        {"e57/tinyCartesianFloatRgb.e57", 2090, true, false},
        {"e57/A_B.e57", 6, true, true},
        {"ply/fuze.ply", 502, true, false, true}, // all points (192, 192, 192)
        {"las/simple.las", 1065, true, true},
        {"laz/autzen_trim.laz", 110000, true, true},
    };
    bool first = true;
    for (const RealFile& c : cases) {
        // The first file is drawn in the 3D view; the others need no frames.
        WindowUnderTest window(first);
        first = false;
        const std::string path = testDataPath(c.file);
        const std::string stem = cloud::fileStem(path);
        osg::Geode* geode = window.load(path);
        ASSERT_TRUE(geode) << c.file << ": " << window.texts().join('\n').toStdString();
        EXPECT_EQ(window.cloudCount(), 1u);
        EXPECT_EQ(geode->getName(), stem);
        const Pellacord_Utils::MyCustomedData* data = Pellacord_Utils::customDataOf(geode);
        ASSERT_TRUE(data) << c.file;
        EXPECT_EQ(data->type, 3);
        EXPECT_EQ(data->sourceName, stem);
        EXPECT_EQ(data->key.size(), 32u);
        EXPECT_EQ(geode->getStateSet()->getMode(GL_LIGHTING), osg::StateAttribute::OFF);

        // One geometry survives the optimiser, holding every point once.
        osg::Geometry* geometry = geometryOf(geode);
        ASSERT_TRUE(geometry) << c.file;
        EXPECT_EQ(verticesOf(geometry).size(), c.points) << c.file;
        EXPECT_EQ(coloursOf(geometry).size(), c.points) << c.file;
        // The colour is also bound to the generic attribute slot PointAttributes::Color, and it is
        // the same array object.
        EXPECT_EQ(geometry->getVertexAttribArray(PointAttributes::Color), geometry->getColorArray());
        EXPECT_EQ(PointAttributes::intensityOf(geometry) != nullptr, c.intensity) << c.file;

        // The node holds what the file holds, in the scene frame: the same records the loaders
        // give, converted the same way.
        cloud::LoadCallbacks callbacks;
        osg::Vec3d shift;
        // The shift recorded on the node must equal the viewer's shift. It is handed to the direct
        // read below, so both reads land in the same scene frame.
        geode->getUserValue(morvane::kSceneShiftValueName, shift);
        EXPECT_EQ(shift, window->viewer->sceneShift.shift()) << c.file;
        callbacks.resolveShift = [&](const Eigen::Vector3d&, const Eigen::Vector3d&) {
            return Eigen::Vector3d(shift.x(), shift.y(), shift.z());
        };
        // The reader is chosen by the same file road the window uses: PCD files go to the PCD
        // reader, all others to the general one.
        auto direct = morvane::pointFileRoad(path) == morvane::PointFileRoad::Pcd
                          ? cloud::readPcdFile(path, stem, callbacks)
                          : cloud::readPointFile(path, stem, callbacks);
        ASSERT_TRUE(direct);
        // The expected geometry is built from the direct read, the way the display conversion
        // builds it.
        osg::ref_ptr<osg::Geometry> expected = cloud::buildPointCloudGeometry(std::move(direct->cloud));
        const osg::Vec3Array& want = verticesOf(expected.get());
        const osg::Vec4Array& wantColours = coloursOf(expected.get());
        const osg::UIntArray* intensities = PointAttributes::intensityOf(geometry);
        const osg::UIntArray* wantIntensities = PointAttributes::intensityOf(expected.get());
        ASSERT_EQ(intensities != nullptr, wantIntensities != nullptr) << c.file;
        // Samples about 97 points spread evenly. For 110000 points the step is 110000 / 97 = 1134;
        // for 6 points it is max(1, 0) = 1, so all six are checked.
        for (unsigned i = 0; i < c.points; i += std::max(1u, c.points / 97)) {
            EXPECT_EQ(verticesOf(geometry)[i], want[i]) << c.file << " point " << i;
            EXPECT_EQ(coloursOf(geometry)[i], wantColours[i]) << c.file << " point " << i;
            if (intensities) {
                EXPECT_EQ((*intensities)[i], (*wantIntensities)[i]) << c.file << " point " << i;
            }
        }
        bool varied = false;
        // Stops at the first point whose colour differs from point 0.
        for (unsigned i = 1; i < c.points && !varied; ++i)
            varied = coloursOf(geometry)[i] != coloursOf(geometry)[0];
        EXPECT_EQ(varied, !c.uniform) << c.file;
        if (c.uniform) {
            // The file's single colour is 192 / 255 in each channel, with alpha 1.
            EXPECT_EQ(coloursOf(geometry)[0], osg::Vec4(192 / 255.0f, 192 / 255.0f, 192 / 255.0f, 1));
        }

        EXPECT_TRUE(
            window.logged(q(stem) + QStringLiteral(" 加载成功！Points数量: ") + QString::number(c.points)))
            << c.file;
        // The display end reports 100 % under the stem.
        EXPECT_TRUE(window.logged(q(stem) + QStringLiteral(" 读取进度:  100 %"))) << c.file;
        EXPECT_TRUE(window.texts(QtFatalMsg).isEmpty()) << c.file;
        // The model tree lists the cloud.
        ASSERT_TRUE(window->cloudRootItem);
        ASSERT_EQ(window->cloudRootItem->rowCount(), 1) << c.file;
        EXPECT_EQ(window->cloudRootItem->child(0)->text(), q(stem)) << c.file;
    }
}

TEST(ImportEndToEnd, KnownValuesOfTheFilesReachTheNode) {
    WindowUnderTest window;
    // colored_cloud.pcd: packed colours; the node's first colour is the file's first rgb.
    const std::string pcdPath = testDataPath("pcd/colored_cloud.pcd");
    osg::Geode* pcd = window.load(pcdPath);
    ASSERT_TRUE(pcd);
    // The PCD reader's own progress and completion lines reach the log through the window.
    EXPECT_TRUE(window.logged(QStringLiteral("\"PCD文件读取完成，总点数：1000\"")));
    EXPECT_TRUE(window.logged(QStringLiteral("PCL 加载进度: 100%")));
    EXPECT_TRUE(window.logged(QStringLiteral("点云加载完成并显示")));
    // The shift is still unset here, so the LAS load below is the one that sets it.
    EXPECT_FALSE(window->viewer->sceneShift.isSet());

    // simple.las: 8-bit colours stored in 16-bit fields; first point (637012.24, 849028.31, 431.66),
    // colour (68, 77, 88), intensity 143. The shift is set by it and the vertex minus the shift is
    // the file's coordinate.
    osg::Geode* las = window.load(testDataPath("las/simple.las"));
    ASSERT_TRUE(las);
    osg::Geometry* geometry = geometryOf(las);
    const osg::Vec3d shift = window->viewer->sceneShift.shift();
    EXPECT_TRUE(window->viewer->sceneShift.isSet());
    EXPECT_EQ(shift, osg::Vec3d(-637300, -851200, -500));
    // Traced: 637012.24 lies at 637012.24 - 637300 = -287.76 in the scene, and taking off the
    // shift of -637300 gives back 637012.24.
    const osg::Vec3d first = osg::Vec3d(verticesOf(geometry)[0]) - shift;
    EXPECT_NEAR(first.x(), 637012.24, 1e-4);
    EXPECT_NEAR(first.y(), 849028.31, 1e-4);
    EXPECT_NEAR(first.z(), 431.66, 1e-4);
    // The 8-bit colour values are divided by 255.
    EXPECT_EQ(coloursOf(geometry)[0], osg::Vec4(68 / 255.0f, 77 / 255.0f, 88 / 255.0f, 1.0f));
    EXPECT_EQ((*PointAttributes::intensityOf(geometry))[0], 143u);
    EXPECT_TRUE(window.loggedStart(QStringLiteral("坐标平移: ")));
}

TEST(ImportEndToEnd, ProgressReportsReachTheProgressSlotInOrder) {
    WindowUnderTest window;
    const std::string path = testDataPath("e57/tinyCartesianFloatRgb.e57");
    ASSERT_TRUE(window.load(path));
    // The reading task reports under the path, the conversion under the node name; only the
    // display end reports 100.
    QStringList reading, converting;
    for (const QString& text : window.texts(QtInfoMsg)) {
        // mid skips the path and the 8-character progress marker after it, leaving text such as
        // "20 %".
        if (text.startsWith(q(path) + QStringLiteral(" 读取进度:  ")))
            reading << text.mid(int(path.size()) + 8);
        if (text.startsWith(QStringLiteral("tinyCartesianFloatRgb 读取进度:  ")))
            converting << text.mid(int(std::string("tinyCartesianFloatRgb").size()) + 8);
    }
    // The reading task stops at 80 %. The conversion counts from 0 to 90 in steps of 18, and the
    // 100 % comes from the display end.
    EXPECT_EQ(reading, QStringList({"20 %", "40 %", "60 %", "80 %"}));
    EXPECT_EQ(converting, QStringList({"0 %", "18 %", "36 %", "54 %", "72 %", "90 %", "100 %"}));
}

TEST(ImportEndToEnd, LoadsSideBySideTagTheirOwnNodes) {
    WindowUnderTest window;
    const std::string first = testDataPath("pcd/colored_cloud.pcd");
    const std::string second = testDataPath("pcd/bunny.pcd");
    ASSERT_TRUE(window->openPointCloudFile(first));
    // The second load starts before the first ends, and the load name follows the latest call.
    ASSERT_TRUE(window->openPointCloudFile(second));
    EXPECT_EQ(window->currentLoadName, "bunny");
    ASSERT_TRUE(processEventsUntil([&] { return window.cloudCount() == 2; }));
    // settle lets any report still queued arrive before the checks.
    settle();
    for (unsigned i = 0; i < 2; ++i) {
        osg::Node* node = window.clouds()->getChild(i);
        // Each node's source name matches its own name, so neither task tagged the other's node.
        EXPECT_EQ(Pellacord_Utils::customDataOf(node)->sourceName, node->getName());
    }
}

// ---- large coordinates ----

struct Georeferenced {
    // Parallel coordinate lists: index i in all three is one point.
    std::vector<double> x, y, z;
};

// 6 x 6 x 4 points 1 mm apart near (500000, 4400000, 50).
Georeferenced millimetreGrid() {
    // Point index is (i * 6 + j) * 4 + k, so k varies fastest. Point 1 is therefore 1 mm higher
    // than point 0, and point 4 is 1 mm further in y; 144 points in all.
    Georeferenced grid;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 4; ++k) {
                grid.x.push_back(500000.0 + i * 0.001);
                grid.y.push_back(4400000.0 + j * 0.001);
                grid.z.push_back(50.0 + k * 0.001);
            }
    return grid;
}

std::string number(double value) {
    std::ostringstream out;
    // Four decimals keep the 0.1 mm place, so 500000.001 prints as 500000.0010 and the millimetre
    // steps survive the text.
    out << std::fixed << std::setprecision(4) << value;
    return out.str();
}

std::string gridPcd(const Georeferenced& g) {
    // SIZE 8 with TYPE F declares double fields, written as ASCII.
    std::string text = "VERSION 0.7\nFIELDS x y z\nSIZE 8 8 8\nTYPE F F F\nCOUNT 1 1 1\nWIDTH " +
                       std::to_string(g.x.size()) + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " +
                       std::to_string(g.x.size()) + "\nDATA ascii\n";
    for (std::size_t i = 0; i < g.x.size(); ++i)
        text += number(g.x[i]) + " " + number(g.y[i]) + " " + number(g.z[i]) + "\n";
    return text;
}

std::string gridPly(const Georeferenced& g) {
    // ASCII PLY with double coordinates.
    std::string text = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(g.x.size()) +
                       "\nproperty double x\nproperty double y\nproperty double z\nend_header\n";
    for (std::size_t i = 0; i < g.x.size(); ++i)
        text += number(g.x[i]) + " " + number(g.y[i]) + " " + number(g.z[i]) + "\n";
    return text;
}

std::string gridLas(const QTemporaryDir& dir, const Georeferenced& g) {
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("site.las"))).toStdString();
    pointio::LasWriterOptions options;
    // A scale of 0.0001 stores each coordinate as a whole number of 0.1 mm, so the 1 mm steps are
    // exact.
    options.scale = {0.0001, 0.0001, 0.0001};
    pointio::LasWriter writer(path, options);
    pointio::PointBlock block;
    block.count = g.x.size();
    block.x = g.x.data();
    block.y = g.y.data();
    block.z = g.z.data();
    writer.write(block);
    // close finishes the file before it is read.
    writer.close();
    return path;
}

TEST(ImportShift, GeoreferencedCloudsKeepTheirMillimetreSteps) {
    WindowUnderTest window;
    const Georeferenced grid = millimetreGrid();
    // The same grid in three formats, all loaded into one window and so sharing one shift.
    const std::vector<std::string> paths = {
        writeFile(window.folder, QStringLiteral("site.pcd"), gridPcd(grid)),
        writeFile(window.folder, QStringLiteral("site.ply"), gridPly(grid)),
        gridLas(window.folder, grid),
    };
    int loaded = 0;
    for (const std::string& path : paths) {
        osg::Geode* geode = window.load(path);
        ASSERT_TRUE(geode) << path << window.texts().join('\n').toStdString();
        ++loaded;
        EXPECT_EQ(Pellacord_Utils::customDataOf(geode)->sourceName, "site");
        const osg::Vec3d shift = window->viewer->sceneShift.shift();
        // Each of the three loads sees this same shift.
        EXPECT_EQ(shift, osg::Vec3d(-500000, -4400000, -100));
        osg::Vec3d recorded;
        EXPECT_TRUE(geode->getUserValue(morvane::kSceneShiftValueName, recorded));
        EXPECT_EQ(recorded, shift);
        const osg::Vec3Array& vertices = verticesOf(geometryOf(geode));
        ASSERT_EQ(vertices.size(), grid.x.size());
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            // The float vertex is widened to double before the shift is taken off, and must give
            // back the file value to within 10 µm.
            const osg::Vec3d file = osg::Vec3d(vertices[i]) - shift;
            ASSERT_NEAR(file.x(), grid.x[i], 1e-5) << path << " point " << i;
            ASSERT_NEAR(file.y(), grid.y[i], 1e-5) << path << " point " << i;
            ASSERT_NEAR(file.z(), grid.z[i], 1e-5) << path << " point " << i;
        }
        // Neighbours stay one millimetre apart.
        EXPECT_NEAR(vertices[4].y() - vertices[0].y(), 0.001, 1e-5);
        EXPECT_NEAR(vertices[1].z() - vertices[0].z(), 0.001, 1e-5);
    }
    EXPECT_EQ(loaded, 3);
    // The shift is announced once, however many clouds share it.
    int announced = 0;
    for (const QString& text : window.texts(QtInfoMsg))
        if (text.startsWith(QStringLiteral("坐标平移: "))) ++announced;
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(window.logged(
        QStringLiteral("坐标平移: 点云坐标较大，场景坐标 = 文件坐标 + (-500000, -4400000, -100) m；"
                       "导出的 LAS、DXF 和 CSV 文件保持原坐标")));
}

// ---- lifetime ----

// Holds back every queued call to `receiver` (what its tasks post through the task channel) from
// the moment `reached` holds: the receiver then stands as it would if it were destroyed right then
// with the later calls still queued, and they go with it. The stage is judged before each call is
// delivered, from what the receiver handled before it.
class StageGate : public QObject {
public:
    // Installs itself as an event filter on the receiver, so each event sent to it passes through
    // eventFilter first.
    StageGate(QObject* receiver, std::function<bool()> reached) : reached_(std::move(reached)) {
        receiver->installEventFilter(this);
    }
    // Latches: once reached_ returns true the gate stays shut, even if the stage test would later
    // read false.
    bool closed() {
        if (!closed_) closed_ = reached_();
        return closed_;
    }

protected:
    // Only queued meta-calls are dropped; returning true swallows the event, and other events
    // pass. closed() runs only for a meta-call, so the stage is judged just before each one.
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::MetaCall && closed();
    }

private:
    std::function<bool()> reached_;
    bool closed_ = false;
};

TEST(ImportLifetime, AWindowDestroyedWhileItsLoadsRunReceivesNothing) {
    QTemporaryDir folder;
    // Settings the window writes go under the temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    enum class Moment { BeforeTheLoadReports, DuringTheLoad, AfterTheCloudArrived };
    struct Case {
        const char* file;
        const char* lineOfTheLoad; // the first line the load task itself writes
    };
    const Case files[] = {{"pcd/cturtle.pcd", "PCD文件读取完成"},
                          {"e57/tinyCartesianFloatRgb.e57", "已读取点云元数据！"}};
    for (const Case& c : files) {
        const std::string path = testDataPath(c.file);
        const QString stem = QString::fromStdString(cloud::fileStem(path));
        for (Moment moment :
             {Moment::BeforeTheLoadReports, Moment::DuringTheLoad, Moment::AfterTheCloudArrived}) {
            SCOPED_TRACE(std::string(c.file) + ", moment " + std::to_string(int(moment)));
            LogCapture log;
            // The load has reported: its first line reached the window. The cloud has arrived: the
            // display conversion it set off has reported its start (the display end comes after).
            auto loadReported = [&] { return log.contains(QtInfoMsg, QString::fromUtf8(c.lineOfTheLoad)); };
            auto conversionReported = [&] {
                for (const QString& line : log.texts(QtInfoMsg))
                    if (line.startsWith(stem) && line.contains(QStringLiteral("读取进度"))) return true;
                return false;
            };
            auto window = std::make_unique<Window>();
            // Points the cache into the temporary folder when the window has one.
            if (window->osgbCache)
                window->osgbCache->directory = folder.filePath(QStringLiteral("cache")).toStdString();
            StageGate gate(window.get(), [&] {
                switch (moment) {
                case Moment::BeforeTheLoadReports:
                    // The gate shuts at the very first queued call, so nothing the tasks post is
                    // handled.
                    return true;
                case Moment::DuringTheLoad:
                    return loadReported();
                case Moment::AfterTheCloudArrived:
                    return conversionReported();
                }
                // Reached only for a value outside the enumeration; it shuts the gate.
                return true;
            });
            ASSERT_TRUE(window->openPointCloudFile(path));
            // At the first moment the gate shuts by itself at the first queued call, so there is
            // nothing to wait for.
            if (moment != Moment::BeforeTheLoadReports) {
                ASSERT_TRUE(processEventsUntil([&] { return gate.closed(); }));
            }
            // The window is at the moment asked for: no display end has reached it.
            EXPECT_EQ(loadReported(), moment != Moment::BeforeTheLoadReports) << log.dump();
            EXPECT_EQ(conversionReported(), moment == Moment::AfterTheCloudArrived) << log.dump();
            // No cloud node has been added at any of the three moments.
            EXPECT_EQ(window->viewer->cloudGroup->getNumChildren(), 0u);

            // Lines logged before the window goes; only the lines after it are checked below.
            const std::size_t linesBefore = log.size();
            // The window is destroyed while its tasks may still run, and settle then gives them
            // time to post what they still report.
            window.reset();
            settle();
            // What the tasks reported afterwards went nowhere.
            const QStringList lines = log.texts();
            for (int i = int(linesBefore); i < lines.size(); ++i) {
                EXPECT_FALSE(lines[i].contains(QStringLiteral("读取进度"))) << lines[i].toStdString();
                EXPECT_FALSE(lines[i].contains(QStringLiteral("加载成功"))) << lines[i].toStdString();
                EXPECT_FALSE(lines[i].contains(QString::fromUtf8(c.lineOfTheLoad))) << lines[i].toStdString();
            }
        }
    }
}

// The 3D view must not pin the GUI thread to one processor: the pool threads started from it
// (loads, conversions) would inherit that and share a single core.
TEST(ImportLifetime, LoadTasksMayRunOnEveryProcessor) {
    cpu_set_t before;
    CPU_ZERO(&before);
    // Reads the affinity of the calling thread (pid 0) before any window exists.
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    WindowUnderTest window(false);
    cpu_set_t after;
    CPU_ZERO(&after);
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    // CPU_EQUAL compares the two sets; the processor counts are printed only on failure.
    EXPECT_TRUE(CPU_EQUAL(&before, &after))
        << CPU_COUNT(&before) << " processors before, " << CPU_COUNT(&after) << " after the window was built";
}

// ---- the open dialog ----

TEST(ImportOpenDialog, CancellingKeepsTheFolderChoosingLoadsAndRemembersIt) {
    WindowUnderTest window;
    // The same settings store the window reads and writes, under its organisation and application
    // names.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Venmoor"),
                    QStringLiteral("Morvane"));
    // A known value that a cancelled dialog must leave as it is.
    store.setValue(QStringLiteral("LastOpenDirectory"), QStringLiteral("/nowhere/before"));
    store.sync();

    // An empty answer cancels: onOpen returns false and starts nothing.
    auto watch = answerNextFileDialog(QString());
    EXPECT_FALSE(window->onOpen());
    EXPECT_EQ(watch->title, QStringLiteral("选择点云文件"));
    EXPECT_TRUE(watch->filters.contains(QStringLiteral("LAS file (*.las *.laz)")));
    EXPECT_TRUE(watch->filters.contains(QStringLiteral("Point Cloud Library cloud (*.pcd)")));
    store.sync();
    EXPECT_EQ(store.value(QStringLiteral("LastOpenDirectory")).toString(), QStringLiteral("/nowhere/before"));

    // A file in a folder with a Chinese name reaches the reader in the file-name encoding.
    QDir(window.folder.path()).mkdir(QStringLiteral("测量"));
    const QString chosen = window.folder.filePath(QStringLiteral("测量/兔子.pcd"));
    // Copies a real cloud under a Chinese folder and file name.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testDataPath("pcd/bunny.pcd")), chosen));
    watch = answerNextFileDialog(chosen);
    EXPECT_TRUE(window->onOpen());
    // onOpen returns once the load has started; the node arrives later.
    ASSERT_TRUE(processEventsUntil([&] { return window.cloudCount() == 1; }));
    // The node name is the stem as bytes in the file-name encoding.
    EXPECT_EQ(window.clouds()->getChild(0)->getName(),
              QFile::encodeName(QStringLiteral("兔子")).toStdString());
    store.sync();
    // Choosing a file stores its folder as the last open directory.
    EXPECT_EQ(store.value(QStringLiteral("LastOpenDirectory")).toString(), QFileInfo(chosen).absolutePath());
}

} // namespace
