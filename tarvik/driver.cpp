/*
 * Takes one file argument from its name to a finished conversion, and supplies the range filter,
 * the output names and the timing around it. convertArgument is the central path: conversionFor
 * picks a converter by the name's ending, refusalOf may stop a scripted run before anything is
 * written, and convertBy hands the file to the converter with the run's filter and options. A
 * dialogue run skips that check and leaves the reporting to the converters. sharedOutputs and
 * refuseSharedOutput deal with files whose results would overwrite each other. What a run needs
 * travels in ConverterRun, so no mutable state is kept here between calls.
 */
#include "tarvik/driver.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "pointfiles/files.h"
#include "tarvik/bov_to_text.h"
#include "tarvik/e57_conversion.h"
#include "tarvik/las_conversion.h"
#include "tarvik/messages.h"
#include "tarvik/output_files.h"
#include "tarvik/ptx_conversion.h"
#include "tarvik/scan_stream.h"
#include "tarvik/text_conversion.h"
#include "tarvik/text_sniff.h"

namespace tarvik {

// Milliseconds of a steady clock, which setting the system time does not move; only the difference
// of two readings means anything.
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Integer division drops the started second: 1999 ms counts as 1, 999 ms as 0.
int64_t wholeSecondsBetween(int64_t startMs, int64_t endMs) { return (endMs - startMs) / 1000; }

Conversion conversionFor(const char *arg, bool anyCase) {
    struct Row {
        const char *ending;
        Conversion conversion;
        bool alwaysAnyCase; // the formats added after the dialogue's case-sensitive table
    };
    static const Row rows[] = {
        {"rxp", Conversion::ScanStream, false},  {"txt", Conversion::TextPoints, false},
        {"obj", Conversion::ObjVertices, false}, {"bov", Conversion::BovToText, false},
        {"las", Conversion::LasPoints, true},    {"laz", Conversion::LasPoints, true},
        {"ptx", Conversion::PtxScans, true},     {"e57", Conversion::E57Scans, true},
    };
    const size_t length = strlen(arg);
    // A shorter name would put the start of the ending before the string.
    if (length < 3)
        return Conversion::None;
    // The ending is the last three characters whether or not a dot precedes them, so "scan.las"
    // and "scanlas" both match "las".
    const char *ending = arg + length - 3;
    for (const Row &row : rows) {
        const bool same = anyCase || row.alwaysAnyCase ? strcasecmp(ending, row.ending) == 0
                                                       : strcmp(ending, row.ending) == 0;
        if (same)
            return row.conversion;
    }
    return Conversion::None;
}

// The name that `arg` would be written to, or "" when it cannot be told from the argument alone;
// sharedOutputs skips such files.
std::string outputOf(const char *arg, bool anyCase) {
    switch (conversionFor(arg, anyCase)) {
    case Conversion::ScanStream:
    case Conversion::TextPoints:
    case Conversion::ObjVertices:
    case Conversion::LasPoints:
        return replaceLastThree(arg, "bov");
    case Conversion::PtxScans:
        // A PTX file is represented by the name of its first scan alone.
        return ptxScanName(arg, 1);
    case Conversion::BovToText:
        return replaceLastThree(arg, "txt");
    case Conversion::E57Scans: // named by each scan's name, known once the file is read
    case Conversion::None:
        break;
    }
    return "";
}

// The output's identity: its folder's device and inode with its file name,
// or the name as written when the folder cannot be looked at.
static std::string outputKey(const std::string &output) {
    const size_t slash = output.rfind('/');
    // The slash stays in the folder, so "/a.bov" looks up "/" and not an empty path.
    const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    struct stat st;
    // The other keys begin with a device number, so the "?" keeps a name that could not be looked
    // up from equalling one of them.
    if (stat(folder.c_str(), &st) != 0)
        return "?" + output;
    // The folder is identified instead of the output, which may not exist yet; "a/x.bov" and
    // "./a/x.bov" thus get the same key.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" +
           output.substr(slash == std::string::npos ? 0 : slash + 1);
}

// For each file, the index of the first earlier file with the same output, or -1. With a.txt,
// a.obj and b.las the outputs are a.bov, a.bov and b.bov, which gives -1, 0, -1. `anyCase` must be
// the run's `scripted`, as in convertArgument, or the names compared are not those the conversions
// use.
std::vector<int> sharedOutputs(const std::vector<std::string> &files, bool anyCase) {
    std::vector<std::string> keys(files.size());
    std::vector<int> shared(files.size(), -1);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string output = outputOf(files[i].c_str(), anyCase);
        // The key stays empty and matches no later file, since outputKey never returns an empty
        // string.
        if (output.empty())
            continue;
        keys[i] = outputKey(output);
        for (size_t j = 0; j < i && shared[i] < 0; ++j)
            if (keys[j] == keys[i])
                shared[i] = static_cast<int>(j);
    }
    return shared;
}

