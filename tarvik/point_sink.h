// tarvik/point_sink.h: the BOV output every conversion of parsed points
// shares (text, OBJ, LAS and PTX): the whole-thousands offset fixed by the
// first point with its BOH file, the range filter, one flushed record per
// accepted point, and the completion line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pointfiles/attributes.h"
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

// The input of a conversion: streams->in, or `path` opened in `mode` (not
// following a fifo or device into a hang). A file that cannot be opened is
// reported with its reason and gives null; an open one is announced as
// loading.
FILE *openConversionInput(const char *path, const char *mode, const ConversionStreams *streams);

// One BOV file being written from points as they are parsed.
struct PointSink {
    pointfiles::OutputFile out; // the BOV file, created by openPointSink
    pointfiles::OutputFile boh; // its BOH file, once the first point needs one
    std::string bovName;        // its name
    const char *input;          // the file the points come from
    RangeFilter filter;         // which points are written
    Flush flush;                // when records reach the file
    bool firstPoint = true;     // the next point fixes the offset
    pointfiles::OffsetHeader offset{0.0, 0.0, 0.0};
    uint64_t parsed = 0;       // points handed in, written or not
    uint64_t written = 0;      // records in the BOV file
    bool failed = false;       // a header or record could not be written: no more points taken
    bool headerFailed = false; // the BOH file failed: nothing of this file means anything
    // Set before the first point: the BOV file (and the BOH file) are created
    // only when a point is kept, so a file that keeps none writes nothing.
    bool createWhenKept = false;
    bool headerPending = false; // the offset calls for a BOH file not yet written
    uint32_t scan = 0;          // the scan of a file of several (PTX), for messages; 0 for none
    const ConversionStreams *streams = nullptr; // set: write there, not to files
    FILE *bov = nullptr; // where the records go: out.file, or the caller's stream once created
    // Set before the first point: the attributes the input carries (bits of
    // pointfiles::kAttribute*). Non-zero: an attribute file is written
    // beside the BOV file, one record per BOV record, and committed with it,
    // naming the fields some point has non-zero (none: no file). Colour of
    // at most 255 throughout is taken for 8-bit values and scaled to 16 bits.
    // Not written to the caller's streams.
    uint32_t attributeFields = 0;
    pointfiles::OutputFile attributes; // the attribute file, created with the BOV file
    bool attributesFailed = false;     // a record could not be written: the file is left out
    bool attributesAreInput = false;   // the attribute file's name is the input: never removed
    uint32_t attributesSeen = 0;       // the fields some written point has non-zero
    uint16_t colourMost = 0;           // the largest colour value written
};

// Creates `bovName` for the points of `input` (or, with `createWhenKept`,
// only notes the name: the file is made at the first kept point). Returns
// false, after the output helper reported it, when it cannot be created.
// With `streams`, the records and the header go to its streams and no file
// is created.
bool openPointSink(PointSink &sink, const std::string &bovName, const char *input,
                   const RangeFilter &filter, Flush flush, bool createWhenKept = false,
                   const ConversionStreams *streams = nullptr);

// Takes one parsed point: fixes the offset on the first (before the filter,
// writing the BOH file when an axis is offset), then writes the point less
// the offset if the filter keeps it, with `slot`. Returns false once a write
// has failed (reported here); later points are then refused.
// `attributes` are those of the point, for a sink with attributeFields.
bool acceptPoint(PointSink &sink, const double xyz[3], uint32_t slot = 0,
                 const pointfiles::PointAttributes *attributes = nullptr);

// As acceptPoint, for a point moved out of the scanner's frame: `placed` is
// stored (and fixes the offset), `scanner` (the point as the scanner saw it)
// is what the range filter measures.
bool acceptPlacedPoint(PointSink &sink, const double placed[3], const double scanner[3],
                       const pointfiles::PointAttributes *attributes = nullptr);

// Closes the BOV file and prints the completion line (none when the BOH
// file failed). When every point taken reached it and `inputWhole` says the
// input was read to its end, the BOV and BOH files replace their final
// names; otherwise those keep what they held, and the whole records written
// are kept under the ".partial" names (nothing when the BOH file failed).
// A sink that created nothing because no point was kept says so instead
// (when the input was read whole); a filter that kept no point of a file
// written anyway is warned about. The attribute file, when the sink has one,
// is made whole before the BOV file replaces its final name and replaces
// its own after it; a complete BOV file without attributes removes an
// attribute file left under its name by an earlier conversion. Returns true when the files are
// complete under their final names, and false for a sink that created nothing.
bool closePointSink(PointSink &sink, bool inputWhole);

} // namespace tarvik
