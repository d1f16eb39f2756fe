#include "FeatureCsv.h"

#include <locale>
#include <sstream>

namespace {

void writePoint(std::ostream& out, const std::array<double, 3>& p, const std::array<double, 3>& shift) {
    out << p[0] - shift[0] << ',' << p[1] - shift[1] << ',' << p[2] - shift[2];
}

void writeRidgeRow(std::ostream& out, const char* kind, const RidgeFeature& ridge,
                   const std::array<double, 3>& point, const std::array<double, 3>& shift) {
    out << kind << ",ridge_" << ridge.id << ',' << ridge.type << ',';
    writePoint(out, point, shift);
    out << ",,," << ridge.length << ',' << ridge.planeId1 << ',' << ridge.planeId2 << '\n';
}

} // namespace

std::string featureCsvText(const FeatureResults& features, const std::array<double, 3>& sceneShift) {
    std::ostringstream out;
    // A decimal comma of the user's locale would break the table.
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(6);
    out << "type,id,ridge_type,x,y,z,diameter,height,length,plane_id_1,plane_id_2\n";
    for (const RidgeFeature& ridge : features.ridges) {
        writeRidgeRow(out, "屋脊最高点", ridge, ridge.top, sceneShift);
        writeRidgeRow(out, "屋脊端点", ridge, ridge.start, sceneShift);
        writeRidgeRow(out, "屋脊端点", ridge, ridge.end, sceneShift);
    }
    for (const ColumnFeature& column : features.columns) {
        out << "柱础中心,col_" << column.id << ",,";
        writePoint(out, column.base, sceneShift);
        out << ',' << column.diameter << ',' << column.height << ",,,\n";
    }
    return out.str();
}
