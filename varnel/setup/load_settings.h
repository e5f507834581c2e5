// varnel/setup/load_settings.h: the settings step of a run: the settings
// file, the cube size, the output names, the summary and the run menu.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "varnel/setup/run_state.h"

// Reads the menu answer from `in` with "%i", then reads and discards exactly
// one further character (normally the line end). Returns the number read, or
// `current` when the input does not begin with a number; whatever else the
// user typed stays in `in` for the next read.
int32_t readRunModeAnswer(FILE *in, int32_t current);

// Prints the summary and the menu, reads run.runMode from standard input and
// turns run.settings.ALPHATHRESH into radians. The answer 0 ends the process
// with status 1 before anything else is printed.
void printSummaryAndMenu(RunState &run, const std::string &databasePath);

// The whole settings step: run.settings from the settings file next to
// `programPath` (defaults where the file or a key is missing, with a notice
// when the file is missing), run.cubeSize, run.names, then the summary, the
// menu and run.runMode. `databasePath` must have a name base (hasNameBase).
void loadSettings(RunState &run, const char *programPath, const std::string &databasePath);
