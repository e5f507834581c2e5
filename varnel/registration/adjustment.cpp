/*
 * Turns pairwise registration results into one yaw and one height correction per scan, then
 * applies and reports them. The good pairs of a scan feed two running means, yaw weighted by point
 * count and height by inverse GPS variance. The calculation reads position and never
 * adjustedPosition or Yaw, so scans corrected earlier in the report loop do not influence later
 * ones.
 */
#include "varnel/registration/adjustment.h"

#include <cmath>
#include <cstdio>

#include "varnel/setup/angles.h"
#include "varnel/setup/whole_output.h"

namespace varnel {

static void writeReportRow(FILE *out, int32_t PID, double dYawDegrees, double dZ) {
    fprintf(out, "%i,%lf,%lf\n", PID, dYawDegrees, dZ);
}

// The inverse variance of a GPS height deviation, or 0 when the deviation
// gives no finite positive weight.
static double heightWeight(double SDGZ) {
    // Written as a negation so that NaN fails too.
    if (!(SDGZ > 0))
        return 0;
    const double w = 1 / (SDGZ * SDGZ);
    // A tiny SDGZ can square to zero, and the infinite weight would turn the height mean into NaN.
    return std::isfinite(w) ? w : 0;
}

ScanAdjustment computeScanAdjustment(const RunState &run, uint32_t s) {
    const ScanRecord &scan = run.scans[s];
    const double oz = run.globalOffset.z;
    const double zs = scan.position.z;
    const double ws = heightWeight(scan.SDGZ);
    const uint32_t minPoints = static_cast<uint32_t>(run.settings.MINNUMPTS);

    double W = ws;
    double H = ws > 0 ? ((scan.GZ - oz) - zs) / (scan.SDGZ * scan.SDGZ) : 0;
    double Y = 0, N = 0;
    uint32_t c = 0;
    for (const PairSlot &entry : scan.pairResults) {
        const uint32_t t = entry.partner;
        const PairResult &slot = entry.result;
        if (!(slot.numpts > minPoints && slot.rms < run.settings.RMSTHRESH))
            continue;
        ++c;
        N = N + slot.numpts;
        Y = Y + slot.numpts * slot.rotation;
        const ScanRecord &partner = run.scans[t];
        const double wt = heightWeight(partner.SDGZ);
        if (ws > 0 && wt > 0) {
            W = W + wt;
            // With an own difference of 0.2 at SDGZ 0.1 (weight 100) and a partner's 0.5 at 0.2
            // (weight 25), H is 32.5, W is 125 and dZ is 0.26.
            H = H + ((partner.GZ - oz) - (partner.position.z - slot.dZ)) /
                        (partner.SDGZ * partner.SDGZ);
        }
    }
    ScanAdjustment a{false, 0, 0};
    if (c == 0)
        return a;
    a.adjusted = true;
    // N is at least 1 here, because a good pair's numpts exceeds an unsigned minimum.
    a.dYaw = Y / N;
    a.dZ = ws > 0 ? H / W : 0; // an exact GPS height is kept
    return a;
}

Outcome writeAdjustmentReport(RunState &run, const char *path) {
    return writeWholeOutput(path, "w", [&](FILE *out) {
        fprintf(out, "ID,dYAW,dZ\n");
        for (uint32_t s = 0; s < run.scans.size(); ++s) {
            const ScanAdjustment a = computeScanAdjustment(run, s);
            if (!a.adjusted)
                continue;
            ScanRecord &scan = run.scans[s];
            scan.adjustedPosition.z = scan.position.z + a.dZ;
            scan.Yaw = scan.loadedYaw + a.dYaw;
            writeReportRow(out, scan.PID, a.dYaw * kDegreesPerRadian, a.dZ);
        }
        return true;
    });
}

} // namespace varnel
