// varnel/app/load_settings.h: the settings step of a run: the settings
// file, the derived values, the output names, the summary and the run menu.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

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

// The whole settings step: run.settings from the settings file next to
// `programPath` (defaults where the file or a key is missing, with a notice
// when the file is missing) and the values derived from them, run.names,
// then the summary, the menu and run.runMode. `databasePath` must have a
// name base (hasNameBase).
void loadSettings(RunState &run, const char *programPath, const std::string &databasePath);

} // namespace varnel
