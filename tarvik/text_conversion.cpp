#include "tarvik/text_conversion.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pointfiles/files.h"
#include "pointfiles/messages.h"
#include "pointfiles/narrow.h"
#include "pointfiles/output_file.h"
#include "pointfiles/scan_conversions.h"
#include "pointfiles/text_points.h"
#include "tarvik/messages.h"
#include "tarvik/point_sink.h"

namespace tarvik {

bool parseObjVertexLine(const char *line, double xyz[3]) {
    using pointfiles::ScanResult;
    char kind, second, s1, s2;
    double x, y, z;
    const char *p = line;
    if (pointfiles::scanChar(p, kind) != ScanResult::Converted || kind != 'v' ||
        pointfiles::scanChar(p, second) != ScanResult::Converted ||
        pointfiles::scanReal(p, x) != ScanResult::Converted ||
        pointfiles::scanChar(p, s1) != ScanResult::Converted ||
        pointfiles::scanReal(p, y) != ScanResult::Converted ||
        pointfiles::scanChar(p, s2) != ScanResult::Converted ||
        pointfiles::scanReal(p, z) != ScanResult::Converted)
        return false;
    xyz[0] = x;
    xyz[1] = y;
    xyz[2] = z;
    return true;
}

// The whole thousands of one coordinate, or 0 when the axis is not offset.
static double axisOffset(double v) {
    // 2^63 is the first double whose integer part does not fit int64_t; NaN fails both tests.
    if (!(v > 1000.0 && v < 0x1p63))
        return 0.0;
    const int64_t whole = static_cast<int64_t>(v);
    return static_cast<double>(whole / 1000 * 1000);
}

FirstPointOffset offsetForFirstPoint(const double xyz[3]) {
    FirstPointOffset r;
    r.offset = pointfiles::OffsetHeader{axisOffset(xyz[0]), axisOffset(xyz[1]), axisOffset(xyz[2])};
    r.needsHeader = r.offset.offsetX != 0.0 || r.offset.offsetY != 0.0 || r.offset.offsetZ != 0.0;
    return r;
}

static bool parseLine(LineKind kind, const char *line, double xyz[3]) {
    return kind == LineKind::TextPoint ? pointfiles::parsePointLine(line, xyz)
                                       : parseObjVertexLine(line, xyz);
}

// Reads `in` line by line into `sink` until the end of the file or a failed
// write (reported by the sink). Returns false after a read error or at a
// line longer than pointfiles::kLongestLine, which it reports: what came
// before it is converted all the same.
static bool convertLines(FILE *in, const char *path, LineKind kind, PointSink &sink) {
    char line[kConverterPieceChars];
    pointfiles::LineTracker lines;
    while (fgets(line, sizeof line, in)) {
        if (!pointfiles::notePiece(lines, line)) {
            pointfiles::msgLineTooLong(path, lines.line);
            return false; // what came before it is converted all the same
        }
        if (pointfiles::isCommentStart(line[0]))
            continue;
        double xyz[3];
        if (!parseLine(kind, line, xyz))
            continue;
        if (!acceptPoint(sink, xyz))
            return true;
    }
    if (ferror(in)) { // a read error must not pass for the end of the file
        msgErrorReading(path);
        return false;
    }
    return true;
}

bool convertPointLines(const char *path, const RangeFilter &filter, LineKind kind, Flush flush,
                       const ConversionOptions &options, const ConversionStreams *streams) {
    msgDataStructureSize();
    FILE *in = openConversionInput(path, "r", streams);
    if (!in)
        return false;
    PointSink sink;
    bool read = false;
    if (openPointSink(sink, replaceLastThree(path, "bov"), path, filter, flush,
                      options.keepOnlyFilled, streams)) {
        read = convertLines(in, path, kind, sink);
        read = closePointSink(sink, read) && read;
    }
    if (!streams)
        fclose(in);
    return read;
}

bool convertTextPoints(const char *path, const RangeFilter &filter,
                       const ConversionOptions &options) {
    return convertPointLines(path, filter, LineKind::TextPoint, Flush::EachRecord, options);
}

bool convertObjVertices(const char *path, const RangeFilter &filter,
                        const ConversionOptions &options) {
    return convertPointLines(path, filter, LineKind::ObjVertex, Flush::EachRecord, options);
}

} // namespace tarvik
