// varnel/setup/settings_file.h: finding ipcreg.txt and reading its lines
// into the Settings.
#pragma once

#include <string>

#include "varnel/setup/settings.h"

namespace varnel {

// The settings file's path: the program path up to and including its last
// '/' or '\\', then "ipcreg.txt"; a program path without a separator gives
// "ipcreg.txt" alone (the current directory).
std::string settingsPathFor(const char *programPath);

// Sets every key of `s` to its built-in default and the derived values from them.
void applySettingDefaults(Settings &s);

// Applies one line of the settings file to `s`. The line must begin with a
// key and its one trailing blank, case-sensitively; the value after it is
// read with "%lf" or "%i" as the key's type asks, and a value that does not
// convert leaves the setting as it was. Returns true when the line begins
// with a key (whether or not its value converted), false for comments and
// any other line. Never reads past the terminating NUL; writes nothing else.
bool applySettingLine(Settings &s, const char *line);

// Reads the settings file at `path` line by line (pieces of at most 1023
// characters) into `s`; a key on several lines keeps the last value.
// Returns false, leaving `s` untouched and printing nothing, when the file
// cannot be opened (a folder counts as such). The derived values are not
// touched: the caller works them out once reading is over.
bool readSettingsFile(Settings &s, const std::string &path);

} // namespace varnel
