/*
 * Converts point attributes to and from a fixed little-endian layout and ties an attribute file to
 * its BOV file. Writing goes through put, reading through get, so both sides share the same byte
 * offsets. readScanAttributes looks for the attribute file, sizes both files, has headerMatches
 * compare them, and only then decodes records. No state is kept between calls; the streams passed
 * in stay open and belong to the caller.
 */
#include "pointfiles/attributes.h"

#include <algorithm>
#include <cstring>

#include "pointfiles/files.h"

namespace pointfiles {

namespace {

// Shifting instead of copying memory makes the result independent of the host's byte order: 0x1234
// at width 2 gives 0x34, 0x12. Bits of v above the width are dropped.
void put(uint8_t *p, uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i) & 0xff);
}

uint64_t get(const uint8_t *p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

void decodeRecord(const uint8_t *b, PointAttributes &a) {
    a.intensity = static_cast<uint16_t>(get(b, 2));
    a.red = static_cast<uint16_t>(get(b + 2, 2));
    a.green = static_cast<uint16_t>(get(b + 4, 2));
    a.blue = static_cast<uint16_t>(get(b + 6, 2));
    const uint64_t bits = get(b + 8, 8);
    memcpy(&a.gpsTime, &bits, sizeof bits);
}

// Reads and checks the header of `in`, the attribute file of a BOV file of
// `bovRecords` records and `bovBytes` bytes, itself `size` bytes long.
bool headerMatches(FILE *in, uint64_t size, uint64_t bovRecords, uint64_t bovBytes,
                   uint32_t &fields) {
    uint8_t h[kAttributeHeaderBytes];
    if (fread(h, 1, sizeof h, in) != sizeof h || memcmp(h, "BOA1", 4) != 0)
        return false;
    fields = static_cast<uint32_t>(get(h + 4, 4));
    const uint64_t records = get(h + 8, 8);
    // The record size and the zero word must match exactly, and unknown field bits are refused.
    // The length must fit too: 3 records need 32 + 3 * 16 = 80 bytes.
    return (fields & ~kAttributeAll) == 0 && records == bovRecords && get(h + 16, 8) == bovBytes &&
           get(h + 24, 4) == kAttributeRecordBytes && get(h + 28, 4) == 0 &&
           size == kAttributeHeaderBytes + records * kAttributeRecordBytes;
}

} // namespace

std::string attributeNameFor(const std::string &bovName) {
    std::string name = bovName;
    if (!name.empty())
        name.back() = 'a';
    return name;
}

std::string attributeHeaderBytes(uint32_t fields, uint64_t records) {
    // Zeroed at the start because bytes 28 to 31 are not set below, and headerMatches requires
    // them to be 0.
    uint8_t h[kAttributeHeaderBytes] = {};
    memcpy(h, "BOA1", 4);
    put(h + 4, fields, 4);
    put(h + 8, records, 8);
    put(h + 16, records * 16, 8);
    put(h + 24, kAttributeRecordBytes, 4);
    return std::string(reinterpret_cast<const char *>(h), sizeof h);
}

bool writeAttributeHeader(FILE *out, uint32_t fields, uint64_t records) {
    const std::string h = attributeHeaderBytes(fields, records);
    return fwrite(h.data(), 1, h.size(), out) == h.size();
}

bool writeAttributeRecord(FILE *out, const PointAttributes &a) {
    uint8_t b[kAttributeRecordBytes];
    put(b, a.intensity, 2);
    put(b + 2, a.red, 2);
    put(b + 4, a.green, 2);
    put(b + 6, a.blue, 2);
    uint64_t bits;
    // The double travels as its bit pattern, so the time comes back exactly, without rounding.
    memcpy(&bits, &a.gpsTime, sizeof bits);
    put(b + 8, bits, 8);
    return fwrite(b, 1, sizeof b, out) == sizeof b;
}

bool readAttributeRecord(FILE *in, PointAttributes &a) {
    uint8_t b[kAttributeRecordBytes];
    if (fread(b, 1, sizeof b, in) != sizeof b)
        return false;
    decodeRecord(b, a);
    return true;
}

ScanAttributes readScanAttributes(const std::string &bovName, uint64_t bovRecords,
                                  bool headerOnly) {
    ScanAttributes r;
    const std::string name = attributeNameFor(bovName);
    if (fileKindOf(name.c_str()) == FileKind::Missing)
        return r;
    // Set before anything is opened: from here on, each early return reports Mismatch, and Done is
    // set only at the end.
    r.status = AttributeStatus::Mismatch;
    uint64_t bovBytes = 0, size = 0;
    FILE *bov = openInputFile(bovName.c_str(), "rb");
    if (!bov)
        return r;
    const bool sized = fileSize(bov, bovBytes);
    fclose(bov);
    FILE *in = openInputFile(name.c_str(), "rb");
    if (!in)
        return r;
    uint32_t fields = 0;
    // The division ignores a partial record at the end of the BOV file, but the header compares
    // exact bytes: 50 bytes pass as 3 records here, then fail against a header saying 48.
    bool ok = sized && bovBytes / 16 == bovRecords && fileSize(in, size) &&
              headerMatches(in, size, bovRecords, bovBytes, fields);
    if (ok && !headerOnly) {
        // Sized only after the header check, so the count is already backed by the attribute
        // file's real length.
        r.records.resize(static_cast<size_t>(bovRecords));
        uint8_t block[kAttributeRecordBytes * 1024];
        // Reads blocks of up to 1024 records; 2500 records come as 1024, 1024 and 452.
        for (size_t first = 0; ok && first < r.records.size(); first += 1024) {
            const size_t n = std::min<size_t>(1024, r.records.size() - first);
            ok = fread(block, kAttributeRecordBytes, n, in) == n;
            for (size_t i = 0; ok && i < n; ++i)
                decodeRecord(block + i * kAttributeRecordBytes, r.records[first + i]);
        }
    }
    fclose(in);
    if (!ok) {
        // A short read may have left some records decoded; a partial set is never returned.
        r.records.clear();
        return r;
    }
    r.status = AttributeStatus::Done;
    r.fields = fields;
    return r;
}

std::string attributeMismatchText(const std::string &bovName) {
    return "Warning: attribute file " + attributeNameFor(bovName) +
           " does not match its point file " + bovName + "; its attributes are left out.\n";
}

} // namespace pointfiles
