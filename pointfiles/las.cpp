/*
 * Reads and checks the fixed header of a LAS file, decodes its point records, and builds the
 * header and records of LAS 1.4 files for writing. On the reading side parseLasHeader fills a
 * LasHeader and must return None before its scale, offset and record length are used to decode
 * records. On the writing side one LasExportHeader drives both the header bytes and the records,
 * so its scale, offset and colour must stay the same between the two. Nothing here opens or writes
 * a file: the functions work on the caller's buffers and keep no state between calls.
 */
#include "pointfiles/las.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pointfiles/byte_order.h"

namespace pointfiles {

namespace {

// Copies the bit pattern instead of casting the pointer, since a field inside a header or record
// need not be aligned for a double.
double f64At(const uint8_t *p) {
    const uint64_t bits = u64At(p);
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// Stores the low `bytes` bytes, lowest first, and drops any higher bits: 0x1234 in 2 bytes becomes
// 34 12.
void storeLittleEndian(uint8_t *at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i) & 0xff);
}

void putU8(std::string &b, size_t at, uint8_t v) { b[at] = static_cast<char>(v); }

// Overwrites bytes already in the string and never grows it, as the other put functions do, so the
// caller must size `b` beforehand.
void putU16(std::string &b, size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
}

void putU32(std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
}

void putU64(std::string &b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
}

void putF64(std::string &b, size_t at, double v) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    putU64(b, at, bits);
}

// Leaves out the terminating zero. The rest of a fixed-width field keeps the zeros the string was
// created with, and the text must fit its field, because nothing here cuts it.
void putText(std::string &b, size_t at, const char *text) { memcpy(&b[at], text, strlen(text)); }

// The shortest record of each point format, 0 to 10.
const uint16_t kMinimumRecordLength[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// The public header block of each minor version: 1.0 to 1.2, 1.3, 1.4.
uint16_t minimumHeaderSize(uint8_t minor) { return minor <= 2 ? 227 : minor == 3 ? 235 : 375; }

// A 54-byte variable length record header followed by `body`.
std::string variableRecord(const char *userId, uint16_t recordId, const char *description,
                           const std::string &body) {
    std::string r(54, '\0');
    putText(r, 2, userId);
    putU16(r, 18, recordId);
    // The length field has 16 bits, so a body above 65535 bytes would be stated too short; callers
    // must keep within that.
    putU16(r, 20, static_cast<uint16_t>(body.size()));
    putText(r, 22, description);
    return r + body;
}

// The extra-bytes description of the slot word: an unsigned 32-bit field.
std::string slotDescriptor() {
    std::string d(192, '\0');
    putU8(d, 2, 5); // data type 5: unsigned long
    putText(d, 4, "slot");
    putText(d, 160, "BOV slot word, carried through");
    return d;
}

} // namespace

const char *lasFaultText(LasFault fault) {
    switch (fault) {
    case LasFault::None:
        return "no fault";
    case LasFault::Signature:
        return "it does not start with the LAS signature LASF";
    case LasFault::Version:
        return "its LAS version is not 1.0 to 1.4";
    case LasFault::Compressed:
        return "it is compressed (LAZ)";
    case LasFault::PointFormat:
        return "its point format is not 0 to 10, or not one of its LAS version";
    case LasFault::HeaderLength:
        return "its header is shorter than its LAS version's or longer than the file";
    case LasFault::RecordLength:
        return "its point record length is shorter than its point format's fields";
    case LasFault::PointOffset:
        return "its offset to the points lies inside the header or beyond the end of the file";
    case LasFault::TooFewPoints:
        return "it holds fewer point records than its header counts";
    case LasFault::RecordTooLong:
        return "its point record length is far beyond its point format's fields";
    case LasFault::Scale:
        return "a scale factor is 0, not a number or infinite";
    case LasFault::Offset:
        return "an offset gives coordinates that are not finite or beyond 1e150";
    }
    return "unknown fault";
}

