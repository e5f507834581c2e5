// varnel/setup/console_text.h: console lines kept as text until they are
// printed, so that work done side by side prints in the order of one worker.
#pragma once

#include <cstdio>
#include <string>

namespace varnel {

// What one piece of work would have printed, per stream, in order.
struct ConsoleText {
    std::string out; // for standard output
    std::string err; // for standard error
};

// Appends printf-formatted text to `text`.
__attribute__((format(printf, 2, 3))) void appendf(std::string &text, const char *format, ...);

// With setReasonLines(true) (a run of --mode) each line that says a file
// could not be opened or written is followed on stderr by the file and the
// system's reason; appendReason appends that line, "%s: %s\n" with the path
// and strerror of `error`, or nothing without. Set once before any work
// starts: workers only read it.
void setReasonLines(bool on);
bool reasonLinesOn();
void appendReason(std::string &err, const char *path, int error);

// With setWholeProgressLines(true) (a run with options whose standard output
// is no terminal) printConsoleText and printProgressText end each progress
// line that would rewrite itself with "\r" in "\n" instead. Set once before any work starts.
void setWholeProgressLines(bool on);

// Prints `text` (standard output first, then standard error), flushes standard
// output and empties it.
void printConsoleText(ConsoleText &text);

// Prints standard output's lines `out` as they come (one worker shows each
// pass as it ends) to `stream`, flushes it and empties `out`.
void printProgressText(std::string &out, FILE *stream);

} // namespace varnel
