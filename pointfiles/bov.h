// pointfiles/bov.h: BOV point files, a headerless run of 16-byte records, and
// the 24-byte BOH header that holds the translation a writer took off.
// Both are little-endian on disk whatever the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pointfiles {

struct BovPoint {
    float x, y, z; // in the writer's frame
    uint32_t slot; // carried through; no reader interprets it
};
static_assert(sizeof(BovPoint) == 16, "a BOV record is 16 bytes on disk");

struct OffsetHeader {
    double offsetX, offsetY, offsetZ; // added back to a stored coordinate gives the survey one
};
static_assert(sizeof(OffsetHeader) == 24, "a BOH header is 24 bytes on disk");

// The largest number of records a reader holds: counts are 32-bit.
constexpr uint64_t kMaxBovRecords = UINT32_MAX;

// Reads every whole record of `path` into `points`, replacing what it held;
// bytes after the last whole record are ignored. Returns the number of
// records read. A file that cannot be opened (or is a folder) is reported on
// stderr with "Could not open input file %s.  Skipping to next! \n\n" and
// gives 0; so does a file of more than kMaxBovRecords records, with its own
// message. The caller decides whether to go on.
uint32_t readBovFile(const char *path, std::vector<BovPoint> &points);

// As above, but the line that reports a file that cannot be read is appended
// to `message` instead of printed: for work done side by side, which prints
// in order later.
uint32_t readBovFile(const char *path, std::vector<BovPoint> &points, std::string &message);

// Reverses the byte order of every field of `count` records in place: what a
// big-endian host does to records on their way in from the file.
void swapBovRecords(BovPoint *points, size_t count);

// Appends `count` records to `out` in the file's byte order. Returns false
// when the write fails (a full disk, a device that refuses writes).
bool writeBovRecords(FILE *out, const BovPoint *points, size_t count);

// Writes the 24 header bytes to `out`. Returns false when the write fails.
bool writeOffsetHeader(FILE *out, const OffsetHeader &header);

// The BOH name of a BOV file: its name with the last character replaced by
// "h" (scan.bov gives scan.boh). An empty name stays empty.
std::string bohNameFor(const std::string &bovName);

} // namespace pointfiles
