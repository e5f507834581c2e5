/*
 * Prints quendle's messages, one function to a message, each holding its text and choosing its
 * stream. Two switches shared by the functions shape the output: one silences the size, count and
 * success lines, the other adds the system's reason after an input that could not be opened. main
 * sets both once the command line is parsed and before the first convertArgument call. The failure
 * messages do not look at the quiet switch, so they appear in a quiet run too.
 */
#include "quendle/messages.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "pointfiles/messages.h"

namespace quendle {

// The text is itself the format string, so a percent sign added to it would have to be doubled.
void msgUsage(FILE *out) {
    fprintf(out,
            "Usage: quendle [options] FILE...\n"
            "Converts each FILE of 32-byte binary XYZ records into a BOV point file next to\n"
            "it: the name less its last four characters, then .bov.\n"
            "\n"
            "Options:\n"
            "  --strict             end with status 1 when no file could be converted, 3 when\n"
            "                       only some could (so does any other option)\n"
            "  --quiet              print only what went wrong: no size, count or success\n"
            "                       lines\n"
            "  -h, --help           print this help and exit\n"
            "  --version            print the version and exit\n"
            "\n"
            "Exit status:\n"
            "  0  the files were converted (always, without options)\n"
            "  1  with options: no file could be converted\n"
            "  2  the command line is wrong\n"
            "  3  with options: some files were converted, others not\n"
            "\n"
            "Example:\n"
            "  quendle --strict points.xyz   write points.bov; status 1 if it fails\n"
            "  quendle points.xyz scan.bin    write points.bov and scan.bov\n");
}

void msgVersion() { printf("quendle %s\n", SURVEY_VERSION); }

// The usage goes to stderr as well, so stdout stays empty when main ends with status 2.
void msgCommandLineError(const char *reason) {
    fprintf(stderr, "quendle: %s\n", reason);
    msgUsage(stderr);
}

static bool quiet = false; // set once by main, before any file is converted

void setQuiet(bool on) { quiet = on; }

void msgFileSize(uint64_t bytes) {
    if (!quiet)
        printf("file size: %" PRIu64 "\n", bytes);
}

void msgRecordCount(uint64_t records) {
    if (!quiet)
        printf("numpts: %" PRIu64 "\n", records);
}

// Silenced by --quiet although it goes to stderr, because it reports a success.
void msgPointsLoaded(uint64_t records) {
    if (!quiet)
        fprintf(stderr, "%" PRIu64 " points successfully loaded! \n", records);
}

void msgArgumentTooShort(const char *arg) {
    fprintf(
        stderr,
        "Argument \"%s\" has fewer than 4 characters, so no output name can be formed from it.  Skipping to next! \n\n",
        arg);
}

static bool reasonLines = false; // set once by main, before any file is converted

void setReasonLines(bool on) { reasonLines = on; }

// The errno value comes in as an argument, so the printing done here cannot change it before
// strerror reads it. ENOENT gives a last line such as "points.xyz: No such file or directory".
void msgInputNotOpened(const char *path, int err) {
    pointfiles::msgIfNotRegularFile(path);
    fprintf(stderr, "Could not open input file %s.  Skipping to next! \n\n", path);
    if (reasonLines)
        fprintf(stderr, "%s: %s\n", path, strerror(err));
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

// Has no skipping note because dropIncompleteOutput prints one next. If 10000 records are expected
// and the input ends after 5000, convertRecords reads 4096, then 904, and this line says 5000 of
// 10000.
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
