/*
 * Encodes scan points, moved into survey coordinates, as LAS or PLY records and writes them to
 * LAS, LAZ or PLY files. exchangeFormatsOf settles the formats and attribute fields for a whole
 * export, exchangeRecordsOf turns one scan into bytes and bounds, and an ExchangeFile then goes
 * through openExchangeFile, appendExchangeRecords and finishExchangeFile in that order. Records
 * and file must come from the same ExchangeFormats, since the record layout follows from it. The
 * header is written first to reserve its room and again at the end with the final counts, so its
 * length must not change. Committing or discarding the file is left to the caller.
 */
#include "varnel/export/exchange_clouds.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "varnel/export/crs.h"
#include "varnel/export/export_files.h"
#include "varnel/export/export_messages.h"
#include "varnel/export/moved_chunk.h"
#include "varnel/geometry/transform.h"

namespace varnel {

namespace {

// Bytes of one PLY vertex: three doubles, the PID and the slot word, then
// the attributes the file holds.
size_t plyVertexBytes(uint32_t attributes) {
    // The fixed part is 3 * 8 + 4 + 4 = 32 bytes; with intensity, colour and GPS time a vertex
    // takes 32 + 2 + 3 + 8 = 45.
    return 32 + (attributes & pointfiles::kAttributeIntensity ? 2 : 0) +
           (attributes & pointfiles::kAttributeColour ? 3 : 0) +
           (attributes & pointfiles::kAttributeGpsTime ? 8 : 0);
}

// The PLY header; the count is padded to a fixed width so that the header
// written first has the length of the one written over it at the end.
std::string plyHeader(uint64_t count, const std::string &crsComment, uint32_t attributes) {
    char line[64];
    // Twenty digits hold the largest uint64_t, so no count can lengthen the line; 1234 is written
    // with 16 zeros before it.
    snprintf(line, sizeof line, "element vertex %020" PRIu64 "\n", count);
    std::string h = std::string("ply\n"
                                "format binary_little_endian 1.0\n"
                                "comment varnel export: survey coordinates, scan PID, BOV slot "
                                "word\n") +
                    crsComment + line +
                    "property double x\n"
                    "property double y\n"
                    "property double z\n"
                    "property int pid\n"
                    "property uint slot\n";
    // The order of these properties must match appendPlyAttributes, because a PLY reader takes the
    // vertex bytes in the order declared here.
    if (attributes & pointfiles::kAttributeIntensity)
        h += "property ushort intensity\n";
    if (attributes & pointfiles::kAttributeColour)
        h += "property uchar red\n"
             "property uchar green\n"
             "property uchar blue\n";
    if (attributes & pointfiles::kAttributeGpsTime)
        h += "property double gps_time\n";
    return h + "end_header\n";
}

void appendLittleEndian(std::string &bytes, uint64_t v, int width) {
    // Shifting the value instead of copying its memory gives the same bytes on any host: 0x0102
    // with width 2 becomes 02 01.
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>(v >> (8 * i) & 0xff));
}

void appendDouble(std::string &bytes, double v) {
    uint64_t bits;
    // memcpy reads the bits of the double without a pointer cast that the aliasing rules forbid.
    memcpy(&bits, &v, sizeof bits);
    appendLittleEndian(bytes, bits, 8);
}

// Leaves counts and bounds at their defaults; appendExchangeRecords fills them in. The size
// estimate, the encoding and the opened file all build their header here, which keeps them agreed
// on the record length.
pointfiles::LasExportHeader lasHeaderOf(const ExchangeFormats &formats) {
    pointfiles::LasExportHeader h;
    h.offset[0] = formats.offset.x;
    h.offset[1] = formats.offset.y;
    h.offset[2] = formats.offset.z;
    h.wkt = formats.wkt;
    h.colour = (formats.attributes & pointfiles::kAttributeColour) != 0;
    h.creationDay = formats.creationDay;
    h.creationYear = formats.creationYear;
    return h;
}

// LASzip's record for the LAS export's records, in chunks of 50 000.
pointfiles::LazRecord lazRecordOfExport(const pointfiles::LasExportHeader &header) {
    pointfiles::LazRecord r;
    r.compressor = pointfiles::kLazLayeredChunked;
    r.chunkSize = 50000;
    // The point format has to follow the same colour flag as the record length, or the items would
    // describe other bytes than the records hold.
    r.items =
        pointfiles::lazItemsOf(header.colour ? 7 : 6, pointfiles::lasExportRecordLength(header));
    return r;
}

// The attributes of one PLY vertex, those of `attributes` the file holds.
void appendPlyAttributes(std::string &bytes, uint32_t attributes,
                         const pointfiles::PointAttributes &a) {
    if (attributes & pointfiles::kAttributeIntensity)
        appendLittleEndian(bytes, a.intensity, 2);
    // The PLY colours are single bytes, so the high byte of each 16-bit value is kept: 0xABCD
    // becomes 0xAB.
    if (attributes & pointfiles::kAttributeColour)
        for (const uint16_t c : {a.red, a.green, a.blue})
            bytes.push_back(static_cast<char>(c >> 8));
    if (attributes & pointfiles::kAttributeGpsTime)
        appendDouble(bytes, a.gpsTime);
}

// The header bytes of `file` as its counts stand; a LAZ file's end with the
// chunk table's offset `table`.
std::string headerBytes(const ExchangeFile &file, uint64_t count, uint64_t table = 0) {
    // `count` matters to PLY only; LAS and LAZ take theirs from file.las.
    if (file.isLaz)
        return pointfiles::lazHeaderBytes(pointfiles::lasExportHeaderBytes(file.las),
                                          file.laz.coder.record, table);
    return file.isLas ? pointfiles::lasExportHeaderBytes(file.las)
                      : plyHeader(count, file.plyComment, file.attributes);
}

// Writes `bytes` into `file`; a failure keeps its own reason in file.error
// (a later flush or close would only say "Input/output error").
bool writeAll(ExchangeFile &file, const std::string &bytes) {
    // Cleared first so that an older errno is not taken for this write's reason; a short write
    // that sets none is recorded as EIO.
    errno = 0;
    if (fwrite(bytes.data(), 1, bytes.size(), file.out.file) == bytes.size())
        return true;
    if (file.error == 0)
        file.error = errno != 0 ? errno : EIO;
    return false;
}

} // namespace

