// varnel: registers a survey of GPS-placed laser scans. The scan database
// (or, in run mode 8, two text point files) arrives on the command line;
// the run mode comes from the menu, or from --mode for a run without pauses.
#include <cstdio>
#include <string>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "varnel/app/command_line.h"
#include "varnel/app/console.h"
#include "varnel/app/load_settings.h"
#include "varnel/app/run_menu.h"
#include "varnel/app/run_plan.h"
#include "varnel/app/survey_phases.h"
#include "varnel/export/exchange_clouds.h"
#include "varnel/export/exports.h"
#include "varnel/geometry/placement.h"
#include "varnel/registration/adjustment.h"
#include "varnel/registration/pairs.h"
#include "varnel/registration/two_datasets.h"
#include "varnel/setup/output_names.h"
#include "varnel/setup/run_log.h"
#include "varnel/setup/run_state.h"
#include "varnel/setup/scan_database.h"

using namespace varnel;

namespace {

// What the steps of a run left undone, for the exit status of --mode.
struct RunReport {
    bool registeredWithoutAdjustment = false; // run mode 1 ran and adjusted no scan
};

// Whether any scan has a good pair to be adjusted by.
bool anyScanAdjusted(const RunState &run) {
    for (uint32_t s = 0; s < run.scans.size(); ++s)
        if (computeScanAdjustment(run, s).adjusted)
            return true;
    return false;
}

// Carries out the operations of one run mode, in their fixed order.
void runOperations(RunState &run, uint32_t operations, const std::vector<std::string> &files,
                   RunReport &report) {
    if (operations & kOpRegister) {
        msgRegistering();
        stopOnFailure(
            registerSurvey(run, run.names.registrationTable, (operations & kOpAdjust) != 0));
        msgRegistrationComplete();
        if ((operations & kOpAdjust) && !anyScanAdjusted(run))
            report.registeredWithoutAdjustment = true;
    }
    if (operations & kOpEvaluate) {
        msgEvaluating();
        stopOnFailure(evaluateSurvey(run, run.names.rmsTable));
        msgEvaluationComplete();
    }
    if (operations & kOpMatrices)
        writeScanMatrices(run, exportOffsetFor(run, kOpMatrices));
    if (operations & kOpTextExport)
        exportScansAsText(run, exportOffsetFor(run, kOpTextExport));
    if (operations & kOpTargets)
        stopOnFailure(writeArtificialTargets(run, exportOffsetFor(run, kOpTargets)));
    if (operations & kOpMergedBov)
        stopOnFailure(exportAllInOneBov(run, exportOffsetFor(run, kOpMergedBov)));
    if (operations & kOpTwoDatasets)
        stopOnFailure(evaluateTwoDatasets(run.settings, files[0].c_str(), files[1].c_str()));
}

// Prints why a command line that parsed cannot run; the status is 2.
int refusePlan(PlanResult result, ModeListResult modeResult, const std::string &bad) {
    switch (result) {
    case PlanResult::Ready:
        break;
    case PlanResult::BadModeList:
        msgModeListRefused(modeResult, bad);
        break;
    case PlanResult::NoDatabase:
        msgNoDatabase();
        break;
    case PlanResult::NoSecondFile:
        msgNoSecondFile();
        break;
    case PlanResult::BadAssignment: {
        Settings scratch;
        msgAssignmentRefused(applySettingAssignment(scratch, bad), bad);
        break;
    }
    }
    return 2;
}

// Large blocks (the clouds of a pair) come from the system and go back to it
// when freed. Left to itself, glibc raises this threshold after the first
// such block is freed, and from then on keeps every freed cloud in the
// arena of the thread that used it: with many workers the process kept far
// more than MAXMEMORY resident. A fixed threshold also keeps it from moving.
// One worker keeps the default: its one arena reuses the freed clouds for
// the next pair without the page faults of fresh memory.
void returnFreedCloudsToTheSystem() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

} // namespace

