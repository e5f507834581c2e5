// varnel/registration/dense/correspondences.h: correspondence estimation for
// the dense solver. The poses of a pair's two scans for a set of corrections,
// every point's partner in the other scan (its nearest point within a window,
// where that point has a plane), and the point-to-plane residual of a
// correspondence with its derivatives by the pair's unknowns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "varnel/geometry/pose.h"
#include "varnel/registration/dense/cloud.h"
#include "varnel/registration/dense/dense_solver.h"
#include "varnel/setup/scan_record.h"

namespace varnel::dense {

// A rigid motion: rotation (row-major) and translation.
struct Motion {
    double R[3][3];
    double t[3];
};

// The motion of a pose matrix (its scale, if any, kept in the rotation).
Motion motionOf(const PoseMatrix &p);

// inverse(to) · from: takes points of `from`'s frame into `to`'s.
Motion relativeMotion(const Motion &to, const Motion &from);

inline void apply(const Motion &m, const float p[3], double out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = m.R[r][0] * p[0] + m.R[r][1] * p[1] + m.R[r][2] * p[2] + m.t[r];
}

inline void rotate(const Motion &m, const float v[3], double out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = m.R[r][0] * v[0] + m.R[r][1] * v[1] + m.R[r][2] * v[2];
}

// The poses of both scans for the corrections `x` (DenseUnknown order).
struct PairFrames {
    Motion A, B;
    double centreA[2], centreB[2];
};
PairFrames framesOf(const ScanRecord &a, const ScanRecord &b, const double x[5]);

// One direction of the correspondences: every point of `from` with its
// partner in `to` (kNone: none within the window, or no plane there).
struct Direction {
    const DenseCloud *from, *to;
    bool fromA; // from is scan A
    std::vector<uint32_t> partner;
};
// Finds every point's partner at the poses `f` within `window`, in both
// directions (the chunks of both handed out at once); returns how many have
// one.
size_t findPartners(Direction dirs[2], const PairFrames &f, double window, uint32_t threads);

// The residual of point i of the direction at the poses `f`, and its
// derivatives by the five unknowns.
inline double residualRow(const Direction &d, const PairFrames &f, size_t i, double J[5]) {
    const uint32_t j = d.partner[i];
    const Motion &mFrom = d.fromA ? f.A : f.B;
    const Motion &mTo = d.fromA ? f.B : f.A;
    double p[3], q[3], n[3];
    apply(mFrom, &d.from->xyz[3 * i], p);
    apply(mTo, &d.to->xyz[3 * size_t{j}], q);
    rotate(mTo, &d.to->normal[3 * size_t{j}], n);
    const double r = n[0] * (p[0] - q[0]) + n[1] * (p[1] - q[1]) + n[2] * (p[2] - q[2]);
    // Turning a scan about its position moves the point by z × (p − centre).
    const double leverA = -n[0] * (p[1] - f.centreA[1]) + n[1] * (p[0] - f.centreA[0]);
    const double leverB = -n[0] * (p[1] - f.centreB[1]) + n[1] * (p[0] - f.centreB[0]);
    // From A the residual grows with A's turn and falls with B's; lowering B
    // by dZ (moving it back by dX, dY) moves B's plane away along -n.
    const double s = d.fromA ? 1.0 : -1.0;
    J[kYawA] = s * leverA;
    J[kYawB] = -s * leverB;
    J[kShiftZ] = s * n[2];
    J[kShiftX] = s * n[0];
    J[kShiftY] = s * n[1];
    return r;
}

} // namespace varnel::dense
