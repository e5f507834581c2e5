#include "tarvik/scan_stream.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "pointfiles/bov.h"
#include "pointfiles/files.h"
#include "pointfiles/messages.h"
#include "pointfiles/output_file.h"
#include "tarvik/messages.h"
#include "tarvik/scanifc/scanifc.h"

namespace tarvik {

using pointfiles::FileStatus;

// Prints the library's message for its last failure.
static void printLibraryError() {
    char message[512];
    uint32_t length = 0;
    message[0] = '\0';
    scanifc_get_last_error(message, sizeof message, &length);
    message[sizeof message - 1] = '\0'; // even a library that fills all 512 bytes ends here
    msgLibraryError(message);
}

struct StreamCounts {
    uint64_t delivered = 0; // points the library delivered
    uint64_t written = 0;   // records in the BOV file
};

// Reads the stream to its end and appends the kept points to `out`. Returns
// Done, NotRead or NotWritten, a failed read or write reported here.
static FileStatus copyStreamPoints(scanifc_stream_handle stream, const char *path,
                                   const std::string &bovName, FILE *out, const RangeFilter &filter,
                                   Flush flush, StreamCounts &counts) {
    float xyz[kScanBlockPoints * 3];
    uint64_t second[kScanBlockPoints * 2]; // 16 bytes a point, unused
    uint64_t third[kScanBlockPoints];      // 8 bytes a point, unused
    for (;;) {
        uint32_t got = 0, further = 0;
        // More points than asked for would lie past the buffer: a failed read.
        if (scanifc_point3dstream_read(stream, kScanBlockPoints, xyz, second, third, &got,
                                       &further) != 0 ||
            got > kScanBlockPoints) {
            msgErrorReading(path);
            return FileStatus::NotRead;
        }
        counts.delivered += got;
        if (got == 0)
            return FileStatus::Done;
        for (uint32_t i = 0; i < got; ++i) {
            const pointfiles::BovPoint point{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 0};
            if (!isKeptByRangeFilter(filter, point.x, point.y, point.z))
                continue;
            if (!appendBovRecord(out, point, flush)) {
                msgWriteFailed(bovName.c_str(), errno);
                return FileStatus::NotWritten;
            }
            ++counts.written;
        }
    }
}

// Opens the stream of `path` and sets up its side outputs. Returns the open
// stream, or nullptr after reporting the failure (a stream that opened but
// could not be set up is closed again).
static scanifc_stream_handle openStream(const char *path) {
    scanifc_stream_handle stream = nullptr;
    // The library opens with a blocking open and reads to the end: a fifo
    // would hang it and /dev/zero would never end, so they never reach it.
    const pointfiles::FileKind kind = pointfiles::fileKindOf(path);
    if (kind != pointfiles::FileKind::Regular && kind != pointfiles::FileKind::Missing) {
        pointfiles::msgIfNotRegularFile(path);
        msgCannotOpenStream(path);
        return nullptr;
    }
    if (scanifc_point3dstream_open(path, 0, &stream) != 0) {
        msgCannotOpenStream(path);
        printLibraryError();
        return nullptr;
    }
    if (scanifc_point3dstream_add_demultiplexer(stream, "hk.txt", 0, "status protocol") != 0 ||
        scanifc_point3dstream_add_wave(stream, "wave.wfm", 1) != 0) {
        printLibraryError();
        scanifc_point3dstream_close(stream); // released either way; the failure is told
        return nullptr;
    }
    return stream;
}

int convertScanStream(const char *path, const RangeFilter &filter, Flush flush) {
    msgDataStructureSize();
    const std::string bovName = replaceLastThree(path, "bov");
    FILE *out = createOutputFile(bovName, path, "wb");
    if (!out)
        return 1;
    scanifc_stream_handle stream = openStream(path);
    if (!stream) {
        if (!pointfiles::closeOutputFile(out))
            msgWriteFailed(bovName.c_str(), errno);
        return 1;
    }
    StreamCounts counts;
    const FileStatus outcome = copyStreamPoints(stream, path, bovName, out, filter, flush, counts);
    const bool streamClosed = scanifc_point3dstream_close(stream) == 0;
    if (outcome == FileStatus::Done && !streamClosed)
        msgErrorClosing(path);
    const bool bovClosed = pointfiles::closeOutputFile(out);
    if (!bovClosed && outcome != FileStatus::NotWritten)
        msgWriteFailed(bovName.c_str(), errno);
    if (!bovClosed || outcome == FileStatus::NotWritten)
        pointfiles::settleFailedOutput(bovName.c_str(), sizeof(pointfiles::BovPoint),
                                       pointfiles::FailedOutput::KeepWholeRecords);
    // A failed read or close leaves the conversion unfinished: no completion line then.
    if (outcome == FileStatus::NotRead || (outcome == FileStatus::Done && !streamClosed))
        return 1;
    msgCompleted(counts.written, counts.delivered, path);
    return outcome == FileStatus::Done && bovClosed ? 0 : 1;
}

} // namespace tarvik
