// pointfiles/las.h: LAS point files (ASPRS LAS 1.0 to 1.4, uncompressed): the
// public header block, checked against the file before anything is read from
// it, the coordinates of a point record, and the header and records of the
// LAS 1.4 point format 6 files that varnel writes. Little-endian on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pointfiles/attributes.h"

namespace pointfiles {

// What the readers take from a public header block.
struct LasHeader {
    uint8_t versionMajor = 0, versionMinor = 0;
    uint16_t headerSize = 0;     // bytes of the public header block
    uint32_t offsetToPoints = 0; // where the first point record starts
    uint8_t pointFormat = 0;     // 0 to 10, the compression bits taken off
    uint16_t recordLength = 0;   // bytes of one point record, extra bytes included
    uint64_t pointCount = 0;     // the 64-bit count of LAS 1.4 where it is set, else the legacy one
    double scale[3] = {};        // x, y, z
    double offset[3] = {};       // x, y, z
    double minimum[3] = {};      // x, y, z bounds as the header states them
    double maximum[3] = {};
    int faultAxis = -1; // 0, 1, 2: the axis of a Scale or Offset fault
};

// Bytes a point record may hold beyond its format's fields (extra bytes):
// no real file comes near it, and a reader sizes its buffers by the record.
constexpr uint16_t kLasMaxExtraBytes = 1024;

// The largest coordinate a reader takes: the sum of three squares stays finite.
constexpr double kLasCoordinateLimit = 1e150;

// The bytes a reader must have to parse any public header block (LAS 1.4's);
// parseLasHeader takes fewer when the file is shorter.
constexpr size_t kLasHeaderReadSize = 375;

// What is wrong with a LAS file, found before any point is read.
enum class LasFault {
    None,
    Signature,     // the file does not start with "LASF"
    Version,       // not version 1.0 to 1.4
    Compressed,    // the point format carries the compression bit (LAZ)
    PointFormat,   // not point format 0 to 10, or one its version does not have
    HeaderLength,  // shorter than its version's header, or a stated size that does not fit
    RecordLength,  // a point record shorter than its format's fields
    PointOffset,   // the points would start inside the header or beyond the file
    TooFewPoints,  // the file holds fewer whole records than the header counts
    RecordTooLong, // a point record more than kLasMaxExtraBytes beyond its format's fields
    Scale,         // a scale factor that is 0, not a number or infinite
    Offset,        // an offset that, with its scale, gives coordinates beyond the limit
};

// What a fault means, for a message: "the file does not start with LASF" and so on.
const char *lasFaultText(LasFault fault);

// As lasFaultText, naming the field and its value where the header holds one:
// "its x scale factor is 0", "its point record length 65535 is more than 1024
// bytes beyond point format 6's 30".
std::string lasFaultText(LasFault fault, const LasHeader &header);

// Parses and checks the header in the first `size` bytes of a file of
// `fileSize` bytes. Fills `header` as far as it gets; returns None only when
// every check passed, so that `pointCount` records of `recordLength` bytes
// lie from `offsetToPoints` within the file, the record is at most
// kLasMaxExtraBytes longer than its format's fields, and every stored integer
// gives a finite coordinate within kLasCoordinateLimit. Never reads past `size`.
// With `compressed` the header is a LAZ file's: the point format must carry
// the compression bits (taken off in `header`), and the records are not
// counted against the file's size.
LasFault parseLasHeader(const uint8_t *data, size_t size, uint64_t fileSize, LasHeader &header,
                        bool compressed = false);

// The coordinates of one point record (at least 12 bytes, as every format
// starts): each stored integer times the header's scale plus its offset, in
// double precision.
void lasRecordCoordinates(const LasHeader &header, const uint8_t *record, double xyz[3]);

// The attributes a point record of `format` holds (bits of kAttribute*):
// intensity in every format, GPS time in 1, 3, 4, 5 and 6 to 10, colour in
// 2, 3, 5, 7, 8 and 10.
uint32_t lasAttributeFields(uint8_t format);

// The intensity, colour and GPS time of one point record of the header's
// format; a field the format does not hold is 0.
void lasRecordAttributes(const LasHeader &header, const uint8_t *record, PointAttributes &a);

// --- Writing LAS 1.4, point format 6 (7 with colour), with one extra 4-byte field ---

// Bytes of one record varnel writes: the 30 of format 6 and the slot word.
constexpr uint16_t kLasExportRecordLength = 34;
// With colour: the 36 of format 7 and the slot word.
constexpr uint16_t kLasExportColourRecordLength = 40;

// What the header of a written file says. Counts and bounds are those of the
// records written, so a writer fills them in once it has written the points.
struct LasExportHeader {
    double scale[3] = {0.001, 0.001, 0.001};
    double offset[3] = {};
    double minimum[3] = {};
    double maximum[3] = {};
    uint64_t pointCount = 0;
    std::string wkt;     // the coordinate reference system; empty when there is none
    bool colour = false; // point format 7, with red, green and blue; else 6
    uint16_t creationDay = 0, creationYear = 0; // the file's creation date; 0 for none
};

// The bytes of one record of `header`'s point format.
inline uint16_t lasExportRecordLength(const LasExportHeader &header) {
    return header.colour ? kLasExportColourRecordLength : kLasExportRecordLength;
}

// The header block, the extra-bytes description of the slot word and, when
// `wkt` is set, the coordinate reference system record: every byte before
// the first point. Its length never depends on the counts or bounds, so a
// writer may write it first and again over itself at the end.
std::string lasExportHeaderBytes(const LasExportHeader &header);

// One record: the coordinates as integers of the header's scale and offset,
// return 1 of 1, the point source ID and the slot word. Returns false, and
// writes nothing into `record`, when a coordinate does not fit the 32-bit
// integers of the file at that scale and offset (or is not finite).
bool lasExportRecord(const LasExportHeader &header, const double xyz[3], uint16_t pointSourceId,
                     uint32_t slot, uint8_t record[kLasExportRecordLength]);

// As above, into a record of lasExportRecordLength(header) bytes, with the
// intensity and GPS time of `attributes` and, in a header with colour, its
// red, green and blue (all 0 without attributes).
bool lasExportRecord(const LasExportHeader &header, const double xyz[3], uint16_t pointSourceId,
                     uint32_t slot, const PointAttributes *attributes, uint8_t *record);

// The coordinate a reader computes from what lasExportRecord stored for
// `value` on `axis`: what the header's bounds must hold.
double lasStoredCoordinate(const LasExportHeader &header, int axis, double value);

} // namespace pointfiles
