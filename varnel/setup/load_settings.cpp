/*
 * Fills the run's settings in layers: defaults first, then the file's values over them, then the
 * cube size and the output names. The summary prints those names, so it comes after them, followed
 * by the menu that sets the run mode.
 */
#include "varnel/setup/load_settings.h"

#include <cstdlib>

#include "varnel/setup/angles.h"
#include "varnel/setup/console.h"
#include "varnel/setup/output_names.h"
#include "varnel/setup/settings_file.h"

int32_t readRunModeAnswer(FILE *in, int32_t current) {
    int answer = 0;
    // The %i conversion also takes octal and hexadecimal: 010 gives 8.
    const bool converted = fscanf(in, "%i", &answer) == 1;
    (void)fgetc(in); // the line end, or the first character of a non-number
    return converted ? answer : current;
}

void printSummaryAndMenu(RunState &run, const std::string &databasePath) {
    printSummary(stdout, run.settings, run.names, databasePath.c_str());
    msgRunMenu();
    fflush(stdout);
    run.runMode = readRunModeAnswer(stdin, run.runMode);
    if (run.runMode == kQuit)
        exit(1);
    msgAfterMenuAnswer();
    // Must happen once per load: 1 degree becomes 0.017453, and a second pass would make it
    // 0.000305.
    run.settings.ALPHATHRESH *= kRadiansPerDegree;
}

void loadSettings(RunState &run, const char *programPath, const std::string &databasePath) {
    applySettingDefaults(run.settings);
    const std::string settingsPath = settingsPathFor(programPath);
    if (!readSettingsFile(run.settings, settingsPath))
        msgSettingsNotOpened(settingsPath.c_str());
    run.cubeSize[0] = run.settings.dCX;
    run.cubeSize[1] = run.settings.dCY;
    run.cubeSize[2] = run.settings.dCZ;
    deriveOutputNames(run.names, databasePath);
    printSummaryAndMenu(run, databasePath);
}
