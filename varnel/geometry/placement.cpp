#include "varnel/geometry/placement.h"

#include "varnel/geometry/pose.h"

namespace varnel {

void placeScansFromGps(std::vector<ScanRecord> &scans, const Vec3 &offset) {
    for (ScanRecord &scan : scans) {
        if (scan.GPSCORR == 0)
            continue;
        const double h = scan.GH;
        const double a = scan.GPSCORR == 1 ? h : 0.0; // 1 keeps the lever arm's vertical part
        // Only the rotation's third column is used: the scanner's own z axis in survey axes.
        const PoseMatrix m =
            buildPoseMatrix(scan.Roll, scan.Pitch, scan.Yaw, 1.0, scan.GX, scan.GY, scan.GZ);
        const double x = scan.GX - (h * m.m[0][2] + offset.x);
        const double y = scan.GY - (h * m.m[1][2] + offset.y);
        const double z = scan.GZ + (a - (h * m.m[2][2] + offset.z));
        scan.position = Vec3{x, y, z};
        scan.adjustedPosition = scan.position;
        scan.GX = offset.x + x;
        scan.GY = offset.y + y;
        scan.GZ = offset.z + z;
        scan.GPSCORR = 0;
    }
}

} // namespace varnel
