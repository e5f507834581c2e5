// varnel/geometry/pose.h: a scan's pose as a 4x4 homogeneous transformation.
#pragma once

namespace varnel {

// Rows 0 to 2 hold the scaled rotation R = Rz(yaw)·Ry(pitch)·Rx(roll) in
// columns 0 to 2 and the translation in column 3; row 3 is (0, 0, 0, 1).
// A plain value: nothing to release.
struct PoseMatrix {
    double m[4][4];
};

// Builds the pose from roll, pitch and yaw (radians), a scale that multiplies
// the rotation only, and the translation (tx, ty, tz).
PoseMatrix buildPoseMatrix(double roll, double pitch, double yaw, double scale, double tx,
                           double ty, double tz);

// Moves (x, y, z) by rows 0 to 2 of `pose`: each row's sum is formed as
// m[r][1]·y + m[r][0]·x + m[r][2]·z + m[r][3], the order the point
// transformation of the clouds uses.
inline void movePoint(const PoseMatrix &pose, double x, double y, double z, double out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = pose.m[r][1] * y + pose.m[r][0] * x + pose.m[r][2] * z + pose.m[r][3];
}

} // namespace varnel