ExchangeFormats exchangeFormatsOf(const RunState &run, const Vec3 &offset) {
    ExchangeFormats f;
    // LASEXPORT 2 sets both `las` and `laz`: the points are encoded as LAS records either way, and
    // `laz` only changes how the file stores them.
    f.las = run.settings.LASEXPORT != 0;
    f.laz = run.settings.LASEXPORT == 2;
    f.ply = run.settings.PLYEXPORT == 1;
    f.offset = offset;
    f.wkt = run.crsWkt;
    if (f.ply)
        f.plyComment = plyCrsComment(run.settings.EPSG);
    lasCreationDate(run.startSeconds, f.creationDay, f.creationYear);
    // The fields are the union over all scans, which fixes the record layout before the first
    // point is encoded. If one scan of three has colour, the other two carry the colour fields as
    // well, filled with 0.
    if (f.las || f.ply)
        for (const ScanRecord &scan : run.scans)
            f.attributes |=
                pointfiles::readScanAttributes(scan.bovFileName, bovRecordsOnDisk(scan), true)
                    .fields;
    return f;
}

void lasCreationDate(int64_t startSeconds, uint16_t &day, uint16_t &year) {
    int64_t seconds = startSeconds;
    const char *fixed = getenv("SOURCE_DATE_EPOCH");
    if (fixed && *fixed) {
        char *end = nullptr;
        errno = 0;
        const long long v = strtoll(fixed, &end, 10);
        // The variable counts only when the whole string is a non-negative number in range; "12x"
        // or an overflowing value leaves startSeconds in force.
        if (errno == 0 && *end == '\0' && v >= 0)
            seconds = v;
    }
    day = year = 0;
    // A zero from either source ends here, with day and year both 0.
    if (seconds <= 0)
        return;
    const time_t t = static_cast<time_t>(seconds);
    struct tm utc;
    if (!gmtime_r(&t, &utc) || utc.tm_year + 1900 > 65535)
        return;
    // tm_yday counts from 0 and tm_year from 1900, so 1 January 2024, held as 0 and 124, gives day
    // 1 of 2024.
    day = static_cast<uint16_t>(utc.tm_yday + 1);
    year = static_cast<uint16_t>(utc.tm_year + 1900);
}

pointfiles::ScanAttributes readAttributesForExport(const std::string &bovFileName, size_t records,
                                                   std::string &err) {
    pointfiles::ScanAttributes a = pointfiles::readScanAttributes(bovFileName, records);
    if (a.status == pointfiles::AttributeStatus::Mismatch)
        err += pointfiles::attributeMismatchText(bovFileName);
    return a;
}

uint64_t exchangeBytesPerPoint(const ExchangeFormats &formats) {
    // LAZ is counted at its uncompressed size, because the records stay plain LAS until
    // appendExchangeRecords codes them. The last term is for the PointAttributes held in memory
    // beside the encoded bytes.
    return (formats.las ? pointfiles::lasExportRecordLength(lasHeaderOf(formats)) : 0) +
           (formats.ply ? plyVertexBytes(formats.attributes) : 0) +
           (formats.attributes != 0 ? sizeof(pointfiles::PointAttributes) : 0);
}

