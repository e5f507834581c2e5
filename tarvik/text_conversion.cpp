#include "tarvik/text_conversion.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pointfiles/files.h"
#include "pointfiles/messages.h"
#include "pointfiles/narrow.h"
#include "pointfiles/output_file.h"
#include "pointfiles/text_points.h"
#include "tarvik/messages.h"

namespace tarvik {

using pointfiles::FileStatus;

bool parseObjVertexLine(const char *line, double xyz[3]) {
    char kind, second, s1, s2;
    double x, y, z;
    if (sscanf(line, "%c%c%lf%c%lf%c%lf", &kind, &second, &x, &s1, &y, &s2, &z) != 7 || kind != 'v')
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

// Writes the BOH file of `bovName` and prints the offset line. Returns false,
// after reporting it, when the header cannot be created or written.
static bool writeHeaderFile(const std::string &bovName, const char *input,
                            const pointfiles::OffsetHeader &offset) {
    const std::string bohName = pointfiles::bohNameFor(bovName);
    FILE *boh = createOutputFile(bohName, input, "wb");
    if (!boh)
        return false;
    const bool written = pointfiles::writeOffsetHeader(boh, offset);
    int error = errno;
    const bool closed = pointfiles::closeOutputFile(boh);
    if (written && !closed)
        error = errno;
    if (!written || !closed) {
        msgWriteFailed(bohName.c_str(), error);
        return false;
    }
    msgOffsetBy(offset.offsetX, offset.offsetY, offset.offsetZ);
    return true;
}

// What reading the lines of one file came to.
struct LineCounts {
    uint64_t parsed = 0;       // lines that parsed as points, written or not
    uint64_t written = 0;      // records in the BOV file
    bool headerFailed = false; // the BOH file could not be written: no point was taken
};

// Reads `in` line by line into `out`. Returns Done when every line was read,
// NotWritten when the header (counts.headerFailed) or a record could not be
// written; the BOV file then ends at the last good record. A failure to write
// is reported here.
static FileStatus convertLines(FILE *in, FILE *out, const char *path, const std::string &bovName,
                               const RangeFilter &filter, LineKind kind, Flush flush,
                               LineCounts &counts) {
    char line[kConverterPieceChars];
    bool firstPoint = true;
    pointfiles::OffsetHeader offset{0.0, 0.0, 0.0};
    while (fgets(line, sizeof line, in)) {
        if (pointfiles::isCommentStart(line[0]))
            continue;
        double xyz[3];
        if (!parseLine(kind, line, xyz))
            continue;
        if (firstPoint) {
            // Decided before the filter: a first point that is dropped still fixes the offset.
            const FirstPointOffset first = offsetForFirstPoint(xyz);
            if (first.needsHeader && !writeHeaderFile(bovName, path, first.offset)) {
                counts.headerFailed = true;
                return FileStatus::NotWritten;
            }
            offset = first.offset;
            firstPoint = false;
        }
        const pointfiles::BovPoint point{pointfiles::narrowToFloat(xyz[0] - offset.offsetX),
                                         pointfiles::narrowToFloat(xyz[1] - offset.offsetY),
                                         pointfiles::narrowToFloat(xyz[2] - offset.offsetZ), 0};
        ++counts.parsed;
        if (!isKeptByRangeFilter(filter, xyz[0], xyz[1], xyz[2]))
            continue;
        if (!appendBovRecord(out, point, flush)) {
            msgWriteFailed(bovName.c_str(), errno);
            return FileStatus::NotWritten;
        }
        ++counts.written;
    }
    if (ferror(in)) { // a read error must not pass for the end of the file
        msgErrorReading(path);
        return FileStatus::NotRead;
    }
    return FileStatus::Done;
}

bool convertPointLines(const char *path, const RangeFilter &filter, LineKind kind, Flush flush) {
    msgDataStructureSize();
    FILE *in = pointfiles::openInputFile(path, "r");
    if (!in) {
        pointfiles::msgDataFileNotOpened(path);
        return false;
    }
    msgLoadingFile(path);
    const std::string bovName = replaceLastThree(path, "bov");
    FILE *out = createOutputFile(bovName, path, "wb");
    if (!out) {
        fclose(in);
        return false;
    }
    LineCounts counts;
    const FileStatus outcome = convertLines(in, out, path, bovName, filter, kind, flush, counts);
    fclose(in);
    const bool closed = pointfiles::closeOutputFile(out);
    if (!closed && outcome != FileStatus::NotWritten)
        msgWriteFailed(bovName.c_str(), errno);
    if (!closed || (outcome == FileStatus::NotWritten && !counts.headerFailed))
        pointfiles::settleFailedOutput(bovName.c_str(), sizeof(pointfiles::BovPoint),
                                       pointfiles::FailedOutput::KeepWholeRecords);
    // Without its header no point of the file means anything: nothing to report as converted.
    if (!counts.headerFailed)
        msgCompleted(counts.written, counts.parsed, path);
    return closed && outcome == FileStatus::Done && !counts.headerFailed;
}

bool convertTextPoints(const char *path, const RangeFilter &filter) {
    return convertPointLines(path, filter, LineKind::TextPoint, Flush::EachRecord);
}

bool convertObjVertices(const char *path, const RangeFilter &filter) {
    return convertPointLines(path, filter, LineKind::ObjVertex, Flush::EachRecord);
}

} // namespace tarvik
