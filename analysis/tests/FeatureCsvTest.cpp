// The feature table's text: header, row layout, number format and the scene shift.
#include "analysis/FeatureCsv.h"

#include <gtest/gtest.h>

#include <locale>

namespace {

// Builds one plane-derived ridge, one picked ridge and one column, which kSmallRecordCsv must
// match byte for byte.
FeatureResults smallRecord() {
    FeatureResults features;
    RidgeFeature ridge;
    ridge.id = 1;
    ridge.type = "正脊";
    ridge.top = {0.5, 0.0, 5.399};
    ridge.start = {-5.0, 0.0, 5.399};
    ridge.end = {5.0, 0.0, 5.399};
    ridge.length = 10.0;
    ridge.planeId1 = 1;
    ridge.planeId2 = 2;
    features.ridges.push_back(ridge);
    RidgeFeature picked;
    picked.id = 0;
    picked.type = "手动屋脊";
    // The chained assignment gives top and start the same point, so the first two ridge_0 rows in
    // kSmallRecordCsv carry equal coordinates.
    picked.top = picked.start = {-1.5, 2.25, 3.0};
    picked.end = {1.5, 2.25, 3.0};
    picked.length = 3.0;
    features.ridges.push_back(picked);
    ColumnFeature column;
    column.id = 3;
    column.base = {3.0, -3.0, 0.2};
    column.diameter = 0.5;
    column.height = 3.8;
    column.cylinderId = 5;
    features.columns.push_back(column);
    return features;
}

// Each ridge gives three rows (top, then start and end) and each column one row, with six
// decimals; columns leave ridge_type, length and the plane ids empty. The picked ridge's plane
// ids, never set, come out as -1.
const char* const kSmallRecordCsv =
    "type,id,ridge_type,x,y,z,diameter,height,length,plane_id_1,plane_id_2\n"
    "屋脊最高点,ridge_1,正脊,0.500000,0.000000,5.399000,,,10.000000,1,2\n"
    "屋脊端点,ridge_1,正脊,-5.000000,0.000000,5.399000,,,10.000000,1,2\n"
    "屋脊端点,ridge_1,正脊,5.000000,0.000000,5.399000,,,10.000000,1,2\n"
    "屋脊最高点,ridge_0,手动屋脊,-1.500000,2.250000,3.000000,,,3.000000,-1,-1\n"
    "屋脊端点,ridge_0,手动屋脊,-1.500000,2.250000,3.000000,,,3.000000,-1,-1\n"
    "屋脊端点,ridge_0,手动屋脊,1.500000,2.250000,3.000000,,,3.000000,-1,-1\n"
    "柱础中心,col_3,,3.000000,-3.000000,0.200000,0.500000,3.800000,,,\n";

TEST(FeatureCsv, SmallRecordInTheTableLayout) {
    EXPECT_EQ(featureCsvText(smallRecord(), {0, 0, 0}), kSmallRecordCsv);
    // Empty results still give the header line.
    EXPECT_EQ(featureCsvText(FeatureResults(), {0, 0, 0}),
              "type,id,ridge_type,x,y,z,diameter,height,length,plane_id_1,plane_id_2\n");
}

TEST(FeatureCsv, GeoreferencedCoordinatesComeBack) {
    // Loaded at (500000, 4400000, 50) with the shift (-500000, -4400000, 0): the scene holds the
    // small values, the file the surveyor's.
    FeatureResults features;
    ColumnFeature column;
    column.base = {3.25, -3.0, 50.2};
    column.diameter = 0.5;
    column.height = 3.8;
    features.columns.push_back(column);
    // The shift is subtracted on output: 3.25 - (-500000) = 500003.25 and -3.0 - (-4400000) =
    // 4399997. The column id, left at its default, prints as col_0.
    EXPECT_EQ(featureCsvText(features, {-500000.0, -4400000.0, 0.0}),
              "type,id,ridge_type,x,y,z,diameter,height,length,plane_id_1,plane_id_2\n"
              "柱础中心,col_0,,500003.250000,4399997.000000,50.200000,0.500000,3.800000,,,\n");
}

// A locale that writes a decimal comma and groups thousands, as some users' systems do.
struct CommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    // With grouping by three, 500003.25 would read "500.003,250000" if this locale reached the
    // writer.
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(FeatureCsv, TheProcessLocaleDoesNotChangeTheNumbers) {
    // The previous global locale is kept so it can be restored before the check, and later tests
    // are not left with comma numbers.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    const std::string text = featureCsvText(smallRecord(), {0, 0, 0});
    std::locale::global(previous);
    EXPECT_EQ(text, kSmallRecordCsv);
}

} // namespace
