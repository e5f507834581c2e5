// varnel/registration/adjustment.h: one yaw and one height correction per
// scan from the pairwise registration results, and their report.
#pragma once

#include <cstdint>

#include "varnel/setup/outcome.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// The report's name; it is written in the current directory.
constexpr const char *kAdjustmentReportName = "AdjustmentReport.csv";

// The correction of one scan.
struct ScanAdjustment {
    bool adjusted; // false: the scan has no good pair and keeps its yaw and height
    double dYaw;   // radians: the pairs' rotations weighted by their point counts
    double dZ;     // the weighted mean of the GPS height differences, 0 when kept
    double dX = 0; // horizontal shift; only the survey adjustment with ADJUSTXY 1 sets it
    double dY = 0;
};

// The correction of scan s. A pair slot is good when its numpts exceeds
// MINNUMPTS (both as unsigned 32-bit values) and its rms is below RMSTHRESH.
// The height change weights the scan's own GPS height difference and each
// good partner's difference plus the pair's dZ by the inverse variance of
// that scan's SDGZ. An SDGZ that gives no finite positive weight (0, not a
// number, infinite, negative) is taken as exact for the scan itself, which
// then keeps its height (dZ 0), and leaves a partner out of the height mean;
// the pair still counts for the yaw. Reads only `run`.
ScanAdjustment computeScanAdjustment(const RunState &run, uint32_t s);

// Creates `path` (normally kAdjustmentReportName), writes "ID,dYAW,dZ" and
// one row per scan that has a good pair, in table order, and applies each
// row's change to that scan's adjustedPosition z and Yaw (loadedYaw + dYaw).
// A report that cannot be created is a failure naming it, returned before
// any scan is changed; one that cannot be written in full is a failure too,
// so that the caller never writes the updated scan database after a lost
// report.
Outcome writeAdjustmentReport(RunState &run, const char *path);

} // namespace varnel