// For RecordTooLong the format indexes the minimum-length table, so `header` must be the one
// parseLasHeader filled when it returned that fault; by then the format is known to be at most 10.
std::string lasFaultText(LasFault fault, const LasHeader &header) {
    static const char *const kAxes[3] = {"x", "y", "z"};
    char text[160];
    // The axis is -1 in a header where no axis was at fault; the range test keeps it from indexing
    // kAxes and falls back to the general text.
    const int axis = header.faultAxis;
    if ((fault == LasFault::Scale || fault == LasFault::Offset) && (axis < 0 || axis > 2))
        return lasFaultText(fault);
    if (fault == LasFault::Scale)
        snprintf(text, sizeof text, "its %s scale factor is %g, not a finite number other than 0",
                 kAxes[axis], header.scale[axis]);
    else if (fault == LasFault::Offset)
        snprintf(text, sizeof text,
                 "its %s offset %g gives coordinates that are not finite or beyond 1e150",
                 kAxes[axis], header.offset[axis]);
    else if (fault == LasFault::RecordTooLong)
        snprintf(text, sizeof text,
                 "its point record length %u is more than %u bytes beyond point format %u's %u",
                 unsigned{header.recordLength}, unsigned{kLasMaxExtraBytes},
                 unsigned{header.pointFormat}, unsigned{kMinimumRecordLength[header.pointFormat]});
    else
        return lasFaultText(fault);
    return text;
}

// Whether the stored integers of `axis` all give finite coordinates within the limit.
static bool coordinatesStayFinite(const LasHeader &h, int axis) {
    // A coordinate is linear in the stored integer, so testing both ends covers all values
    // between. With scale 0.001 and offset 0 they are -2147483.648 and 2147483.647. A negative
    // scale swaps the ends, which does no harm as both are tested by magnitude.
    const double lowest = INT32_MIN * h.scale[axis] + h.offset[axis];
    const double highest = INT32_MAX * h.scale[axis] + h.offset[axis];
    // Written so that not-a-number fails too.
    return std::fabs(lowest) <= kLasCoordinateLimit && std::fabs(highest) <= kLasCoordinateLimit;
}

LasFault parseLasHeader(const uint8_t *data, size_t size, uint64_t fileSize, LasHeader &h,
                        bool compressed) {
    if (size < 4 || memcmp(data, "LASF", 4) != 0)
        return LasFault::Signature;
    // The version bytes are at 24 and 25, so 26 bytes are enough to report a wrong version before
    // the full length is demanded.
    if (size < 26)
        return LasFault::HeaderLength;
    h.versionMajor = data[24];
    h.versionMinor = data[25];
    if (h.versionMajor != 1 || h.versionMinor > 4)
        return LasFault::Version;
    // 227 bytes cover each fixed field read below except the 64-bit count: the last one, the z
    // minimum, takes bytes 219 to 226.
    if (size < 227)
        return LasFault::HeaderLength;
    uint8_t format = data[104];
    if (!compressed && (format & 0xc0)) // LASzip marks its files by the top bits of the format
        return LasFault::Compressed;
    // Takes off the two top bits, so 0x86 becomes format 6 and can index the length table.
    if (compressed)
        format &= 0x3f;
    h.pointFormat = format;
    // Formats 6 to 10 need the 64-bit counts that only LAS 1.4 has.
    if (format > 10 || (format > 5 && h.versionMinor < 4))
        return LasFault::PointFormat;
    h.headerSize = u16At(data + 94);
    const uint16_t needed = minimumHeaderSize(h.versionMinor);
    // Testing `size` against the version's own minimum also makes the read of the 64-bit count at
    // 247 stay inside the buffer for version 1.4.
    if (h.headerSize < needed || size < needed || h.headerSize > fileSize)
        return LasFault::HeaderLength;
    h.offsetToPoints = u32At(data + 96);
    h.recordLength = u16At(data + 105);
    // Also rules out a record length of 0, which the division in the point count check relies on.
    if (h.recordLength < kMinimumRecordLength[format])
        return LasFault::RecordLength;
    // For format 6 the limit is 30 + 1024, so 1054 is accepted and 1055 refused.
    if (h.recordLength - kMinimumRecordLength[format] > kLasMaxExtraBytes)
        return LasFault::RecordTooLong;
    h.pointCount = u32At(data + 107);
    // A 64-bit count of 0 leaves the legacy count in force.
    if (h.versionMinor == 4 && u64At(data + 247) != 0)
        h.pointCount = u64At(data + 247);
    // Reads all three axes before judging one, so a header refused for its scale still holds the
    // other values. The bounds alternate maximum and minimum per axis: x at 179 and 187, y at 195
    // and 203. They are taken as stated, unchecked.
    for (int axis = 0; axis < 3; ++axis) {
        h.scale[axis] = f64At(data + 131 + 8 * axis);
        h.offset[axis] = f64At(data + 155 + 8 * axis);
        h.maximum[axis] = f64At(data + 179 + 16 * axis);
        h.minimum[axis] = f64At(data + 187 + 16 * axis);
    }
    for (int axis = 0; axis < 3; ++axis) {
        // Set before the tests so that an early return leaves the axis for lasFaultText; it goes
        // back to -1 once all three pass.
        h.faultAxis = axis;
        if (!std::isfinite(h.scale[axis]) || h.scale[axis] == 0)
            return LasFault::Scale;
        if (!coordinatesStayFinite(h, axis))
            return LasFault::Offset;
    }
    h.faultAxis = -1;
    if (h.offsetToPoints < h.headerSize || h.offsetToPoints > fileSize)
        return LasFault::PointOffset;
    // Dividing avoids the overflow that count times length could give, and the offset check above
    // keeps the subtraction from wrapping. With 1000 bytes, points at 375 and records of 34, 625 /
    // 34 allows 18 points; a partial record does not count.
    if (!compressed && (fileSize - h.offsetToPoints) / h.recordLength < h.pointCount)
        return LasFault::TooFewPoints;
    return LasFault::None;
}

