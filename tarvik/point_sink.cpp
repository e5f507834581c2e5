#include "tarvik/point_sink.h"

#include <cerrno>

#include "pointfiles/files.h"
#include "pointfiles/narrow.h"
#include "pointfiles/output_file.h"
#include "tarvik/messages.h"
#include "tarvik/text_conversion.h"

namespace tarvik {

// Writes the BOH file of `bovName` and prints the offset line; the file
// replaces its final name when the BOV file does. Returns false, after
// reporting it, when the header cannot be created or written.
static bool writeHeaderFile(PointSink &sink, const pointfiles::OffsetHeader &offset) {
    const std::string bohName = pointfiles::bohNameFor(sink.bovName);
    sink.boh = createOutputFile(bohName, sink.input, "wb");
    if (!sink.boh.file)
        return false;
    // Flushed now, so that a header that cannot be written is told before any point.
    if (!pointfiles::writeOffsetHeader(sink.boh.file, offset) || fflush(sink.boh.file) != 0) {
        msgWriteFailed(bohName.c_str(), errno != 0 ? errno : EIO);
        pointfiles::discardOutputFile(sink.boh);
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
    return sink.out.file != nullptr;
}

// Creates the outputs of a sink that waited for its first kept point: the
// BOV file, then the BOH file its offset calls for. False after a failure,
// reported by the helpers.
static bool createWhenFirstKept(PointSink &sink) {
    sink.out = createOutputFile(sink.bovName, sink.input, "wb");
    if (!sink.out.file) {
        sink.failed = true;
        return false;
    }
    if (sink.headerPending && !writeHeaderFile(sink, sink.offset)) {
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
            if (!writeHeaderFile(sink, first.offset)) {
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
    if (!sink.out.file && !createWhenFirstKept(sink))
        return false;
    if (!appendBovRecord(sink.out.file, point, sink.flush)) {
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

bool closePointSink(PointSink &sink, bool inputWhole) {
    if (!sink.out.file) { // created nothing: no point was kept, or its creation failed (reported)
        if (!sink.failed && inputWhole)
            msgNothingKept(sink.input, sink.scan, sink.filter, sink.parsed);
        return false;
    }
    if (sink.filter.mode == 1 && sink.parsed > 0 && sink.written == 0 && !sink.failed)
        msgFilterKeptNone(sink.input, sink.bovName.c_str(), sink.filter);
    const std::string bohName = pointfiles::bohNameFor(sink.bovName);
    bool complete = !sink.failed && inputWhole;
    // The BOV file first: it is the one a full disk stops; the header is already flushed.
    if (complete && !finishOutputFile(sink.out, sink.bovName))
        complete = false;
    if (complete && sink.boh.file && !finishOutputFile(sink.boh, bohName))
        complete = false;
    if (!complete && !sink.headerFailed) {
        keepWholeRecords(sink.out, sink.bovName, sizeof(pointfiles::BovPoint));
        keepWholeRecords(sink.boh, bohName, sizeof(pointfiles::OffsetHeader));
    }
    pointfiles::discardOutputFile(sink.out);
    pointfiles::discardOutputFile(sink.boh);
    // Without its header no point of the file means anything: nothing to report as converted.
    if (!sink.headerFailed)
        msgCompleted(sink.written, sink.parsed, sink.input);
    return complete;
}

} // namespace tarvik
