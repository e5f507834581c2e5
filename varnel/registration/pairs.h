// varnel/registration/pairs.h: registering or evaluating every pair of
// neighbouring scans and writing their table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "varnel/geometry/pair.h"
#include "varnel/registration/registration_step.h"
#include "varnel/setup/run_state.h"

// Registers (run mode 1, or 6 before the evaluation phase) or evaluates (run
// mode 2, or 6 in the evaluation phase) every pair of scans whose horizontal
// spacing lies within [GPSMINDIST, GPSMAXDIST], writing one row per pair to
// `tableName`. A pair whose clouds cannot be prepared gets three lines in
// run.runLog (when it is open) and no row. At the end of run mode 1 it writes
// the adjustment report and the updated scan database. A table that cannot
// be created ends the process with the fatal file message, one that cannot
// be written in full (a full disk) with the write failure message.
void registerAllPairs(RunState &run, const std::string &tableName);

// The yaw corrections of every iteration index, one history per scan of a
// pair (A and B). They start empty (every entry 0) once per table and are
// then handed from pair to pair: a pair whose convergence test skips ahead
// reads entries that an earlier pair wrote.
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
};

// Registers the prepared pair in `ws` (scan i as A, scan k as B, `spacing`
// their horizontal distance): up to MAXITER passes, each applied pass moving
// both clouds again from their raw records into the same grids. Reads
// run.settings and run.scans only; changes ws.pointsA and ws.pointsB, and
// `histories` as applyPass does. With `progress` set, each pass's in-place
// progress line goes there (flushed) as soon as the pass is done, and
// `console` holds only the lines that follow; without it (pairs run side by
// side) every line is kept in `console`. The bytes are the same either way.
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
