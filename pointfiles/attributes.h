// pointfiles/attributes.h: the attribute file beside a BOV file, which holds
// what a scanner measured besides the position of each point: intensity,
// colour and GPS time. It is named after its BOV file with the last
// character replaced by "a" (scan.bov gives scan.boa) and holds a 32-byte
// header, then one 16-byte record per BOV record, in the same order:
//
//   header: "BOA1", uint32 fields (1 intensity, 2 colour, 4 GPS time),
//           uint64 records, uint64 bytes of the BOV file it was written
//           with, uint32 record size (16), uint32 0
//   record: uint16 intensity, uint16 red, green, blue, float64 GPS time
//
// Little-endian on disk whatever the host. A field the header does not name
// is 0 in every record. A scan without the file has no attributes; a file
// whose header does not match its BOV file (its record count and length)
// is not read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pointfiles {

// What one point carries besides its position. Intensity and colour are
// 16-bit values (0 to 65535), as LAS stores them.
struct PointAttributes {
    uint16_t intensity = 0;
    uint16_t red = 0, green = 0, blue = 0;
    double gpsTime = 0;
};

// The fields of an attribute file, as bits of its header's word.
constexpr uint32_t kAttributeIntensity = 1;
constexpr uint32_t kAttributeColour = 2;
constexpr uint32_t kAttributeGpsTime = 4;
constexpr uint32_t kAttributeAll = 7;

constexpr size_t kAttributeHeaderBytes = 32;
constexpr size_t kAttributeRecordBytes = 16;

// The attribute file's name for a BOV file: its last character replaced by
// "a". An empty name stays empty.
std::string attributeNameFor(const std::string &bovName);

// The header bytes for `records` records of `fields`, tied to a BOV file of
// `records` * 16 bytes.
std::string attributeHeaderBytes(uint32_t fields, uint64_t records);

// Writes the header; a writer writes it first with the count at 0 and again
// over itself once the count is known. Returns false when the write fails.
bool writeAttributeHeader(FILE *out, uint32_t fields, uint64_t records);

// Appends one record. Returns false when the write fails.
bool writeAttributeRecord(FILE *out, const PointAttributes &a);

// Reads the record at the position of `in`. Returns false when the read
// ends early.
bool readAttributeRecord(FILE *in, PointAttributes &a);

// What reading the attribute file of a BOV file found.
enum class AttributeStatus {
    Absent,   // there is no attribute file: the scan has no attributes
    Done,     // every record read
    Mismatch, // the file is not an attribute file of this BOV file: not read
};

// The attributes of the scan in `bovName`, which holds `bovRecords` whole
// records: the fields and, unless `headerOnly`, every record. A file that
// is not a whole attribute file of exactly this BOV file (its header, its
// length, the BOV file's length and count) gives Mismatch with no fields
// and no records. Prints nothing.
struct ScanAttributes {
    AttributeStatus status = AttributeStatus::Absent;
    uint32_t fields = 0;                  // 0 unless Done
    std::vector<PointAttributes> records; // one per BOV record when Done
};
ScanAttributes readScanAttributes(const std::string &bovName, uint64_t bovRecords,
                                  bool headerOnly = false);

// "Warning: attribute file %s does not match its point file %s; its
// attributes are left out.\n", for a Mismatch.
std::string attributeMismatchText(const std::string &bovName);

} // namespace pointfiles
