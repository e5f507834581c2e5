// varnel/registration/registration_step.h: one registration pass over a
// pair of cube-sorted clouds (its RMS, mean offset and one yaw correction
// about each scan's position), the circle intersection that gives each
// correspondence its target, and the convergence test on the yaw history.
#pragma once

#include <cstdint>
#include <map>

#include "varnel/geometry/cube_grid.h"
#include "varnel/setup/point_records.h"
#include "varnel/setup/scan_record.h"
#include "varnel/setup/settings.h"

namespace varnel {

// The two points where the circle about centre 1 through P meets the circle
// about centre 2 through Q, in the x-y plane.
struct CircleIntersection {
    double chosen[2];       // x, y of the point nearer to both P and Q
    double other[2];        // x, y of the other point
    double r1, r2;          // radii about centre 1 and centre 2
    uint8_t noIntersection; // 1: the circles do not meet and no point was computed
};

// Intersects the circle about centre1 through P with the circle about
// centre2 through Q, using x and y only. When the circles do not meet the
// flag is set and both points are left 0. Coincident centres give
// not-a-number points (or no intersection). Cannot fail otherwise.
CircleIntersection intersectCircles(const Vec3 &centre1, const Vec3 &centre2, const GridPoint &P,
                                    const GridPoint &Q);

// What one registration pass measured. Every field is written on every pass.
struct StepResult {
    double rms;         // of the counted correspondences; kNoResult when none counted
    int32_t pointCount; // correspondences that counted
    double offset[4];   // mean of (corresponding point − sample point); [3] is always 0
    double yaw1;        // yaw correction about centre 1 for the first cloud, radians
    double yaw2;        // yaw correction about centre 2 for the second cloud, radians
};

// Walks A and B (sorted by cube, counts countA and countB, outside index
// from `grid`) cube by cube, matches the NUMPPC samples of A in every cube
// that both populate well enough against B (REGMODE), keeps the matches
// with MINDISTINITIAL <= distance <= MAXDISTFINAL and turns them into the
// pass's RMS, mean offset and yaw corrections. centre1 is the scan position
// of A, centre2 that of B; only x and y are read. A match whose circles do
// not meet ends its cube's sampling. Nothing counted: rms kNoResult, count 0,
// zero offset and yaws. Allocates nothing; reads the arrays only below their
// counts.
StepResult registrationStep(const Settings &settings, const GridPoint *A, const GridPoint *B,
                            const CubeGrid &grid, uint32_t countA, uint32_t countB,
                            const Vec3 &centre1, const Vec3 &centre2);

// The yaw corrections of one scan of a pair by iteration index. Only the
// entries written are held, so a huge MAXITER costs nothing; an entry never
// written reads 0, as in a zero-filled array of MAXITER entries.
struct YawHistory {
    std::map<int32_t, double> entries;
};

// The entry of iteration index l (0 when never written).
double yawAt(const YawHistory &history, int32_t l);

// The iteration index the pair loop goes on with after storing the yaw
// corrections of index l in historyA and historyB.
// From l = 6 on, when the mean of the four corrections before l is below
// the threshold (alphaRadians) in magnitude for both scans, it returns the larger of
// MAXITER − 5 and l, so that at most four more iterations run; otherwise l.
int32_t checkConvergence(const Settings &settings, const YawHistory &historyA,
                         const YawHistory &historyB, int32_t l);

} // namespace varnel
