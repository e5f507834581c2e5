/*
 * Turns the results of a run into console text and handles its pauses; callers pass in what was
 * found, and the code here picks the wording and the stream. A refused command line gets its
 * reason and then the usage through msgUsage, both on stderr, as are the input checks and the
 * reasons a run is incomplete, while the menu, prompts and progress lines go to standard output.
 * Text taken from input files is mostly passed through shown() before it is printed. The one piece
 * of state kept between calls is keyWaits, which setKeyWaits must change before the waitForKey it
 * is meant to affect. A fatal failure goes through abortRun, which reports it, waits and exits
 * with status 1.
 */
#include "varnel/app/console.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "varnel/app/run_menu.h"
#include "varnel/setup/angles.h"
#include "varnel/setup/console_text.h"
#include "varnel/setup/settings_table.h"

namespace varnel {

// Read by waitForKey alone; readCheckAnswer reads standard input whatever this says, so a caller
// that must not block there has to skip that call itself.
static bool keyWaits = true; // false for a run of --mode: nobody is there to press a key

// The stream is a parameter because the refusals below send the usage to stderr, after their
// reason. The text is itself the format string, so a percent sign added to it must be written
// twice.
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
            "  --list-pairs         with --mode 1 or 2: print the pair jobs, one a line:\n"
            "                       K, the two PIDs, the two point files, MiB (tab-separated)\n"
            "  --pair K --into DIR  with --mode 1 or 2: do pair job K only and write its\n"
            "                       result file DIR/pair_K.txt\n"
            "  --gather DIR         with --mode 1 or 2: finish the run from the result files\n"
            "                       in DIR, as the whole run would have\n"
            "  --quiet              with --mode: print only what went wrong (standard error);\n"
            "                       nothing on standard output but a list of pair jobs\n"
            "  --help-settings      print every settings key with its default and meaning,\n"
            "                       and exit\n"
            "  -h, --help           print this help and exit\n"
            "  --version            print the version and exit\n"
            "\n"
            "Exit status:\n"
            "  0  the run went through\n"
            "  1  the run stopped: quit, an input check with --mode, or a file it needs;\n"
            "     with --mode also when not one export file could be written\n"
            "  2  the command line is wrong\n"
            "  3  with --mode: the run went through, but some pairs could not be prepared,\n"
            "     a scan with registered pairs was left unadjusted, the survey adjustment\n"
            "     failed its global test, a scan's point file could not be read for an\n"
            "     export or some export files could not be written (the reason is on\n"
            "     standard error)\n"
            "\n"
            "Example:\n"
            "  varnel --mode 1,2,7 survey.csv              register, evaluate the result, merge\n"
            "  varnel --mode 2 --set MAXITER=30 survey.csv  evaluate only\n"
            "  varnel --mode 1 --pair 3 --into jobs survey.csv  register the third pair only\n");
}

void msgVersion() { printf("varnel %s\n", SURVEY_VERSION); }

// The rows are printed in table order, so the order of kSettingRows is the order of the help.
void msgSettingsHelp() {
    for (size_t i = 0; i < kSettingRowCount; ++i) {
        const SettingRow &row = kSettingRows[i];
        // The lookup takes the key as the table stores it, with its last character, while the line
        // printed leaves that character out. A key without a description gives null, which is
        // printed as an empty text.
        const char *text = settingDescription(row.key);
        // The precision cuts the last character off the stored key: a key stored with 8 characters
        // shows 7. The cast is needed because the precision of "%.*s" must be an int, and strlen
        // yields a size_t.
        printf("%.*s (default %g): %s\n", static_cast<int>(strlen(row.key) - 1), row.key,
               row.byDefault, text ? text : "");
    }
}

void msgCommandLineError(const char *reason) {
    fprintf(stderr, "varnel: %s\n", reason);
    msgUsage(stderr);
}

