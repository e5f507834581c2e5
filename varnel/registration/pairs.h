// varnel/registration/pairs.h: registering or evaluating every pair of
// neighbouring scans and writing their table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "pointfiles/output_file.h"
#include "varnel/geometry/pair.h"
#include "varnel/registration/registration_step.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/outcome.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// The table a pass over the pairs writes, open from the first line to the
// last: the registration table or the RMS table.
struct PairTable {
    pointfiles::OutputFile out; // replaces its final name when closed whole
    std::string name;
    time_t start = 0; // when the table was begun: the total time line counts from here
};

enum class PairTableKind {
    Registration, // one row per registered pair: rotations, height, rms, points
    Rms,          // one row per evaluated pair: both directions' rms and offsets
};

// Notes the start time, creates `name` (replacing any old file) and writes
// the header of `kind`. A table that cannot be created or written is a
// failure naming it; the table is then not open.
Outcome openPairTable(PairTable &table, const std::string &name, PairTableKind kind);

// What one pair in flight holds, per point of its two clouds: the raw record
// (16 bytes) and the moved point (32 bytes).
constexpr uint64_t kPairBytesPerPoint = 48;

// One step of a pass over the pairs, in the order of one worker: the pair
// (i, k) of scans i < k within the window, or, with k equal to the scan
// count, the end of scan i's pairs (its time line). The pairs outside the
// window have no step: the pass counts them between the steps.
struct PairStep {
    uint32_t i, k;
    double spacing; // horizontal distance of the pair's scans
    bool inWindow;  // the spacing lies within [GPSMINDIST, GPSMAXDIST]
    uint64_t bytes; // what the pair's workspace holds: 48 bytes per point
    uint32_t job;   // the pair job's number, from 1 in pair order; 0 outside the window
};

// The steps of the pairs of run.scans within [GPSMINDIST, GPSMAXDIST] (found
// through scanPairsWithin: memory and time grow with the scans and those
// pairs), each scan's pairs followed by its end step; each pair's bytes
// estimated from the sizes of its scans' BOV files (a file that cannot be
// sized counts 0). These pairs are the pair jobs, numbered in the order a
// run works on them.
std::vector<PairStep> pairSteps(const RunState &run);

// What a pair's work gives back for the driver to print, store and write.
struct PairOutput {
    bool ready = false;  // both clouds had points and the pair was worked on
    ConsoleText console; // everything the pair printed, in order
    std::string row;     // its table row
    PairResult slotOfA{}, slotOfB{};
    bool hasFit = false; // the dense solver's measures of the pair
    PairFitRecord fit;
    std::string hashA, hashB; // runPairJob: the point files' content hashes as read, or empty
};

// Works on the pair job of `step` alone, as a run would (registration: as
// registerPairs, otherwise as evaluatePairs), with every line kept in the
// output. Reads only `run`; stores nothing in it.
PairOutput runPairJob(const RunState &run, const PairStep &step, bool registration);

// Registers every pair of scans i < k whose horizontal spacing lies within
// [GPSMINDIST, GPSMAXDIST] into `table`: one row per pair, both PairResult
// slots of the pair filled in run.scans, the percent and time lines on
// stdout. A pair whose clouds cannot be prepared gets three lines in
// run.runLog (when it is open) and no row. A row that cannot be written is a
// failure naming the table, returned at once. The pairs are worked on side
// by side by settings.workers threads while their workspaces fit
// settings.memoryBudget; everything printed, stored and written comes out in
// pair order, byte for byte as from one worker (only the seconds of the time
// lines may differ). With `gathered` (one output per pair job, in job order,
// as runPairJob made them) no pair is worked on: their outputs are moved out
// of there and stored, written and printed as if just made. run.pairFits is
// replaced with the dense solver's measures of its pairs, in pair order
// (empty with the documented solver).
Outcome registerPairs(RunState &run, PairTable &table, std::vector<PairOutput> *gathered = nullptr);

// When several workers share the pairs and the largest pair of run.scans
// needs more than settings.memoryBudget, says once on stderr that such pairs
// run one at a time (each alone, whatever the other workers could take).
void noteBudgetBelowPair(const RunState &run);

