// varnel/export/targets.h: the artificial target of a scan, four points that
// mark the scanner's own frame.
#pragma once

#include "varnel/geometry/pose.h"
#include "varnel/setup/scan_record.h"

namespace varnel {

// The origin, then one point 100 units out along each of the scanner's x, y
// and z axes, in this order.
struct TargetSet {
    Vec3 points[4];
};

// A target set in scanner coordinates: (0,0,0), (100,0,0), (0,100,0), (0,0,100).
TargetSet scannerTargetSet();

// Moves the four points of `targets` in place by rows 0 to 2 of `pose`, each
// row summed as M(r,0)·x + M(r,1)·y + M(r,2)·z + M(r,3). Cannot fail.
void transformTargetPoints(TargetSet &targets, const PoseMatrix &pose);

} // namespace varnel
