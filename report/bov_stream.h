// report/bov_stream.h: a BOV file read in chunks, so that the report's
// memory does not grow with a scan's point count.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "pointfiles/bov.h"
#include "pointfiles/byte_order.h"
#include "pointfiles/files.h"
#include "report/text.h"

namespace report {

// Records read at a time: 1 MiB of buffer whatever the scan's size.
constexpr size_t kChunkRecords = 65536;

// Streams the BOV file `path` through `buffer` (kChunkRecords records at a
// time, in the host's byte order), handing each chunk to `chunk(points,
// count)` and counting the records in `records`. Bytes after the last whole
// record are ignored, as every BOV reader does. Returns false, with the
// reason in `message`, when the file cannot be opened or read to its end;
// the chunks read before a failure have been handed on.
template <typename Chunk>
bool streamBovFile(const std::string &path, pointfiles::BovPoint *buffer, uint64_t &records,
                   std::string &message, Chunk chunk) {
    FILE *in = pointfiles::openInputFile(path.c_str(), "rb");
    if (!in) {
        const int error = errno;
        message = "Cannot open the BOV file " + path + ": " + openFailureReason(path, error);
        return false;
    }
    for (;;) {
        const size_t got = fread(buffer, sizeof *buffer, kChunkRecords, in);
        if (!pointfiles::kHostIsLittleEndian)
            pointfiles::swapBovRecords(buffer, got);
        records += got;
        chunk(static_cast<const pointfiles::BovPoint *>(buffer), got);
        if (got < kChunkRecords)
            break;
    }
    const bool read = !ferror(in);
    if (!read) {
        const int error = errno;
        message = "Cannot read the BOV file " + path + " to its end: " + std::strerror(error) +
                  " (after " + std::to_string(records) + " records)";
    }
    fclose(in);
    return read;
}

} // namespace report
