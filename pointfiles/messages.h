// pointfiles/messages.h: every line the point-file library prints, each with
// its exact format, and the one fatal exit shared by the programs.
#pragma once

#include <cstdint>

void msgBovNotOpened(const char *path);                  // stderr
void msgBovTooLarge(const char *path, uint64_t records); // stderr
void msgNoPointsInFile();
void msgDataFileNotOpened(const char *path);
void msgLoadingPoints(uint32_t counted, const char *path);
void msgFinishedLoading(uint32_t stored);

// Waits for one character on standard input; at the end of input it goes on,
// so that a run with piped answers never hangs.
void waitForKey();

// A file the run cannot do without: prints "Unable to open file: %s\n" and
// the abort line, waits for one character and ends the process with status 1.
[[noreturn]] void abortOnFile(const char *path);
