// quendle/messages.h: every line quendle prints, each with its exact format.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quendle {

// The command line: the usage (on `out`), the version, and a command line
// that cannot run (its reason, then the usage, on stderr).
void msgUsage(FILE *out);
void msgVersion();
void msgCommandLineError(const char *reason);

// With setQuiet(true) (--quiet) these three lines are left out: only what
// went wrong is printed.
void setQuiet(bool on);
void msgFileSize(uint64_t bytes);       // stdout
void msgRecordCount(uint64_t records);  // stdout
void msgPointsLoaded(uint64_t records); // stderr, the one success line

// Failures, all on stderr.
void msgArgumentTooShort(const char *arg);
void msgInputNotOpened(const char *path, int err); // then the reason line, with any option

// With setReasonLines(true) (a run with any option) a line that says a file
// could not be opened is followed on stderr by "%s: %s\n", the file and
// strerror of the errno value.
void setReasonLines(bool on);
void msgInputNotSized(const char *path);
void msgOutputIsInput(const char *output, const char *input);
void msgOutputNotCreated(const char *output, int err);
void msgReadFailed(const char *input, uint64_t converted, uint64_t count);
void msgWriteFailed(const char *output, int err);
void msgIncompleteRemoved(const char *output);
void msgIncompleteKept(const char *output);

} // namespace quendle
