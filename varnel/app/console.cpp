#include "varnel/app/console.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "varnel/app/run_menu.h"
#include "varnel/setup/settings_table.h"

namespace varnel {

static bool keyWaits = true; // false for a run of --mode: nobody is there to press a key

void msgUsage(FILE *out) {
    fprintf(out,
            "Usage: varnel [options] DATABASE [SECOND]\n"
            "Registers a terrestrial laser-scanning survey of GPS-placed scans (the scan\n"
            "database DATABASE), evaluates and exports it. Without --mode it shows the\n"
            "settings and a menu of run modes and pauses for the Enter key.\n"
            "\n"
            "Options:\n"
            "  --mode LIST          run without menu or pauses: one run mode 1 to 8, or a\n"
            "                       comma-separated list of run modes 1 to 5 and 7, run in\n"
            "                       that order on the scans as the one before left them\n"
            "                       (1 register, 2 evaluate, 3 matrices, 4 text clouds,\n"
            "                       5 targets, 6 run modes 1 to 5, 7 merged cloud, 8 RMS of\n"
            "                       the two text point files DATABASE and SECOND)\n"
            "  --settings FILE      read the settings from FILE instead of ipcreg.txt beside\n"
            "                       the program; a FILE that cannot be read is an error\n"
            "  --set KEY=VALUE      set a settings key after the file is read (repeatable)\n"
            "  -h, --help           print this help and exit\n"
            "  --version            print the version and exit\n"
            "\n"
            "Exit status:\n"
            "  0  the run went through\n"
            "  1  the run stopped: quit, an input check with --mode, or a file it needs\n"
            "  2  the command line is wrong\n"
            "  3  with --mode: the run went through, but some pairs could not be prepared\n"
            "     or no scan was adjusted (the reason is on standard error)\n"
            "\n"
            "Example:\n"
            "  varnel --mode 1,2,7 survey.csv              register, evaluate the result, merge\n"
            "  varnel --mode 2 --set MAXITER=30 survey.csv  evaluate only\n");
}

void msgVersion() { printf("varnel %s\n", SURVEY_VERSION); }

void msgCommandLineError(const char *reason) {
    fprintf(stderr, "varnel: %s\n", reason);
    msgUsage(stderr);
}

void msgModeListRefused(ModeListResult why, const std::string &piece) {
    const char *reason = "";
    switch (why) {
    case ModeListResult::Valid:
        return;
    case ModeListResult::NotANumber:
        reason = "is not a run mode";
        break;
    case ModeListResult::NoSuchMode:
        reason = "is no run mode: the run modes are 1 to 8";
        break;
    case ModeListResult::NotInList:
        reason = "runs only alone: a list holds run modes 1 to 5 and 7";
        break;
    case ModeListResult::Repeated:
        reason = "is given twice";
        break;
    }
    fprintf(stderr, "varnel: --mode: \"%s\" %s\n", piece.c_str(), reason);
    msgUsage(stderr);
}

void msgAssignmentRefused(AssignmentResult why, const std::string &assignment) {
    const size_t equals = assignment.find('=');
    const std::string key = assignment.substr(0, equals);
    switch (why) {
    case AssignmentResult::Applied:
        return;
    case AssignmentResult::NoEquals:
        fprintf(stderr, "varnel: --set %s: write KEY=VALUE\n", assignment.c_str());
        break;
    case AssignmentResult::UnknownKey:
        fprintf(stderr, "varnel: --set %s: unknown key \"%s\" (nearest key: %s)\n",
                assignment.c_str(), key.c_str(), nearestSettingKey(key).c_str());
        break;
    case AssignmentResult::BadValue:
        fprintf(stderr, "varnel: --set %s: the value of %s does not convert\n", assignment.c_str(),
                key.c_str());
        break;
    }
    msgUsage(stderr);
}

void msgNoDatabase() {
    fprintf(stderr, "varnel: no scan database (DATABASE) on the command line\n");
    msgUsage(stderr);
}

void msgNoSecondFile() {
    fprintf(stderr, "varnel: --mode 8 compares two text point files: give DATABASE and SECOND\n");
    msgUsage(stderr);
}

// A word of an input line as it can be shown on one line: bytes that are not
// printable as \xNN, and at most 40 characters of it.
static std::string shown(const std::string &word) {
    std::string text;
    for (size_t i = 0; i < word.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    if (word.size() > 40)
        text += "...";
    return text;
}

static const char *levelOf(bool isError) { return isError ? "error" : "warning"; }

void msgSettingsRead(const std::string &path) {
    fprintf(stderr, "varnel: settings read from %s\n", path.c_str());
}

void msgSettingsFileUnreadable(const std::string &path) {
    fprintf(stderr, "varnel: error: the settings file %s cannot be read\n", path.c_str());
}

void msgSettingsProblem(const std::string &path, const SettingsProblem &problem, bool isError) {
    const SettingLineCheck &c = problem.check;
    const char *level = levelOf(isError);
    switch (c.kind) {
    case SettingLineCheck::Unused:
    case SettingLineCheck::Applied:
        return;
    case SettingLineCheck::NoValue:
        fprintf(stderr, "varnel: %s: %s:%u: the value of %s does not convert; %s keeps its value\n",
                level, path.c_str(), problem.line, c.key.c_str(), c.key.c_str());
        return;
    case SettingLineCheck::Misplaced:
        fprintf(
            stderr,
            "varnel: %s: %s:%u: the line is ignored: the key %s must start the line, followed by one blank\n",
            level, path.c_str(), problem.line, c.key.c_str());
        return;
    case SettingLineCheck::UnknownKey:
        fprintf(stderr,
                "varnel: %s: %s:%u: unknown key \"%s\", the line is ignored (nearest key: %s)\n",
                level, path.c_str(), problem.line, shown(c.word).c_str(), c.key.c_str());
        return;
    case SettingLineCheck::TooLong:
        fprintf(
            stderr,
            "varnel: %s: %s:%u: the line is longer than 65536 characters: the file is not read past it\n",
            level, path.c_str(), problem.line);
        return;
    }
}

void msgSettingRange(const SettingRangeProblem &p, bool isError) {
    const char *level = levelOf(isError);
    switch (p.kind) {
    case SettingRangeProblem::Threads:
        fprintf(
            stderr,
            "varnel: %s: THREADS is %.0f as read: it must be 0 (one worker per core) to %.0f%s\n",
            level, p.value, p.bound, isError ? "" : "; THREADS 0 is used");
        return;
    case SettingRangeProblem::MemoryNegative:
        fprintf(stderr,
                "varnel: %s: MAXMEMORY is %g: it must be 0 (half the physical memory) or more%s\n",
                level, p.value, isError ? "" : "; MAXMEMORY 0 is used");
        return;
    case SettingRangeProblem::CubeNotPositive:
        fprintf(stderr, "varnel: warning: %s is %g: a cube size must be above 0\n", p.key, p.value);
        return;
    case SettingRangeProblem::BelowOne:
        fprintf(stderr, "varnel: warning: %s is %g: it must be at least 1\n", p.key, p.value);
        return;
    case SettingRangeProblem::WindowEmpty:
        fprintf(
            stderr,
            "varnel: warning: MAXDISTFINAL (%g) is not above MINDISTINITIAL (%g): no correspondence can be kept\n",
            p.value, p.bound);
        return;
    }
}

void msgScanRowProblem(const std::string &path, const ScanRowProblem &p, bool isError) {
    const char *level = levelOf(isError);
    if (p.headerIsRow)
        fprintf(
            stderr,
            "varnel: %s: %s:1: line 1 holds a scan row, but line 1 is always the header: the row is left out\n",
            level, path.c_str());
    else if (p.check.empty)
        fprintf(stderr, "varnel: %s: %s:%u: the line is empty: it is left out\n", level,
                path.c_str(), p.line);
    else
        fprintf(
            stderr,
            "varnel: %s: %s:%u: the row does not parse at column %s (missing, not a number, or a blank before its separator): it is left out\n",
            level, path.c_str(), p.line, kScanColumns[p.check.column]);
}

void msgScanFileProblem(const std::string &bovFileName, const ScanFileProblem &problem) {
    if (problem.missing && strcmp(problem.what, "missing") == 0)
        fprintf(stderr, "varnel: warning: scan file %s is missing\n", bovFileName.c_str());
    else if (problem.missing)
        fprintf(stderr, "varnel: warning: scan file %s is %s, not a regular file: it is not read\n",
                bovFileName.c_str(), problem.what);
    else
        fprintf(stderr, "varnel: warning: scan file %s holds no points\n", bovFileName.c_str());
}

void msgStoppedAtChecks() {
    fprintf(stderr, "varnel: stopped by the input checks above; nothing was written\n");
}

void msgUnattendedDone() { printf("100 percent complete \n"); }

void msgPairsNotPrepared(const std::string &runLog) {
    fprintf(
        stderr,
        "varnel: incomplete: some pairs could not be prepared (their point files could not be read); the run log %s names them\n",
        runLog.c_str());
}

void msgNoScanAdjusted() {
    fprintf(
        stderr,
        "varnel: incomplete: no scan was adjusted: no pair had more than MINNUMPTS points and an RMS below RMSTHRESH\n");
}

void msgSettingsNotOpened(const char *path) {
    printf("Could not open master input file %s\n", path);
    printf("Make sure this file is in the same directory as the program \n");
    printf("USING DEFAULT VALUES!!!!\n");
}

// One key's part of the summary, as its row shapes it.
static void printSettingPart(FILE *out, const SettingRow &row, const Settings &s) {
    const SummaryShape &shape = row.summary;
    if (shape.heading)
        fputs(shape.heading, out);
    if (shape.choices) {
        const int32_t value = s.*row.integer;
        const char *text = shape.otherwise;
        for (size_t c = 0; c < shape.choiceCount; ++c)
            if (shape.choices[c].value == value)
                text = shape.choices[c].text;
        if (text)
            fputs(text, out);
        return;
    }
    if (!shape.before)
        return;
    fputs(shape.before, out);
    if (row.type == SettingType::Real)
        fprintf(out, "%lf", s.*row.real);
    else
        fprintf(out, "%i", s.*row.integer);
    fputs(shape.after, out);
}

void printSummary(FILE *out, const Settings &s, const OutputNames &names,
                  const char *databasePath) {
    fprintf(out, "Input file Summary:  \n");
    fprintf(out, " \n");
    fprintf(out, "Scan Database file name: %s \n\n", databasePath);
    for (size_t r = 0; r < kSettingRowCount; ++r)
        printSettingPart(out, kSettingRows[r], s);
    fprintf(out, " \n");
    fprintf(out, " OUTPUT DATAFILES \n");
    fprintf(out, "   Varnel output file name: %s \n", names.registrationTable.c_str());
    fprintf(out, "   Scan Rotate output file name: %s \n", names.rotationTable.c_str());
    fprintf(out, "   RMSCheck output file name: %s \n", names.rmsTable.c_str());
    fprintf(out, "   Log output file name: %s \n", names.runLog.c_str());
    fprintf(out, " \n");
    fprintf(out, " \n");
    fprintf(out, "OUTPUT FILES WILL BE OVERWRITTEN IF THEY EXIST! \n");
    fprintf(out, " \n");
}

void msgRunMenu() {
    printf("Please verify that options are correct \n");
    printf("and enter regmode of operation\n");
    for (size_t e = 0; e < kRunMenuSize; ++e)
        printf("%i = %s", kRunMenu[e].mode, kRunMenu[e].label);
}

void msgAfterMenuAnswer() { printf("\n"); }

void msgAdjustmentLeftScans(const AdjustmentSummary &summary, const Settings &settings) {
    fprintf(stderr, "Adjustment: %u of %u scans adjusted; the others keep their pose\n",
            summary.adjusted, summary.scans);
    const AdjustmentSummary::Rejected &rms = summary.byRms, &count = summary.byCount;
    fprintf(stderr, "  %u pairs rejected by RMSTHRESH %lf", rms.pairs, settings.RMSTHRESH);
    if (rms.pairs > 0)
        fprintf(stderr, ": rms %lf to %lf, points %u to %u", rms.rmsLow, rms.rmsHigh, rms.pointsLow,
                rms.pointsHigh);
    fprintf(stderr, "\n");
    fprintf(stderr, "  %u pairs rejected by MINNUMPTS %i", count.pairs, settings.MINNUMPTS);
    if (count.pairs > 0)
        fprintf(stderr, ": rms %lf to %lf, points %u to %u", count.rmsLow, count.rmsHigh,
                count.pointsLow, count.pointsHigh);
    fprintf(stderr, "\n");
}

void msgRestart() {
    printf("RESTART PROGRAM BY DRAGGING AND DROPPING SURVEY DATABASE INTO EXE!!!\n");
}

void msgDatabasePathTooShort(const char *path) {
    printf(
        "Scan database name \"%s\" is too short: output file names replace its last four characters (the extension, such as .csv).\n",
        path);
    printf("RESTART PROGRAM BY DRAGGING AND DROPPING SURVEY DATABASE INTO EXE!!!\n");
}

void msgSecondPointFileMissing(const char *firstPointFile) {
    printf(
        "Run mode 8 compares two text point files, but only %s was given: the second point file (dataset B) is missing.\n",
        firstPointFile);
    printf("RESTART PROGRAM BY DRAGGING AND DROPPING BOTH POINT FILES INTO EXE!!!\n");
}

void msgCheckFileNames() {
    printf(
        " Please check that all filenames are correct and that the program has correctly matched up scans correctly \n");
    printf(" and press Enter to continue.  \n");
    printf(" \n");
}

void msgRegistering() { printf("REGISTERING SCANS\n"); }

void msgRegistrationComplete() {
    printf("REGISTRATION OF SCANS COMPLETE\n");
    printf("\n");
}

void msgEvaluating() { printf("EVALUATING RMS OF SCANS\n"); }

void msgEvaluationComplete() {
    printf("EVALUATION OF RMS COMPLETE\n");
    printf("\n");
}

void msgClosing() {
    printf("100 percent complete \n");
    printf("Press ENTER to close the program  \n");
}

int readCheckAnswer() {
    fflush(stdout);
    return getchar();
}

void waitForKey() {
    fflush(stdout);
    if (!keyWaits)
        return;
    (void)getchar(); // EOF goes on: unattended runs never hang
}

void setKeyWaits(bool waits) { keyWaits = waits; }

void msgRunAborted(const Outcome &failure) {
    if (failure.kind == Outcome::NotOpened)
        printf("Unable to open file: %s\n", failure.path.c_str());
    else if (failure.kind == Outcome::NotWritten)
        printf("Unable to write file: %s\n", failure.path.c_str());
    else
        return;
    printf("Please verify the location of the file and try again. ABORTING PROGRAM!!!\n");
}

void abortRun(const Outcome &failure) {
    msgRunAborted(failure);
    waitForKey();
    exit(1);
}

} // namespace varnel
