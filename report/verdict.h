// report/verdict.h: whether each scan and pair of a survey is within the
// tolerance a surveyor signs off by. A scan is within when every standard
// deviation of its corrections is at most the tolerance, the yaw's taken as
// the distance it moves a point at the range (range × deviation in
// radians). A pair is within when the robust standard deviation of its
// point-to-plane distances after registration is at most the tolerance.
#pragma once

#include "report/survey_model.h"

namespace report {

enum class Verdict {
    NotJudged, // no deviation (scan) or no measure of the fit (pair)
    Within,
    Outside,
};

struct Tolerance {
    double metres = 0.010;
    double range = 30; // metres
};

// The length a yaw deviation of `degrees` moves a point at `range` metres.
double yawAsLength(double degrees, double range);

// The largest of a scan's deviations as lengths (metres; infinity when one
// is "inf"); NaN without a sigma row.
double scanDeviation(const ScanEntry &scan, double range);

Verdict scanVerdict(const ScanEntry &scan, const Tolerance &tolerance);
Verdict pairVerdict(const PairEntry &pair, const Tolerance &tolerance);

// The word a table shows: "within", "outside" or "–".
const char *verdictText(Verdict verdict);

// How many scans or pairs are within, outside and not judged.
struct VerdictCount {
    int within = 0, outside = 0, notJudged = 0;
};
VerdictCount countScans(const SurveyModel &model, const Tolerance &tolerance);
VerdictCount countPairs(const SurveyModel &model, const Tolerance &tolerance);

} // namespace report
