// varnel/registration/survey_adjustment.h: the second solver's adjustment
// (SOLVER 1): every scan's yaw change and height change (and, with ADJUSTXY
// 1, its horizontal shift) solved at once by weighted least squares over all
// good pairs, each scan's GPS position a prior on its position.
#pragma once

#include <cstdint>
#include <vector>

#include "varnel/registration/adjustment.h"
#include "varnel/setup/outcome.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// The standard deviations of one adjusted scan's corrections, from the
// inverse of the normal equations the adjustment solved: yaw in radians,
// the others in survey lengths. An unknown that nothing in the survey fixes
// (no pair observes it and no GPS prior holds it, or it moves together with
// others that only the hold toward 0 keeps still) is infinite.
struct ScanSigma {
    int32_t PID;         // the scan's id
    double yaw, z;       // of dYaw and dZ
    double x = 0, y = 0; // of dX and dY; 0 unless ADJUSTXY is 1
};

// The corrections of every scan, in table order. A good pair (isGoodPair)
// says that its scans' yaw changes are its two rotations and that the first
// scan's height change less the second's is its dZ (with ADJUSTXY 1 also its
// dX and dY for the horizontal shifts), with the information matrix its
// solver stored in the slot. Each scan's GPS height difference is a prior on
// its height change, weighted by 1 / SDGZ² (with ADJUSTXY 1 its GPS x and y
// by 1 / SDGX² and 1 / SDGY²); a standard deviation that gives no finite
// positive weight adds no prior on that axis. A scan without a good pair is
// not adjusted (every change 0); an unknown nothing observes stays 0. With
// `sigmas`, also fills it with one entry per adjusted scan, in table order.
// Reads only `run`.
std::vector<ScanAdjustment> computeSurveyAdjustment(const RunState &run,
                                                    std::vector<ScanSigma> *sigmas = nullptr);

// As writeAdjustmentReport, with the corrections of computeSurveyAdjustment:
// the same file, rows and changes to the scan table, the same failures; with
// ADJUSTXY 1 the header is "ID,dYAW,dZ,dX,dY", every row carries the shifts
// too and they move adjustedPosition x and y. With `sigmaPath`, also writes
// the standard deviations there: "ID,sdYAW,sdZ" (",sdX,sdY" with ADJUSTXY 1)
// and a row per adjusted scan, yaw in degrees; both files are created before
// any scan is changed. With `sigmas`, hands them on for the console.
Outcome writeSurveyAdjustment(RunState &run, const char *path, const char *sigmaPath = nullptr,
                              std::vector<ScanSigma> *sigmas = nullptr);

} // namespace varnel
