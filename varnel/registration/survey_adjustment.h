// varnel/registration/survey_adjustment.h: the second solver's adjustment
// (SOLVER 1): every scan's yaw change and height change solved at once by
// weighted least squares over all good pairs, each scan's GPS height a
// prior on its height.
#pragma once

#include <vector>

#include "varnel/registration/adjustment.h"
#include "varnel/setup/outcome.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// The corrections of every scan, in table order. A good pair (numpts above
// MINNUMPTS, rms below RMSTHRESH, as for the documented adjustment) says
// that its scans' yaw changes are its two rotations and that the first
// scan's height change less the second's is its dZ, with the information
// matrix its solver stored in the slot. Each scan's GPS height difference
// is a prior on its height change, weighted by 1 / SDGZ²; an SDGZ that gives
// no finite positive weight adds no prior. A scan without a good pair is not
// adjusted (dYaw and dZ 0); an unknown nothing observes stays 0. Reads only
// `run`.
std::vector<ScanAdjustment> computeSurveyAdjustment(const RunState &run);

// As writeAdjustmentReport, with the corrections of computeSurveyAdjustment:
// the same file, rows and changes to the scan table, the same failures.
Outcome writeSurveyAdjustment(RunState &run, const char *path);

} // namespace varnel
