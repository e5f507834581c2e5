// tarvik/text_sniff.h: telling a varnel settings file or scan database from
// a text point file, so that `tarvik *.txt` in a survey folder does not turn
// them into point files.
#pragma once

#include <cstdio>
#include <string>

namespace tarvik {

// A settings line: a key (a letter, then letters, digits or '_'), blanks or
// tabs, one number that converts whole, then only white space ("MAXITER 5").
bool isSettingsLine(const char *line);

// The title line of a scan database ("X,Y,Z,Roll,..." in any case), or a row
// of exactly seventeen comma-separated fields.
bool isDatabaseLine(const char *line);

// What the first lines of a text file show it to be.
enum class TextKind { Points, Settings, Database };

// Reads up to the first 64 lines of `in` (then rewinds it): a database when
// its first line that is neither blank nor a '#' comment is a database line;
// settings when some line is a settings line and none is a point line;
// points otherwise. `evidence` gets the line that decided, without its line
// end, and `lineNumber` its number.
TextKind sniffTextFile(FILE *in, std::string &evidence, int &lineNumber);

} // namespace tarvik
