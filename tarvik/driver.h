// tarvik/driver.h: the converter's run: banner and filter question, the
// conversion of each argument by its last three characters, the time lines
// and the closing pause.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarvik/conversion_options.h"
#include "tarvik/range_filter.h"

namespace tarvik {

// Everything a run sets once and keeps until the process ends; main() owns it.
struct ConverterRun {
    RangeFilter filter;     // asked once, the same for every file
    int64_t runStartMs = 0; // noted after the dialogue, so answering is not timed
    // Set by any option: refusals give their reason, outputs that would hold
    // no point are not written, endings match in any case.
    bool scripted = false;
    ConversionOptions options;
};

// Milliseconds of a steady clock; only differences mean anything.
int64_t nowMs();

// Whole seconds from `startMs` to `endMs`, the remainder dropped.
int64_t wholeSecondsBetween(int64_t startMs, int64_t endMs);

// What an argument is converted by, from its last three characters:
// "ptx", "las" and "laz" in any case, the others as written unless
// `anyCase`.
enum class Conversion {
    ScanStream,
    TextPoints,
    ObjVertices,
    BovToText,
    LasPoints, // "las" and "laz" (compressed LAS, told by its header)
    PtxScans,  // "ptx": one BOV file per scan
    E57Scans,  // "e57": one BOV file per scan
    None
};
Conversion conversionFor(const char *arg, bool anyCase = false);

// Why a run with options converts nothing of `arg`, which `conversion`
// would convert: it cannot be opened, or a ".txt" is a settings file or scan
// database. Empty when it goes to its conversion. Prints nothing.
std::string refusalOf(const char *arg, Conversion conversion);

// The file the conversion of `arg` writes (a PTX file's first scan), or ""
// for an argument that is not converted; endings as conversionFor reads them.
std::string outputOf(const char *arg, bool anyCase = false);

// For each of `files`, the index of an earlier file whose conversion writes
// the same output (the same name in the same folder, however spelled), or
// -1: converting both would silently replace the first one's result.
std::vector<int> sharedOutputs(const std::vector<std::string> &files, bool anyCase = false);

// Refuses `arg`, whose output `earlier` writes too, on stderr ("Cannot
// convert ARG: ..." in a run with options), and prints its time line of 0 s.
void refuseSharedOutput(const ConverterRun &run, const char *arg, const char *earlier);

// Prints the banner and asks the filter question (and the two ranges when
// the answer is 1) on standard input. An answer that is not a number leaves
// the filter off; a range that is not a number stays 0.
RangeFilter askRangeFilter();

// The filter of a command line that answers the question: off, or on between
// `minRange` and `maxRange`. Prints nothing.
RangeFilter rangeFilterOf(bool on, double minRange, double maxRange);

// Converts one argument as its ending says (or prints that it cannot: in a
// run with options, with the reason), then prints its time line. A failed conversion has reported
// itself; the run goes on. Returns false when the argument was not converted whole.
bool convertArgument(const ConverterRun &run, const char *arg);

// Prints the total time and the closing line, then reads two characters: the
// end of the last answer's line, then the Enter key. The end of input ends
// the wait.
void finishRun(const ConverterRun &run);

// Prints the total time only: the end of a run without dialogue.
void finishRunWithoutPause(const ConverterRun &run);

} // namespace tarvik