ExchangeRecords exchangeRecordsOf(const ExchangeFormats &formats,
                                  const std::vector<BovPoint> &points,
                                  const std::vector<pointfiles::PointAttributes> &attributes,
                                  const PoseMatrix &pose, int32_t pid) {
    ExchangeRecords r;
    r.count = points.size();
    const pointfiles::LasExportHeader las = lasHeaderOf(formats);
    const uint16_t lasLength = pointfiles::lasExportRecordLength(las);
    if (formats.las)
        r.las.reserve(points.size() * lasLength);
    if (formats.ply)
        r.ply.reserve(points.size() * plyVertexBytes(formats.attributes));
    // Attributes are matched to points by index, so a list of any other length is set aside and
    // every point gets `none`.
    const bool carried = formats.attributes != 0 && attributes.size() == points.size();
    const pointfiles::PointAttributes none;
    GridPoint moved[kMovedChunk];
    // Points are moved through a fixed buffer, the last round taking the remainder: with chunks of
    // 1000, 2500 points take rounds of 1000, 1000 and 500. `first + i` is the index within the
    // whole scan.
    for (size_t first = 0; first < points.size(); first += kMovedChunk) {
        const uint32_t n = static_cast<uint32_t>(std::min(kMovedChunk, points.size() - first));
        transformPoints(points.data() + first, pose, n, moved);
        for (uint32_t i = 0; i < n; ++i) {
            const double xyz[3] = {moved[i].x, moved[i].y, moved[i].z};
            const uint32_t slot = points[first + i].slot;
            const pointfiles::PointAttributes &pointAttributes =
                carried ? attributes[first + i] : none;
            if (formats.ply) {
                for (double v : xyz)
                    appendDouble(r.ply, v);
                appendLittleEndian(r.ply, static_cast<uint32_t>(pid), 4);
                appendLittleEndian(r.ply, slot, 4);
                appendPlyAttributes(r.ply, formats.attributes, pointAttributes);
            }
            // Once a point has fallen outside the LAS range no more LAS records are made, but the
            // loop goes on because PLY still needs the remaining points.
            if (!formats.las || !r.lasFits)
                continue;
            uint8_t record[pointfiles::kLasExportColourRecordLength];
            // The PID is cut to 16 bits here, which loses nothing for the range
            // prepareExchangeFormats accepts; 65536 would turn into 0. PLY stores all 32 bits.
            if (!pointfiles::lasExportRecord(las, xyz, static_cast<uint16_t>(pid), slot,
                                             formats.attributes != 0 ? &pointAttributes : nullptr,
                                             record)) {
                r.lasFits = false;
                r.las.clear();
                continue;
            }
            r.las.append(reinterpret_cast<const char *>(record), lasLength);
            for (int a = 0; a < 3; ++a) {
                // The bounds are taken from the coordinate as the record stores it, not from
                // `xyz`, so that they enclose what a reader decodes. The first point sets them;
                // starting from 0 would draw the origin into every box.
                const double stored = pointfiles::lasStoredCoordinate(las, a, xyz[a]);
                const bool firstPoint = first + i == 0;
                r.minimum[a] = firstPoint ? stored : std::min(r.minimum[a], stored);
                r.maximum[a] = firstPoint ? stored : std::max(r.maximum[a], stored);
            }
        }
    }
    return r;
}

Outcome openExchangeFile(ExchangeFile &file, bool isLas, const std::string &name,
                         const ExchangeFormats &formats) {
    file.isLas = isLas;
    file.isLaz = isLas && formats.laz;
    file.plyComment = isLas ? std::string() : formats.plyComment;
    file.name = name;
    file.las = lasHeaderOf(formats);
    file.attributes = formats.attributes;
    // The writer has to be started before headerBytes runs below, since a LAZ header includes the
    // record kept in its coder.
    if (file.isLaz)
        pointfiles::startLazWriter(file.laz, lazRecordOfExport(file.las),
                                   pointfiles::lasExportRecordLength(file.las));
    file.out = pointfiles::openOutputFile(name.c_str(), "wb");
    if (!file.out.file)
        return notOpened(name, file.out.error);
    const std::string header = headerBytes(file, 0);
    // A failed header write still returns done(): `written` turns false, appends are then refused,
    // and finishExchangeFile reports the reason.
    file.written = writeAll(file, header);
    file.bytes = header.size();
    return done();
}

