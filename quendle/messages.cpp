#include "quendle/messages.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace quendle {

void msgFileSize(uint64_t bytes) { printf("file size: %" PRIu64 "\n", bytes); }

void msgRecordCount(uint64_t records) { printf("numpts: %" PRIu64 "\n", records); }

void msgPointsLoaded(uint64_t records) {
    fprintf(stderr, "%" PRIu64 " points successfully loaded! \n", records);
}

void msgArgumentTooShort(const char *arg) {
    fprintf(
        stderr,
        "Argument \"%s\" has fewer than 4 characters, so no output name can be formed from it.  Skipping to next! \n\n",
        arg);
}

void msgInputNotOpened(const char *path) {
    fprintf(stderr, "Could not open input file %s.  Skipping to next! \n\n", path);
}

void msgInputNotSized(const char *path) {
    fprintf(stderr, "Could not find the size of input file %s.  Skipping to next! \n\n", path);
}

void msgOutputIsInput(const char *output, const char *input) {
    fprintf(
        stderr,
        "Output file %s is the input file %s itself; converting would destroy it.  Skipping to next! \n\n",
        output, input);
}

void msgOutputNotCreated(const char *output, int err) {
    fprintf(stderr, "Could not create output file %s: %s.  Skipping to next! \n\n", output,
            strerror(err));
}

void msgReadFailed(const char *input, uint64_t converted, uint64_t count) {
    fprintf(stderr,
            "Could not read input file %s: only %" PRIu64 " of %" PRIu64 " points were read. \n",
            input, converted, count);
}

void msgWriteFailed(const char *output, int err) {
    fprintf(stderr, "Could not write output file %s: %s. \n", output, strerror(err));
}

void msgIncompleteRemoved(const char *output) {
    fprintf(stderr, "Removed the incomplete output file %s.  Skipping to next! \n\n", output);
}

void msgIncompleteKept(const char *output) {
    fprintf(stderr, "Output file %s is incomplete.  Skipping to next! \n\n", output);
}

} // namespace quendle
