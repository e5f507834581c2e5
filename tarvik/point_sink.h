// tarvik/point_sink.h: the BOV output every conversion of parsed points
// shares (text, OBJ, LAS and PTX): the whole-thousands offset fixed by the
// first point with its BOH file, the range filter, one flushed record per
// accepted point, and the completion line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pointfiles/bov.h"
#include "tarvik/output_files.h"
#include "tarvik/range_filter.h"

namespace tarvik {

// Streams a conversion reads and writes in place of files, for the fuzz
// targets: `in` instead of opening the input, `bov` and `boh` instead of
// creating the outputs (every BOV file of a PTX file goes to `bov`, one after
// the other). The caller owns all three; a conversion neither closes nor
// removes them.
struct ConversionStreams {
    FILE *in = nullptr;
    FILE *bov = nullptr;
    FILE *boh = nullptr;
};

// One BOV file being written from points as they are parsed.
struct PointSink {
    FILE *out = nullptr;    // the BOV file, created by openPointSink
    std::string bovName;    // its name
    const char *input;      // the file the points come from
    RangeFilter filter;     // which points are written
    Flush flush;            // when records reach the file
    bool firstPoint = true; // the next point fixes the offset
    pointfiles::OffsetHeader offset{0.0, 0.0, 0.0};
    uint64_t parsed = 0;       // points handed in, written or not
    uint64_t written = 0;      // records in the BOV file
    bool failed = false;       // a header or record could not be written: no more points taken
    bool headerFailed = false; // the BOH file failed: nothing of this file means anything
    const ConversionStreams *streams = nullptr; // set: write there, not to files
};

// Creates `bovName` for the points of `input`. Returns false, after the
// output helper reported it, when it cannot be created. With `streams`, the
// records and the header go to its streams and no file is created.
bool openPointSink(PointSink &sink, const std::string &bovName, const char *input,
                   const RangeFilter &filter, Flush flush,
                   const ConversionStreams *streams = nullptr);

// Takes one parsed point: fixes the offset on the first (before the filter,
// writing the BOH file when an axis is offset), then writes the point less
// the offset if the filter keeps it, with `slot`. Returns false once a write
// has failed (reported here); later points are then refused.
bool acceptPoint(PointSink &sink, const double xyz[3], uint32_t slot = 0);

// Closes the BOV file, cuts a file a failed write left behind back to whole
// records, and prints the completion line (none when the BOH file failed).
// Returns true when every point taken reached the file whole.
bool closePointSink(PointSink &sink);

} // namespace tarvik
