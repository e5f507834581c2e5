/*
 * Judges scans and pairs against a tolerance and counts the verdicts over a survey. A scan's
 * deviations are first reduced to one length, while a pair's fit is compared as it stands; a value
 * equal to the limit is within. A missing measure travels as NaN and is sorted out before the
 * comparison. The counts use the same verdict functions as single entries, so the two agree.
 */
#include "report/verdict.h"

#include <algorithm>
#include <cmath>

namespace report {

// The factor is pi / 180: 0.02 degrees at 30 m gives about 0.0105 m, just over a tolerance of
// 0.010.
double yawAsLength(double degrees, double range) { return range * degrees * 0.017453292519943295; }

double scanDeviation(const ScanEntry &scan, double range) {
    if (!scan.hasSigma)
        return std::nan("");
    const SigmaRow &s = scan.sigma;
    double largest = std::max(yawAsLength(s.sdYAW, range), s.sdZ);
    if (s.hasXY)
        largest = std::max({largest, s.sdX, s.sdY});
    return largest;
}

Verdict scanVerdict(const ScanEntry &scan, const Tolerance &tolerance) {
    const double d = scanDeviation(scan, tolerance.range);
    // Any comparison with NaN is false, so without this test a scan without a sigma row would come
    // out as Outside.
    if (std::isnan(d))
        return Verdict::NotJudged;
    return d <= tolerance.metres ? Verdict::Within : Verdict::Outside;
}

Verdict pairVerdict(const PairEntry &pair, const Tolerance &tolerance) {
    if (!pair.hasFit || std::isnan(pair.fitAfter))
        return Verdict::NotJudged;
    return pair.fitAfter <= tolerance.metres ? Verdict::Within : Verdict::Outside;
}

const char *verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Within:
        return "within";
    case Verdict::Outside:
        return "outside";
    case Verdict::NotJudged:
        break;
    }
    return "–";
}

namespace {
void add(VerdictCount &count, Verdict v) {
    (v == Verdict::Within    ? count.within
     : v == Verdict::Outside ? count.outside
                             : count.notJudged) += 1;
}
} // namespace

VerdictCount countScans(const SurveyModel &model, const Tolerance &tolerance) {
    VerdictCount count;
    for (const ScanEntry &s : model.scans)
        add(count, scanVerdict(s, tolerance));
    return count;
}

VerdictCount countPairs(const SurveyModel &model, const Tolerance &tolerance) {
    VerdictCount count;
    for (const PairEntry &p : model.pairs)
        add(count, pairVerdict(p, tolerance));
    return count;
}

} // namespace report
