// report/quality.h: whether each scan and pair of a survey is within the
// tolerance a surveyor signs off by. A scan is within when every standard
// deviation of its corrections is at most the tolerance, the yaw's taken as
// the distance it moves a point at the range (range × deviation in
// radians). A pair is within when the robust standard deviation of its
// point-to-plane distances after registration is at most the tolerance.
#pragma once

#include "report/survey_model.h"

namespace report {

// Gives each scan its row of the sigma table (by PID).
void joinSigmas(SurveyModel &model, const std::vector<SigmaRow> &rows);

// Gives each pair the dense solver's measures of model.record (by the two
// PIDs); a pair only the record names stays out. Entries of the record that
// did not read become a warning.
void joinRecordedFits(SurveyModel &model);

// The colour of a pair's line as placed or `after` registration, on the
// RMS scale of the network plot: the robust standard deviation of its
// point-to-plane distances when the run record measured it, else its
// weighted RMS.
const char *pairColour(const PairEntry &pair, bool after);

// True when the pairs are coloured by their fit: any pair has one.
bool coloursByFit(const SurveyModel &model);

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