bool appendExchangeRecords(ExchangeFile &file, const ExchangeRecords &records) {
    if (!file.written)
        return false;
    // A scan without points has bounds of 0 that mean nothing, so they are left out. pointCount is
    // raised only after this block because 0 marks the first scan with points. Bounds of 5 to 9
    // followed by 2 to 7 give 2 to 9.
    if (file.isLas && records.count > 0) {
        pointfiles::LasExportHeader &h = file.las;
        for (int a = 0; a < 3; ++a) {
            h.minimum[a] =
                h.pointCount == 0 ? records.minimum[a] : std::min(h.minimum[a], records.minimum[a]);
            h.maximum[a] =
                h.pointCount == 0 ? records.maximum[a] : std::max(h.maximum[a], records.maximum[a]);
        }
    }
    // Counts PLY vertices too; finishExchangeFile passes this number to the PLY header.
    file.las.pointCount += records.count;
    if (file.isLaz) {
        std::string chunks;
        pointfiles::addLazRecords(file.laz, reinterpret_cast<const uint8_t *>(records.las.data()),
                                  records.las.size() / pointfiles::lasExportRecordLength(file.las),
                                  chunks);
        file.written = writeAll(file, chunks);
        // This running total later gives the position of the chunk table, so it must include every
        // byte written after the header as well as the header itself.
        file.bytes += chunks.size();
        return file.written;
    }
    file.written = writeAll(file, file.isLas ? records.las : records.ply);
    return file.written;
}

Outcome finishExchangeFile(ExchangeFile &file) {
    if (!file.written)
        return notWritten(file.name, file.error);
    errno = 0;
    uint64_t table = 0;
    if (file.isLaz) {
        // The last chunk, then the table of all of them.
        std::string tail;
        pointfiles::finishLazRecords(file.laz, tail);
        // The offset counts from the start of the file and is taken before the table's own bytes
        // join `tail`. With 1000 bytes written and 200 in the tail, the table starts at 1200.
        table = file.bytes + tail.size();
        tail += pointfiles::lazChunkTableBytes(file.laz.chunks, false);
        if (!writeAll(file, tail))
            return notWritten(file.name, file.error);
        file.bytes += tail.size();
    }
    if (fseeko(file.out.file, 0, SEEK_SET) != 0) // the seek flushes: a full disk shows here
        return notWritten(file.name, errno != 0 ? errno : EIO);
    // Has the length of the first header, so it ends exactly where the first record begins.
    if (!writeAll(file, headerBytes(file, file.las.pointCount, table)))
        return notWritten(file.name, file.error);
    if (!pointfiles::syncOutputFile(file.out))
        return notWritten(file.name, file.out.error);
    return done();
}

void writeScanExchangeFiles(const ExchangeFormats &formats, const std::string &bovFileName,
                            const std::string &part, const ExchangeRecords &records,
                            ScanExportJob &job) {
    // The two formats are handled independently: a failure of one is noted in the job and the
    // other is still written.
    for (const bool isLas : {true, false}) {
        if (isLas ? !formats.las : !formats.ply)
            continue;
        const std::string name =
            exportName(bovFileName, part, isLas ? lasEnding(formats, false) : "_adj.ply");
        // Known before anything is opened, so no file is created. The counters are raised by hand
        // because this branch does not go through reportOutput.
        if (isLas && !records.lasFits) {
            msgBeyondLasRange(job.console.err, name.c_str());
            ++job.files;
            ++job.failedFiles;
            continue;
        }
        ExchangeFile file;
        const Outcome opened = openExchangeFile(file, isLas, name, formats);
        if (!opened.ok()) {
            reportOutput(job, opened);
            continue;
        }
        // The result can be ignored, as finishExchangeFile returns the failure kept in `file`.
        appendExchangeRecords(file, records);
        Outcome finished = finishExchangeFile(file);
        if (finished.ok() && !pointfiles::commitOutputFile(file.out))
            finished = notWritten(name, file.out.error);
        // Runs after a successful commit too, so discardOutputFile must leave a committed file in
        // place.
        pointfiles::discardOutputFile(file.out);
        reportOutput(job, finished);
    }
}

const char *lasEnding(const ExchangeFormats &formats, bool merged) {
    if (merged)
        return formats.laz ? "ALL.laz" : "ALL.las";
    return formats.laz ? "_adj.laz" : "_adj.las";
}

bool prepareExchangeFormats(const RunState &run, std::string &wkt) {
    wkt.clear();
    // PLY alone needs neither check: it stores the PID in 32 bits, and plyCrsComment gives an
    // empty line for an unknown code.
    if (run.settings.LASEXPORT == 0 && run.settings.E57EXPORT != 1)
        return true;
    for (const ScanRecord &scan : run.scans)
        if (run.settings.LASEXPORT != 0 && (scan.PID < 0 || scan.PID > 65535)) {
            msgPidBeyondLas(scan.PID);
            return false;
        }
    // EPSG 0 asks for no system and succeeds with `wkt` empty.
    if (run.settings.EPSG != 0 && !wktOfEpsg(run.settings.EPSG, wkt)) {
        msgUnknownEpsg(run.settings.EPSG);
        return false;
    }
    return true;
}

} // namespace varnel
