// From segmentation to the survey table: the gable house and the four columns segmented by the
// real plane and cylinder runs, then "自动提取", the plane dialog of "手动屋脊" and "导出CSV" through
// the main window, near the origin and at georeferenced coordinates (loaded with a scene shift).
#include "analysis/DialogManualRidge.h"
#include "scene/OSGViewer.h"
#include "Window.h"
#include "analysis/Segmentation.h"
#include "testing/DialogAnswerer.h"
#include "testing/Fixtures.h"
#include "testing/TempDir.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <osg/Geode>
#include <osg/Geometry>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace {

const double kRidgeZ = fixtures::GableHouse().ridgeHeight();

// The cloud as the loader puts it into the scene: file coordinates plus the shift, in float.
SegmentationCloudPtr sceneCloud(const fixtures::PointList& file, const Eigen::Vector3d& shift) {
    auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>();
    for (const Eigen::Vector3d& p : file) {
        pcl::PointXYZRGB q;
        q.x = float(p.x() + shift.x());
        q.y = float(p.y() + shift.y());
        q.z = float(p.z() + shift.z());
        cloud->push_back(q);
    }
    return cloud;
}

// CSV rows by their type and id columns ("屋脊端点 ridge_0"), each as its fields.
std::multimap<std::string, std::vector<std::string>> csvRows(const std::string& path) {
    std::ifstream in(path);
    std::multimap<std::string, std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, ','))
            fields.push_back(field);
        if (fields.size() >= 2) rows.emplace(fields[0] + " " + fields[1], fields);
    }
    return rows;
}

struct Place {
    const char* name;
    Eigen::Vector3d offset; // added to the fixtures' coordinates: where the buildings stand
};

class FeatureEndToEnd : public ::testing::TestWithParam<Place> {};

