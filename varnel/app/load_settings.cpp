#include "varnel/app/load_settings.h"

#include "pointfiles/messages.h"
#include "varnel/app/console.h"
#include "varnel/app/run_menu.h"
#include "varnel/setup/output_names.h"
#include "varnel/setup/settings_file.h"

namespace varnel {

int32_t readRunModeAnswer(FILE *in, int32_t current) {
    int answer = 0;
    const bool converted = fscanf(in, "%i", &answer) == 1;
    (void)fgetc(in); // the line end, or the first character of a non-number
    return converted ? answer : current;
}

void printSummaryAndMenu(RunState &run, const std::string &databasePath) {
    printSummary(stdout, run.settings, run.names, databasePath.c_str());
    msgRunMenu();
    fflush(stdout);
    run.runMode = readRunModeAnswer(stdin, run.runMode);
    if (run.runMode != kQuit)
        msgAfterMenuAnswer();
}

bool readRunSettings(RunState &run, const char *programPath, const SettingsRequest &request) {
    applySettingDefaults(run.settings);
    const std::string path = request.file.empty() ? settingsPathFor(programPath) : request.file;
    std::vector<SettingsProblem> problems;
    if (!readSettingsFile(run.settings, path, problems)) {
        if (!request.file.empty()) {
            msgSettingsFileUnreadable(path);
            pointfiles::msgIfNotRegularFile(path.c_str());
            return false;
        }
        msgSettingsNotOpened(path.c_str());
        pointfiles::msgIfNotRegularFile(path.c_str());
    } else if (request.announce) {
        msgSettingsRead(path);
    }
    for (const SettingsProblem &problem : problems)
        msgSettingsProblem(path, problem, request.strict);
    for (const std::string &assignment : request.assignments)
        applySettingAssignment(run.settings, assignment);
    deriveSettingValues(run.settings);
    bool refused = false;
    for (const SettingRangeProblem &problem : checkSettingRanges(run.settings)) {
        msgSettingRange(problem, request.strict && isRefusedValue(problem));
        if (isRefusedValue(problem)) {
            refused = true;
            resetSettingToDefault(run.settings, problem.key);
        }
    }
    if (refused)
        deriveSettingValues(run.settings);
    if (request.strict && (refused || !problems.empty())) {
        msgStoppedAtChecks();
        return false;
    }
    return true;
}

void loadSettings(RunState &run, const char *programPath, const std::string &databasePath) {
    readRunSettings(run, programPath, SettingsRequest{});
    deriveOutputNames(run.names, databasePath);
    printSummaryAndMenu(run, databasePath);
}

} // namespace varnel
