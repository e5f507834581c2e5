// varnel/setup/settings_file.h: finding ipcreg.txt and reading its lines
// into the Settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "varnel/setup/settings.h"
#include "varnel/setup/settings_table.h"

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
        NotWhole,   // a key whose value converts only in part ("0,2", "0.06m", "50 metres"):
                    // the setting takes the part that converts
        Misplaced,  // the first word is a key, but it does not start the line or is
                    // not followed by one blank: the line is ignored
        UnknownKey, // the first word is no key: the line is ignored
        TooLong,    // the line is longer than pointfiles::kLongestLine: the file is not
                    // read past it (only readSettingsFile finds this)
    };
    Kind kind = Unused;
    std::string word;  // the line's first word (blank-separated), as written
    std::string key;   // the key named (Applied, NoValue, NotWhole, Misplaced) or the
                       // nearest key to `word` (UnknownKey), without its trailing blank
    std::string value; // NotWhole: the value as written, without the blanks around it
    double taken = 0;  // NotWhole: what the setting takes from it
};

// Checks one line exactly as applySettingLine would apply it; changes nothing.
SettingLineCheck checkSettingLine(const char *line);

// A line of the settings file that is not applied as written.
struct SettingsProblem {
    uint32_t line; // 1 for the first line; the pieces of a long line share its number
    SettingLineCheck check;
};

// As readSettingsFile, and also notes in `problems` every line whose check
// is NoValue, NotWhole, Misplaced or UnknownKey, in file order. A line
// longer than pointfiles::kLongestLine ends the reading there and is noted
// as TooLong; what came before it is applied. When
// `lineOfKey` is given it gets one entry per row of the settings table: the
// line whose value the key holds at the end, or 0 when no line set it.
bool readSettingsFile(Settings &s, const std::string &path, std::vector<SettingsProblem> &problems,
                      std::vector<uint32_t> *lineOfKey = nullptr);

// The index in the settings table of the key `name` (without its trailing
// blank), or kSettingRowCount when there is no such key.
size_t settingRowIndex(const std::string &name);

// The key (without its trailing blank) closest to `word` in edit distance,
// letters compared without regard to case; the first in table order on a tie.
std::string nearestSettingKey(const std::string &word);

// A value the run can take but that cannot give what it is for.
struct SettingRangeProblem {
    enum Kind {
        OutOfRange,  // a key outside the range its table row gives
        WindowEmpty, // the two keys of a window leave it empty
    };
    Kind kind;
    size_t row;        // the key at fault (the window's upper key), as an index of the table
    double value;      // its value
    size_t other;      // WindowEmpty: the window's lower key, as an index of the table
    double otherValue; // WindowEmpty: its value
    const SettingWindow *window; // WindowEmpty: the window
};

// The keys of `s` whose values are out of range, in table order, then the
// windows left empty, in the order of the windows' table.
std::vector<SettingRangeProblem> checkSettingRanges(const Settings &s);

// The value of the key in row `row` of the settings table, as a double.
double settingValue(const Settings &s, size_t row);

// Whether the run refuses the value of `problem`: at the menu the key takes
// its default, under --mode the run stops. The others are warnings at the menu.
bool isRefusedValue(const SettingRangeProblem &problem);

// Sets the key in row `row` of the settings table to its default; the
// derived values are not touched.
void resetSettingToDefault(Settings &s, size_t row);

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
