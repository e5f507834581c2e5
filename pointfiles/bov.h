// pointfiles/bov.h: BOV point files, a headerless run of 16-byte records, and
// the 24-byte BOH header that holds the translation a writer took off.
// Both are little-endian on disk whatever the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pointfiles/file_status.h"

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

// What loading a BOV file found: its length and record count as soon as it
// could be sized, and how many records reached memory.
struct BovLoadResult {
    FileStatus status = FileStatus::NotOpened; // Done, NotOpened, TooLarge, NoMemory or NotRead
    uint64_t bytes = 0;                        // the file's length; 0 when NotOpened
    uint64_t records = 0;                      // its whole records, bytes / 16; 0 when NotOpened
    uint64_t loaded = 0;                       // records read into memory; `records` when Done
};

// Where the loader puts the records of a file: returns room for `count`
// records (count >= 1) that the caller owns through `owner`, or nullptr when
// that much memory cannot be had.
using BovRoomFn = BovPoint *(*)(void *owner, size_t count);

// The reader every BOV loader shares. Opens `path` (a folder counts as a file
// that cannot be opened), sizes it from its 64-bit length, refuses more than
// kMaxBovRecords records, asks `room` for the memory of all of them at once
// (not at all for a file of no whole record), reads them in one read and
// puts them in the host's byte order. Bytes after the last whole record are
// ignored. NotRead means the read ended early (a read error, or a file that
// shrank under us): the first `loaded` records are in place all the same.
// The file is closed again in every case. Prints nothing. With `hash`, it
// also receives the content hash (pointfiles/content_hash.h) of every byte
// of the file, taken as the bytes are read; empty unless the read was whole.
BovLoadResult loadBovRecords(const char *path, BovRoomFn room, void *owner,
                             std::string *hash = nullptr);

// As above, for `in`, open for reading and sized from its start to its end
// (a file, or a stream in memory as the fuzz targets give it); `in` stays
// open. NotOpened here means it could not be sized.
BovLoadResult loadBovRecords(FILE *in, BovRoomFn room, void *owner);

// Reads every whole record of `path` into `points`, replacing what it held;
// bytes after the last whole record are ignored. Returns the number of
// records read. A file that cannot be opened (or is a folder) is reported on
// stderr with "Could not open input file %s.  Skipping to next! \n\n" and
// gives 0; so does a file of more than kMaxBovRecords records, with its own
// message. A read that ends early keeps the records read, silently. The
// vector's allocation cannot report a failure in a build without exceptions:
// a file that does not fit in memory ends the process there. The caller
// decides whether to go on.
uint32_t readBovFile(const char *path, std::vector<BovPoint> &points);

// As above, but the line that reports a file that cannot be read is appended
// to `message` instead of printed: for work done side by side, which prints
// in order later.
// With `hash`, the file's content hash as loadBovRecords gives it.
uint32_t readBovFile(const char *path, std::vector<BovPoint> &points, std::string &message,
                     std::string *hash = nullptr);

// As above, reading `in` (left open), which `path` names in the message.
uint32_t readBovFile(FILE *in, const char *path, std::vector<BovPoint> &points,
                     std::string &message);

// Records per range of a read in ranges (1 MiB): a whole number of any
// power-of-two chunk of up to 65536 records, so that work on the records cut
// into such chunks can start on a range as soon as it is in memory.
constexpr size_t kBovRangeRecords = 65536;

// Runs read(r) for every range r of `ranges`, each once, side by side or not,
// and returns when all are done: how a caller lends its threads to a read.
using BovRangeRunner = std::function<void(size_t ranges, const std::function<void(size_t)> &read)>;

// What a read in ranges tells its caller as it goes: sized(records) once the
// memory of all records is in place (before any range is read; not for a file
// of no whole record), then arrived(first, end) for every range of records
// first .. end - 1 once they are in memory in the host's byte order, on the
// thread that read them. Either may be empty.
struct BovRangeHooks {
    std::function<void(size_t records)> sized;
    std::function<void(size_t first, size_t end)> arrived;
};

// As readBovFile with a message, the same records and the same result, but
// the records are read by ranges of kBovRangeRecords, each from its own place
// in the file (pread), on the threads `run` lends. A range that comes short
// (a read error, a file that shrank) ends the records kept at its first
// missing one, as a read in one piece would; arrived is not called for it.
// With `hash`, the file's content hash as readBovFile gives it (empty unless
// the read was whole), fed the ranges in file order as they arrive, mostly
// each by the thread that read it while it is still in that core's cache:
// it is done soon after the last range is in. A thread may then wait for
// the ranges before its own, but only for ranges already begun, so `run`
// may still begin them in any order. The hooks are called after that.
uint32_t readBovFileInRanges(const char *path, std::vector<BovPoint> &points, std::string &message,
                             const BovRangeRunner &run, const BovRangeHooks &hooks = {},
                             std::string *hash = nullptr);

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
