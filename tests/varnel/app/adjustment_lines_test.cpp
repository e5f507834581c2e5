// What the adjustment left out, counted by reason: the summary's counts and
// the lines varnel prints from them (the summary on stderr after the
// adjustment, and the closing line of a run that adjusted no scan).
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "varnel/app/console.h"
#include "varnel/registration/adjustment_summary.h"

using namespace varnel;

namespace {

// A pair's slot pair as a solver leaves it.
struct Slot {
    // Zero-based indexes into the run's scans; both must be below the `scans` count given to
    // `surveyOf`.
    uint32_t i, k;
    double rms;
    uint32_t numpts;
    uint8_t rejection;
};

// Builds the state a solver would leave behind, without running one. Only SOLVER is set; RMSTHRESH
// and MINNUMPTS keep their defaults, which the summary expected below prints as 0.040000 and 1000.
RunState surveyOf(int32_t solver, uint32_t scans, const std::vector<Slot> &slots) {
    RunState run;
    run.settings.SOLVER = solver;
    for (uint32_t s = 0; s < scans; ++s) {
        ScanRecord r{};
        r.PID = static_cast<int32_t>(s + 1);
        run.scans.push_back(r);
    }
    // Each pair is written twice, in the slot of either scan for the other, so both sides agree.
    // All scans must be in place first, since the slots are reached through their indexes.
    for (const Slot &p : slots)
        for (PairResult *r :
             {&pairResultSlot(run.scans[p.i], p.k), &pairResultSlot(run.scans[p.k], p.i)}) {
            r->rms = p.rms;
            r->numpts = p.numpts;
            r->rejection = p.rejection;
        }
    return run;
}

// Capturing starts just before `print` and ends just after it, so the result holds only what that
// call wrote to stderr.
std::string stderrOf(const std::function<void()> &print) {
    testing::internal::CaptureStderr();
    print();
    return testing::internal::GetCapturedStderr();
}

// Each refused pair counts under its solver's reason and nowhere else,
// whatever its RMS and points; the others under RMSTHRESH and MINNUMPTS.
TEST(AdjustmentLines, CountEachPairLeftOutUnderItsOwnReason) {
    const struct {
        const char *what;
        int32_t solver;
        std::vector<Slot> slots; // of 4 scans
        uint32_t adjusted;
        // Indexed by the rejection value: three kPairNotConverged pairs give {0, 3, 0, 0, 0}.
        // Accepted pairs add to no entry, so the first stays 0.
        uint32_t refused[kPairRejectionCount];
        // Only pairs the solver accepted count here. In the second case 1-3 with RMS 0.08 goes to
        // `byRms` and 2-3 with 200 points to `byCount`, while 0-2 fails both limits but was
        // refused and counts in neither.
        uint32_t byRms, byCount;
        // Null when some scan was adjusted; the closing line is then not checked.
        const char *closing; // printed when no scan was adjusted
    } cases[] = {
        {"every pair still moving at the cap",
         1,
         {{0, 1, 0.003, 5000, kPairNotConverged},
          {1, 2, 0.003, 5000, kPairNotConverged},
          {2, 3, 0.003, 5000, kPairNotConverged}},
         0,
         {0, 3, 0, 0, 0},
         0,
         0,
         "varnel: incomplete: no scan was adjusted: of 3 registered pairs the solver refused 3 (3 "
         "not converged, 0 overlap lost, 0 uncertain, 0 not captured), RMSTHRESH rejected 0 and "
         "MINNUMPTS 0\n"},
        {"every reason once; a refused pair with a poor RMS and few points counts as refused only",
         1,
         {{0, 1, 0.003, 5000, kPairNotConverged},
          {0, 2, 0.5, 10, kPairOverlapLost},
          {0, 3, 0.003, 5000, kPairUncertain},
          {1, 2, 999.0, 0, kPairNotCaptured},
          {1, 3, 0.08, 5000, kPairAccepted},
          {2, 3, 0.003, 200, kPairAccepted}},
         0,
         {0, 1, 1, 1, 1},
         1,
         1,
         "varnel: incomplete: no scan was adjusted: of 6 registered pairs the solver refused 4 (1 "
         "not converged, 1 overlap lost, 1 uncertain, 1 not captured), RMSTHRESH rejected 1 and "
         "MINNUMPTS 1\n"},
        {"nothing refused, RMSTHRESH rejects every pair",
         1,
         {{0, 1, 0.09, 5000, kPairAccepted}, {2, 3, 0.05, 5000, kPairAccepted}},
         0,
         {0, 0, 0, 0, 0},
         2,
         0,
         "varnel: incomplete: no scan was adjusted: of 2 registered pairs the solver refused 0 (0 "
         "not converged, 0 overlap lost, 0 uncertain, 0 not captured), RMSTHRESH rejected 2 and "
         "MINNUMPTS 0\n"},
        {"one good pair adjusts two scans",
         1,
         {{0, 1, 0.003, 5000, kPairAccepted}, {2, 3, 0.003, 5000, kPairNotConverged}},
         2,
         {0, 1, 0, 0, 0},
         0,
         0,
         nullptr},
        {"the documented solver keeps its line",
         0,
         {{0, 1, 0.09, 5000, kPairAccepted}, {2, 3, 0.003, 200, kPairAccepted}},
         0,
         {0, 0, 0, 0, 0},
         1,
         1,
         "varnel: incomplete: no scan was adjusted: no pair had more than MINNUMPTS points and an "
         "RMS below RMSTHRESH\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const RunState run = surveyOf(c.solver, 4, c.slots);
        const AdjustmentSummary s = summarizeAdjustment(run);
        // Though each pair sits in two slots, it must be counted once.
        EXPECT_EQ(s.registeredPairs, c.slots.size());
        EXPECT_EQ(s.adjusted, c.adjusted);
        uint32_t refused = 0;
        for (uint8_t r = 0; r < kPairRejectionCount; ++r) {
            // The cast prints the index as a number; a `uint8_t` would be streamed as a character.
            EXPECT_EQ(s.refused[r], c.refused[r]) << int(r);
            refused += c.refused[r];
        }
        // The total must equal the sum over the reasons, which catches a pair counted twice or
        // under no reason.
        EXPECT_EQ(s.refusedPairs, refused);
        EXPECT_EQ(s.byRms.pairs, c.byRms);
        EXPECT_EQ(s.byCount.pairs, c.byCount);
        if (c.closing) {
            EXPECT_EQ(stderrOf([&] { msgNoScanAdjusted(s, run.settings); }), c.closing);
        }
    }
}

// The summary after the adjustment: SOLVER 0's two lines as they were,
// SOLVER 1's with a third line of the solver's refusals.
TEST(AdjustmentLines, TheSummaryAddsTheSolversRefusalsForTheSecondSolver) {
    // Only 0-1 is accepted and within both limits, so scans 0 and 1 are adjusted: 2 of 4. Pair 1-3
    // misses both, with 0.05 over 0.04 and 800 points under 1000, and so appears in both lines:
    // the two counts can overlap. The refused pairs have good values, yet they neither adjust a
    // scan nor enter those lines.
    const std::vector<Slot> slots = {{0, 1, 0.003, 5000, kPairAccepted},
                                     {1, 2, 0.003, 5000, kPairNotConverged},
                                     {2, 3, 0.003, 5000, kPairOverlapLost},
                                     {1, 3, 0.05, 800, kPairAccepted}};
    // One pair stands behind each line, so the smallest and largest values are the same.
    const std::string documented =
        "Adjustment: 2 of 4 scans adjusted; the others keep their pose\n"
        "  1 pairs rejected by RMSTHRESH 0.040000: rms 0.050000 to 0.050000, points 800 to 800\n"
        "  1 pairs rejected by MINNUMPTS 1000: rms 0.050000 to 0.050000, points 800 to 800\n";
    // Both solvers get the same slots, refusals included. The first two counts must not change
    // with the solver; only the third line depends on it.
    for (int32_t solver : {0, 1}) {
        const RunState run = surveyOf(solver, 4, slots);
        const std::string err =
            stderrOf([&] { msgAdjustmentLeftScans(summarizeAdjustment(run), run.settings); });
        EXPECT_EQ(err, solver == 0 ? documented
                                   : documented + "  2 pairs refused by the solver: 1 not "
                                                  "converged, 1 overlap lost, 0 uncertain, 0 not "
                                                  "captured\n");
    }
}

} // namespace
