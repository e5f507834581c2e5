/*
 * Decides which registered pairs are good and tallies what the adjustment used or left out. One
 * pass over the pair slots marks both scans of a pair as registered and, if it is good, as
 * adjusted; failing pairs go to the refusal or threshold counts. A second pass compares the two
 * marks to find scans that had pairs but no good one.
 */
#include "varnel/registration/adjustment_summary.h"

namespace varnel {

bool isGoodPair(const Settings &settings, const PairResult &slot) {
    return slot.rejection == kPairAccepted &&
           slot.numpts > static_cast<uint32_t>(settings.MINNUMPTS) && slot.rms < settings.RMSTHRESH;
}

static void addRejected(AdjustmentSummary::Rejected &r, const PairResult &slot) {
    // The first pair sets both ends of each range; otherwise the initial 0 would remain as the low
    // end. This is why the count goes up last.
    if (r.pairs == 0 || slot.rms < r.rmsLow)
        r.rmsLow = slot.rms;
    if (r.pairs == 0 || slot.rms > r.rmsHigh)
        r.rmsHigh = slot.rms;
    if (r.pairs == 0 || slot.numpts < r.pointsLow)
        r.pointsLow = slot.numpts;
    if (r.pairs == 0 || slot.numpts > r.pointsHigh)
        r.pointsHigh = slot.numpts;
    ++r.pairs;
}

AdjustmentSummary summarizeAdjustment(const RunState &run) {
    AdjustmentSummary out;
    const Settings &settings = run.settings;
    const uint32_t n = static_cast<uint32_t>(run.scans.size());
    out.scans = n;
    std::vector<bool> adjusted(n, false), registered(n, false);
    for (uint32_t s = 0; s < n; ++s) {
        for (const PairSlot &entry : run.scans[s].pairResults) {
            const uint32_t t = entry.partner;
            // Taking only the higher-indexed partner counts a pair held by both scans once; the
            // upper bound protects the mark vectors.
            if (t <= s || t >= n)
                continue;
            const PairResult &slot = entry.result;
            if (slot.numpts == 0 && slot.rms == 0)
                continue; // never registered
            registered[s] = registered[t] = true;
            ++out.registeredPairs;
            if (isGoodPair(settings, slot)) {
                adjusted[s] = adjusted[t] = true;
                continue;
            }
            if (slot.rejection != kPairAccepted) {
                ++out.refusedPairs;
                // A reason beyond the table still counts in refusedPairs, so the refused entries
                // may sum to less.
                if (slot.rejection < kPairRejectionCount)
                    ++out.refused[slot.rejection];
                continue;
            }
            if (!(slot.rms < settings.RMSTHRESH))
                addRejected(out.byRms, slot);
            if (!(slot.numpts > static_cast<uint32_t>(settings.MINNUMPTS)))
                addRejected(out.byCount, slot);
        }
    }
    for (uint32_t s = 0; s < n; ++s) {
        out.adjusted += adjusted[s] ? 1 : 0;
        if (registered[s] && !adjusted[s])
            out.leftWithPairs.push_back(s);
    }
    return out;
}

} // namespace varnel
