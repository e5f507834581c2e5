// varnel/app/survey_phases.h: the passes over the survey's pairs as a run
// carries them out, each from its table's first line to its last.
#pragma once

#include <string>

#include "varnel/registration/network_test.h"
#include "varnel/registration/pairs.h"
#include "varnel/setup/outcome.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// Registers every pair into the registration table `tableName`; with
// `adjust`, then writes the adjustment report (which adjusts the scans; with
// SOLVER 1 the survey adjustment, else the documented one), tells on stderr
// when scans were left unadjusted, and writes the updated scan database, both before the table is
// closed and its total time printed. The first failure is returned at once.
// With `gathered`, the pairs' outputs come from there (registerPairs). With
// SOLVER 1 the adjustment's statistics are printed and, with `test`, handed on.
Outcome registerSurvey(RunState &run, const std::string &tableName, bool adjust,
                       std::vector<PairOutput> *gathered = nullptr, NetworkTest *test = nullptr);

// Evaluates every pair as posed now into the RMS table `tableName`;
// `gathered` as for registerSurvey.
Outcome evaluateSurvey(const RunState &run, const std::string &tableName,
                       std::vector<PairOutput> *gathered = nullptr);

} // namespace varnel