int main(int argc, char **argv) {
    VarnelCommand command;
    std::string error;
    switch (parseVarnelCommandLine(argc, argv, command, error)) {
    case CommandLineResult::Help:
        msgUsage(stdout);
        return 0;
    case CommandLineResult::Version:
        msgVersion();
        return 0;
    case CommandLineResult::Error:
        msgCommandLineError(error.c_str());
        return 2;
    case CommandLineResult::Run:
        break;
    }
    RunPlan plan;
    ModeListResult modeResult = ModeListResult::Valid;
    std::string bad;
    const PlanResult planned = planRun(command, plan, modeResult, bad);
    if (planned != PlanResult::Ready)
        return refusePlan(planned, modeResult, bad);
    setKeyWaits(!plan.unattended);

    const std::vector<std::string> &files = command.files;
    if (files.empty()) {
        msgRestart();
        waitForKey();
        return 1;
    }
    const std::string &databasePath = files[0];
    if (!hasNameBase(databasePath)) {
        msgDatabasePathTooShort(databasePath.c_str());
        waitForKey();
        return 1;
    }

    RunState run;
    const SettingsRequest request{plan.settingsFile, plan.assignments, plan.unattended,
                                  plan.announceSettings};
    if (!readRunSettings(run, argv[0], request))
        return 1;
    if (run.settings.workers > 1)
        returnFreedCloudsToTheSystem();
    deriveOutputNames(run.names, databasePath);
    std::vector<int32_t> modes = plan.modes;
    if (plan.unattended) {
        printSummary(stdout, run.settings, run.names, databasePath.c_str());
    } else {
        printSummaryAndMenu(run, databasePath);
        if (run.runMode == kQuit)
            return 1;
        modes.assign(1, run.runMode);
    }
    const bool twoDatasets = (operationsOf(modes[0]) & kOpTwoDatasets) != 0;
    // Known only once the menu is answered; refused before anything is written.
    if (twoDatasets && files.size() < 2) {
        msgSecondPointFileMissing(databasePath.c_str());
        waitForKey();
        return 1;
    }

    if (!twoDatasets) {
        std::vector<ScanRowProblem> rows;
        stopOnFailure(loadScanDatabase(run, databasePath, rows));
        fflush(stdout); // the checks follow the lines they are about
        for (const ScanRowProblem &row : rows)
            msgScanRowProblem(databasePath, row, plan.unattended);
        if (plan.unattended && !rows.empty()) {
            msgStoppedAtChecks();
            return 1;
        }
        if (!plan.unattended)
            msgCheckFileNames();
        fflush(stdout);
        for (const ScanFileProblem &file : checkScanFiles(run.scans))
            msgScanFileProblem(run.scans[file.scan].bovFileName, file);
        if (!plan.unattended && readCheckAnswer() == 'x')
            return 1;
        placeScansFromGps(run.scans, run.globalOffset);
    }

    uint32_t allOperations = 0;
    for (int32_t mode : modes)
        allOperations |= operationsOf(mode);
    // An exchange export that cannot be made is refused before any operation writes.
    if ((allOperations & (kOpTextExport | kOpMergedBov)) &&
        !prepareExchangeFormats(run, run.crsWkt)) {
        waitForKey();
        return 1;
    }

    if (allOperations & (kOpRegister | kOpEvaluate))
        noteBudgetBelowPair(run);
    stopOnFailure(openRunLog(run));
    RunReport report;
    for (size_t step = 0; step < modes.size(); ++step) {
        const uint32_t operations = operationsOf(modes[step]);
        runOperations(run, operations, files, report);
        // The next run mode sees the scans as a run on the updated database would.
        if ((operations & kOpAdjust) && step + 1 < modes.size()) {
            stopOnFailure(reloadUpdatedDatabase(run, databasePath));
            placeScansFromGps(run.scans, run.globalOffset);
        }
    }
    // Only pairs whose clouds could not be prepared write to the run log.
    const bool pairsNotPrepared = run.runLog && ftello(run.runLog) > 0;
    stopOnFailure(closeRunLog(run));
    if (!plan.unattended) {
        msgClosing();
        waitForKey();
        return 0;
    }
    msgUnattendedDone();
    fflush(stdout);
    if (pairsNotPrepared)
        msgPairsNotPrepared(run.names.runLog);
    if (report.registeredWithoutAdjustment)
        msgNoScanAdjusted();
    return pairsNotPrepared || report.registeredWithoutAdjustment ? 3 : 0;
}
