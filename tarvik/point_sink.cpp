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
                   const RangeFilter &filter, Flush flush) {
    sink.bovName = bovName;
    sink.input = input;
    sink.filter = filter;
    sink.flush = flush;
    sink.out = createOutputFile(bovName, input, "wb");
    return sink.out.file != nullptr;
}

bool acceptPoint(PointSink &sink, const double xyz[3], uint32_t slot) {
    if (sink.failed)
        return false;
    if (sink.firstPoint) {
        // Decided before the filter: a first point that is dropped still fixes the offset.
        const FirstPointOffset first = offsetForFirstPoint(xyz);
        if (first.needsHeader && !writeHeaderFile(sink, first.offset)) {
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
    if (!appendBovRecord(sink.out.file, point, sink.flush)) {
        msgWriteFailed(sink.bovName.c_str(), errno);
        sink.failed = true;
        return false;
    }
    ++sink.written;
    return true;
}

bool closePointSink(PointSink &sink, bool inputWhole) {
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
