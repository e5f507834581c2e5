// varnel/app/console.h: the lines of the run itself (the settings summary,
// the menu, the driver's lines, the pauses) and the one fatal exit.
#pragma once

#include <cstdio>

#include "varnel/app/run_plan.h"
#include "varnel/registration/adjustment_summary.h"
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
void msgCommandLineError(const char *reason);
void msgModeListRefused(ModeListResult why, const std::string &piece);
void msgAssignmentRefused(AssignmentResult why, const std::string &assignment);
void msgNoDatabase();
void msgNoSecondFile();

// The input checks, on stderr, each line a warning or, when `isError`, an
// error that stops a run of --mode before it writes anything.
void msgSettingsRead(const std::string &path);
void msgSettingsFileUnreadable(const std::string &path);
void msgSettingsProblem(const std::string &path, const SettingsProblem &problem, bool isError);
void msgSettingRange(const SettingRangeProblem &problem, bool isError);
void msgScanRowProblem(const std::string &path, const ScanRowProblem &problem, bool isError);
void msgScanFileProblem(const std::string &bovFileName, const ScanFileProblem &problem);
void msgStoppedAtChecks();

// The end of a run of --mode: the line that closes it, and on stderr why a
// run that went through is incomplete.
void msgUnattendedDone();
void msgPairsNotPrepared(const std::string &runLog);
void msgNoScanAdjusted();

// The settings file is missing: three lines; the run goes on with defaults.
void msgSettingsNotOpened(const char *path);

// The settings summary, from "Input file Summary:" to the line after the
// overwrite warning, written to `out`: every key the settings table shows,
// as read (ALPHATHRESH in degrees), and the output names.
void printSummary(FILE *out, const Settings &s, const OutputNames &names, const char *databasePath);

// The run menu, from the settings table of run modes.
void msgRunMenu();
void msgAfterMenuAnswer();

void msgRestart();
void msgDatabasePathTooShort(const char *path);
void msgSecondPointFileMissing(const char *firstPointFile);
void msgCheckFileNames();
void msgRegistering();
void msgRegistrationComplete();
void msgEvaluating();
void msgEvaluationComplete();

// On stderr, when the adjustment left scans as they were (some or all): how
// many it adjusted out of how many, and the pairs that RMSTHRESH and
// MINNUMPTS kept out, with the range of their rms and point counts.
void msgAdjustmentLeftScans(const AdjustmentSummary &summary, const Settings &settings);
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