void lasRecordCoordinates(const LasHeader &header, const uint8_t *record, double xyz[3]) {
    for (int axis = 0; axis < 3; ++axis) {
        // The cast brings back the sign: bytes ff ff ff ff are -1, which with scale 0.01 and
        // offset 100 gives 99.99.
        const int32_t stored = static_cast<int32_t>(u32At(record + 4 * axis));
        xyz[axis] = stored * header.scale[axis] + header.offset[axis];
    }
}

uint32_t lasAttributeFields(uint8_t format) {
    static const uint32_t kTime = kAttributeGpsTime, kColour = kAttributeColour;
    static const uint32_t kFields[11] = {
        0,     kTime,           kColour,         kTime | kColour, kTime,          kTime | kColour,
        kTime, kTime | kColour, kTime | kColour, kTime,           kTime | kColour};
    return format > 10 ? 0 : kAttributeIntensity | kFields[format];
}

// Where a format keeps its GPS time and its colour.
static int lasTimeAt(uint8_t format) { return format >= 6 ? 22 : 20; }
// Meant for formats that have colour. Format 2 has no GPS time, so colour starts at 20; in 3 and 5
// it follows the 8-byte time at 20, and from format 6 on the time at 22.
static int lasColourAt(uint8_t format) {
    if (format >= 6)
        return 30;
    return format == 2 ? 20 : 28;
}

void lasRecordAttributes(const LasHeader &header, const uint8_t *record, PointAttributes &a) {
    const uint32_t fields = lasAttributeFields(header.pointFormat);
    // Clears what an earlier record left when the caller reuses `a`.
    a = PointAttributes{};
    a.intensity = u16At(record + 12);
    if (fields & kAttributeGpsTime)
        a.gpsTime = f64At(record + lasTimeAt(header.pointFormat));
    if (fields & kAttributeColour) {
        const uint8_t *c = record + lasColourAt(header.pointFormat);
        a.red = u16At(c);
        a.green = u16At(c + 2);
        a.blue = u16At(c + 4);
    }
}

