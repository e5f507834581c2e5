// pointfiles/messages.h: every line the point-file library prints, each with
// its exact format.
#pragma once

#include <cstdint>

namespace pointfiles {

void msgBovNotOpened(const char *path);                  // stderr
void msgBovTooLarge(const char *path, uint64_t records); // stderr
void msgNoPointsInFile();
void msgDataFileNotOpened(const char *path);
void msgLoadingPoints(uint32_t counted, const char *path);
void msgFinishedLoading(uint32_t stored);

} // namespace pointfiles
