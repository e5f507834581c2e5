// tarvik/messages.h: every line the converter prints, each with its exact
// text and stream. Lines without a note go to standard output. Counts are
// 64-bit so that the true numbers of any file are printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tarvik/range_filter.h"

namespace tarvik {

// The command line: the usage (on `out`), the version, and a command line
// that cannot run (its reason, then the usage, on stderr).
void msgUsage(FILE *out);
void msgVersion();
void msgCommandLineError(const char *reason);
void msgRangeRefused(double minRange, double maxRange);

// Start-up dialogue and close-down. The banner of a run driven by options
// names every format read and the program's version.
void msgBanner();
void msgScriptedBanner();
void msgFilterQuestion(); // no line end: the answer is typed on the same line
void msgRangeFilterParameters();
void msgEnterMinimumRange();
void msgEnterMaximumRange();
void msgCannotConvert(const char *arg);
void msgRefused(const char *arg, const char *reason); // stderr
void msgFileTime(int64_t seconds, const char *arg);
void msgTotalTime(int64_t seconds);
void msgFinished(); // no line end: the closing pause follows

// A file none of whose points was kept: with options nothing was written
// (`scan` 0 for a file of one scan), at the dialogue an empty file was.
void msgNothingKept(const char *path, uint32_t scan, const RangeFilter &filter,
                    uint64_t parsed);                                                     // stderr
void msgFilterKeptNone(const char *path, const char *bovName, const RangeFilter &filter); // stderr

// Conversions into BOV.
void msgDataStructureSize();
void msgLoadingFile(const char *path);
void msgOffsetBy(double x, double y, double z);
void msgCompleted(uint64_t written, uint64_t parsed, const char *path);
void msgCannotOpenStream(const char *path); // stderr
void msgLibraryError(const char *message);
void msgErrorReading(const char *path); // stderr
void msgErrorClosing(const char *path); // stderr

// LAS input.
void msgLasFault(const char *path, const char *fault); // stderr
// A compressed file damaged after its first `point` - 1 points: `fault` is lazFaultText's.
void msgLazFault(const char *path, uint64_t point, const char *fault); // stderr
// A layered LAZ file whose colour after a change of scanner channel is not
// certain: the colour is left out (stderr).
void msgLazColourLeftOut(const char *path);

// PTX input.
void msgPtxScan(uint32_t scan, const char *path, const char *bovName);
void msgPtxFault(const char *path, uint64_t line, const char *fault); // stderr

// E57 input.
void msgE57Fault(const char *path, const char *fault);                  // stderr
void msgE57ScanFault(const char *path, size_t scan, const char *fault); // stderr
void msgE57Scan(size_t scan, const char *name, const char *path, const char *bovName);
void msgE57Database(const char *database, size_t scans);

// BOV to text with the offset added back.
void msgAddingOffset(const char *bohName, double x, double y, double z);
void msgNoOffsetHeader(const char *bohName);

// BOV to text.
void msgFileSize(uint64_t bytes);
void msgNumberOfPoints(uint64_t count);
// With setQuiet(true) (--quiet) the success lines, points loaded and points
// written, are left out.
void setQuiet(bool on);
void msgPointsLoaded(uint64_t count);                      // stderr
void msgNotEnoughMemory(const char *path, uint64_t count); // stderr
void msgWritingPoints(uint64_t count, const char *path);
void msgPointsWritten(uint64_t count); // stderr

// Output files, for every conversion.
void msgOutputNotCreated(const char *path, int error);        // stderr
void msgOutputIsInput(const char *output, const char *input); // stderr
void msgWriteFailed(const char *path, int error);             // stderr; `error` is an errno value
// "Warning: attribute file %s could not be written (%s); %s is converted without attributes.\n"
// on stderr, for an attribute file that cannot be created, written or committed.
void msgAttributesNotWritten(const char *path, const char *bov, int error);
void msgSharedOutput(const char *arg, const char *output, const char *earlier); // stderr
void msgPartialKept(const char *path, const char *partial);                     // stderr

// With setReasonLines(true) (a run with options) each line that says a file
// could not be opened is followed on stderr by the file and the system's
// reason, "%s: %s\n" with strerror of the errno value; without, by nothing.
void setReasonLines(bool on);
void msgReason(const char *path, int error);

} // namespace tarvik
