#include "tarvik/las_conversion.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pointfiles/files.h"
#include "pointfiles/las.h"
#include "pointfiles/laz.h"
#include "pointfiles/messages.h"
#include "tarvik/messages.h"
#include "tarvik/point_sink.h"

namespace tarvik {

using pointfiles::LasFault;
using pointfiles::LasHeader;

// Records read at a time: memory stays the same whatever the file's size.
constexpr size_t kRecordsPerRead = 4096;

// Reads and checks the header of the open LAS file `in`; a fault is reported
// here. A compressed file is left to the LAZ reader (`compressed` set).
static bool readCheckedHeader(FILE *in, const char *path, LasHeader &header, bool &compressed) {
    uint8_t bytes[pointfiles::kLasHeaderReadSize];
    const size_t got = fread(bytes, 1, sizeof bytes, in);
    fseeko(in, 0, SEEK_END);
    const off_t size = ftello(in);
    const LasFault fault =
        parseLasHeader(bytes, got, size < 0 ? 0 : static_cast<uint64_t>(size), header);
    compressed = fault == LasFault::Compressed;
    if (compressed)
        return true;
    if (fault != LasFault::None) {
        msgLasFault(path, pointfiles::lasFaultText(fault, header).c_str());
        return false;
    }
    return fseeko(in, header.offsetToPoints, SEEK_SET) == 0;
}

// Streams the header's count of records from `in` into `sink`. Returns
// false after a read that ended early, which it reports.
static bool convertRecords(FILE *in, const char *path, const LasHeader &header, PointSink &sink) {
    // Never more records than the file holds: the header's record length is checked,
    // its count only against the file's size.
    const size_t perRead = header.pointCount < kRecordsPerRead
                               ? static_cast<size_t>(header.pointCount)
                               : kRecordsPerRead;
    std::vector<uint8_t> block(perRead * header.recordLength);
    uint64_t left = header.pointCount;
    while (left > 0) {
        const size_t want = left < perRead ? static_cast<size_t>(left) : perRead;
        const size_t got = fread(block.data(), header.recordLength, want, in);
        for (size_t i = 0; i < got; ++i) {
            const uint8_t *record = block.data() + i * header.recordLength;
            double xyz[3];
            lasRecordCoordinates(header, record, xyz);
            pointfiles::PointAttributes attributes;
            pointfiles::lasRecordAttributes(header, record, attributes);
            if (!acceptPoint(sink, xyz, 0, &attributes))
                return true; // the sink reported its failed write
        }
        if (got < want) { // the file shrank or failed under us
            msgErrorReading(path);
            return false;
        }
        left -= got;
    }
    return true;
}

// Opens the LAZ file `in` for `reader`; a fault is reported here.
static bool openCheckedLaz(FILE *in, const char *path, pointfiles::LazReader &reader) {
    fseeko(in, 0, SEEK_END);
    const off_t size = ftello(in);
    pointfiles::LazSource source;
    source.file = in;
    source.size = size < 0 ? 0 : static_cast<uint64_t>(size);
    LasFault lasFault = LasFault::None;
    const pointfiles::LazFault fault = pointfiles::openLaz(reader, source, lasFault);
    if (lasFault != LasFault::None) {
        msgLasFault(path, pointfiles::lasFaultText(lasFault, reader.header).c_str());
        return false;
    }
    if (fault != pointfiles::LazFault::None) {
        msgLasFault(path, pointfiles::lazFaultText(fault));
        return false;
    }
    return true;
}

// Decodes the header's count of records from `reader` into `sink`, one
// chunk in memory at a time. Returns false after a damaged chunk, which
// it reports.
static bool convertLazRecords(pointfiles::LazReader &reader, const char *path, PointSink &sink) {
    std::vector<uint8_t> record(reader.header.recordLength);
    for (uint64_t i = 0; i < reader.header.pointCount; ++i) {
        const pointfiles::LazFault fault = pointfiles::readLazRecord(reader, record.data());
        if (fault != pointfiles::LazFault::None) {
            msgLazFault(path, i + 1, pointfiles::lazFaultText(fault));
            return false;
        }
        double xyz[3];
        lasRecordCoordinates(reader.header, record.data(), xyz);
        pointfiles::PointAttributes attributes;
        pointfiles::lasRecordAttributes(reader.header, record.data(), attributes);
        if (!acceptPoint(sink, xyz, 0, &attributes))
            return true; // the sink reported its failed write
    }
    // Colour predicted across a change of scanner channel may not be what
    // LASzip decodes: none is better than a wrong one.
    if (reader.coder.layers.newChannelDecoded &&
        (sink.attributeFields & pointfiles::kAttributeColour)) {
        sink.attributeFields &= ~pointfiles::kAttributeColour;
        msgLazColourLeftOut(path);
    }
    return true;
}

bool convertLasPoints(const char *path, const RangeFilter &filter, const ConversionOptions &options,
                      const ConversionStreams *streams) {
    msgDataStructureSize();
    FILE *in = openConversionInput(path, "rb", streams);
    if (!in)
        return false;
    LasHeader header;
    PointSink sink;
    bool read = false, compressed = false;
    pointfiles::LazReader laz;
    const bool checked = readCheckedHeader(in, path, header, compressed) &&
                         (!compressed || openCheckedLaz(in, path, laz));
    if (checked) // every point format holds intensity; some GPS time and colour
        sink.attributeFields = pointfiles::lasAttributeFields(compressed ? laz.header.pointFormat
                                                                         : header.pointFormat);
    if (checked && openPointSink(sink, replaceLastThree(path, "bov"), path, filter,
                                 Flush::EachRecord, options.keepOnlyFilled, streams)) {
        read = compressed ? convertLazRecords(laz, path, sink)
                          : convertRecords(in, path, header, sink);
        read = closePointSink(sink, read) && read;
    }
    if (!streams)
        fclose(in);
    return read;
}

} // namespace tarvik
