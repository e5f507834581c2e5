// report/view_clouds.h: the thinned clouds of the 3D view. Each scan keeps
// an evenly spread share of its BOV records, so that all scans together stay
// within a point budget whatever the survey's size; a scan's kept points go
// to a small file of their own, streamed from its BOV file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace report {

// How many records each scan keeps when scans of `records` records share
// `budget` points. Every scan with a record keeps at least one (while the
// budget lasts, in table order); the rest of the budget is shared in
// proportion to the scans' sizes, rounded down, so the sum never passes the
// budget and no scan keeps more than it has. All scans are kept whole when
// they fit. Cannot fail.
std::vector<uint64_t> thinnedCounts(const std::vector<uint64_t> &records, uint64_t budget);

// The record index of the k-th kept record (k from 0) when `kept` of
// `records` are kept: the middle of the k-th of `kept` equal runs, so the
// kept records spread evenly over the file and the same file always keeps
// the same ones. Strictly increasing in k while kept <= records.
inline uint64_t keptRecord(uint64_t k, uint64_t records, uint64_t kept) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(2 * k + 1) * records) /
                                 (2 * static_cast<unsigned __int128>(kept)));
}

// What thinning one scan gave.
struct ThinnedCloud {
    bool read = false;    // the BOV file was read to its end
    uint64_t records = 0; // whole records in the file
    uint64_t kept = 0;    // points written
    std::string message;  // why the file could not be read, when it could not
};

// The number of whole 16-byte records in the BOV file `path`. Returns false,
// with the reason in `message`, when it is not a regular file that opens.
bool bovRecordCount(const std::string &path, uint64_t &records, std::string &message);

// Streams the BOV file `path` once (a fixed buffer, whatever its size) and
// writes to `out` the records keptRecord() picks for `kept` of `records`,
// each as 12 bytes, little-endian float32 x, y, z in the scan's own frame
// (the BOV file's coordinates), base64-encoded (16 characters a point, no
// line breaks). A record with a coordinate that is not finite is passed
// over. The file may have changed since it was counted: the picks stop at
// its end. Returns false when the file cannot be read to its end (the reason
// in `cloud.message`) or a write to `out` fails.
bool writeThinnedCloud(const std::string &path, uint64_t records, uint64_t kept, FILE *out,
                       ThinnedCloud &cloud);

} // namespace report
