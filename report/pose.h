// report/pose.h: where a scan stands and how it is turned, as varnel poses
// it, and how a stored point moves into survey coordinates.
#pragma once

#include "report/tables.h"

namespace report {

// A scan's pose: angles in radians, R = Rz(yaw)·Ry(pitch)·Rx(roll), and the
// scanner origin in survey coordinates less the report's origin (so that
// the numbers stay small enough for floats in pictures).
struct Pose {
    double roll = 0, pitch = 0, yaw = 0;
    double x = 0, y = 0, z = 0;
};

// The rotation of `pose` as a 3×3 row-major matrix, element (r, c) at r·3+c,
// built as varnel builds its pose matrices.
struct Rotation {
    double m[9];
};
Rotation poseRotation(const Pose &pose);

// A stored point (the scanner's frame) moved by `rotation` and `pose`'s origin.
struct Point3 {
    double x, y, z;
};
inline Point3 movePoint(const Rotation &r, const Pose &pose, double x, double y, double z) {
    return Point3{r.m[0] * x + r.m[1] * y + r.m[2] * z + pose.x,
                  r.m[3] * x + r.m[4] * y + r.m[5] * z + pose.y,
                  r.m[6] * x + r.m[7] * y + r.m[8] * z + pose.z};
}

// The pose varnel gives a database row before any registration: a row whose
// GPSCORR is not 0 stands at its GPS antenna less the antenna height along
// the scanner's own z axis (GPSCORR 1 keeps the lever arm's vertical part),
// a row with GPSCORR 0 at its X, Y, Z. `origin` is subtracted.
Pose placedPose(const DatabaseRow &row, const Point3 &origin);

} // namespace report
