#include "pointfiles/messages.h"

#include <cinttypes>
#include <cstdio>

namespace pointfiles {

void msgBovNotOpened(const char *path) {
    fprintf(stderr, "Could not open input file %s.  Skipping to next! \n\n", path);
}

void msgBovTooLarge(const char *path, uint64_t records) {
    fprintf(stderr,
            "Input file %s holds %" PRIu64 " points, more than 4294967295.  Skipping to next! \n\n",
            path, records);
}

void msgNoPointsInFile() { printf("NO POINTS in file!!!!!  \n"); }

void msgDataFileNotOpened(const char *path) { printf("Unable to open data file at %s \n", path); }

void msgLoadingPoints(uint32_t counted, const char *path) {
    printf("Loading %" PRIu32 " points from file %s \n", counted, path);
}

void msgFinishedLoading(uint32_t stored) {
    printf("Finished loading %" PRIu32 " points\n", stored);
}

} // namespace pointfiles
