/*
 * Runs the two passes over the survey's pairs, both in the same shape: open a pair table, fill it,
 * then close or abandon it. One Outcome is threaded through the steps, so a step runs only while
 * the earlier ones succeeded and the first failure reaches the caller. Registration may also
 * adjust the scans held in `run`, whereas evaluation takes it as const.
 */
#include "varnel/app/survey_phases.h"

#include "varnel/app/console.h"
#include "varnel/registration/adjustment.h"
#include "varnel/registration/adjustment_summary.h"
#include "varnel/registration/pairs.h"
#include "varnel/registration/survey_adjustment.h"
#include "varnel/setup/scan_database.h"

namespace varnel {

Outcome registerSurvey(RunState &run, const std::string &tableName, bool adjust,
                       std::vector<PairOutput> *gathered, NetworkTest *test) {
    PairTable table;
    Outcome outcome = openPairTable(table, tableName, PairTableKind::Registration);
    if (outcome.ok())
        outcome = registerPairs(run, table, gathered);
    if (outcome.ok() && adjust && run.settings.SOLVER == 1) {
        std::vector<ScanSigma> sigmas;
        NetworkTest tested;
        outcome = writeSurveyAdjustment(run, kAdjustmentReportName, run.names.sigmaTable.c_str(),
                                        &sigmas, &tested);
        if (outcome.ok())
            msgAdjustmentSigmas(sigmas, run.settings.ADJUSTXY == 1);
        // Without sigmas there is no test to print, and the caller's `test` keeps what it held.
        if (outcome.ok() && !sigmas.empty()) {
            msgAdjustmentTest(tested);
            if (test)
                *test = tested;
        }
    } else if (outcome.ok() && adjust) {
        outcome = writeAdjustmentReport(run, kAdjustmentReportName);
    }
    if (outcome.ok() && adjust) {
        // Has to follow the adjustment above, whose result it counts; scans left over draw a
        // message but do not fail the pass.
        const AdjustmentSummary summary = summarizeAdjustment(run);
        if (summary.adjusted < summary.scans)
            msgAdjustmentLeftScans(summary, run.settings);
    }
    if (outcome.ok() && adjust)
        outcome = writeUpdatedDatabase(run, run.globalOffset);
    // Also reached when openPairTable itself failed, so abandonPairTable must accept a table that
    // never opened.
    if (!outcome.ok()) {
        abandonPairTable(table);
        return outcome;
    }
    return closePairTable(table);
}

Outcome evaluateSurvey(const RunState &run, const std::string &tableName,
                       std::vector<PairOutput> *gathered) {
    PairTable table;
    Outcome outcome = openPairTable(table, tableName, PairTableKind::Rms);
    if (outcome.ok())
        outcome = evaluatePairs(run, table, gathered);
    if (!outcome.ok()) {
        abandonPairTable(table);
        return outcome;
    }
    return closePairTable(table);
}

} // namespace varnel
