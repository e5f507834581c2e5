#include "varnel/export/e57_export.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pointfiles/attributes.h"
#include "pointfiles/bov.h"
#include "pointfiles/e57_write.h"
#include "varnel/export/export_files.h"
#include "varnel/export/export_messages.h"
#include "varnel/setup/whole_output.h"

namespace varnel {

void e57PoseOf(double roll, double pitch, double yaw, double tx, double ty, double tz,
               pointfiles::E57Pose &pose) {
    // Rz(yaw) Ry(pitch) Rx(roll) as the product of the three half-angle quaternions.
    const double cr = cos(roll / 2), sr = sin(roll / 2);
    const double cp = cos(pitch / 2), sp = sin(pitch / 2);
    const double cy = cos(yaw / 2), sy = sin(yaw / 2);
    pose.w = cr * cp * cy + sr * sp * sy;
    pose.x = sr * cp * cy - cr * sp * sy;
    pose.y = cr * sp * cy + sr * cp * sy;
    pose.z = cr * cp * sy - sr * sp * cy;
    pose.tx = tx;
    pose.ty = ty;
    pose.tz = tz;
}

// The scan's name in the file: its BOV file's name less the folder and ".bov".
static std::string scanNameOf(const std::string &bovFileName) {
    const size_t slash = bovFileName.rfind('/');
    std::string name = slash == std::string::npos ? bovFileName : bovFileName.substr(slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bov") == 0)
        name.resize(name.size() - 4);
    return name;
}

// The scan's entry: its records as read, its pose, its guid from both.
static pointfiles::E57WriteScan e57ScanOf(const ScanRecord &scan, const Vec3 &offset) {
    pointfiles::E57WriteScan e;
    std::vector<BovPoint> points;
    std::string unread; // reported by the export that called this one
    pointfiles::readBovFile(scan.bovFileName.c_str(), points, unread);
    e.name = scanNameOf(scan.bovFileName);
    e.singlePrecision = true; // the BOV values, exactly
    const Vec3 &p = scan.adjustedPosition;
    e57PoseOf(scan.Roll, scan.Pitch, scan.Yaw, offset.x + p.x, offset.y + p.y, offset.z + p.z,
              e.pose);
    e.xyz.reserve(points.size() * 3);
    for (const BovPoint &b : points)
        e.xyz.insert(e.xyz.end(), {b.x, b.y, b.z});
    // Its attribute file's intensity (0 to 1) and colour (0 to 255), where it
    // has them; one that does not match was warned about by the export before.
    const pointfiles::ScanAttributes attributes =
        pointfiles::readScanAttributes(scan.bovFileName, points.size());
    if (attributes.fields & pointfiles::kAttributeIntensity)
        for (const pointfiles::PointAttributes &a : attributes.records)
            e.intensity.push_back(static_cast<float>(a.intensity / 65535.0));
    if (attributes.fields & pointfiles::kAttributeColour)
        for (const pointfiles::PointAttributes &a : attributes.records)
            e.rgb.insert(e.rgb.end(),
                         {static_cast<uint16_t>(a.red >> 8), static_cast<uint16_t>(a.green >> 8),
                          static_cast<uint16_t>(a.blue >> 8)});
    char pose[256];
    snprintf(pose, sizeof pose, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g", e.pose.w, e.pose.x,
             e.pose.y, e.pose.z, e.pose.tx, e.pose.ty, e.pose.tz);
    const uint32_t records =
        points.empty() ? 0 : pointfiles::crc32c(points.data(), points.size() * sizeof(BovPoint));
    std::string content =
        e.name + "\n" + pose + "\n" + std::to_string(points.size()) + " " + std::to_string(records);
    if (!e.intensity.empty())
        content += " i" + std::to_string(pointfiles::crc32c(e.intensity.data(),
                                                            e.intensity.size() * sizeof(float)));
    if (!e.rgb.empty())
        content += " c" + std::to_string(
                              pointfiles::crc32c(e.rgb.data(), e.rgb.size() * sizeof(uint16_t)));
    e.guid = pointfiles::e57GuidOf(content);
    return e;
}

void exportSurveyE57(const RunState &run, const Vec3 &offset, const char *ending,
                     ExportTally &tally) {
    if (run.settings.E57EXPORT != 1 || run.scans.empty())
        return;
    const std::string name =
        exportName(run.scans.front().bovFileName, run.names.exportPart, ending);
    // One scan's records at a time: each is written as soon as it is read.
    const Outcome written = writeWholeOutput(name, "wb", [&](FILE *out) {
        pointfiles::E57Writer writer;
        pointfiles::startE57(writer, out, run.crsWkt);
        std::string identity = run.crsWkt;
        bool ok = true;
        for (const ScanRecord &scan : run.scans) {
            const pointfiles::E57WriteScan e = e57ScanOf(scan, offset);
            identity += e.guid;
            ok = pointfiles::addE57Scan(writer, e) && ok;
        }
        return pointfiles::finishE57(writer, pointfiles::e57GuidOf(identity)) && ok;
    });
    ++tally.files;
    if (!written.ok()) {
        ++tally.failedFiles;
        std::string err;
        reportOutput(err, written);
        fputs(err.c_str(), stderr);
    }
}

} // namespace varnel
