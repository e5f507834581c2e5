// pointfiles/messages.h: every line the point-file library prints, each with
// its exact format.
#pragma once

#include <cstdint>
#include <string>

namespace pointfiles {

// "PATH is a fifo, not a regular file: it is not read\n" when `path` is there
// but is no regular file (a folder, a fifo, a device, a socket); empty for a
// regular file or one that is missing. Readers put it before their own line
// on a file they could not open, so that a fifo is never called missing.
std::string notRegularFileText(const char *path);
void msgIfNotRegularFile(const char *path); // stderr

void msgBovNotOpened(const char *path);                  // stderr
void msgBovTooLarge(const char *path, uint64_t records); // stderr

// The texts of the two lines above, for a caller that prints them later
// (work done side by side prints in order).
std::string bovNotOpenedText(const char *path);
std::string bovTooLargeText(const char *path, uint64_t records);
void msgNoPointsInFile();
void msgDataFileNotOpened(const char *path);
void msgLoadingPoints(uint32_t counted, const char *path);
void msgFinishedLoading(uint32_t stored);

} // namespace pointfiles
