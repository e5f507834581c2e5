// varnel/registration/survey_adjustment.h: the second solver's adjustment
// (SOLVER 1): every scan's yaw change and height change (and, with ADJUSTXY
// 1, its horizontal shift) solved at once by weighted least squares over all
// good pairs, each scan's GPS position a prior on its position.
#pragma once

#include <cstdint>
#include <vector>

#include "varnel/registration/adjustment.h"
#include "varnel/registration/network_test.h"
#include "varnel/setup/outcome.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// The standard deviations of one adjusted scan's corrections, from the
// inverse of the normal equations the adjustment solved: yaw in radians,
// the others in survey lengths. An unknown that nothing in the survey fixes
// (no pair observes it and no GPS prior holds it, or it moves together with
// others that only the hold toward 0 keeps still) is infinite.
//
// The inner deviations (rYaw ...) are those of the scan relative to the
// network, the datum left out: the pairs alone, every GPS and yaw prior
// dropped, with the free network's inner constraints (the corrections of
// the positions of each connected part of the survey shift it by nothing
// on average and, with ADJUSTXY 1, turn it by nothing about its centroid).
struct ScanSigma {
    int32_t PID;             // the scan's id
    double yaw, z;           // of dYaw and dZ
    double x = 0, y = 0;     // of dX and dY; 0 unless ADJUSTXY is 1
    double rYaw = 0, rZ = 0; // inner deviations of dYaw and dZ
    double rX = 0, rY = 0;   // inner deviations of dX and dY; 0 unless ADJUSTXY is 1
};

// The corrections of every scan, in table order. With ADJUSTXY 0 a good
// pair (isGoodPair) says that its scans' yaw changes are its two rotations
// and that the first scan's height change less the second's is its dZ, with
// the information matrix its solver stored in the slot. With ADJUSTXY 1 a
// good pair says only how its second scan lies and faces in the frame of its
// first (relativeObservation), and the survey is solved by Gauss-Newton on
// that exact model until the step is negligible. Each scan's GPS height
// difference is a prior on its height change, weighted by 1 / SDGZ² (with
// ADJUSTXY 1 its GPS x and y by 1 / SDGX² and 1 / SDGY²), and with SDYAW its
// database yaw a prior on its yaw; a standard deviation that gives no finite
// positive weight adds no prior. A scan without a good pair is not adjusted
// (every change 0); an unknown nothing observes stays 0. With `sigmas`, also
// fills it with one entry per adjusted scan, in table order; with `test`,
// the global test, the pairs that fail their w-test and the loops'
// misclosures. Reads only `run`.
std::vector<ScanAdjustment> computeSurveyAdjustment(const RunState &run,
                                                    std::vector<ScanSigma> *sigmas = nullptr,
                                                    NetworkTest *test = nullptr);

// As writeAdjustmentReport, with the corrections of computeSurveyAdjustment:
// the same file, rows and changes to the scan table, the same failures; with
// ADJUSTXY 1 the header is "ID,dYAW,dZ,dX,dY", every row carries the shifts
// too and they move adjustedPosition x and y. With `sigmaPath`, also writes
// the standard deviations there: "ID,sdYAW,sdZ,rsdYAW,rsdZ" (with ADJUSTXY 1
// "ID,sdYAW,sdZ,sdX,sdY,rsdYAW,rsdZ,rsdX,rsdY") and a row per adjusted scan,
// yaw in degrees; both files are created before any scan is changed. With
// `sigmas` and `test`, hands them on for the console.
Outcome writeSurveyAdjustment(RunState &run, const char *path, const char *sigmaPath = nullptr,
                              std::vector<ScanSigma> *sigmas = nullptr,
                              NetworkTest *test = nullptr);

} // namespace varnel
