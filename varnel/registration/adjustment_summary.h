// varnel/registration/adjustment_summary.h: which pairs enter the
// adjustment, and what the adjustment leaves out, for both solvers.
#pragma once

#include <cstdint>
#include <vector>

#include "varnel/setup/run_state.h"

namespace varnel {

// A registered pair's slot counts in the adjustment when its solver did not
// refuse it, its numpts exceeds
// MINNUMPTS (both as unsigned 32-bit values) and its rms is below RMSTHRESH.
bool isGoodPair(const Settings &settings, const PairResult &slot);

// What the adjustment did: scans adjusted (those with a good pair) out of
// all, the scans it left as they were although they have a registered pair,
// the registered pairs, and those it left out: the pairs their solver
// refused, by its reason (and nowhere else), then of the others those out
// by RMSTHRESH and by MINNUMPTS (a pair that fails both counts in both),
// each with the range of their rms and point counts.
struct AdjustmentSummary {
    uint32_t scans = 0, adjusted = 0;
    std::vector<uint32_t> leftWithPairs; // table indexes, in table order
    uint32_t registeredPairs = 0;
    uint32_t refusedPairs = 0;
    uint32_t refused[kPairRejectionCount] = {}; // by PairRejection; [kPairAccepted] stays 0
    struct Rejected {
        uint32_t pairs = 0;
        double rmsLow = 0, rmsHigh = 0;
        uint32_t pointsLow = 0, pointsHigh = 0;
    };
    Rejected byRms, byCount;
};

// Reads the pair slots i < k of run.scans. A slot counts as registered when
// it holds points or an rms (the documented "no result" values included); a
// pair never registered holds neither.
AdjustmentSummary summarizeAdjustment(const RunState &run);

} // namespace varnel