// As registerPairs, but evaluates every pair as posed now (evaluatePair)
// into an RMS table; changes no scan.
// `gathered` as for registerPairs.
Outcome evaluatePairs(const RunState &run, PairTable &table,
                      std::vector<PairOutput> *gathered = nullptr);

// Closes the table and prints the total time line. A table whose lines did
// not all reach the file is a failure naming it.
Outcome closePairTable(PairTable &table);

// Closes a table whose run failed, without a word: the failure that ended
// the run is the one reported.
void abandonPairTable(PairTable &table);

// The yaw corrections of every iteration index, one history per scan of a
// pair (A and B), empty (every entry 0) at the start of each pair. Handed on
// from pair to pair instead, they would give the same results: a pair whose
// convergence test skips ahead reads entries it did not write only at
// indexes where the test returns the index whatever it reads.
struct YawHistories {
    YawHistory A, B;
};

// The state of one pair's registration loop.
struct PairProgress {
    double yawA = 0, yawB = 0; // accumulated yaw corrections of scan A and scan B, radians
    double height = 0;         // accumulated height offset of scan B
    Vec3 centreB{};            // scan B's rotation centre and translation; z lowered by the height
    double bestRms = 9999.0;   // lowest RMS seen
    double rmsLimit = 9999.0;  // a pass above it ends the loop; 1.1 × best once a best exists
    int32_t applied = 0;       // passes whose corrections were applied
    int32_t index = 0;         // iteration index into the yaw histories
    double bestYawA = 0, bestYawB = 0, bestHeight = 0; // accumulated values at the best RMS
    int32_t bestCount = 0;                             // point count of the best pass
};

// Folds one pass into the loop state: returns false, changing nothing, when
// the pass's RMS is above the limit. Otherwise it stores the yaw corrections
// in `histories` at the current index, accumulates them and the height
// (lowering centre B), lets the convergence test move the index, records a
// strictly better RMS as the best (its values include this pass), and moves
// the index on by one.
bool applyPass(const Settings &settings, const StepResult &pass, PairProgress &progress,
               YawHistories &histories);

// What the registration of the pair (i, k) gives back: the two PairResult
// slots, its table row and its console lines, ready to be stored, written
// and printed by the caller.
struct PairRegistration {
    PairResult slotOfA; // for scan i's slot k
    PairResult slotOfB; // for scan k's slot i
    std::string row;    // the registration table row
    std::string console;
    std::string errors;  // for standard error: why the pair stays out of the adjustment
    bool hasFit = false; // SOLVER 1: `fit` holds how the scans meet before and after
    PairFitRecord fit;
};

// Registers the prepared pair in `ws` (scan i as A, scan k as B, `spacing`
// their horizontal distance): with SOLVER 0 up to MAXITER passes (SOLVER 1:
// solvePairDense), each applied pass moving
// both clouds again from their raw records into the same grids. Reads
// run.settings and run.scans only; changes ws.pointsA and ws.pointsB, and
// `histories` as applyPass does. With `progress` set, each pass's in-place
// progress line goes there (flushed) as soon as the pass is done, and
// `console` holds only the lines that follow; without it (pairs run side by
// side) every line is kept in `console`. The bytes are the same either way.
// With SOLVER 1 the dense solver (dense/dense_solver.h) runs the passes instead
// and `histories` is not used; the slots, row and lines keep their formats.
PairRegistration registerPair(const RunState &run, PairWorkspace &ws, uint32_t i, uint32_t k,
                              double spacing, YawHistories &histories, FILE *progress = nullptr);

// What the evaluation of the pair (i, k) gives back.
struct PairEvaluation {
    std::string row; // the RMS table row
    std::string console;
};

// Evaluates the prepared pair in `ws` as posed now: one pass A against B and
// one B against A. Reads only its arguments.
PairEvaluation evaluatePair(const RunState &run, const PairWorkspace &ws, uint32_t i, uint32_t k,
                            double spacing);

} // namespace varnel
