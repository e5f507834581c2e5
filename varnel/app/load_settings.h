// varnel/app/load_settings.h: the settings step of a run: the settings
// file, the derived values, the output names, the summary and the run menu.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "varnel/setup/run_state.h"

namespace varnel {

// Reads the menu answer from `in` with "%i", then reads and discards exactly
// one further character (normally the line end). Returns the number read, or
// `current` when the input does not begin with a number; whatever else the
// user typed stays in `in` for the next read.
int32_t readRunModeAnswer(FILE *in, int32_t current);

// Prints the summary and the menu and reads run.runMode from standard input.
// After any answer but 0 (quit) it prints the line that closes the menu; after
// 0 nothing more is printed, and the caller ends the run.
void printSummaryAndMenu(RunState &run, const std::string &databasePath);

// Where a run's settings come from, and how loudly their checks speak.
struct SettingsRequest {
    std::string file; // the settings file; empty: ipcreg.txt beside the program, else beside
                      // the database
    std::vector<std::string> assignments; // KEY=VALUE, each applied after the file (checked before)
    bool strict = false;      // unknown keys and values that do not convert stop the run (--mode)
    bool announce = false;    // name the settings file read on stderr
    std::string databasePath; // the second place looked at for ipcreg.txt; empty: none
};

// The settings of a run in run.settings: the defaults, the settings file,
// the assignments, then the derived values. Lines of the file that are not
// applied as written and values out of range are reported on stderr. Without
// a named `file`, ipcreg.txt beside the program is read, else the one beside
// the database (named on stderr, as it is not where the documented program
// looks), else none: the documented notice and the defaults (and, when
// `announce`, a line on stderr saying so). run.settingsFile holds the file
// read. A named `file` that cannot be read is an error. Returns false
// when the run must stop (status 1): the file named cannot be read, or, when
// `strict`, a line was not applied.
bool readRunSettings(RunState &run, const char *programPath, const SettingsRequest &request);

// The whole settings step: run.settings from the settings file next to
// `programPath` (defaults where the file or a key is missing, with a notice
// when the file is missing) and the values derived from them, run.names,
// then the summary, the menu and run.runMode. `databasePath` must have a
// name base (hasNameBase).
void loadSettings(RunState &run, const char *programPath, const std::string &databasePath);

} // namespace varnel
