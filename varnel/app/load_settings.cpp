/*
 * Builds the settings of a run in layers, each overwriting the one before: the defaults, the first
 * settings file that opens, then the KEY=VALUE assignments. Beside the values it fills
 * run.settingOrigins, one entry per settings row, so that a range message can name the place where
 * a value was set. Derived values are computed after the last layer, and once more if a refused
 * value fell back to its default. The summary prints the settings and the output names, so both
 * must be filled in before the menu step runs.
 */
#include "varnel/app/load_settings.h"

#include "pointfiles/messages.h"
#include "varnel/app/console.h"
#include "varnel/app/run_menu.h"
#include "varnel/setup/output_names.h"
#include "varnel/setup/settings_file.h"
#include "varnel/setup/settings_table.h"

namespace varnel {

int32_t readRunModeAnswer(FILE *in, int32_t current) {
    int answer = 0;
    // The %i conversion takes the base from the prefix, so "8", "010" and "0x8" all give 8. At the
    // end of input, or on text such as "abc", nothing is converted.
    const bool converted = fscanf(in, "%i", &answer) == 1;
    (void)fgetc(in); // the line end, or the first character of a non-number
    return converted ? answer : current;
}

void printSummaryAndMenu(RunState &run, const std::string &databasePath) {
    printSummary(stdout, run.settings, run.names, databasePath.c_str());
    msgRunMenu();
    // The menu has to be out before the read below blocks; a buffered stdout could otherwise hold
    // it back.
    fflush(stdout);
    run.runMode = readRunModeAnswer(stdin, run.runMode);
    if (run.runMode != kQuit)
        msgAfterMenuAnswer();
}

// Reads the first settings file of the request that opens into run.settings
// and names it in run.settingsFile; false when none opens.
static bool readFirstSettingsFile(RunState &run, const char *programPath,
                                  const SettingsRequest &request,
                                  std::vector<SettingsProblem> &problems,
                                  std::vector<uint32_t> &lineOfKey) {
    run.settingsFile.clear();
    // A named file is the only candidate: when it cannot be read, the search does not fall back to
    // the two usual places.
    if (!request.file.empty()) {
        if (!readSettingsFile(run.settings, request.file, problems, &lineOfKey))
            return false;
        run.settingsFile = request.file;
        if (request.announce)
            msgSettingsRead(request.file);
        return true;
    }
    const std::string besideProgram = settingsPathFor(programPath);
    if (readSettingsFile(run.settings, besideProgram, problems, &lineOfKey)) {
        run.settingsFile = besideProgram;
        if (request.announce)
            msgSettingsRead(besideProgram);
        return true;
    }
    const std::string besideDatabase = request.databasePath.empty()
                                           ? std::string()
                                           : settingsPathFor(request.databasePath.c_str());
    // When both places give the same path, that file has just been tried and is not read a second
    // time.
    if (!besideDatabase.empty() && besideDatabase != besideProgram &&
        readSettingsFile(run.settings, besideDatabase, problems, &lineOfKey)) {
        run.settingsFile = besideDatabase;
        msgSettingsReadBesideDatabase(besideDatabase, besideProgram);
        return true;
    }
    msgSettingsNotOpened(besideProgram.c_str());
    // A fifo or a folder under either name is said to be one, never read.
    pointfiles::msgIfNotRegularFile(besideProgram.c_str());
    if (!besideDatabase.empty() && besideDatabase != besideProgram)
        pointfiles::msgIfNotRegularFile(besideDatabase.c_str());
    if (request.announce)
        msgNoSettingsFile(besideProgram, besideDatabase);
    return false;
}

// Where the key of settings row `row` got its value, as a message names it:
// "FILE:LINE", "--set KEY=VALUE" or "default".
static std::string originText(const RunState &run, size_t row) {
    const SettingOrigin &origin = run.settingOrigins[row];
    switch (origin.kind) {
    case SettingOrigin::File:
        return run.settingsFile + ":" + std::to_string(origin.line);
    case SettingOrigin::Assignment:
        return "--set " + origin.assignment;
    case SettingOrigin::Default:
        break;
    }
    return "default";
}

bool readRunSettings(RunState &run, const char *programPath, const SettingsRequest &request) {
    applySettingDefaults(run.settings);
    std::vector<SettingsProblem> problems;
    // Zero stands for a key that the file did not set; the loop over the rows below gives such a
    // row no file origin.
    std::vector<uint32_t> lineOfKey(kSettingRowCount, 0);
    // Without a named file, a search that finds nothing is no error: the defaults set above stay
    // in use.
    if (!readFirstSettingsFile(run, programPath, request, problems, lineOfKey) &&
        !request.file.empty()) {
        msgSettingsFileUnreadable(request.file);
        pointfiles::msgIfNotRegularFile(request.file.c_str());
        return false;
    }
    run.settingOrigins.assign(kSettingRowCount, SettingOrigin{});
    for (size_t r = 0; r < kSettingRowCount; ++r)
        if (lineOfKey[r] > 0)
            run.settingOrigins[r] = SettingOrigin{SettingOrigin::File, lineOfKey[r], ""};
    for (const SettingsProblem &problem : problems)
        msgSettingsProblem(run.settingsFile, problem, request.strict);
    for (const std::string &assignment : request.assignments) {
        if (applySettingAssignment(run.settings, assignment) != AssignmentResult::Applied)
            continue;
        // The key is the text before the first '='. When a key is assigned twice, the later
        // assignment is applied last and also replaces the origin.
        const size_t row = settingRowIndex(assignment.substr(0, assignment.find('=')));
        run.settingOrigins[row] = SettingOrigin{SettingOrigin::Assignment, 0, assignment};
    }
    // This waits for the last assignment, since a value derived earlier would not follow a key
    // that --set changes.
    deriveSettingValues(run.settings);
    const std::vector<SettingRangeProblem> ranges = checkSettingRanges(run.settings);
    bool refused = false;
    for (const SettingRangeProblem &problem : ranges) {
        // A window is named where one of its ends was set, its upper end first.
        size_t at = problem.row;
        // For example, if this row is at its default and the other end came from --set, the
        // message cites that --set; if both are defaults, it says "default".
        if (problem.kind == SettingRangeProblem::WindowEmpty &&
            run.settingOrigins[at].kind == SettingOrigin::Default)
            at = problem.other;
        // The message goes out before the reset below, which wipes the origin and with it the
        // place where the refused value was set.
        msgSettingRange(problem, originText(run, at), request.strict);
        if (isRefusedValue(problem)) {
            refused = true;
            resetSettingToDefault(run.settings, problem.row);
            run.settingOrigins[problem.row] = SettingOrigin{}; // the value used is the default
        }
    }
    // The first derivation used the refused values, so the derived ones are computed again from
    // the defaults now in their place.
    if (refused)
        deriveSettingValues(run.settings);
    // A strict run also stops on a range problem whose value is not refused. The test comes last
    // so that one run reports all the problems found.
    if (request.strict && (!problems.empty() || !ranges.empty())) {
        msgStoppedAtChecks();
        return false;
    }
    return true;
}

void loadSettings(RunState &run, const char *programPath, const std::string &databasePath) {
    // An empty request names no file and is not strict, so neither of the failing returns can be
    // reached and the result is not needed. It also has no database path, so only the place beside
    // the program is searched.
    readRunSettings(run, programPath, SettingsRequest{});
    deriveOutputNames(run.names, databasePath);
    printSummaryAndMenu(run, databasePath);
}

} // namespace varnel