void refuseSharedOutput(const ConverterRun &run, const char *arg, const char *earlier) {
    const std::string output = outputOf(arg, run.scripted);
    if (run.scripted)
        msgRefused(arg, ("its output " + output + " is also the output of " + earlier).c_str());
    else
        msgSharedOutput(arg, output.c_str(), earlier);
    // Nothing was converted, so the file's time line shows 0 seconds.
    msgFileTime(0, arg);
}

// Why `arg`, whose ending names no conversion, is not converted.
static std::string unknownEndingReason(const char *arg) {
    const char *base = strrchr(arg, '/');
    // The search starts after the last slash, so a dot in a folder's name is not taken for the
    // ending.
    const char *dot = strrchr(base ? base + 1 : arg, '.');
    const std::string known =
        "tarvik reads .rxp, .ptx, .las, .laz, .e57, .txt, .obj and .bov files";
    if (!dot || dot[1] == '\0')
        return "its name has no ending; " + known;
    // substr(7) drops "tarvik " from the list, so the sentence goes on as "it reads .rxp, ...".
    return std::string("tarvik does not read ") + dot + " files; it " + known.substr(7);
}

// Returns why a scripted run should not convert `arg`, or "" to go ahead. The file is opened only
// to test it and closed again; the converter receives the name, not this handle.
std::string refusalOf(const char *arg, Conversion conversion) {
    if (conversion == Conversion::None)
        return unknownEndingReason(arg);
    FILE *in = pointfiles::openInputFile(arg, "rb");
    if (!in) {
        // Saved at once, because the calls made by fileKindOf may change errno.
        const int error = errno;
        const pointfiles::FileKind kind = pointfiles::fileKindOf(arg);
        // A fifo or a device is named for what it is; the system's reason would be EINVAL.
        if (kind == pointfiles::FileKind::Fifo || kind == pointfiles::FileKind::Device ||
            kind == pointfiles::FileKind::Socket)
            return std::string("it cannot be opened (it is ") + pointfiles::fileKindName(kind) +
                   ", not a regular file)";
        return std::string("it cannot be opened (") + strerror(error) + ")";
    }
    std::string reason;
    // Settings files and scan databases can also end in "txt", so for this ending the content
    // decides.
    if (conversion == Conversion::TextPoints) {
        std::string evidence;
        int line = 0;
        const TextKind kind = sniffTextFile(in, evidence, line);
        const std::string where = " (line " + std::to_string(line) + ": " + evidence + ")";
        if (kind == TextKind::Settings)
            reason = "it is a varnel settings file" + where + ", not a point file";
        else if (kind == TextKind::Database)
            reason = "it is a scan database" + where + ", not a point file";
    }
    fclose(in);
    return reason;
}

// Reads one double answer; an answer that does not convert leaves 0.
static double askRange() {
    double range = 0.0;
    fflush(stdout);
    // At the end of input scanf returns EOF, not 1, so an unattended run goes on with 0.
    if (scanf("%lf", &range) != 1)
        range = 0.0;
    return range;
}