TEST_P(FeatureEndToEnd, RidgeColumnsDialogAndTableOfTheSegmentedScenes) {
    const Eigen::Vector3d offset = GetParam().offset;
    fixtures::GableHouse house;
    house.density = 1000.0;
    fixtures::PointList gable = fixtures::noisyCopy(fixtures::gableHouse(house), 0.005);
    for (Eigen::Vector3d& p : gable)
        p += Eigen::Vector3d(-5.0, -3.0, 0.0) + offset;
    fixtures::PointList columns = fixtures::floorWithCylinders();
    for (Eigen::Vector3d& p : columns)
        p += offset;

    Window window;
    // The loader's scene shift for these bounds.
    Eigen::Vector3d low = gable.front(), high = gable.front();
    for (const Eigen::Vector3d& p : gable) {
        low = low.cwiseMin(p);
        high = high.cwiseMax(p);
    }
    window.viewer->sceneShift.adoptFromBounds(osg::Vec3d(low.x(), low.y(), low.z()),
                                              osg::Vec3d(high.x(), high.y(), high.z()));
    const osg::Vec3d s = window.viewer->sceneShift.shift();
    const Eigen::Vector3d shift(s.x(), s.y(), s.z());

    PlaneSegmentParams planeParams;
    SegmentationResults planes;
    ASSERT_GE(segmentPlanes(planeParams, sceneCloud(gable, shift), planes, true), 4);
    window.planeResults = planes;
    window.planeWorkingCloud = planeParams.workingCloud;
    CylinderSegmentParams cylinderParams;
    SegmentationResults cylinders;
    ASSERT_EQ(segmentCylinders(cylinderParams, sceneCloud(columns, shift), cylinders, true), 4);
    window.cylinderResults = cylinders;
    window.cylinderWorkingCloud = cylinderParams.workingCloud;

    {
        auto summary = answerNextMessageBox(QMessageBox::Ok);
        window.onAutoExtract();
        EXPECT_EQ(summary->title, QStringLiteral("特征提取结果"));
    }
    // One ridge, the main one: the narrow strips the plane run cuts along the eaves make none.
    ASSERT_EQ(window.features.ridges.size(), 1u);
    const RidgeFeature ridge = window.features.ridges[0];
    EXPECT_EQ(ridge.type, "正脊");
    for (const auto* p : {&ridge.start, &ridge.end}) {
        const osg::Vec3d world = window.featureWorld(*p) - osg::Vec3d(offset.x(), offset.y(), offset.z());
        EXPECT_NEAR(std::abs(world.x()), 5.0, 0.05);
        EXPECT_NEAR(world.y(), 0.0, 0.02);
        EXPECT_NEAR(world.z(), kRidgeZ, 0.02);
    }
    EXPECT_NEAR(ridge.length, 10.0, 0.1);
    ASSERT_EQ(window.features.columns.size(), 4u);
    for (const ColumnFeature& column : window.features.columns) {
        const osg::Vec3d world =
            window.featureWorld(column.base) - osg::Vec3d(offset.x(), offset.y(), offset.z());
        EXPECT_NEAR(std::abs(world.x()), 3.0, 0.01);
        EXPECT_NEAR(std::abs(world.y()), 3.0, 0.01);
        EXPECT_NEAR(column.diameter, 0.5, 0.005);
    }

    // The plane dialog: both roofs at 25 degrees, 50 degrees apart; a plane run that ends while the
    // dialog is open (here: the records emptied) does not change the rows it shows.
    bool answered = false;
    QString tilts, angle;
    double previewZ = 0.0;
    auto dialog = answerNextDialog<dvOsgViewer::DialogManualRidge>(
        [&](dvOsgViewer::DialogManualRidge* d, DialogWatch&) {
            if (answered) return;
            answered = true;
            window.planeResults = SegmentationResults();
            window.planeWorkingCloud.reset();
            d->planeModeButton->click();
            EXPECT_GE(d->plane1Combo->count(), 3); // both roofs first, then any strips of the eaves
            d->plane1Combo->setCurrentIndex(1);
            d->plane2Combo->setCurrentIndex(2);
            tilts = d->tilt1Label->text() + " " + d->tilt2Label->text();
            angle = d->angleLabel->text();
            d->previewButton->click();
            previewZ = d->result.start[2];
            d->okButton->click();
        });
    window.onManualRidge();
    ASSERT_TRUE(answered);
    for (const QString& tilt : tilts.split(' ')) {
        EXPECT_TRUE(tilt.endsWith(QStringLiteral("°"))) << tilt.toStdString();
        EXPECT_NEAR(tilt.chopped(1).toDouble(), 25.0, 0.5);
    }
    EXPECT_NEAR(angle.chopped(1).toDouble(), 50.0, 0.5);
    EXPECT_NEAR(window.featureWorld({0, 0, previewZ}).z() - offset.z(), kRidgeZ, 0.02);
    const std::size_t automatic = window.features.ridges.size() - 1;
    const RidgeFeature& manual = window.features.ridges.back();
    EXPECT_EQ(manual.type, "手动屋脊");
    EXPECT_EQ(manual.id, int(automatic));
    EXPECT_NEAR(window.featureWorld(manual.top).z() - offset.z(), kRidgeZ, 0.02);

    // The table holds file coordinates.
    TempDir folder;
    const std::string path = folder.file("features.csv");
    {
        auto file = answerNextFileDialog(QString::fromStdString(path));
        auto box = answerNextMessageBox(QMessageBox::Ok);
        window.onExportFeatureCSV();
        EXPECT_EQ(box->title, QStringLiteral("导出成功"));
    }
    const auto rows = csvRows(path);
    EXPECT_EQ(rows.size(), 3u * window.features.ridges.size() + 4u);
    const auto peak = rows.find("屋脊最高点 ridge_" + std::to_string(ridge.id));
    ASSERT_NE(peak, rows.end());
    ASSERT_EQ(peak->second.size(), 11u);
    EXPECT_NEAR(std::stod(peak->second[4]), offset.y(), 0.02);
    EXPECT_NEAR(std::stod(peak->second[5]), offset.z() + kRidgeZ, 0.02);
    const auto ends = rows.equal_range("屋脊端点 ridge_" + std::to_string(ridge.id));
    for (auto row = ends.first; row != ends.second; ++row)
        EXPECT_NEAR(std::abs(std::stod(row->second[3]) - offset.x()), 5.0, 0.05);
    int columnRows = 0;
    for (const auto& [key, fields] : rows)
        if (key.rfind("柱础中心", 0) == 0) {
            ++columnRows;
            EXPECT_NEAR(std::abs(std::stod(fields[3]) - offset.x()), 3.0, 0.01);
            EXPECT_NEAR(std::abs(std::stod(fields[4]) - offset.y()), 3.0, 0.01);
        }
    EXPECT_EQ(columnRows, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Places, FeatureEndToEnd,
    ::testing::Values(Place{"origin", Eigen::Vector3d(0.0, 0.0, 0.0)},
                      Place{"georeferenced", Eigen::Vector3d(500000.0, 4400000.0, 50.0)}),
    [](const ::testing::TestParamInfo<Place>& info) { return std::string(info.param.name); });

} // namespace
