// varnel: registers a survey of GPS-placed laser scans. The scan database
// (or, in run mode 8, two text point files) arrives on the command line;
// the run mode comes from the menu, or from --mode for a run without pauses.
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "pointfiles/console_mode.h"
#include "survey/out_of_memory.h"
#include "varnel/app/command_line.h"
#include "varnel/app/console.h"
#include "varnel/app/load_settings.h"
#include "varnel/app/pair_jobs.h"
#include "varnel/app/run_files.h"
#include "varnel/app/run_menu.h"
#include "varnel/app/run_plan.h"
#include "varnel/app/run_record.h"
#include "varnel/app/survey_phases.h"
#include "varnel/export/exchange_clouds.h"
#include "varnel/export/exports.h"
#include "varnel/geometry/placement.h"
#include "varnel/registration/adjustment_summary.h"
#include "varnel/registration/pairs.h"
#include "varnel/registration/two_datasets.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/output_names.h"
#include "varnel/setup/run_log.h"
#include "varnel/setup/run_state.h"
#include "varnel/setup/scan_database.h"
#include "varnel/setup/settings_file.h"

using namespace varnel;

namespace {

// What the steps of a run left undone, for the exit status of --mode.
struct RunReport {
    bool registeredWithoutAdjustment = false; // run mode 1 ran and adjusted no scan
    AdjustmentSummary adjustment;             // what that adjustment left out
    ExportTally exports;                      // the export files and scans left out
    std::vector<int32_t> leftUnadjusted;      // PIDs of scans with pairs that it left as they were
    bool failedGlobalTest = false;            // the survey adjustment's global test failed
    NetworkTest test;                         // that adjustment's statistics
};

// Notes what the adjustment just run left out: no scan adjusted at all, or
// scans that have registered pairs and were left as they were.
void noteAdjustment(const RunState &run, RunReport &report) {
    const AdjustmentSummary summary = summarizeAdjustment(run);
    report.adjustment = summary;
    if (summary.adjusted == 0)
        report.registeredWithoutAdjustment = true;
    for (uint32_t s : summary.leftWithPairs)
        report.leftUnadjusted.push_back(run.scans[s].PID);
}

// Writes the run record; one that cannot be written takes the earlier run's
// record away with it, so that no other run's settings and status stand
// beside this run's files. False when it was not written (said on stderr).
bool recordRun(const RunState &run, const RunRecord &record, bool unattended) {
    if (writeRunRecord(run.names.runRecord, record, run))
        return true;
    const int error = errno != 0 ? errno : EIO;
    const char *path = run.names.runRecord.c_str();
    struct stat st;
    int removeError = 0;
    if (lstat(path, &st) == 0 && !S_ISDIR(st.st_mode) && unlink(path) != 0)
        removeError = errno;
    msgRunRecordNotWritten(run.names.runRecord, error, removeError, unattended);
    return false;
}

// Goes on after an operation that is done; on a failure the run log is
// closed (renamed over its name), the run record names the step that was
// under way as aborted, and the run ends.
void stopRecorded(RunState &run, RunRecord &record, const Outcome &outcome) {
    if (outcome.ok())
        return;
    if (run.runLog)
        closeRunLog(run); // what it could not write, the failure already says
    for (RunRecord::Step &step : record.steps) {
        if (step.status != "not run")
            continue;
        step.status = "aborted";
        break;
    }
    record.exitStatus = 1;
    recordRun(run, record, false);
    abortRun(outcome);
}

// Carries out the operations of one run mode, in their fixed order.
// With `gathered`, the pairs of a registration or evaluation come from pair jobs.
void runOperations(RunState &run, uint32_t operations, const std::vector<std::string> &files,
                   RunReport &report, RunRecord &record, std::vector<PairOutput> *gathered) {
    noteStepOutputs(record, run, operations);
    const auto stopOnFailure = [&](const Outcome &outcome) { stopRecorded(run, record, outcome); };
    if (operations & kOpRegister) {
        msgRegistering();
        NetworkTest test;
        stopOnFailure(registerSurvey(run, run.names.registrationTable,
                                     (operations & kOpAdjust) != 0, gathered, &test));
        msgRegistrationComplete();
        if (operations & kOpAdjust)
            noteAdjustment(run, report);
        if ((operations & kOpAdjust) && run.settings.SOLVER == 1 &&
            summarizeAdjustment(run).adjusted > 0) {
            record.adjusted = true;
            record.adjustment = test;
            if (test.made && !test.passed) {
                report.failedGlobalTest = true;
                report.test = test;
            }
        }
    }
    if (operations & kOpEvaluate) {
        msgEvaluating();
        stopOnFailure(evaluateSurvey(run, run.names.rmsTable, gathered));
        msgEvaluationComplete();
    }
    if (operations & kOpMatrices)
        writeScanMatrices(run, exportOffsetFor(run, kOpMatrices), report.exports);
    if (operations & kOpTextExport)
        exportScansAsText(run, exportOffsetFor(run, kOpTextExport), report.exports);
    if (operations & kOpTargets)
        stopOnFailure(
            writeArtificialTargets(run, exportOffsetFor(run, kOpTargets), report.exports));
    if (operations & kOpMergedBov)
        stopOnFailure(exportAllInOneBov(run, exportOffsetFor(run, kOpMergedBov), report.exports));
    if (operations & kOpTwoDatasets)
        stopOnFailure(evaluateTwoDatasets(run.settings, files[0].c_str(), files[1].c_str()));
}

// Prints why a command line that parsed cannot run; the status is 2.
int refusePlan(PlanResult result, ModeListResult modeResult, PairJobsResult pairJobsResult,
               const std::string &bad) {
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
    case PlanResult::BadPairJobs:
        msgPairJobsRefused(pairJobsResult, bad);
        break;
    case PlanResult::QuietWithoutMode:
        msgQuietWithoutMode();
        break;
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
    survey::exitOnOutOfMemory("varnel", _exit);
    RunRecord record;
    clock_gettime(CLOCK_REALTIME, &record.start);
    record.commandLine.assign(argv, argv + argc);
    VarnelCommand command;
    std::string error;
    switch (parseVarnelCommandLine(argc, argv, command, error)) {
    case CommandLineResult::Help:
        msgUsage(stdout);
        return 0;
    case CommandLineResult::Version:
        msgVersion();
        return 0;
    case CommandLineResult::HelpSettings:
        msgSettingsHelp();
        return 0;
    case CommandLineResult::Error:
        msgCommandLineError(error.c_str());
        return 2;
    case CommandLineResult::Run:
        break;
    }
    RunPlan plan;
    ModeListResult modeResult = ModeListResult::Valid;
    PairJobsResult pairJobsResult = PairJobsResult::Valid;
    std::string bad;
    const PlanResult planned = planRun(command, plan, modeResult, pairJobsResult, bad);
    if (planned != PlanResult::Ready)
        return refusePlan(planned, modeResult, pairJobsResult, bad);
    setKeyWaits(!plan.unattended);
    setReasonLines(plan.unattended);
    setWholeProgressLines(pointfiles::wholeProgressLines(command.anyOption));
    // The list of pair jobs is the output asked for: --quiet keeps it.
    if (plan.quiet && plan.pairJobs != PairJobs::List)
        pointfiles::quietStandardOutput();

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

    // A list of pair jobs is all that reaches stdout: the lines of loading stay off it (a
    // failure that ends the run still says so on stderr).
    const int listingStdout = plan.pairJobs == PairJobs::List ? silenceStdout() : -1;
    RunState run;
    run.startSeconds = record.start.tv_sec;
    // Before anything is asked or written: a second run would mix its files with this one's.
    // Pair jobs run side by side and write only their own result files: they take no lock.
    const bool writesRunFiles = plan.pairJobs != PairJobs::List && plan.pairJobs != PairJobs::One;
    const LockResult locked =
        writesRunFiles ? takeRunLock(run.lock, databasePath) : LockResult::Held;
    if (locked != LockResult::Held) {
        msgRunLocked(locked, databasePath);
        waitForKey();
        return 1;
    }
    const SettingsRequest request{plan.settingsFile, plan.assignments, plan.unattended,
                                  plan.announceSettings, databasePath};
    if (!readRunSettings(run, argv[0], request))
        return 1;
    if (run.settings.workers > 1)
        returnFreedCloudsToTheSystem();
    deriveOutputNames(run.names, databasePath);
    // An earlier run stopped between the renames of its outputs left some that its record does
    // not vouch for: said before this run replaces them.
    if (writesRunFiles) {
        std::string when;
        bool ended = true;
        for (const std::string &path : outputsNotAsRecorded(run.names.runRecord, when, ended))
            msgOutputNotAsRecorded(path, when);
        if (!ended)
            msgLastRunDidNotEnd(run.names.runRecord);
    }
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
        for (const CloseScans &c :
             findCloseScans(run.scans, run.settings.GPSMINDIST, run.settings.GPSMAXDIST))
            msgCloseScans(run.scans[c.i], run.scans[c.k], c.spacing);
    }

