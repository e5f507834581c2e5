// varnel/app/console.h: the lines of the run itself (the settings summary,
// the menu, the driver's lines, the pauses) and the one fatal exit.
#pragma once

#include <cstdio>

#include "varnel/app/run_plan.h"
#include "varnel/registration/adjustment_summary.h"
#include "varnel/registration/survey_adjustment.h"
#include "varnel/setup/outcome.h"
#include "varnel/setup/run_state.h"
#include "varnel/setup/scan_database.h"
#include "varnel/setup/settings_file.h"

namespace varnel {

// The command line: the usage with every option and an example (on `out`),
// the version, and a command line that cannot run (its reason, then the
// usage, on stderr).
void msgUsage(FILE *out);
void msgVersion();
// Every settings key, one a line: "KEY (default VALUE): what it does".
void msgSettingsHelp();
void msgCommandLineError(const char *reason);
void msgModeListRefused(ModeListResult why, const std::string &piece);
void msgAssignmentRefused(AssignmentResult why, const std::string &assignment);
void msgNoDatabase();
void msgNoSecondFile();
void msgQuietWithoutMode(); // --quiet without --mode, then the usage
void msgPairJobsRefused(PairJobsResult why, const std::string &bad);

// The input checks, on stderr, each line a warning or, when `isError`, an
// error that stops a run of --mode before it writes anything.
void msgSettingsRead(const std::string &path);
void msgSettingsReadBesideDatabase(const std::string &path, const std::string &besideProgram);
void msgNoSettingsFile(const std::string &besideProgram, const std::string &besideDatabase);
void msgSettingsFileUnreadable(const std::string &path);
void msgSettingsProblem(const std::string &path, const SettingsProblem &problem, bool isError);
// `origin` names where the key at fault was set ("FILE:LINE", "--set ...").
void msgSettingRange(const SettingRangeProblem &problem, const std::string &origin, bool isError);
void msgScanRowProblem(const std::string &path, const ScanRowProblem &problem, bool isError);
void msgScanFileProblem(const std::string &bovFileName, const ScanFileProblem &problem);
void msgCloseScans(const ScanRecord &a, const ScanRecord &b, double spacing);
void msgStoppedAtChecks();

// The end of a run of --mode: the line that closes it, and on stderr why a
// run that went through is incomplete.
void msgUnattendedDone();
void msgPairsNotPrepared(const std::string &runLog);
// No scan adjusted: with SOLVER 1 how many registered pairs the solver
// refused, by reason, and how many of the others RMSTHRESH and MINNUMPTS
// kept out; with SOLVER 0 (whose solver refuses none) the documented line.
void msgNoScanAdjusted(const AdjustmentSummary &summary, const Settings &settings);
void msgScansNotExported(uint32_t scans);
void msgExportsFailed(uint32_t files);
void msgExportsIncomplete(uint32_t failed, uint32_t files);
// The scans that have registered pairs and were left unadjusted, by PID on one line.
void msgScansLeftUnadjusted(const std::vector<int32_t> &PIDs);
// The survey adjustment's global test failed: its variance factor, bound and
// the largest misfit; with ADJUSTXY 0 the hint to solve the horizontal too.
void msgGlobalTestFailed(const NetworkTest &test);
// A run record that could not be written (`error`) and the earlier one removed
// (`removeError` 0) or not; "incomplete" under --mode, else a warning.
void msgRunRecordNotWritten(const std::string &path, int error, int removeError, bool isIncomplete);
// An output the run record of the last run lists that holds other bytes
// now ("table" for a .csv file, else "file"), `when` the record's end.
void msgOutputNotAsRecorded(const std::string &path, const std::string &when);
// The run record of the last run is the one it wrote as it began: it was stopped.
void msgLastRunDidNotEnd(const std::string &record);

// The settings file is missing: three lines; the run goes on with defaults.
void msgSettingsNotOpened(const char *path);

// The settings summary, from "Input file Summary:" to the line after the
// overwrite warning, written to `out`: every key the settings table shows,
// as read (ALPHATHRESH in degrees), and the output names.
void printSummary(FILE *out, const Settings &s, const OutputNames &names, const char *databasePath);

// The run menu, from the settings table of run modes.
void msgRunMenu();
void msgAfterMenuAnswer();

// On stderr: another run holds the database or the current folder; this one
// wrote nothing.
void msgRunLocked(LockResult why, const std::string &databasePath);

// On stderr: the output `output` is the input `input` itself; the run
// stops before writing anything.
void msgOutputIsInput(const std::string &output, const std::string &input);

void msgRestart();
void msgDatabasePathTooShort(const char *path);
void msgSecondPointFileMissing(const char *firstPointFile);
void msgCheckFileNames();
void msgRegistering();
void msgRegistrationComplete();
void msgEvaluating();
void msgEvaluationComplete();

// On stderr, when the adjustment left scans as they were (some or all): how
// many it adjusted out of how many, the pairs that RMSTHRESH and MINNUMPTS
// kept out, with the range of their rms and point counts, and with SOLVER 1
// the pairs its solver refused, by reason.
void msgAdjustmentLeftScans(const AdjustmentSummary &summary, const Settings &settings);
// On stderr, after the survey adjustment: a heading, then one line per
// adjusted scan with the standard deviations of its yaw (degrees), height
// and, with `xy`, x and y.
void msgAdjustmentSigmas(const std::vector<ScanSigma> &sigmas, bool xy);
// On stderr, after those: a line when nothing fixes the survey's
// orientation, the global test's line, and one line per pair that fails its
// w-test.
void msgAdjustmentTest(const NetworkTest &test);
void msgClosing();

// The check pause: reads one character and returns it (EOF at the end of
// input, which, like every character but 'x', lets the run go on).
int readCheckAnswer();

// Waits for one character on standard input; at the end of input it goes on,
// so that a run with piped answers never hangs. After setKeyWaits(false) (a
// run of --mode) it returns at once.
void waitForKey();
void setKeyWaits(bool waits);

// The two lines that report a failure the run cannot go on after: "Unable to
// open file: %s\n" or "Unable to write file: %s\n" with the failure's path,
// then the abort line. Prints nothing for an outcome that is done.
void msgRunAborted(const Outcome &failure);

// Reports `failure` (msgRunAborted), waits for one character and ends the
// process with status 1: the one fatal exit of varnel.
[[noreturn]] void abortRun(const Outcome &failure);

// Goes on after an operation that is done; ends the run on a failure.
inline void stopOnFailure(const Outcome &outcome) {
    if (!outcome.ok())
        abortRun(outcome);
}

} // namespace varnel
