/*
 * Joins standard deviations and recorded pair fits to the survey model, then judges scans, pairs
 * and the survey's datum against a tolerance and words the reasons. The joins come first, since
 * the judging reads the hasSigma and hasFit flags they set. For each scan networkFits keeps the
 * largest figure with its cause, networkVerdict compares it with the tolerance and networkReason
 * explains it; datumFit, datumVerdict and datumReason do the same for the survey as a whole. NaN
 * means that there is no figure and ends as NotJudged. Lengths are in metres and become
 * millimetres only in the texts.
 */
#include "report/quality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "report/network_svg.h"

namespace report {

// Matches rows to scans by PID. emplace keeps the first scan of a repeated PID, so a later scan
// with that PID gets no sigma here; of several rows for one PID the last one stays. Rows without a
// scan are skipped.
void joinSigmas(SurveyModel &model, const std::vector<SigmaRow> &rows) {
    std::map<int, size_t> byPID;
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

// Both sides are keyed with the smaller PID first, so a recorded pair 7–3 finds the model's pair
// 3–7. A recorded pair that the model lacks is skipped, and of two records for one pair the later
// one stays.
void joinRecordedFits(SurveyModel &model) {
    std::map<std::pair<int, int>, size_t> byPIDs; // the smaller PID first
    for (size_t i = 0; i < model.pairs.size(); ++i) {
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
        // An index into model.record.pairs, valid only as long as that vector keeps its order.
        p.fit = static_cast<int>(r);
    }
    if (model.record.pairsLeftOut > 0)
        model.warnings.push_back(
            Problem{"run record", std::to_string(model.record.pairsLeftOut) +
                                      " of its pair measures do not read and are left out"});
}

// A recorded fit takes precedence over the pair's rms values, which serve only pairs without one.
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

// Arc length of a yaw angle at a distance; the factor is π/180. For example 0.01° at 50 m is 50 ·
// 0.01 · 0.01745 = 0.0087 m.
double yawAsLength(double degrees, double range) { return range * degrees * 0.017453292519943295; }

// The largest single component, not a combined one: a yaw worth 8.7 mm at the range and a height
// of 5 mm give 8.7 mm. X and Y count only when the row has them; a scan without a sigma row gives
// NaN.
double scanDeviation(const ScanEntry &scan, double range) {
    if (!scan.hasSigma)
        return std::nan("");
    const SigmaRow &s = scan.sigma;
    double largest = std::max(yawAsLength(s.sdYAW, range), s.sdZ);
    if (s.hasXY)
        largest = std::max({largest, s.sdX, s.sdY});
    return largest;
}

bool hasInnerDeviations(const SurveyModel &model) {
    for (const ScanEntry &s : model.scans)
        if (s.hasSigma && s.sigma.hasInner)
            return true;
    return false;
}

// False does not mean passed: a missing record, a missing adjustment and an untested one give
// false as well.
bool failedGlobalTest(const SurveyModel &model) {
    const RecordedAdjustment &a = model.record.adjustment;
    return model.hasRecord && a.present && a.tested && !a.passed;
}

std::string globalTestReason(const SurveyModel &model) {
    const RecordedAdjustment &a = model.record.adjustment;
    // 1 means horizontal and 0 does not. A negative value leaves it to the scans, where a single
    // sigma row with X and Y is enough.
    bool horizontal = model.record.adjustXY == 1;
    if (model.record.adjustXY < 0)
        for (const ScanEntry &s : model.scans)
            horizontal = horizontal || (s.hasSigma && s.sigma.hasXY);
    char text[400];
    if (horizontal)
        snprintf(text, sizeof text,
                 "the survey fails its global test (variance factor %.3g, 99 %% bound %.3g): its "
                 "pairs and GNSS positions disagree by up to %.0f mm",
                 a.varianceFactor, a.bound, 1000 * a.largestMisfit);
    else
        snprintf(text, sizeof text,
                 "the survey fails its global test (variance factor %.3g, 99 %% bound %.3g): the "
                 "scans' GNSS positions disagree with the clouds by up to %.0f mm; with "
                 "horizontal GNSS errors of a centimetre or more set ADJUSTXY 1",
                 a.varianceFactor, a.bound, 1000 * a.largestMisfit);
    return text;
}

namespace {
// A flagged observation's misfit as a length: a yaw's at the range, so that
// it reads on the scale of the tolerance.
double misfitLength(const RecordedMisfit &m, double range) {
    // A yaw's residual is in degrees and becomes an arc at the range; other observations already
    // carry their misfit as a length. The sign is dropped either way, since only the size is
    // compared.
    if (m.observation.find("yaw") != std::string::npos)
        return std::fabs(yawAsLength(m.residual, range));
    return std::fabs(m.misfit);
}

// Keeps the larger of `fit` and a candidate figure.
void consider(NetworkFit &fit, NetworkFit::Cause cause, double length, int partner = 0,
              const std::string &observation = "") {
    // A NaN candidate is ignored, and a NaN held so far gives way to any number. On a tie the
    // earlier figure stays, so the order of the calls decides which cause is reported.
    if (std::isnan(length) || (!std::isnan(fit.length) && !(length > fit.length)))
        return;
    fit.cause = cause;
    fit.length = length;
    fit.partner = partner;
    fit.observation = observation;
}
} // namespace

// Works in three passes: each scan's own deviation, then the flagged misfits, then the recorded
// pair fits. The result has one entry per scan, in the order of model.scans. `inner` marks the
// scans with inner deviations, and only those take part in the last two passes.
std::vector<NetworkFit> networkFits(const SurveyModel &model, double range) {
    std::vector<NetworkFit> fits(model.scans.size());
    std::vector<bool> inner(model.scans.size(), false);
    // A multimap, so that scans sharing a PID each receive that PID's misfits.
    std::multimap<int, size_t> byPID;
    const RecordedAdjustment &a = model.record.adjustment;
    // A failed global test says the pairs disagree more than their information
    // allows: the deviations a posteriori are the larger ones.
    const bool scaled = failedGlobalTest(model) && a.varianceFactor > 1;
    for (size_t i = 0; i < model.scans.size(); ++i) {
        const ScanEntry &scan = model.scans[i];
        byPID.emplace(scan.PID, i);
        if (!scan.hasSigma)
            continue;
        const SigmaRow &s = scan.sigma;
        // Without inner deviations the full standard deviation is the scan's only figure; `inner`
        // stays false, which keeps misfits and pair fits away from it.
        if (!s.hasInner) {
            consider(fits[i], NetworkFit::Cause::Deviation, scanDeviation(scan, range));
            continue;
        }
        inner[i] = true;
        double d = std::max(yawAsLength(s.rsdYAW, range), s.rsdZ);
        if (s.hasXY)
            d = std::max({d, s.rsdX, s.rsdY});
        // A variance factor scales variances, so deviations grow by its root: with a factor of 4,
        // 3 mm becomes 6 mm.
        if (scaled)
            consider(fits[i], NetworkFit::Cause::Disagreement, d * std::sqrt(a.varianceFactor));
        else
            consider(fits[i], NetworkFit::Cause::Deviation, d);
    }
    // Each flagged misfit is offered to both scans of its pair, with the other one named as
    // partner.
    if (model.hasRecord && a.present)
        for (const RecordedMisfit &m : a.flagged)
            for (const auto &[PID, other] :
                 {std::pair{m.scanA, m.scanB}, std::pair{m.scanB, m.scanA}}) {
                const auto [first, last] = byPID.equal_range(PID);
                for (auto at = first; at != last; ++at)
                    if (inner[at->second])
                        consider(fits[at->second], NetworkFit::Cause::Misfit,
                                 misfitLength(m, range), other, m.observation);
                // When both ends are the same scan, the second round would only repeat the first.
                if (m.scanA == m.scanB)
                    break;
            }
    // `a` and `b` are indices into model.scans, whereas the partner is stored as a PID for the
    // text.
    for (const PairEntry &p : model.pairs) {
        if (!p.hasFit || std::isnan(p.fitAfter))
            continue;
        if (inner[p.a])
            consider(fits[p.a], NetworkFit::Cause::PairFit, p.fitAfter, model.scans[p.b].PID);
        if (inner[p.b])
            consider(fits[p.b], NetworkFit::Cause::PairFit, p.fitAfter, model.scans[p.a].PID);
    }
    return fits;
}

// Computes the fits of the whole survey to return one, so a loop over scans does better to call
// networkFits once. `index` is not checked and must be below the number of scans.
NetworkFit networkFit(const SurveyModel &model, size_t index, double range) {
    return networkFits(model, range)[index];
}

// A figure exactly at the tolerance is still Within; an infinite one is Outside.
Verdict networkVerdict(const NetworkFit &fit, const Tolerance &tolerance) {
    if (std::isnan(fit.length))
        return Verdict::NotJudged;
    return fit.length <= tolerance.metres ? Verdict::Within : Verdict::Outside;
}

std::string networkReason(const SurveyModel &model, size_t index, const Tolerance &tolerance) {
    return networkReason(model, index, networkFit(model, index, tolerance.range), tolerance);
}

// `fit` must have been computed at tolerance.range, because the texts quote that range beside its
// length.
std::string networkReason(const SurveyModel &model, size_t index, const NetworkFit &fit,
                          const Tolerance &tolerance) {
    const int PID = model.scans[index].PID;
    char text[300];
    const double mm = fit.length * 1000;
    switch (fit.cause) {
    case NetworkFit::Cause::None:
        return "";
    case NetworkFit::Cause::Deviation:
        // An infinite deviation has no millimetres to print and gets its own wording.
        if (std::isinf(fit.length))
            snprintf(text, sizeof text, "scan %i: nothing in its pairs fixes it", PID);
        else
            snprintf(text, sizeof text, "scan %i: its pairs fix it only to %.0f mm at %g m", PID,
                     mm, tolerance.range);
        break;
    case NetworkFit::Cause::Disagreement:
        snprintf(text, sizeof text, "scan %i: its pairs disagree by %.0f mm at %g m", PID, mm,
                 tolerance.range);
        break;
    case NetworkFit::Cause::Misfit:
        snprintf(text, sizeof text,
                 "scan %i: its pairs disagree by %.0f mm at %g m (its pair with scan %i fails "
                 "its w-test on the %s)",
                 PID, mm, tolerance.range, fit.partner, fit.observation.c_str());
        break;
    case NetworkFit::Cause::PairFit:
        snprintf(text, sizeof text,
                 "scan %i: its pair with scan %i fits to %.1f mm after registration", PID,
                 fit.partner, mm);
        break;
    }
    return text;
}

Verdict scanVerdict(const SurveyModel &model, size_t index, const Tolerance &tolerance) {
    return networkVerdict(networkFit(model, index, tolerance.range), tolerance);
}

// Judges only the recorded fit after registration; a pair that has just rms values stays
// NotJudged.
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
// The conditional yields the chosen counter itself, not a copy, so the += changes `count`.
void add(VerdictCount &count, Verdict v) {
    (v == Verdict::Within    ? count.within
     : v == Verdict::Outside ? count.outside
                             : count.notJudged) += 1;
}
} // namespace

// Takes all fits from one networkFits call; scanVerdict for each scan would compute them anew
// every time.
VerdictCount countScans(const SurveyModel &model, const Tolerance &tolerance) {
    VerdictCount count;
    for (const NetworkFit &fit : networkFits(model, tolerance.range))
        add(count, networkVerdict(fit, tolerance));
    return count;
}

VerdictCount countPairs(const SurveyModel &model, const Tolerance &tolerance) {
    VerdictCount count;
    for (const PairEntry &p : model.pairs)
        add(count, pairVerdict(p, tolerance));
    return count;
}

namespace {
// The largest distance between two of the scans' GNSS positions: between two
// corners of their convex hull (monotone chain), so that a survey of many
// scans is not compared pair by pair.
// Up to this many corners every two are compared; beyond, rotating calipers.
constexpr size_t kCornersComparedPairwise = 256;

double widestDistance(const std::vector<const ScanEntry *> &scans) {
    std::vector<std::pair<double, double>> p;
    for (const ScanEntry *s : scans)
        p.emplace_back(s->gnssX, s->gnssY);
    // The chain needs the points ordered by x, then y. Repeated positions are dropped, so past the
    // size check there are at least two different points.
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 2)
        return 0;
    // Twice the signed area of the triangle o, a, b: positive when the path turns left at a, zero
    // when the three lie on one line.
    const auto cross = [](const std::pair<double, double> &o, const std::pair<double, double> &a,
                          const std::pair<double, double> &b) {
        return (a.first - o.first) * (b.second - o.second) -
               (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<double, double>> hull(2 * p.size());
    size_t k = 0;
    // Lower chain, from left to right. A corner that makes no left turn is taken back; `<= 0` also
    // removes points in the middle of a straight edge.
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0)
            --k;
        hull[k++] = p[i];
    }
    // Upper chain, back from the last point but one: with four points `i` runs 2, 1, 0. `lower`
    // stops the removal from eating into the finished lower chain.
    for (size_t i = p.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], p[i]) <= 0)
            --k;
        hull[k++] = p[i];
    }
    // The upper chain ends on the point where the lower one began, so the last entry is a repeat.
    hull.resize(k - 1);
    const auto distance = [&](size_t i, size_t j) {
        return std::hypot(hull[i].first - hull[j].first, hull[i].second - hull[j].second);
    };
    double widest = 0;
    const size_t h = hull.size();
    if (h <= kCornersComparedPairwise) {
        // At most 256 · 255 / 2 = 32640 distances.
        for (size_t i = 0; i < h; ++i)
            for (size_t j = i + 1; j < h; ++j)
                widest = std::max(widest, distance(i, j));
        return widest;
    }
    // Rotating calipers: for each edge (counterclockwise) the corner farthest
    // from its line, which only moves on as the edges go round; the widest
    // distance is between an edge's ends and such a corner. The corners
    // either side of it are measured too, for the rounding of the areas.
    const auto area = [&](size_t i, size_t j, size_t m) {
        return cross(hull[i], hull[j], hull[m]);
    };
    // Carried from edge to edge rather than reset, which keeps the whole round roughly
    // proportional to the number of corners.
    size_t far = 1;
    for (size_t i = 0; i < h; ++i) {
        const size_t next = (i + 1) % h;
        // `steps` ends the advance after one full round, even if rounding keeps the areas growing.
        for (size_t steps = 0; steps < h && area(i, next, (far + 1) % h) > area(i, next, far);
             ++steps)
            far = (far + 1) % h;
        // Adding h before subtracting 1 keeps the unsigned index from wrapping when `far` is 0.
        for (const size_t m : {(far + h - 1) % h, far, (far + 1) % h})
            widest = std::max({widest, distance(i, m), distance(next, m)});
    }
    return widest;
}
} // namespace

