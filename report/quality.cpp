/*
 * Joins measured deviations and fits to a survey's scans and pairs, then judges them against a
 * tolerance and counts the results. The joins must run first, because the verdicts read only what
 * these have stored in the model, and an entry without a measure is not judged.
 */
#include "report/quality.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "report/network_svg.h"

namespace report {

void joinSigmas(SurveyModel &model, const std::vector<SigmaRow> &rows) {
    std::map<int, size_t> byPID;
    // When scans share a PID, emplace keeps the first, so only that one receives the row; of
    // several rows for one PID the last stays.
    for (size_t i = 0; i < model.scans.size(); ++i)
        byPID.emplace(model.scans[i].PID, i);
    for (const SigmaRow &row : rows) {
        const auto found = byPID.find(row.PID);
        if (found == byPID.end())
            continue;
        model.scans[found->second].hasSigma = true;
        model.scans[found->second].sigma = row;
    }
}

void joinRecordedFits(SurveyModel &model) {
    std::map<std::pair<int, int>, size_t> byPIDs; // the smaller PID first
    for (size_t i = 0; i < model.pairs.size(); ++i) {
        // A pair holds indexes into model.scans, the record holds PIDs. Ordering both smaller
        // first makes a recorded 7, 3 match a pair 3, 7.
        const int a = model.scans[model.pairs[i].a].PID, b = model.scans[model.pairs[i].b].PID;
        byPIDs.emplace(std::make_pair(std::min(a, b), std::max(a, b)), i);
    }
    for (size_t r = 0; r < model.record.pairs.size(); ++r) {
        const RecordedPair &recorded = model.record.pairs[r];
        const auto found = byPIDs.find(std::make_pair(std::min(recorded.scanA, recorded.scanB),
                                                      std::max(recorded.scanA, recorded.scanB)));
        if (found == byPIDs.end())
            continue;
        PairEntry &p = model.pairs[found->second];
        p.hasFit = true;
        p.fitBefore = recorded.placed.robustSd;
        p.fitAfter = recorded.registered.robustSd;
        // An index into model.record.pairs, so that list must keep its order afterwards.
        p.fit = static_cast<int>(r);
    }
    if (model.record.pairsLeftOut > 0)
        model.warnings.push_back(
            Problem{"run record", std::to_string(model.record.pairsLeftOut) +
                                      " of its pair measures do not read and are left out"});
}

// A recorded fit takes precedence over the weighted RMS for both states, so a pair's before and
// after colours rest on the same kind of measure.
const char *pairColour(const PairEntry &p, bool after) {
    if (p.hasFit)
        return rmsColour(true, after ? p.fitAfter : p.fitBefore);
    return rmsColour(after ? p.hasAfter : p.hasBefore, after ? p.rmsAfter : p.rmsBefore);
}

bool coloursByFit(const SurveyModel &model) {
    for (const PairEntry &p : model.pairs)
        if (p.hasFit)
            return true;
    return false;
}

// At a range of 30 m a deviation of 0.01 degrees gives about 0.0052 m.
double yawAsLength(double degrees, double range) { return range * degrees * 0.017453292519943295; }

double scanDeviation(const ScanEntry &scan, double range) {
    if (!scan.hasSigma)
        return std::nan("");
    const SigmaRow &s = scan.sigma;
    double largest = std::max(yawAsLength(s.sdYAW, range), s.sdZ);
    // X and Y count only where the row has them; otherwise yaw and Z alone decide.
    if (s.hasXY)
        largest = std::max({largest, s.sdX, s.sdY});
    return largest;
}

Verdict scanVerdict(const ScanEntry &scan, const Tolerance &tolerance) {
    const double d = scanDeviation(scan, tolerance.range);
    // NaN must be caught here: it compares false with everything and would come out as outside. An
    // infinite deviation does count as outside.
    if (std::isnan(d))
        return Verdict::NotJudged;
    return d <= tolerance.metres ? Verdict::Within : Verdict::Outside;
}

Verdict pairVerdict(const PairEntry &pair, const Tolerance &tolerance) {
    if (!pair.hasFit || std::isnan(pair.fitAfter))
        return Verdict::NotJudged;
    // A value equal to the tolerance is still within.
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
// The conditional yields the counter itself, not a copy, so the increment lands in count. Each
// verdict raises exactly one counter, and the three sum to the number of entries judged or not.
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
