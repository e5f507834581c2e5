// report/text.h: the text helpers the report's readers and writers share.
#pragma once

#include <string>
#include <vector>

namespace report {

// The lines of the text file `path`, each without its line end ("\n" or
// "\r\n"); a last line without a line end counts. Returns false, with
// "cannot read PATH" in `message`, when the file cannot be opened (a folder
// counts as such) or read.
bool readTextLines(const std::string &path, std::vector<std::string> &lines, std::string &message);

// Appends printf-style text to `out` (at most 2047 bytes a call).
void appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// `text` with &, <, > and " written as entities, for HTML and SVG.
std::string xmlEscaped(const std::string &text);

} // namespace report