RangeFilter askRangeFilter() {
    RangeFilter filter;
    msgBanner();
    msgFilterQuestion();
    fflush(stdout);
    if (scanf("%i", &filter.mode) != 1)
        filter.mode = 0;
    // Any answer but 1 leaves the range questions unasked and the bounds at their defaults.
    if (filter.mode != 1)
        return filter;
    msgRangeFilterParameters();
    msgEnterMinimumRange();
    const double minRange = askRange();
    msgEnterMaximumRange();
    const double maxRange = askRange();
    // The filter holds squared distances: answers of 2 and 50 are stored as 4 and 2500.
    filter.minRangeSquared = minRange * minRange;
    filter.maxRangeSquared = maxRange * maxRange;
    return filter;
}

// Builds the filter askRangeFilter would give for the same bounds, without questions; when `on` is
// false the bounds are ignored.
RangeFilter rangeFilterOf(bool on, double minRange, double maxRange) {
    RangeFilter filter;
    if (!on)
        return filter;
    filter.mode = 1;
    filter.minRangeSquared = minRange * minRange;
    filter.maxRangeSquared = maxRange * maxRange;
    return filter;
}

// Loads a BOV file, writes it as text and releases the points. True when
// the text file holds every point.
static bool convertBovToText(const ConverterRun &run, const char *arg) {
    const ConversionOptions &options = run.options;
    pointfiles::OffsetHeader offset{0.0, 0.0, 0.0};
    // The header is read first, so a bad one ends the conversion before the points are loaded or
    // the text file is replaced.
    if (options.addOffset && !readOffsetBeside(arg, offset))
        return false;
    BovPoints loaded = loadBovPoints(arg);
    // In a dialogue run a BOV file that did not open still reaches the writer, with no points and
    // a count of 0; the result is false even when that writing succeeds.
    if (loaded.status == pointfiles::FileStatus::Done ||
        (loaded.status == pointfiles::FileStatus::NotOpened && !run.scripted)) {
        const bool written = writePointsAsText(arg, loaded.points.get(), loaded.count,
                                               options.addOffset ? &offset : nullptr);
        return written && loaded.status == pointfiles::FileStatus::Done;
    }
    return false;
}

// Converts `arg` by `conversion`. True when it was converted whole.
static bool convertBy(const ConverterRun &run, const char *arg, Conversion conversion) {
    const ConversionOptions &options = run.options;
    switch (conversion) {
    case Conversion::ScanStream:
        // This converter reports success as 0, unlike the others, which return true.
        return convertScanStream(arg, run.filter, Flush::EachRecord, options) == 0;
    case Conversion::TextPoints:
        return convertTextPoints(arg, run.filter, options);
    case Conversion::ObjVertices:
        return convertObjVertices(arg, run.filter, options);
    case Conversion::BovToText:
        return convertBovToText(run, arg);
    case Conversion::LasPoints:
        return convertLasPoints(arg, run.filter, options);
    case Conversion::PtxScans:
        return convertPtxScans(arg, run.filter, options);
    case Conversion::E57Scans:
        return convertE57Scans(arg, run.filter, options);
    // Reached in a dialogue run only: in a scripted one refusalOf always has a reason for an
    // unknown ending.
    case Conversion::None:
        msgCannotConvert(arg);
        return false;
    }
    return false;
}

bool convertArgument(const ConverterRun &run, const char *arg) {
    const int64_t startMs = nowMs();
    bool converted = false;
    const Conversion conversion = conversionFor(arg, run.scripted);
    const std::string refusal = run.scripted ? refusalOf(arg, conversion) : "";
    if (!refusal.empty())
        msgRefused(arg, refusal.c_str());
    else
        converted = convertBy(run, arg, conversion);
    // Printed for refused and failed files too, so each argument gets its time line.
    msgFileTime(wholeSecondsBetween(startMs, nowMs()), arg);
    return converted;
}

void finishRunWithoutPause(const ConverterRun &run) {
    msgTotalTime(wholeSecondsBetween(run.runStartMs, nowMs()));
    fflush(stdout);
}

void finishRun(const ConverterRun &run) {
    msgTotalTime(wholeSecondsBetween(run.runStartMs, nowMs()));
    msgFinished();
    fflush(stdout);
    // scanf leaves the line end after a typed answer unread; the first getchar can take that, and
    // the second then waits for the user.
    for (int i = 0; i < 2; ++i)
        if (getchar() == EOF) // unattended runs never hang
            break;
}

} // namespace tarvik
