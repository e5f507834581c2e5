#include "tarvik/driver.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "tarvik/bov_to_text.h"
#include "tarvik/las_conversion.h"
#include "tarvik/messages.h"
#include "tarvik/output_files.h"
#include "tarvik/ptx_conversion.h"
#include "tarvik/scan_stream.h"
#include "tarvik/text_conversion.h"

namespace tarvik {

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t wholeSecondsBetween(int64_t startMs, int64_t endMs) { return (endMs - startMs) / 1000; }

Conversion conversionFor(const char *arg) {
    struct Row {
        const char *ending;
        Conversion conversion;
    };
    static const Row rows[] = {
        {"rxp", Conversion::ScanStream},  {"txt", Conversion::TextPoints},
        {"obj", Conversion::ObjVertices}, {"bov", Conversion::BovToText},
        {"las", Conversion::LasPoints},   {"laz", Conversion::CompressedLas},
        {"ptx", Conversion::PtxScans},
    };
    const size_t length = strlen(arg);
    if (length < 3)
        return Conversion::None;
    for (const Row &row : rows)
        if (strcmp(arg + length - 3, row.ending) == 0)
            return row.conversion;
    return Conversion::None;
}

std::string outputOf(const char *arg) {
    switch (conversionFor(arg)) {
    case Conversion::ScanStream:
    case Conversion::TextPoints:
    case Conversion::ObjVertices:
    case Conversion::LasPoints:
        return replaceLastThree(arg, "bov");
    case Conversion::PtxScans:
        return ptxScanName(arg, 1);
    case Conversion::BovToText:
        return replaceLastThree(arg, "txt");
    case Conversion::CompressedLas:
    case Conversion::None:
        break;
    }
    return "";
}

// The output's identity: its folder's device and inode with its file name,
// or the name as written when the folder cannot be looked at.
static std::string outputKey(const std::string &output) {
    const size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return "?" + output;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" +
           output.substr(slash == std::string::npos ? 0 : slash + 1);
}

std::vector<int> sharedOutputs(const std::vector<std::string> &files) {
    std::vector<std::string> keys(files.size());
    std::vector<int> shared(files.size(), -1);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string output = outputOf(files[i].c_str());
        if (output.empty())
            continue;
        keys[i] = outputKey(output);
        for (size_t j = 0; j < i && shared[i] < 0; ++j)
            if (keys[j] == keys[i])
                shared[i] = static_cast<int>(j);
    }
    return shared;
}

void refuseSharedOutput(const char *arg, const char *earlier) {
    msgSharedOutput(arg, outputOf(arg).c_str(), earlier);
    msgFileTime(0, arg);
}

// Reads one double answer; an answer that does not convert leaves 0.
static double askRange() {
    double range = 0.0;
    fflush(stdout);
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
    if (filter.mode != 1)
        return filter;
    msgRangeFilterParameters();
    msgEnterMinimumRange();
    const double minRange = askRange();
    msgEnterMaximumRange();
    const double maxRange = askRange();
    filter.minRangeSquared = minRange * minRange;
    filter.maxRangeSquared = maxRange * maxRange;
    return filter;
}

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
    BovPoints loaded = loadBovPoints(arg);
    if (loaded.status == pointfiles::FileStatus::Done ||
        (loaded.status == pointfiles::FileStatus::NotOpened && run.emptyTextForUnopenedBov)) {
        const bool written = writePointsAsText(arg, loaded.points.get(), loaded.count);
        return written && loaded.status == pointfiles::FileStatus::Done;
    }
    return false;
}

bool convertArgument(const ConverterRun &run, const char *arg) {
    const int64_t startMs = nowMs();
    bool converted = false;
    switch (conversionFor(arg)) {
    case Conversion::ScanStream:
        converted = convertScanStream(arg, run.filter) == 0;
        break;
    case Conversion::TextPoints:
        converted = convertTextPoints(arg, run.filter);
        break;
    case Conversion::ObjVertices:
        converted = convertObjVertices(arg, run.filter);
        break;
    case Conversion::BovToText:
        converted = convertBovToText(run, arg);
        break;
    case Conversion::LasPoints:
        converted = convertLasPoints(arg, run.filter);
        break;
    case Conversion::PtxScans:
        converted = convertPtxScans(arg, run.filter);
        break;
    case Conversion::CompressedLas:
        refuseCompressedLas(arg);
        break;
    case Conversion::None:
        msgCannotConvert(arg);
        break;
    }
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
    for (int i = 0; i < 2; ++i)
        if (getchar() == EOF) // unattended runs never hang
            break;
}

} // namespace tarvik
