/*
 * Turns a database row into a pose: the angles become radians, and the position comes either from
 * X, Y, Z or from GX, GY, GZ moved back along the turned scanner's z axis.
 */
#include "report/pose.h"

#include <cmath>

namespace report {

namespace {
constexpr double kRadiansPerDegree = 0.017453292519943295;
}

Rotation poseRotation(const Pose &pose) {
    const double cr = std::cos(pose.roll), sr = std::sin(pose.roll);
    const double cp = std::cos(pose.pitch), sp = std::sin(pose.pitch);
    const double cy = std::cos(pose.yaw), sy = std::sin(pose.yaw);
    return Rotation{{cy * cp, (sp * sr) * cy - sy * cr, (sp * cr) * cy + sy * sr, //
                     sy * cp, (sp * sr) * sy + cy * cr, (sp * cr) * sy - sr * cy, //
                     -sp, sr * cp, cp * cr}};
}

Pose placedPose(const DatabaseRow &row, const Point3 &origin) {
    Pose pose;
    pose.roll = row.Roll * kRadiansPerDegree;
    pose.pitch = row.Pitch * kRadiansPerDegree;
    pose.yaw = row.Yaw * kRadiansPerDegree;
    if (row.GPSCORR == 0) {
        pose.x = row.X - origin.x;
        pose.y = row.Y - origin.y;
        pose.z = row.Z - origin.z;
        return pose;
    }
    // Needs the angles set above; its third column is the scanner's z axis in survey coordinates.
    const Rotation r = poseRotation(pose);
    const double h = row.GH;
    // For a level scan with GH 2, GPSCORR 1 leaves z at GZ, other nonzero values give GZ - 2, both
    // less the origin.
    const double a = row.GPSCORR == 1 ? h : 0.0;
    pose.x = row.GX - (h * r.m[2] + origin.x);
    pose.y = row.GY - (h * r.m[5] + origin.y);
    pose.z = row.GZ + (a - (h * r.m[8] + origin.z));
    return pose;
}

} // namespace report
