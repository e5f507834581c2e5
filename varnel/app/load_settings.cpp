#include "varnel/app/load_settings.h"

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

// Reads the first settings file of the request that opens into run.settings
// and names it in run.settingsFile; false when none opens.
static bool readFirstSettingsFile(RunState &run, const char *programPath,
                                  const SettingsRequest &request,
                                  std::vector<SettingsProblem> &problems) {
    run.settingsFile.clear();
    if (!request.file.empty()) {
        if (!readSettingsFile(run.settings, request.file, problems))
            return false;
        run.settingsFile = request.file;
        if (request.announce)
            msgSettingsRead(request.file);
        return true;
    }
    const std::string besideProgram = settingsPathFor(programPath);
    if (readSettingsFile(run.settings, besideProgram, problems)) {
        run.settingsFile = besideProgram;
        if (request.announce)
            msgSettingsRead(besideProgram);
        return true;
    }
    const std::string besideDatabase = request.databasePath.empty()
                                           ? std::string()
                                           : settingsPathFor(request.databasePath.c_str());
    if (!besideDatabase.empty() && besideDatabase != besideProgram &&
        readSettingsFile(run.settings, besideDatabase, problems)) {
        run.settingsFile = besideDatabase;
        msgSettingsReadBesideDatabase(besideDatabase, besideProgram);
        return true;
    }
    msgSettingsNotOpened(besideProgram.c_str());
    if (request.announce)
        msgNoSettingsFile(besideProgram, besideDatabase);
    return false;
}

bool readRunSettings(RunState &run, const char *programPath, const SettingsRequest &request) {
    applySettingDefaults(run.settings);
    std::vector<SettingsProblem> problems;
    if (!readFirstSettingsFile(run, programPath, request, problems) && !request.file.empty()) {
        msgSettingsFileUnreadable(request.file);
        return false;
    }
    const std::string &path = run.settingsFile;
    for (const SettingsProblem &problem : problems)
        msgSettingsProblem(path, problem, request.strict);
    for (const std::string &assignment : request.assignments)
        applySettingAssignment(run.settings, assignment);
    deriveSettingValues(run.settings);
    for (const SettingRangeProblem &problem : checkSettingRanges(run.settings))
        msgSettingRange(problem);
    if (request.strict && !problems.empty()) {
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
