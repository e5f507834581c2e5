// report/quality.h: the two verdicts a surveyor signs off by. The network
// verdict: whether each scan fits its neighbours within the tolerance, from
// its inner standard deviations (relative to the network, the datum left
// out; scaled by the square root of the variance factor when the survey
// fails its global test), the misfits of its flagged pairs and the fits of
// its pairs; a yaw is taken as the distance it moves a point at the range
// (range × deviation in radians). A sigma table without inner deviations
// judges a scan by its absolute ones, as before. A pair is within when the
// robust standard deviation of its point-to-plane distances after
// registration is at most the tolerance. The datum verdict: how well the
// survey as a whole sits on the GNSS, 1.96 times its largest absolute
// deviation (95 %), against the datum tolerance when one is given.
#pragma once

#include <cmath>
#include <string>
#include <vector>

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
    double range = 30;           // metres
    double datum = std::nan(""); // metres; NaN: the datum is not judged
};

// The length a yaw deviation of `degrees` moves a point at `range` metres.
double yawAsLength(double degrees, double range);

// The largest of a scan's deviations as lengths (metres; infinity when one
// is "inf"); NaN without a sigma row.
double scanDeviation(const ScanEntry &scan, double range);

// True when any scan's sigma row has the inner deviations: the page then
// gives the network and the datum verdicts.
bool hasInnerDeviations(const SurveyModel &model);

// True when varnel's global test was made and failed.
bool failedGlobalTest(const SurveyModel &model);

// varnel's reason for a failed global test, as it printed it after
// "varnel: incomplete: ".
std::string globalTestReason(const SurveyModel &model);

// How well scan `index` fits its neighbours: the largest of its figures
// (metres) and what it comes from.
struct NetworkFit {
    enum class Cause {
        None,         // no sigma row: not judged
        Deviation,    // its inner (or, without them, absolute) deviations
        Disagreement, // its inner deviations scaled by a failed global test
        Misfit,       // a flagged pair of its
        PairFit,      // a pair's fit after registration
    };
    Cause cause = Cause::None;
    double length = std::nan("");
    int partner = 0;         // the other scan's PID for Misfit and PairFit
    std::string observation; // for Misfit
};
// Every scan's, in one pass over the scans, the flagged pairs and the pairs.
std::vector<NetworkFit> networkFits(const SurveyModel &model, double range);
// One scan's (a pass over the whole survey: for many scans take networkFits).
NetworkFit networkFit(const SurveyModel &model, size_t index, double range);

Verdict networkVerdict(const NetworkFit &fit, const Tolerance &tolerance);

// Why scan `index`, whose fit is `fit`, is outside: "scan 3: its pairs
// disagree by 14 mm at 30 m".
std::string networkReason(const SurveyModel &model, size_t index, const NetworkFit &fit,
                          const Tolerance &tolerance);
std::string networkReason(const SurveyModel &model, size_t index, const Tolerance &tolerance);

// One scan's network verdict (a pass over the whole survey, as networkFit).
Verdict scanVerdict(const SurveyModel &model, size_t index, const Tolerance &tolerance);
Verdict pairVerdict(const PairEntry &pair, const Tolerance &tolerance);

// The word a table shows: "within", "outside" or "–".
const char *verdictText(Verdict verdict);

// How many scans or pairs are within, outside and not judged.
struct VerdictCount {
    int within = 0, outside = 0, notJudged = 0;
};
VerdictCount countScans(const SurveyModel &model, const Tolerance &tolerance);
VerdictCount countPairs(const SurveyModel &model, const Tolerance &tolerance);

// How well the survey sits on the GNSS: 1.96 times the largest absolute
// deviation of any scan as a length (metres; infinity when nothing fixes
// its orientation), with the part it comes from; NaN without a sigma row.
struct DatumFit {
    enum class Part { None, Yaw, Height, Horizontal };
    Part part = Part::None;
    double length = std::nan("");           // 95 %
    double yawDegrees = std::nan("");       // the largest yaw deviation (1 sigma)
    double deviation = std::nan("");        // the largest deviation of `part` (1 sigma), metres
    int gnssPositions = 0, gnssHeights = 0; // scans whose GNSS position (height) is a prior
    double gnssBaseline = 0;                // the largest distance of two GNSS positions, metres
};
DatumFit datumFit(const SurveyModel &model, double range);

// NotJudged without a datum tolerance or without a sigma row.
Verdict datumVerdict(const DatumFit &fit, const Tolerance &tolerance);

// What holds the datum back: "the survey's orientation is known to 0.048° from 4
// GNSS positions 5 m apart: add a yaw prior or a longer GNSS baseline".
std::string datumReason(const SurveyModel &model, const DatumFit &fit);

} // namespace report
