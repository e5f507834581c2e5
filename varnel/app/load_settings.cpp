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

void loadSettings(RunState &run, const char *programPath, const std::string &databasePath) {
    applySettingDefaults(run.settings);
    const std::string settingsPath = settingsPathFor(programPath);
    if (!readSettingsFile(run.settings, settingsPath))
        msgSettingsNotOpened(settingsPath.c_str());
    deriveSettingValues(run.settings);
    deriveOutputNames(run.names, databasePath);
    printSummaryAndMenu(run, databasePath);
}

} // namespace varnel
