/*
 * Texts that may be printed later are built as strings by one set of functions, and the msg
 * functions for stderr print those same strings, so both routes word a problem alike. Progress
 * lines go straight to stdout through printf.
 */
#include "pointfiles/messages.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "pointfiles/files.h"

namespace pointfiles {

// The text of a printf format, of any length.
__attribute__((format(printf, 1, 2))) static std::string formatted(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up `args`, so the writing pass needs its own copy, taken before it.
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        // One byte more for the terminator vsnprintf writes: "abc" gives length 3, a buffer of 4,
        // then 3 again.
        text.resize(static_cast<size_t>(length) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

std::string notRegularFileText(const char *path) {
    const FileKind kind = fileKindOf(path);
    if (kind == FileKind::Regular || kind == FileKind::Missing)
        return "";
    return formatted("%s is %s, not a regular file: it is not read\n", path, fileKindName(kind));
}

// fputs, not printf, so a % in the path prints as it stands.
void msgIfNotRegularFile(const char *path) { fputs(notRegularFileText(path).c_str(), stderr); }

std::string bovNotOpenedText(const char *path) {
    return notRegularFileText(path) +
           formatted("Could not open input file %s.  Skipping to next! \n\n", path);
}

// Does not test `records`; the caller decides when the limit is passed.
std::string bovTooLargeText(const char *path, uint64_t records) {
    return formatted("Input file %s holds %" PRIu64
                     " points, more than 4294967295.  Skipping to next! \n\n",
                     path, records);
}

void msgBovNotOpened(const char *path) { fputs(bovNotOpenedText(path).c_str(), stderr); }

void msgBovTooLarge(const char *path, uint64_t records) {
    fputs(bovTooLargeText(path, records).c_str(), stderr);
}

void msgNoPointsInFile() { printf("NO POINTS in file!!!!!  \n"); }

void msgDataFileNotOpened(const char *path) {
    // Goes to stderr, the next line to buffered stdout, so their order can differ when both are
    // redirected.
    msgIfNotRegularFile(path);
    printf("Unable to open data file at %s \n", path);
}

void msgLoadingPoints(uint32_t counted, const char *path) {
    printf("Loading %" PRIu32 " points from file %s \n", counted, path);
}

void msgFinishedLoading(uint32_t stored) {
    printf("Finished loading %" PRIu32 " points\n", stored);
}

} // namespace pointfiles