    if (plan.pairJobs == PairJobs::List) {
        restoreStdout(listingStdout);
        printPairJobs(run);
        return 0;
    }
    if (plan.pairJobs == PairJobs::One)
        return runOnePairJob(run, modes[0], plan.pairJob, plan.pairDir, databasePath);
    std::vector<PairOutput> gathered;
    if (plan.pairJobs == PairJobs::Gather) {
        if (!gatherPairResults(run, modes[0], plan.pairDir, databasePath, gathered,
                               record.pairResults))
            return 1;
        record.gatheredFrom = plan.pairDir;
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

    // An output that is one of the run's inputs would destroy it: refused before anything is
    // written.
    const std::vector<NameCollision> collisions =
        findCollisions(runOutputs(run, allOperations), runInputs(run, files, run.settingsFile));
    if (!collisions.empty()) {
        for (const NameCollision &c : collisions)
            msgOutputIsInput(c.output, c.input);
        waitForKey();
        return 1;
    }

    // From here on every run leaves its record beside the database.
    if (twoDatasets)
        record.inputs.assign(files.begin(), files.begin() + 2);
    else
        record.inputs.push_back(databasePath);
    if (!run.settingsFile.empty())
        record.inputs.push_back(run.settingsFile);
    for (const ScanRecord &scan : run.scans)
        record.inputs.push_back(scan.bovFileName);
    for (int32_t mode : modes)
        record.steps.push_back(RunRecord::Step{mode, "not run"});
    // Before any output is renamed: a run stopped from here on leaves a record that says so,
    // beside the outputs of the earlier run it still vouches for. (Not written: the earlier
    // record stays, and its hashes tell the outputs this run renamed.)
    {
        RunRecord underWay = record;
        underWay.underWay = true;
        underWay.earlierOutputs = carriedOutputs(run.names.runRecord);
        writeRunRecord(run.names.runRecord, underWay, run);
    }
    record.outputs.push_back(run.names.runLog);
    if (allOperations & (kOpRegister | kOpEvaluate))
        noteBudgetBelowPair(run);
    stopRecorded(run, record, openRunLog(run));
    RunReport report;
    for (size_t step = 0; step < modes.size(); ++step) {
        const uint32_t operations = operationsOf(modes[step]);
        runOperations(run, operations, files, report, record,
                      plan.pairJobs == PairJobs::Gather ? &gathered : nullptr);
        record.steps[step].status = "done";
        // The next run mode sees the scans as a run on the updated database would.
        if ((operations & kOpAdjust) && step + 1 < modes.size()) {
            stopRecorded(run, record, reloadUpdatedDatabase(run, databasePath));
            placeScansFromGps(run.scans, run.globalOffset);
            followUpdatedDatabase(run.names);
        }
    }
    // Only pairs whose clouds could not be prepared write to the run log.
    const bool pairsNotPrepared = run.runLog && ftello(run.runLog) > 0;
    stopRecorded(run, record, closeRunLog(run));
    if (plan.unattended && pairsNotPrepared)
        record.reasons.push_back("pairs not prepared");
    if (plan.unattended && report.registeredWithoutAdjustment)
        record.reasons.push_back("no scan adjusted");
    else if (plan.unattended && !report.leftUnadjusted.empty())
        record.reasons.push_back("scans with registered pairs left unadjusted");
    if (plan.unattended && report.failedGlobalTest)
        record.reasons.push_back("global test failed");
    // Not one export file written: the exports failed; some missing: incomplete.
    const ExportTally &tally = report.exports;
    const bool exportsFailed =
        plan.unattended && tally.files > 0 && tally.failedFiles == tally.files;
    if (plan.unattended && tally.unreadScans > 0)
        record.reasons.push_back("point files not read for an export");
    if (plan.unattended && tally.failedFiles > 0)
        record.reasons.push_back(exportsFailed ? "no export file written"
                                               : "export files not written");
    record.exitStatus = exportsFailed ? 1 : record.reasons.empty() ? 0 : 3;
    // Under --mode a run without its record is incomplete.
    if (!recordRun(run, record, plan.unattended) && plan.unattended && record.exitStatus == 0)
        record.exitStatus = 3;
    if (!plan.unattended) {
        msgClosing();
        waitForKey();
        return 0;
    }
    msgUnattendedDone();
    fflush(stdout);
    if (pairsNotPrepared)
        msgPairsNotPrepared(run.names.runLog);
    // With no scan adjusted at all, that line says which scans were left.
    if (report.registeredWithoutAdjustment)
        msgNoScanAdjusted(report.adjustment, run.settings);
    else if (!report.leftUnadjusted.empty())
        msgScansLeftUnadjusted(report.leftUnadjusted);
    if (report.failedGlobalTest)
        msgGlobalTestFailed(report.test);
    if (tally.unreadScans > 0)
        msgScansNotExported(tally.unreadScans);
    if (exportsFailed)
        msgExportsFailed(tally.files);
    else if (tally.failedFiles > 0)
        msgExportsIncomplete(tally.failedFiles, tally.files);
    return record.exitStatus;
}