// Builds one sentence from the quoted piece and a reason that begins with a verb, so a new reason
// must read on from the piece: "9" with NoSuchMode becomes: "9" is no run mode: the run modes are
// 1 to 8.
void msgModeListRefused(ModeListResult why, const std::string &piece) {
    const char *reason = "";
    switch (why) {
    // Valid leaves before the print, so neither a reason nor the usage appears for a list that was
    // accepted.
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
    // Only the first '=' separates, so "MAXITER=30" gives the key "MAXITER" and a further '='
    // would belong to the value. Without any '=' find returns npos and substr takes the whole
    // text, which does no harm because the NoEquals message does not print the key.
    const size_t equals = assignment.find('=');
    const std::string key = assignment.substr(0, equals);
    switch (why) {
    case AssignmentResult::Applied:
        return;
    case AssignmentResult::NoEquals:
        fprintf(stderr, "varnel: --set %s: write KEY=VALUE\n", assignment.c_str());
        break;
    // The suggestion is looked up from the key as typed, without its value, so that the value
    // cannot influence which key counts as nearest.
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

void msgQuietWithoutMode() {
    fprintf(stderr, "varnel: --quiet goes with --mode (the menu needs standard output)\n");
    msgUsage(stderr);
}

void msgNoSecondFile() {
    fprintf(stderr, "varnel: --mode 8 compares two text point files: give DATABASE and SECOND\n");
    msgUsage(stderr);
}

// `bad` is printed for NotOneMode and BadJobNumber only; for the other results its content does
// not matter and it may be empty.
void msgPairJobsRefused(PairJobsResult why, const std::string &bad) {
    switch (why) {
    case PairJobsResult::Valid:
        return;
    case PairJobsResult::WithoutMode:
        fprintf(stderr, "varnel: --list-pairs, --pair and --gather go with --mode 1 or --mode 2\n");
        break;
    // Here `bad` stands behind "--mode" and so has to be the mode list, whereas for BadJobNumber
    // it has to be the value of --pair.
    case PairJobsResult::NotOneMode:
        fprintf(stderr, "varnel: --mode %s: pair jobs are those of run mode 1 or 2 alone\n",
                bad.c_str());
        break;
    case PairJobsResult::MoreThanOne:
        fprintf(stderr, "varnel: give one of --list-pairs, --pair and --gather\n");
        break;
    case PairJobsResult::PairWithoutInto:
        fprintf(stderr, "varnel: --pair K needs --into DIR, the folder of its result file\n");
        break;
    case PairJobsResult::IntoWithoutPair:
        fprintf(stderr, "varnel: --into DIR goes with --pair K\n");
        break;
    case PairJobsResult::BadJobNumber:
        fprintf(stderr, "varnel: --pair: \"%s\" is not a job number (1 or more)\n", bad.c_str());
        break;
    case PairJobsResult::EmptyFolder:
        fprintf(stderr, "varnel: --into and --gather need a folder\n");
        break;
    }
    // Reached by each refusal through its break; Valid has returned above, so an accepted command
    // line never prints the usage.
    msgUsage(stderr);
}

// A word of an input line as it can be shown on one line: bytes that are not
// printable as \xNN, and at most 40 characters of it.
static std::string shown(const std::string &word) {
    std::string text;
    // The limit counts bytes of the input and not of the result: 40 unprintable bytes become 160
    // characters, as each takes four.
    for (size_t i = 0; i < word.size() && i < 40; ++i) {
        // Where char is signed, a byte such as 0xC3 would be negative and print as a long run of F
        // digits; as unsigned char it stays within 0 to 255 and fits two hex digits.
        const unsigned char c = static_cast<unsigned char>(word[i]);
        // Bytes from 0x7f upwards are escaped too, so a UTF-8 letter outside ASCII shows as
        // several escapes, for example \xC3\xA9. Tabs, line breaks and terminal control bytes thus
        // cannot break up the message line.
        if (c < 0x20 || c >= 0x7f) {
            // An escape is four characters and the terminating null, so eight bytes are enough.
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    // A word of exactly 40 bytes is shown without dots; from 41 bytes on the dots tell the reader
    // that something was cut.
    if (word.size() > 40)
        text += "...";
    return text;
}

// Keeps the word for the severity the same in the input checks that can be either; it only words
// the message, and stopping the run is left to the caller.
static const char *levelOf(bool isError) { return isError ? "error" : "warning"; }

void msgSettingsRead(const std::string &path) {
    fprintf(stderr, "varnel: settings read from %s\n", path.c_str());
}

// Names the path that was looked for beside the program as well, so that the user sees why the
// file beside the database was taken.
void msgSettingsReadBesideDatabase(const std::string &path, const std::string &besideProgram) {
    fprintf(stderr, "varnel: settings read from %s (beside the database; there is no %s)\n",
            path.c_str(), besideProgram.c_str());
}

void msgNoSettingsFile(const std::string &besideProgram, const std::string &besideDatabase) {
    // One path is named when there was no second place to look or when both places are the same
    // file; otherwise the message would read "neither X nor X".
    if (besideDatabase.empty() || besideDatabase == besideProgram)
        fprintf(stderr, "varnel: no settings file: %s cannot be read; the defaults are used\n",
                besideProgram.c_str());
    else
        fprintf(stderr,
                "varnel: no settings file: neither %s nor %s can be read; the defaults are used\n",
                besideProgram.c_str(), besideDatabase.c_str());
}

void msgSettingsFileUnreadable(const std::string &path) {
    fprintf(stderr, "varnel: error: the settings file %s cannot be read\n", path.c_str());
}

// The fields of the check are read according to its kind, so a field matters only in the cases
// that print it. The path and line number come first after the level, in the form "FILE:LINE".
void msgSettingsProblem(const std::string &path, const SettingsProblem &problem, bool isError) {
    const SettingLineCheck &c = problem.check;
    const char *level = levelOf(isError);
    switch (c.kind) {
    // Lines without a fault are silent, so the caller may hand over a check without sorting these
    // kinds out first.
    case SettingLineCheck::Unused:
    case SettingLineCheck::Applied:
        return;
    case SettingLineCheck::NotWhole:
        // The number actually used is printed beside the text it came from: with the value "0,5"
        // and `taken` 0 the message ends in "is read as 0", which makes the lost part visible.
        fprintf(
            stderr,
            "varnel: %s: %s:%u: the value \"%s\" of %s does not convert whole (write the number alone, with a decimal point): %s is read as %g\n",
            level, path.c_str(), problem.line, shown(c.value).c_str(), c.key.c_str(), c.key.c_str(),
            c.taken);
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
    // For this kind the fields change their roles: `word` is what the line held and `key` is the
    // nearest known key, not the key of the line. Swapping them would suggest the misspelt word as
    // its own correction.
    case SettingLineCheck::UnknownKey:
        fprintf(stderr,
                "varnel: %s: %s:%u: unknown key \"%s\", the line is ignored (nearest key: %s)\n",
                level, path.c_str(), problem.line, shown(c.word).c_str(), c.key.c_str());
        return;
    // The limit is written out in the text, so it has to be changed here too when the reader's
    // limit changes. The message says that the rest of the file is lost, because later settings
    // then keep their values.
    case SettingLineCheck::TooLong:
        fprintf(
            stderr,
            "varnel: %s: %s:%u: the line is longer than 65536 characters: the file is not read past it\n",
            level, path.c_str(), problem.line);
        return;
    }
}

// The values a range admits, as a message states them: "above 0", "0 or 1".
static std::string rangeText(const SettingRange &range) {
    // A wording supplied by the table wins over the one built from the kind and bounds, for ranges
    // the general forms do not describe well.
    if (range.text)
        return range.text;
    // "%g" writes at most six significant digits with a sign and an exponent, so 32 bytes hold any
    // double. The bound is formatted ahead of the switch because three of the kinds use it.
    char number[32];
    snprintf(number, sizeof number, "%g", range.bound);
    switch (range.kind) {
    // Leaves the switch for the "any value" at the end, which also serves a kind that has no case
    // here.
    case SettingRange::Any:
        break;
    case SettingRange::Above:
        return std::string("above ") + number;
    case SettingRange::AtLeast:
        return std::string("at least ") + number;
    case SettingRange::Within: {
        char upper[32];
        snprintf(upper, sizeof upper, "%g", range.upper);
        return std::string(number) + " to " + upper;
    }
    case SettingRange::OneOf: {
        // Joins the choices with commas and puts "or" before the last: 0, 1 and 2 give "0, 1 or
        // 2", and two choices give "0 or 1" without a comma. An empty list gives an empty text.
        std::string text;
        for (size_t c = 0; c < range.choiceCount; ++c) {
            if (c > 0)
                text += c + 1 == range.choiceCount ? " or " : ", ";
            text += std::to_string(range.choices[c]);
        }
        return text;
    }
    }
    return "any value";
}

// Handles two sorts of problem: one value outside the range of its own key, and a pair of keys
// whose values contradict each other. `p.row` is used as an index into kSettingRows without a
// check, so it must be a valid row even for a pair.
void msgSettingRange(const SettingRangeProblem &p, const std::string &origin, bool isError) {
    const SettingRow &row = kSettingRows[p.row];
    // Cuts the last character of the stored key, as msgSettingsHelp does, so that the key is shown
    // as a user writes it.
    const std::string key(row.key, strlen(row.key) - 1);
    if (p.kind == SettingRangeProblem::OutOfRange) {
        // A value no run can take is replaced at the menu; the message says by what.
        std::string instead;
        // The replacement is announced only for a warning, since with `isError` the run stops and
        // no value is used. A row whose range is not marked `refused` keeps the value as given, so
        // nothing is announced for it either.
        if (!isError && row.range.refused) {
            char byDefault[32];
            snprintf(byDefault, sizeof byDefault, "%g", row.byDefault);
            instead = "; " + key + " " + byDefault + " is used";
        }
        // An integer key is shown whole: "%g" would round a large one.
        char value[32];
        // Both formats take a double, so the choice changes the digits and not the argument:
        // 1234567 prints as 1234567 for an integer key, but as 1.23457e+06 with "%g".
        snprintf(value, sizeof value, row.type == SettingType::Integer ? "%.0f" : "%g", p.value);
        fprintf(stderr, "varnel: %s: %s: %s is %s: it must be %s%s\n", levelOf(isError),
                origin.c_str(), key.c_str(), value, rangeText(row.range).c_str(), instead.c_str());
        return;
    }
    // A problem that is not OutOfRange must carry a window, because the pointer is followed
    // without a test.
    const SettingWindow &w = *p.window;
    // `p.value` belongs to the key named by `high` and `p.otherValue` to the one named by `low`.
    // With `strict` equal values are a fault too, hence "not above": 5 against 5 reads "(5) is not
    // above ... (5)". Without it only a smaller upper value is a fault, hence "below".
    fprintf(stderr, "varnel: %s: %s: %s (%g) is %s %s (%g): %s\n", levelOf(isError), origin.c_str(),
            w.high, p.value, w.strict ? "not above" : "below", w.low, p.otherValue, w.emptyMeans);
}

void msgScanRowProblem(const std::string &path, const ScanRowProblem &p, bool isError) {
    const char *level = levelOf(isError);
    // The first condition that holds decides the message, so a row gets one line even if several
    // faults are set, and the order of the tests is the order of precedence. A value marked
    // NotFinite, for example, is reported as that even when it also fails to convert whole. Line
    // numbers start at 1, which leaves 0 in `duplicateOf` to mean that there is no duplicate. The
    // last branch takes what is left as a parse failure and reads the column from `check`.
    if (p.duplicateOf > 0)
        fprintf(
            stderr,
            "varnel: %s: %s:%u: PID %i (BSID %i, LID %s) is already the PID of line %u (BSID %i, LID %s): each scan needs a PID of its own\n",
            level, path.c_str(), p.line, p.PID, p.BSID, shown(p.LID).c_str(), p.duplicateOf,
            p.firstBSID, shown(p.firstLID).c_str());
    else if (p.wholeness.extraFields)
        fprintf(
            stderr,
            "varnel: %s: %s:%u: the row has more than seventeen fields (after PID, BSID: \"%s\"): it is left out\n",
            level, path.c_str(), p.line, shown(p.wholeness.text).c_str());
    else if (p.values.fault == ScanValueFault::NotFinite)
        fprintf(
            stderr,
            "varnel: %s: %s:%u: the value \"%s\" of column %s is not a finite number: the row is left out\n",
            level, path.c_str(), p.line, shown(p.values.text).c_str(),
            kScanColumns[p.values.column]);
    else if (p.values.fault == ScanValueFault::OutOfRange)
        fprintf(
            stderr,
            "varnel: %s: %s:%u: the value \"%s\" of column %s lies outside -2147483648 to 2147483647: the row is left out\n",
            level, path.c_str(), p.line, shown(p.values.text).c_str(),
            kScanColumns[p.values.column]);
    else if (p.values.fault == ScanValueFault::UnsafeLid)
        fprintf(
            stderr,
            "varnel: %s: %s:%u: the LID \"%s\" holds \"/\", \"\\\", \"..\" or a control character: the scan's files would lie outside the database's folder: the row is left out\n",
            level, path.c_str(), p.line, shown(p.values.text).c_str());
    else if (!p.wholeness.whole)
        fprintf(
            stderr,
            "varnel: %s: %s:%u: the value \"%s\" of column %s does not convert whole: the row is left out\n",
            level, path.c_str(), p.line, shown(p.wholeness.text).c_str(),
            kScanColumns[p.wholeness.column]);
    else if (p.headerIsRow)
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

// Has no `isError` parameter: the closeness of two scans is reported as a warning in either kind
// of run. The test against a centimetre is the caller's; this prints the spacing it is given.
void msgCloseScans(const ScanRecord &a, const ScanRecord &b, double spacing) {
    fprintf(
        stderr,
        "varnel: warning: scans %i and %i stand %g apart horizontally, less than a centimetre: they cannot be registered against each other\n",
        a.PID, b.PID, spacing);
}

void msgScanFileProblem(const std::string &bovFileName, const ScanFileProblem &problem) {
    // `what` is compared by content, as it is a C string, and only once `missing` is known to be
    // true. A path that exists but is no regular file also counts as missing, and `what` then says
    // what was found there. When `missing` is false the file is reported as empty and `what` is
    // not read.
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

void msgRunLocked(LockResult why, const std::string &databasePath) {
    // Any result other than DatabaseBusy is worded as a busy folder, so this is to be called only
    // after the lock was refused.
    if (why == LockResult::DatabaseBusy)
        fprintf(stderr,
                "varnel: another run is working on %s; this run is refused and wrote nothing\n",
                databasePath.c_str());
    else
        fprintf(
            stderr,
            "varnel: another run is writing into this folder; this run is refused and wrote nothing\n");
}

void msgOutputIsInput(const std::string &output, const std::string &input) {
    fprintf(stderr, "varnel: output file %s is the input file %s itself; nothing was written\n",
            output.c_str(), input.c_str());
}

// Prints the same closing line as msgClosing but without the prompt for the Enter key, which would
// be wrong in a run that does not wait.
void msgUnattendedDone() { printf("100 percent complete \n"); }

void msgPairsNotPrepared(const std::string &runLog) {
    fprintf(
        stderr,
        "varnel: incomplete: some pairs could not be prepared (their point files could not be read); the run log %s names them\n",
        runLog.c_str());
}

// The solver's refusals by reason, as "N not converged, N overlap lost, N uncertain, N not
// captured".
static void printRefusals(const AdjustmentSummary &summary) {
    // Prints a fragment with neither lead-in nor line break, so that both callers can set it into
    // a line of their own. The enumerators index the counts, so the order of the arguments must
    // follow the order of the words.
    fprintf(stderr, "%u not converged, %u overlap lost, %u uncertain, %u not captured",
            summary.refused[kPairNotConverged], summary.refused[kPairOverlapLost],
            summary.refused[kPairUncertain], summary.refused[kPairNotCaptured]);
}

void msgNoScanAdjusted(const AdjustmentSummary &summary, const Settings &settings) {
    // The solver's counts are left out here because only SOLVER 1 refuses pairs; they would
    // suggest a cause that cannot apply.
    if (settings.SOLVER != 1) {
        fprintf(
            stderr,
            "varnel: incomplete: no scan was adjusted: no pair had more than MINNUMPTS points and an RMS below RMSTHRESH\n");
        return;
    }
    // One line is put together from three calls. With 5 registered pairs, 3 refused (2 not
    // converged, 1 uncertain) and 2 above the RMS limit it reads: "of 5 registered pairs the
    // solver refused 3 (2 not converged, 0 overlap lost, 1 uncertain, 0 not captured), RMSTHRESH
    // rejected 2 and MINNUMPTS 0".
    fprintf(stderr,
            "varnel: incomplete: no scan was adjusted: of %u registered pairs the solver refused "
            "%u (",
            summary.registeredPairs, summary.refusedPairs);
    printRefusals(summary);
    fprintf(stderr, "), RMSTHRESH rejected %u and MINNUMPTS %u\n", summary.byRms.pairs,
            summary.byCount.pairs);
}

void msgScansNotExported(uint32_t scans) {
    // Relies on lines printed earlier that name the files, so those must come before this one; the
    // two messages about export files do the same.
    fprintf(stderr,
            "varnel: incomplete: the point files of %" PRIu32
            " scans could not be read (named above); the exports hold no points of them\n",
            scans);
}

void msgExportsFailed(uint32_t files) {
    fprintf(stderr,
            "varnel: failed: none of the %" PRIu32 " export files could be written (named above)\n",
            files);
}

void msgExportsIncomplete(uint32_t failed, uint32_t files) {
    fprintf(stderr,
            "varnel: incomplete: %" PRIu32 " of the %" PRIu32
            " export files could not be written (named above)\n",
            failed, files);
}

void msgScansLeftUnadjusted(const std::vector<int32_t> &PIDs) {
    fprintf(
        stderr,
        "varnel: incomplete: these scans have registered pairs but were left unadjusted (no pair of theirs had more than MINNUMPTS points and an RMS below RMSTHRESH, or its solver refused it):");
    // Each PID brings its own leading blank, so the heading ends in a colon and the line break
    // follows only after the last PID. An empty list would print the heading alone.
    for (int32_t PID : PIDs)
        fprintf(stderr, " %i", PID);
    fprintf(stderr, "\n");
}

void msgGlobalTestFailed(const NetworkTest &test) {
    // The misfit is held in metres and shown in whole millimetres: 0.0124 becomes 12.
    const double mm = 1000 * test.largestMisfit;
    // When the horizontal was solved too, the advice to set ADJUSTXY 1 would be pointless, so it
    // appears in the other branch only.
    if (test.horizontal)
        fprintf(
            stderr,
            "varnel: incomplete: the survey fails its global test (variance factor %.3g, 99 %% bound %.3g): its pairs and GNSS positions disagree by up to %.0f mm\n",
            test.varianceFactor, test.bound, mm);
    else
        fprintf(
            stderr,
            "varnel: incomplete: the survey fails its global test (variance factor %.3g, 99 %% bound %.3g): the scans' GNSS positions disagree with the clouds by up to %.0f mm; with horizontal GNSS errors of a centimetre or more set ADJUSTXY 1\n",
            test.varianceFactor, test.bound, mm);
}

void msgLastRunDidNotEnd(const std::string &record) {
    fprintf(
        stderr,
        "varnel: warning: the last run did not end (%s is the record it wrote as it began): its outputs may be mixed with an earlier run's\n",
        record.c_str());
}

void msgOutputNotAsRecorded(const std::string &path, const std::string &when) {
    // The length is tested first because `size() - 4` would wrap around for a shorter path and
    // compare would throw. For "survey.csv", 10 characters long, the comparison starts at position
    // 6. It is case-sensitive, so ".CSV" counts as a file and not as a table.
    const bool table = path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
    fprintf(stderr, "varnel: warning: %s is not the %s the last run wrote (run record of %s)\n",
            path.c_str(), table ? "table" : "file", when.c_str());
}

void msgRunRecordNotWritten(const std::string &path, int error, int removeError,
                            bool isIncomplete) {
    // The level depends on the kind of run alone; whether the earlier record could be removed
    // changes only the rest of the sentence.
    const char *level = isIncomplete ? "incomplete" : "warning";
    if (removeError == 0)
        fprintf(
            stderr,
            "varnel: %s: the run record %s could not be written (%s); no record of an earlier run is left beside this run's files\n",
            level, path.c_str(), strerror(error));
    else
        fprintf(
            stderr,
            "varnel: %s: the run record %s could not be written (%s), nor the earlier record removed (%s): it is not this run's\n",
            level, path.c_str(), strerror(error), strerror(removeError));
}

void msgSettingsNotOpened(const char *path) {
    printf("Could not open master input file %s\n", path);
    printf("Make sure this file is in the same directory as the program \n");
    printf("USING DEFAULT VALUES!!!!\n");
}

// One key's part of the summary, as its row shapes it.
static void printSettingPart(FILE *out, const SettingRow &row, const Settings &s) {
    // A row prints in one of three ways after its optional heading: a text chosen by the value,
    // the value itself between two texts, or nothing. Line breaks come from the table's texts, as
    // none is added here.
    const SummaryShape &shape = row.summary;
    if (shape.heading)
        fputs(shape.heading, out);
    if (shape.choices) {
        // A row with choices is read through its integer member pointer without looking at `type`,
        // so only integer keys may have choices.
        const int32_t value = s.*row.integer;
        // Starts from the fallback, which a matching choice replaces; the loop runs to the end, so
        // the last match would win. If nothing matches and there is no fallback, the key adds
        // nothing to the summary.
        const char *text = shape.otherwise;
        for (size_t c = 0; c < shape.choiceCount; ++c)
            if (shape.choices[c].value == value)
                text = shape.choices[c].text;
        if (text)
            fputs(text, out);
        return;
    }
    // Lets a key stay out of the summary: a row with neither choices nor `before` shows no value,
    // though its heading, if any, has been printed already.
    if (!shape.before)
        return;
    fputs(shape.before, out);
    // The type decides which member pointer is followed and which conversion is used; the two must
    // agree, since a wrong conversion for the argument is undefined behaviour.
    if (row.type == SettingType::Real)
        fprintf(out, "%lf", s.*row.real);
    else
        fprintf(out, "%i", s.*row.integer);
    // `after` is printed without a test, so a row that sets `before` must set it as well, if only
    // to an empty text.
    fputs(shape.after, out);
}

void printSummary(FILE *out, const Settings &s, const OutputNames &names,
                  const char *databasePath) {
    fprintf(out, "Input file Summary:  \n");
    fprintf(out, " \n");
    fprintf(out, "Scan Database file name: %s \n\n", databasePath);
    // The table's order is the order of the summary, so headings stand above the right keys only
    // as long as the rows stay grouped.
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
    // The format has no line break, so each label must end with its own.
    for (size_t e = 0; e < kRunMenuSize; ++e)
        printf("%i = %s", kRunMenu[e].mode, kRunMenu[e].label);
}

void msgAfterMenuAnswer() { printf("\n"); }

void msgAdjustmentLeftScans(const AdjustmentSummary &summary, const Settings &settings) {
    fprintf(stderr, "Adjustment: %u of %u scans adjusted; the others keep their pose\n",
            summary.adjusted, summary.scans);
    // The two groups have the same fields, and the references keep the paired lines below alike: a
    // change to one usually belongs in the other.
    const AdjustmentSummary::Rejected &rms = summary.byRms, &count = summary.byCount;
    // The range follows only when at least one pair was rejected, as there is nothing to take a
    // lowest and highest value from otherwise. Two pairs could give: "2 pairs rejected by
    // RMSTHRESH 0.050000: rms 0.061000 to 0.080000, points 500 to 900".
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
    if (settings.SOLVER != 1)
        return;
    fprintf(stderr, "  %u pairs refused by the solver: ", summary.refusedPairs);
    printRefusals(summary);
    fprintf(stderr, "\n");
}

void msgAdjustmentSigmas(const std::vector<ScanSigma> &sigmas, bool xy) {
    // The heading names the columns in the order the loop prints them, so both must change
    // together, including the part that depends on `xy`.
    fprintf(stderr, xy ? "Adjustment: standard deviations (ID, yaw in degrees, height, x, y):\n"
                       : "Adjustment: standard deviations (ID, yaw in degrees, height):\n");
    for (const ScanSigma &s : sigmas) {
        // Only the yaw is converted, from radians: 0.001 is shown as 0.0573. The height, x and y
        // are printed in the unit they are held in.
        fprintf(stderr, "  %i %.3g %.3g", s.PID, s.yaw * kDegreesPerRadian, s.z);
        if (xy)
            fprintf(stderr, " %.3g %.3g", s.x, s.y);
        fprintf(stderr, "\n");
    }
}

void msgAdjustmentTest(const NetworkTest &test) {
    // Independent of the test below: a survey without a fixed orientation gets this line and also
    // the line on the global test.
    if (!test.orientationFixed)
        fprintf(
            stderr,
            "Adjustment: the survey's orientation is fixed by nothing (no horizontal GNSS standard deviation and SDYAW 0): its yaw, x and y standard deviations are inf\n");
    // `passed`, the variance factor and the bound are read only when the test was made; without
    // redundancy they have no meaning, and the other line is printed instead.
    if (test.made)
        fprintf(
            stderr,
            "Adjustment: global test %s: variance factor %.3g, 99 %% bound %.3g, redundancy %" PRId32
            "\n",
            test.passed ? "passed" : "failed", test.varianceFactor, test.bound, test.redundancy);
    else
        fprintf(stderr, "Adjustment: global test not made: the survey has no redundancy\n");
    // Runs whatever the global test said, so single pairs can be listed although the survey as a
    // whole passed. The misfit is turned from metres into millimetres, 0.004 into 4, and the name
    // of the term depends on whether the horizontal was solved.
    for (const PairMisfit &p : test.flagged)
        fprintf(stderr, "Adjustment: pair %i %i fails its w-test: w %.2f on its %s, %.3g mm\n",
                p.PIDs, p.PIDt, p.w, pairTermName(p.term, test.horizontal), 1000 * p.misfit);
}

void msgRestart() {
    printf("RESTART PROGRAM BY DRAGGING AND DROPPING SURVEY DATABASE INTO EXE!!!\n");
}

// States the rule behind the refusal: output names are formed by replacing the last four
// characters of the database path, so a path must have that many to give up.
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

// Only prints the prompt; the wait itself is waitForKey, which has to be called afterwards.
void msgClosing() {
    printf("100 percent complete \n");
    printf("Press ENTER to close the program  \n");
}

int readCheckAnswer() {
    // The prompt may still sit in the buffer, above all when standard output is a pipe, and the
    // program would then wait without showing what it asks.
    fflush(stdout);
    // The result stays an int so that EOF can be told apart from every character.
    return getchar();
}

void waitForKey() {
    // Flushes before keyWaits is tested, so a run without pauses also gets its lines out at this
    // point and not only at the end.
    fflush(stdout);
    if (!keyWaits)
        return;
    (void)getchar(); // EOF goes on: unattended runs never hang
}

void setKeyWaits(bool waits) { keyWaits = waits; }

void msgRunAborted(const Outcome &failure) {
    // The path goes to standard output and the system's reason to stderr, so a log of either
    // stream still holds its part. Any other kind returns before the abort line, which keeps a
    // finished outcome silent.
    if (failure.kind == Outcome::NotOpened)
        printf("Unable to open file: %s\n", failure.path.c_str());
    else if (failure.kind == Outcome::NotWritten)
        printf("Unable to write file: %s\n", failure.path.c_str());
    else
        return;
    std::string reason; // on stderr, only in a run of --mode
    appendReason(reason, failure.path.c_str(), failure.error);
    // Standard output is buffered and stderr normally is not, so without this the reason could
    // appear ahead of the "Unable to" line it explains when both go to the same place.
    fflush(stdout);
    fputs(reason.c_str(), stderr);
    printf("Please verify the location of the file and try again. ABORTING PROGRAM!!!\n");
}

// Does not test the outcome: called with one that is done, it would print nothing and still end
// the process with status 1, which is why stopOnFailure checks first.
void abortRun(const Outcome &failure) {
    msgRunAborted(failure);
    // Has to follow the report, since it also flushes the abort line, so that the user can read it
    // before the window closes.
    waitForKey();
    // exit flushes the open C streams and destroys static objects, but it does not unwind the
    // stack: destructors of local objects in the callers do not run, so nothing that must happen
    // on a failure may depend on them.
    exit(1);
}

} // namespace varnel
