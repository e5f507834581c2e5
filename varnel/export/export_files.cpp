/*
 * Derives what the exports share from a scan record: names, pose and size. Only bovRecordsOnDisk
 * touches the disk; the merged and text exports multiply its count by their bytes per point to
 * estimate memory before reading.
 */
#include "varnel/export/export_files.h"

#include "varnel/setup/point_records.h"

#include <cstdint>
#include <sys/stat.h>
#include <vector>

namespace varnel {

std::string exportName(const std::string &bovFileName, const std::string &part,
                       const char *ending) {
    // The test keeps the unsigned subtraction from wrapping: 18 characters keep 14, 3 keep none.
    const size_t keep = bovFileName.size() >= 4 ? bovFileName.size() - 4 : 0;
    return bovFileName.substr(0, keep) + part + ending;
}

std::string controlPointsName(const std::string &part) { return "ControlPoints" + part + ".csv"; }

PoseMatrix exportPose(const ScanRecord &scan, const Vec3 &offset) {
    const Vec3 &p = scan.adjustedPosition;
    return buildPoseMatrix(scan.Roll, scan.Pitch, scan.Yaw, 1.0, offset.x + p.x, offset.y + p.y,
                           offset.z + p.z);
}

int32_t scanCount(const std::vector<ScanRecord> &scans) {
    return static_cast<int32_t>(scans.size());
}

uint64_t bovRecordsOnDisk(const ScanRecord &scan) {
    struct stat st;
    if (stat(scan.bovFileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // Division drops a trailing partial record: 40 bytes give 2.
    return static_cast<uint64_t>(st.st_size) / sizeof(BovPoint);
}

} // namespace varnel