// Finds the weakest part of the survey's tie to its coordinates: the largest of the yaw, height
// and horizontal deviations over the scans, with yaw taken as an arc at `range`. It reads the full
// deviations, not the inner ones that networkFits prefers.
DatumFit datumFit(const SurveyModel &model, double range) {
    DatumFit fit;
    double largest = std::nan("");
    std::vector<const ScanEntry *> placed;
    for (const ScanEntry &scan : model.scans) {
        // GNSS positions and heights are counted before the sigma check, so scans without a sigma
        // row count too.
        if (scan.gnssXY)
            placed.push_back(&scan);
        fit.gnssHeights += scan.gnssZ ? 1 : 0;
        if (!scan.hasSigma)
            continue;
        const SigmaRow &s = scan.sigma;
        // Keeps the larger figure, as `consider` does: NaN is ignored, and on a tie the part
        // offered first stays.
        const auto take = [&](DatumFit::Part part, double length, double deviation) {
            if (std::isnan(length) || (!std::isnan(largest) && !(length > largest)))
                return;
            largest = length;
            fit.part = part;
            fit.deviation = deviation;
        };
        // Tracked apart from `part`: the largest yaw deviation in degrees, even when height or
        // position turns out weaker.
        if (std::isnan(fit.yawDegrees) || s.sdYAW > fit.yawDegrees)
            fit.yawDegrees = s.sdYAW;
        take(DatumFit::Part::Yaw, yawAsLength(s.sdYAW, range), yawAsLength(s.sdYAW, range));
        take(DatumFit::Part::Height, s.sdZ, s.sdZ);
        if (s.hasXY) {
            take(DatumFit::Part::Horizontal, s.sdX, s.sdX);
            take(DatumFit::Part::Horizontal, s.sdY, s.sdY);
        }
    }
    fit.gnssPositions = static_cast<int>(placed.size());
    fit.gnssBaseline = widestDistance(placed);
    // Only the judged length is scaled: a deviation of 0.010 m is judged as 0.0196 m, while
    // fit.deviation stays 0.010 and is what the height and position texts quote. Without any sigma
    // row the length stays NaN.
    fit.length = 1.96 * largest;
    return fit;
}

