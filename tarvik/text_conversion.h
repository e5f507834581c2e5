// tarvik/text_conversion.h: text point files and OBJ vertex files into BOV
// point files, with a BOH header when the first point calls for an offset.
#pragma once

#include "pointfiles/bov.h"
#include "tarvik/conversion_options.h"
#include "tarvik/output_files.h"
#include "tarvik/range_filter.h"

namespace tarvik {

// Lines are read into a buffer of this many characters: a longer line is
// read in pieces of kConverterPieceChars - 1, each handled as a line.
constexpr int kConverterPieceChars = 256;

// Parses an OBJ vertex line the way the C scan format "%c%c%lf%c%lf%c%lf"
// does, with "v" as the first character: "v 1 2 3" and "vn 0 0 1" are
// points, "vt 0.5 0.5" and "f 1 2 3" are not. Returns true and fills `xyz`
// only for a point; a rejected line leaves `xyz` untouched.
bool parseObjVertexLine(const char *line, double xyz[3]);

// The offset that the first parsed point of a file fixes for the whole file.
struct FirstPointOffset {
    bool needsHeader;                // some axis is offset: a BOH file is written
    pointfiles::OffsetHeader offset; // 0.0 on every axis that is not offset
};

// An axis is offset when its coordinate is greater than 1000 and its integer
// part fits 64 bits: the offset is that integer part's whole thousands.
// Coordinates of 1000 or less, not-a-number, infinite or 2^63 and above leave
// their axis at 0. Never fails.
FirstPointOffset offsetForFirstPoint(const double xyz[3]);

struct ConversionStreams; // point_sink.h: streams in place of files, for the fuzz targets

// How a line of the input is recognised as a point.
enum class LineKind { TextPoint, ObjVertex };

// Converts the text or OBJ file `path` into the BOV file named after it
// (last three characters replaced by "bov"), offsetting by the first parsed
// point and writing only the points `filter` keeps. Prints its progress and
// completion lines; every failure (input not opened, an output not created
// or not written) is reported where it happens, ends this file's conversion
// and leaves the input untouched. With `options.keepOnlyFilled` a file that
// keeps no point writes nothing (and returns false). Returns true when every
// point read was handled and the outputs were written whole. With `streams`,
// the input is read from and the outputs written to its streams, and `path`
// only names them.
bool convertPointLines(const char *path, const RangeFilter &filter, LineKind kind, Flush flush,
                       const ConversionOptions &options = {},
                       const ConversionStreams *streams = nullptr);

// The driver's conversions for arguments ending in "txt" and "obj": every
// record flushed as soon as it is accepted. Return as convertPointLines.
bool convertTextPoints(const char *path, const RangeFilter &filter,
                       const ConversionOptions &options = {});
bool convertObjVertices(const char *path, const RangeFilter &filter,
                        const ConversionOptions &options = {});

} // namespace tarvik
