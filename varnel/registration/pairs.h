// varnel/registration/pairs.h: registering or evaluating every pair of
// neighbouring scans and writing their table.
#pragma once

#include <string>

#include "varnel/setup/run_state.h"

// Registers (run mode 1, or 6 before the evaluation phase) or evaluates (run
// mode 2, or 6 in the evaluation phase) every pair of scans whose horizontal
// spacing lies within [GPSMINDIST, GPSMAXDIST], writing one row per pair to
// `tableName`. At the end of run mode 1 it writes the adjustment report and
// the updated scan database. A table that cannot be created ends the process.
void registerAllPairs(RunState &run, const std::string &tableName);