// A NaN datum tolerance leaves the survey unjudged, however large its figure.
Verdict datumVerdict(const DatumFit &fit, const Tolerance &tolerance) {
    if (std::isnan(tolerance.datum) || std::isnan(fit.length))
        return Verdict::NotJudged;
    return fit.length <= tolerance.datum ? Verdict::Within : Verdict::Outside;
}

std::string datumReason(const SurveyModel &model, const DatumFit &fit) {
    char text[400];
    switch (fit.part) {
    case DatumFit::Part::None:
        return "";
    case DatumFit::Part::Yaw:
        // Comes before the texts with numbers, since an infinite yaw has no useful degrees to
        // print. A recorded adjustment whose orientation was not fixed gets the same answer,
        // whatever the figure.
        if (std::isinf(fit.yawDegrees) || (model.hasRecord && model.record.adjustment.present &&
                                           !model.record.adjustment.orientationFixed))
            return "the survey's orientation is fixed by nothing (no horizontal GNSS standard "
                   "deviation and SDYAW 0): add a yaw prior or horizontal GNSS standard "
                   "deviations";
        // A direction needs two positions, so with none or one the yaw prior is named as the only
        // source.
        if (fit.gnssPositions < 2)
            snprintf(text, sizeof text,
                     "the survey's orientation is known to %.2g° from its yaw prior alone (%i "
                     "GNSS position%s): add GNSS positions farther apart or a tighter yaw prior",
                     fit.yawDegrees, fit.gnssPositions, fit.gnssPositions == 1 ? "" : "s");
        else
            snprintf(text, sizeof text,
                     "the survey's orientation is known to %.2g° from %i GNSS positions %.0f m "
                     "apart: add a yaw prior or a longer GNSS baseline",
                     fit.yawDegrees, fit.gnssPositions, fit.gnssBaseline);
        break;
    case DatumFit::Part::Height:
        snprintf(text, sizeof text,
                 "the survey's height is known to %.0f mm from %i GNSS height%s: add better or "
                 "more GNSS heights",
                 fit.deviation * 1000, fit.gnssHeights, fit.gnssHeights == 1 ? "" : "s");
        break;
    case DatumFit::Part::Horizontal:
        snprintf(text, sizeof text,
                 "the survey's position is known to %.0f mm from %i GNSS position%s: add better "
                 "or more GNSS positions",
                 fit.deviation * 1000, fit.gnssPositions, fit.gnssPositions == 1 ? "" : "s");
        break;
    }
    return text;
}

} // namespace report
