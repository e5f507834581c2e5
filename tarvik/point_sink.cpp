#include "tarvik/point_sink.h"

#include <cerrno>

#include "pointfiles/files.h"
#include "pointfiles/narrow.h"
#include "pointfiles/output_file.h"
#include "tarvik/messages.h"
#include "tarvik/text_conversion.h"

namespace tarvik {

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

// The header into a stream its caller owns, with the offset line.
static bool writeHeaderStream(FILE *boh, const pointfiles::OffsetHeader &offset) {
    if (!boh || !pointfiles::writeOffsetHeader(boh, offset))
        return false;
    msgOffsetBy(offset.offsetX, offset.offsetY, offset.offsetZ);
    return true;
}

bool openPointSink(PointSink &sink, const std::string &bovName, const char *input,
                   const RangeFilter &filter, Flush flush, const ConversionStreams *streams) {
    sink.bovName = bovName;
    sink.input = input;
    sink.filter = filter;
    sink.flush = flush;
    sink.streams = streams;
    sink.out = streams ? streams->bov : createOutputFile(bovName, input, "wb");
    return sink.out != nullptr;
}

bool acceptPoint(PointSink &sink, const double xyz[3], uint32_t slot) {
    if (sink.failed)
        return false;
    if (sink.firstPoint) {
        // Decided before the filter: a first point that is dropped still fixes the offset.
        const FirstPointOffset first = offsetForFirstPoint(xyz);
        const bool headerWritten =
            !first.needsHeader ||
            (sink.streams ? writeHeaderStream(sink.streams->boh, first.offset)
                          : writeHeaderFile(sink.bovName, sink.input, first.offset));
        if (!headerWritten) {
            sink.headerFailed = sink.failed = true;
            return false;
        }
        sink.offset = first.offset;
        sink.firstPoint = false;
    }
    const pointfiles::BovPoint point{pointfiles::narrowToFloat(xyz[0] - sink.offset.offsetX),
                                     pointfiles::narrowToFloat(xyz[1] - sink.offset.offsetY),
                                     pointfiles::narrowToFloat(xyz[2] - sink.offset.offsetZ), slot};
    ++sink.parsed;
    if (!isKeptByRangeFilter(sink.filter, xyz[0], xyz[1], xyz[2]))
        return true;
    if (!appendBovRecord(sink.out, point, sink.flush)) {
        msgWriteFailed(sink.bovName.c_str(), errno);
        sink.failed = true;
        return false;
    }
    ++sink.written;
    return true;
}

bool closePointSink(PointSink &sink) {
    if (sink.streams) { // the caller's stream: flushed, neither closed nor settled
        const bool flushed = fflush(sink.out) == 0 && !ferror(sink.out);
        sink.out = nullptr;
        if (!sink.headerFailed)
            msgCompleted(sink.written, sink.parsed, sink.input);
        return flushed && !sink.failed && !sink.headerFailed;
    }
    const bool closed = pointfiles::closeOutputFile(sink.out);
    sink.out = nullptr;
    if (!closed && !sink.failed)
        msgWriteFailed(sink.bovName.c_str(), errno);
    if (!closed || (sink.failed && !sink.headerFailed))
        pointfiles::settleFailedOutput(sink.bovName.c_str(), sizeof(pointfiles::BovPoint),
                                       pointfiles::FailedOutput::KeepWholeRecords);
    // Without its header no point of the file means anything: nothing to report as converted.
    if (!sink.headerFailed)
        msgCompleted(sink.written, sink.parsed, sink.input);
    return closed && !sink.failed && !sink.headerFailed;
}

} // namespace tarvik
