// varnel/setup/settings_file.h: finding ipcreg.txt and reading its lines
// into the Settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// What one line of the settings file comes to, as applySettingLine reads it.
struct SettingLineCheck {
    enum Kind {
        Unused,     // a comment, or nothing but blanks
        Applied,    // a key and a value that converts
        NoValue,    // a key whose value does not convert: the setting keeps its value
        Misplaced,  // the first word is a key, but it does not start the line or is
                    // not followed by one blank: the line is ignored
        UnknownKey, // the first word is no key: the line is ignored
        TooLong,    // the line is longer than pointfiles::kLongestLine: the file is not
                    // read past it (only readSettingsFile finds this)
    };
    Kind kind = Unused;
    std::string word; // the line's first word (blank-separated), as written
    std::string key;  // the key named (Applied, NoValue, Misplaced) or the nearest
                      // key to `word` (UnknownKey), without its trailing blank
};

// Checks one line exactly as applySettingLine would apply it; changes nothing.
SettingLineCheck checkSettingLine(const char *line);

// A line of the settings file that is not applied as written.
struct SettingsProblem {
    uint32_t line; // 1 for the first line; the pieces of a long line share its number
    SettingLineCheck check;
};

// As readSettingsFile, and also notes in `problems` every line whose check
// is NoValue, Misplaced or UnknownKey, in file order. A line longer than
// pointfiles::kLongestLine ends the reading there and is noted as TooLong;
// what came before it is applied.
bool readSettingsFile(Settings &s, const std::string &path, std::vector<SettingsProblem> &problems);

// The key (without its trailing blank) closest to `word` in edit distance,
// letters compared without regard to case; the first in table order on a tie.
std::string nearestSettingKey(const std::string &word);

// A value the run can take but that cannot give what it is for.
struct SettingRangeProblem {
    enum Kind {
        CubeNotPositive, // dCX, dCY or dCZ not above 0 (or not a number)
        BelowOne,        // MAXITER or NUMPPC below 1
        WindowEmpty,     // MAXDISTFINAL not above MINDISTINITIAL
        Threads,         // THREADS below 0 or above kMaxThreads (a value beyond 32 bits
                         // wraps as "%i" reads it, so 99999999999 lands here too)
        MemoryNegative,  // MAXMEMORY below 0 (or not a number)
    };
    Kind kind;
    const char *key; // the key at fault (MAXDISTFINAL for an empty window)
    double value;    // its value
    double bound;    // MINDISTINITIAL for an empty window; 0 or 1 otherwise
};

// More workers than any machine has cores; THREADS beyond it is refused.
constexpr int32_t kMaxThreads = 1024;

// The keys of `s` whose values are out of range, in table order.
std::vector<SettingRangeProblem> checkSettingRanges(const Settings &s);

// Whether the run refuses the value of `problem`: at the menu the key takes
// its default, under --mode the run stops. The others are warnings only.
inline bool isRefusedValue(const SettingRangeProblem &problem) {
    return problem.kind == SettingRangeProblem::Threads ||
           problem.kind == SettingRangeProblem::MemoryNegative;
}

// Sets the key `key` (without its trailing blank) of `s` to its default; the
// derived values are not touched. Does nothing for a name that is no key.
void resetSettingToDefault(Settings &s, const char *key);

// How a KEY=VALUE assignment went.
enum class AssignmentResult {
    Applied,
    NoEquals,   // no '=' in the text
    UnknownKey, // the text before '=' is no key
    BadValue,   // the value is not, as a whole, a number of the key's type
};

// Applies "KEY=VALUE" to `s`: KEY exactly as in the settings file (no
// blanks), VALUE converted as the file's "%lf" or "%i" would, but only when
// the whole of it converts. On anything but Applied, `s` is unchanged. The
// derived values are not touched.
AssignmentResult applySettingAssignment(Settings &s, const std::string &assignment);

} // namespace varnel
