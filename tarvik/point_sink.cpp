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

bool openPointSink(PointSink &sink, const std::string &bovName, const char *input,
                   const RangeFilter &filter, Flush flush, bool createWhenKept) {
    sink.bovName = bovName;
    sink.input = input;
    sink.filter = filter;
    sink.flush = flush;
    sink.createWhenKept = createWhenKept;
    if (createWhenKept)
        return true;
    sink.out = createOutputFile(bovName, input, "wb");
    return sink.out != nullptr;
}

// Creates the outputs of a sink that waited for its first kept point: the
// BOV file, then the BOH file its offset calls for. False after a failure,
// reported by the helpers.
static bool createWhenFirstKept(PointSink &sink) {
    sink.out = createOutputFile(sink.bovName, sink.input, "wb");
    if (!sink.out) {
        sink.failed = true;
        return false;
    }
    if (sink.headerPending && !writeHeaderFile(sink.bovName, sink.input, sink.offset)) {
        sink.headerFailed = sink.failed = true;
        return false;
    }
    sink.headerPending = false;
    return true;
}

// Takes `xyz` as acceptPoint does, with the range filter measuring `measured`.
static bool takePoint(PointSink &sink, const double xyz[3], const double measured[3],
                      uint32_t slot) {
    if (sink.failed)
        return false;
    if (sink.firstPoint) {
        // Decided before the filter: a first point that is dropped still fixes the offset.
        const FirstPointOffset first = offsetForFirstPoint(xyz);
        sink.offset = first.offset;
        sink.firstPoint = false;
        sink.headerPending = first.needsHeader;
        if (!sink.createWhenKept && first.needsHeader) {
            if (!writeHeaderFile(sink.bovName, sink.input, first.offset)) {
                sink.headerFailed = sink.failed = true;
                return false;
            }
            sink.headerPending = false;
        }
    }
    const pointfiles::BovPoint point{pointfiles::narrowToFloat(xyz[0] - sink.offset.offsetX),
                                     pointfiles::narrowToFloat(xyz[1] - sink.offset.offsetY),
                                     pointfiles::narrowToFloat(xyz[2] - sink.offset.offsetZ), slot};
    ++sink.parsed;
    if (!isKeptByRangeFilter(sink.filter, measured[0], measured[1], measured[2]))
        return true;
    if (!sink.out && !createWhenFirstKept(sink))
        return false;
    if (!appendBovRecord(sink.out, point, sink.flush)) {
        msgWriteFailed(sink.bovName.c_str(), errno);
        sink.failed = true;
        return false;
    }
    ++sink.written;
    return true;
}

bool acceptPoint(PointSink &sink, const double xyz[3], uint32_t slot) {
    return takePoint(sink, xyz, xyz, slot);
}

bool acceptPlacedPoint(PointSink &sink, const double placed[3], const double scanner[3]) {
    return takePoint(sink, placed, scanner, 0);
}

bool closePointSink(PointSink &sink) {
    if (!sink.out) { // created nothing: no point was kept, or its creation failed (reported)
        if (!sink.failed)
            msgNothingKept(sink.input, sink.scan, sink.filter, sink.parsed);
        return false;
    }
    if (sink.filter.mode == 1 && sink.parsed > 0 && sink.written == 0 && !sink.failed)
        msgFilterKeptNone(sink.input, sink.bovName.c_str(), sink.filter);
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