std::string lasExportHeaderBytes(const LasExportHeader &header) {
    // The variable records are built first because the header states their number and the offset
    // to the points, which depends on their size: 375 + 54 + 192 = 621 without WKT.
    std::string vlrs = variableRecord("LASF_Spec", 4, "Extra bytes", slotDescriptor());
    uint32_t vlrCount = 1;
    // A record body holds at most 65535 bytes; no EPSG system's WKT comes near it.
    if (!header.wkt.empty() && header.wkt.size() < 65535) {
        // The closing zero counts in the body, which is why the WKT itself must stay below 65535
        // bytes.
        vlrs += variableRecord("LASF_Projection", 2112, "OGC coordinate system WKT",
                               header.wkt + std::string(1, '\0'));
        ++vlrCount;
    }
    std::string b(375, '\0');
    putText(b, 0, "LASF");
    putU16(b, 6, 16); // global encoding: the coordinate system is given as WKT
    putU8(b, 24, 1);
    putU8(b, 25, 4);
    putText(b, 26, "OTHER");
    putText(b, 58, "varnel");
    putU16(b, 94, 375);
    putU32(b, 96, static_cast<uint32_t>(375 + vlrs.size()));
    putU32(b, 100, vlrCount);
    putU16(b, 90, header.creationDay);
    putU16(b, 92, header.creationYear);
    // Format and record length both follow `colour` and must agree with the layout lasExportRecord
    // writes.
    putU8(b, 104, header.colour ? 7 : 6);
    putU16(b, 105, lasExportRecordLength(header));
    // The legacy 32-bit counts stay 0, as LAS 1.4 asks of point format 6.
    for (int axis = 0; axis < 3; ++axis) {
        putF64(b, 131 + 8 * axis, header.scale[axis]);
        putF64(b, 155 + 8 * axis, header.offset[axis]);
        putF64(b, 179 + 16 * axis, header.maximum[axis]);
        putF64(b, 187 + 16 * axis, header.minimum[axis]);
    }
    putU64(b, 247, header.pointCount);
    putU64(b, 255, header.pointCount); // every point is a first return
    return b + vlrs;
}

// Rounds to the nearest step: 1.2346 at scale 0.001 and offset 0 becomes 1235. The range is tested
// before the cast, since converting a double that does not fit is undefined; on failure `stored`
// keeps its old value.
static bool storedInteger(const LasExportHeader &header, int axis, double value, int32_t &stored) {
    const double steps = std::round((value - header.offset[axis]) / header.scale[axis]);
    if (!(steps >= -2147483648.0 && steps <= 2147483647.0)) // NaN fails too
        return false;
    stored = static_cast<int32_t>(steps);
    return true;
}

bool lasExportRecord(const LasExportHeader &header, const double xyz[3], uint16_t pointSourceId,
                     uint32_t slot, uint8_t record[kLasExportRecordLength]) {
    LasExportHeader noColour = header;
    // Turning colour off fixes the length at 34 bytes, the size of the caller's array, even when
    // the header asks for colour.
    noColour.colour = false;
    return lasExportRecord(noColour, xyz, pointSourceId, slot, nullptr, record);
}

bool lasExportRecord(const LasExportHeader &header, const double xyz[3], uint16_t pointSourceId,
                     uint32_t slot, const PointAttributes *attributes, uint8_t *record) {
    // All three axes are converted before the record is touched, so a refused point leaves the
    // buffer as it was.
    int32_t stored[3];
    for (int axis = 0; axis < 3; ++axis)
        if (!storedInteger(header, axis, xyz[axis], stored[axis]))
            return false;
    const uint16_t length = lasExportRecordLength(header);
    // Fields not set below read as 0, among them intensity, time and colour when there are no
    // attributes.
    memset(record, 0, length);
    for (int axis = 0; axis < 3; ++axis)
        storeLittleEndian(record + 4 * axis, static_cast<uint32_t>(stored[axis]), 4);
    record[14] = 0x11; // return 1 of 1
    storeLittleEndian(record + 20, pointSourceId, 2);
    if (attributes) {
        storeLittleEndian(record + 12, attributes->intensity, 2);
        uint64_t time;
        memcpy(&time, &attributes->gpsTime, sizeof time);
        storeLittleEndian(record + 22, time, 8);
        if (header.colour) {
            storeLittleEndian(record + 30, attributes->red, 2);
            storeLittleEndian(record + 32, attributes->green, 2);
            storeLittleEndian(record + 34, attributes->blue, 2);
        }
    }
    // The slot word takes the last four bytes, at 30 without colour and at 36 with it, just past
    // the colour fields.
    storeLittleEndian(record + length - 4, slot, 4);
    return true;
}

// Uses the same rounding as lasExportRecord, so 1.2346 at scale 0.001 comes back as 1.235 and
// bounds built from it enclose the points as read. A value that does not fit gives the bare
// offset, so pass values whose record was accepted.
double lasStoredCoordinate(const LasExportHeader &header, int axis, double value) {
    int32_t stored = 0;
    storedInteger(header, axis, value, stored);
    return stored * header.scale[axis] + header.offset[axis];
}

} // namespace pointfiles
