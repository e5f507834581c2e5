#include "tarvik/point_sink.h"

#include <cerrno>

#include <sys/stat.h>

#include "pointfiles/files.h"
#include "pointfiles/messages.h"
#include "pointfiles/narrow.h"
#include "pointfiles/output_file.h"
#include "tarvik/messages.h"
#include "tarvik/text_conversion.h"

namespace tarvik {

FILE *openConversionInput(const char *path, const char *mode, const ConversionStreams *streams) {
    FILE *in = streams ? streams->in : pointfiles::openInputFile(path, mode);
    if (!in) {
        const int error = errno;
        pointfiles::msgDataFileNotOpened(path);
        msgReason(path, error);
        return nullptr;
    }
    msgLoadingFile(path);
    return in;
}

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

// The header into a stream its caller owns, with the offset line.
static bool writeHeaderStream(FILE *boh, const pointfiles::OffsetHeader &offset) {
    if (!boh || !pointfiles::writeOffsetHeader(boh, offset))
        return false;
    msgOffsetBy(offset.offsetX, offset.offsetY, offset.offsetZ);
    return true;
}

// The header of the sink, to its file or to the caller's stream.
static bool writeHeader(PointSink &sink, const pointfiles::OffsetHeader &offset) {
    return sink.streams ? writeHeaderStream(sink.streams->boh, offset)
                        : writeHeaderFile(sink, offset);
}

// Whether `a` and `b` name one file (a link to it counts), told by device and inode.
static bool sameFile(const char *a, const char *b) {
    struct stat sa, sb;
    return a && b && stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// After the attribute file failed: warns (once), removes what it held and
// converts on without it.
static void leaveAttributesOut(PointSink &sink, int error) {
    if (!sink.attributesFailed) {
        const int reason = sink.attributesAreInput ? EEXIST : error != 0 ? error : EIO;
        msgAttributesNotWritten(pointfiles::attributeNameFor(sink.bovName).c_str(),
                                sink.bovName.c_str(), reason);
    }
    pointfiles::discardOutputFile(sink.attributes);
    sink.attributesFailed = true;
}

// Creates the BOV file (or takes the caller's stream). False after a
// failure, reported by the output helper.
static bool createBov(PointSink &sink) {
    if (sink.streams) {
        sink.bov = sink.streams->bov;
        return sink.bov != nullptr;
    }
    sink.out = createOutputFile(sink.bovName, sink.input, "wb");
    sink.bov = sink.out.file;
    if (!sink.bov)
        return false;
    if (sink.attributeFields != 0) {
        const std::string name = pointfiles::attributeNameFor(sink.bovName);
        sink.attributes = pointfiles::openOutputFile(name.c_str(), sink.input, "wb");
        sink.attributesAreInput = sink.attributes.status == pointfiles::FileStatus::IsInput;
        errno = 0;
        // The count is written over the header at the end.
        if (!sink.attributes.file ||
            !pointfiles::writeAttributeHeader(sink.attributes.file, sink.attributeFields, 0))
            leaveAttributesOut(sink, sink.attributes.file ? errno : sink.attributes.error);
    }
    return true;
}

// Writes the attributes of the record just written; a failure leaves the
// attribute file out, the BOV file goes on.
static void appendAttributes(PointSink &sink, const pointfiles::PointAttributes *attributes) {
    if (!sink.attributes.file || sink.attributesFailed)
        return;
    const pointfiles::PointAttributes none;
    const pointfiles::PointAttributes &a = attributes ? *attributes : none;
    sink.attributesSeen |=
        (a.intensity != 0 ? pointfiles::kAttributeIntensity : 0) |
        (a.red != 0 || a.green != 0 || a.blue != 0 ? pointfiles::kAttributeColour : 0) |
        (a.gpsTime != 0 ? pointfiles::kAttributeGpsTime : 0);
    for (const uint16_t c : {a.red, a.green, a.blue})
        sink.colourMost = c > sink.colourMost ? c : sink.colourMost;
    errno = 0;
    if (!pointfiles::writeAttributeRecord(sink.attributes.file, a))
        leaveAttributesOut(sink, errno);
}

// Scales the colour of every record written by 257: the input held 8-bit
// values in its 16-bit fields. The records are read back through the
// temporary file's name (an output written directly is left as it is).
// Returns false when a read or write fails.
static bool scaleColourToSixteenBits(PointSink &sink) {
    FILE *out = sink.attributes.file;
    if (sink.attributes.tempPath.empty())
        return true;
    if (fflush(out) != 0)
        return false;
    FILE *in = fopen(sink.attributes.tempPath.c_str(), "rb");
    if (!in)
        return false;
    bool ok = fseeko(in, static_cast<off_t>(pointfiles::kAttributeHeaderBytes), SEEK_SET) == 0 &&
              fseeko(out, static_cast<off_t>(pointfiles::kAttributeHeaderBytes), SEEK_SET) == 0;
    for (uint64_t i = 0; ok && i < sink.written; ++i) {
        pointfiles::PointAttributes a;
        ok = pointfiles::readAttributeRecord(in, a);
        a.red = static_cast<uint16_t>(a.red * 257);
        a.green = static_cast<uint16_t>(a.green * 257);
        a.blue = static_cast<uint16_t>(a.blue * 257);
        ok = ok && pointfiles::writeAttributeRecord(out, a);
    }
    fclose(in);
    return ok;
}

// Makes the attribute file whole (its header with the final count) before
// the BOV file replaces its final name. A failure leaves it out.
static void settleAttributes(PointSink &sink) {
    if (!sink.attributes.file)
        return;
    sink.attributeFields &= sink.attributesSeen;
    if (sink.attributeFields == 0) { // every field 0 at every point: the input has none
        pointfiles::discardOutputFile(sink.attributes);
        return;
    }
    errno = 0;
    if ((sink.attributeFields & pointfiles::kAttributeColour) && sink.colourMost <= 255 &&
        !scaleColourToSixteenBits(sink))
        leaveAttributesOut(sink, errno);
    else if (fseeko(sink.attributes.file, 0, SEEK_SET) != 0 ||
             !pointfiles::writeAttributeHeader(sink.attributes.file, sink.attributeFields,
                                               sink.written))
        leaveAttributesOut(sink, errno);
    else if (!pointfiles::syncOutputFile(sink.attributes))
        leaveAttributesOut(sink, sink.attributes.error);
}

bool openPointSink(PointSink &sink, const std::string &bovName, const char *input,
                   const RangeFilter &filter, Flush flush, bool createWhenKept,
                   const ConversionStreams *streams) {
    sink.bovName = bovName;
    sink.input = input;
    sink.filter = filter;
    sink.flush = flush;
    sink.createWhenKept = createWhenKept;
    sink.streams = streams;
    if (createWhenKept)
        return true;
    return createBov(sink);
}

// Creates the outputs of a sink that waited for its first kept point: the
// BOV file, then the BOH file its offset calls for. False after a failure,
// reported by the helpers.
static bool createWhenFirstKept(PointSink &sink) {
    if (!createBov(sink)) {
        sink.failed = true;
        return false;
    }
    if (sink.headerPending && !writeHeader(sink, sink.offset)) {
        sink.headerFailed = sink.failed = true;
        return false;
    }
    sink.headerPending = false;
    return true;
}

// Takes `xyz` as acceptPoint does, with the range filter measuring `measured`.
static bool takePoint(PointSink &sink, const double xyz[3], const double measured[3], uint32_t slot,
                      const pointfiles::PointAttributes *attributes) {
    if (sink.failed)
        return false;
    if (sink.firstPoint) {
        // Decided before the filter: a first point that is dropped still fixes the offset.
        const FirstPointOffset first = offsetForFirstPoint(xyz);
        sink.offset = first.offset;
        sink.firstPoint = false;
        sink.headerPending = first.needsHeader;
        if (!sink.createWhenKept && first.needsHeader) {
            if (!writeHeader(sink, first.offset)) {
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
    if (!sink.bov && !createWhenFirstKept(sink))
        return false;
    if (!appendBovRecord(sink.bov, point, sink.flush)) {
        msgWriteFailed(sink.bovName.c_str(), errno);
        sink.failed = true;
        return false;
    }
    ++sink.written;
    appendAttributes(sink, attributes);
    return true;
}

bool acceptPoint(PointSink &sink, const double xyz[3], uint32_t slot,
                 const pointfiles::PointAttributes *attributes) {
    return takePoint(sink, xyz, xyz, slot, attributes);
}

bool acceptPlacedPoint(PointSink &sink, const double placed[3], const double scanner[3],
                       const pointfiles::PointAttributes *attributes) {
    return takePoint(sink, placed, scanner, 0, attributes);
}

bool closePointSink(PointSink &sink, bool inputWhole) {
    if (!sink.bov) { // created nothing: no point was kept, or its creation failed (reported)
        if (!sink.failed && inputWhole)
            msgNothingKept(sink.input, sink.scan, sink.filter, sink.parsed);
        return false;
    }
    if (sink.filter.mode == 1 && sink.parsed > 0 && sink.written == 0 && !sink.failed)
        msgFilterKeptNone(sink.input, sink.bovName.c_str(), sink.filter);
    if (sink.streams) { // the caller's stream: flushed, neither closed nor settled
        const bool flushed = fflush(sink.bov) == 0 && !ferror(sink.bov);
        sink.bov = nullptr;
        if (!sink.headerFailed)
            msgCompleted(sink.written, sink.parsed, sink.input);
        return flushed && !sink.failed && inputWhole;
    }
    sink.bov = nullptr;
    const std::string bohName = pointfiles::bohNameFor(sink.bovName);
    bool complete = !sink.failed && inputWhole;
    if (complete)
        settleAttributes(sink);
    // The BOV file first: it is the one a full disk stops; the header is already flushed.
    if (complete && !finishOutputFile(sink.out, sink.bovName))
        complete = false;
    if (complete && sink.boh.file && !finishOutputFile(sink.boh, bohName))
        complete = false;
    const std::string attributeName = pointfiles::attributeNameFor(sink.bovName);
    if (complete && sink.attributes.file && !pointfiles::commitOutputFile(sink.attributes))
        leaveAttributesOut(sink, sink.attributes.error);
    // An earlier conversion's attribute file would pass for this one's when the counts agree.
    if (complete && (sink.attributeFields == 0 || sink.attributesFailed) &&
        !sink.attributesAreInput && !sameFile(attributeName.c_str(), sink.input) &&
        pointfiles::fileKindOf(attributeName.c_str()) == pointfiles::FileKind::Regular)
        remove(attributeName.c_str());
    pointfiles::discardOutputFile(sink.attributes);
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
