/*
 * Writes out the product of the three axis rotations term by term, scales it and adds the
 * translation column, giving the matrix that movePoint applies.
 */
#include "varnel/geometry/pose.h"

#include <cmath>

namespace varnel {

PoseMatrix buildPoseMatrix(double roll, double pitch, double yaw, double scale, double tx,
                           double ty, double tz) {
    const double cr = cos(roll), sr = sin(roll);
    const double cp = cos(pitch), sp = sin(pitch);
    const double cy = cos(yaw), sy = sin(yaw);
    const double s = scale;
    PoseMatrix p;
    // Each product is grouped as written so results agree to the last bit.
    p.m[0][0] = (cy * cp) * s;
    p.m[0][1] = ((sp * sr) * cy - sy * cr) * s;
    p.m[0][2] = ((sp * cr) * cy + sy * sr) * s;
    p.m[0][3] = tx;
    p.m[1][0] = (sy * cp) * s;
    p.m[1][1] = ((sp * sr) * sy + cy * cr) * s;
    p.m[1][2] = ((sp * cr) * sy - sr * cy) * s;
    p.m[1][3] = ty;
    // Yaw is absent from this row: turning about z leaves heights unchanged. With zero roll and
    // pitch it reduces to (0, 0, scale).
    p.m[2][0] = -(sp * s);
    p.m[2][1] = (sr * cp) * s;
    p.m[2][2] = (cp * cr) * s;
    p.m[2][3] = tz;
    // p starts uninitialized, so the constant row must be written too.
    p.m[3][0] = 0;
    p.m[3][1] = 0;
    p.m[3][2] = 0;
    p.m[3][3] = 1;
    return p;
}

} // namespace varnel
