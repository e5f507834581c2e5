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

// The BOV file of a stream: created before the stream is opened, or (with
// options) at the first kept point, so that a stream that keeps none leaves
// no file.
struct StreamOutput {
    pointfiles::OutputFile out;
    std::string bovName;
    const char *input = nullptr;
};

// Reads the stream to its end and appends the kept points to `out`. Returns
// Done, NotRead or NotWritten, a failed read or write reported here.
static FileStatus copyStreamPoints(scanifc_stream_handle stream, const char *path,
                                   StreamOutput &output, const RangeFilter &filter, Flush flush,
                                   StreamCounts &counts) {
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
            if (!output.out.file) {
                output.out = createOutputFile(output.bovName, output.input, "wb");
                if (!output.out.file)
                    return FileStatus::NotOpened;
            }
            if (!appendBovRecord(output.out.file, point, flush)) {
                msgWriteFailed(output.bovName.c_str(), errno);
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

int convertScanStream(const char *path, const RangeFilter &filter, Flush flush,
                      const ConversionOptions &options) {
    msgDataStructureSize();
    // The stream first: a scanner file that cannot be read must leave its point file as it was.
    scanifc_stream_handle stream = openStream(path);
    if (!stream)
        return 1;
    StreamOutput output;
    output.bovName = replaceLastThree(path, "bov");
    output.input = path;
    const std::string &bovName = output.bovName;
    if (!options.keepOnlyFilled) {
        output.out = createOutputFile(bovName, path, "wb");
        if (!output.out.file) {
            scanifc_point3dstream_close(stream);
            return 1;
        }
    }
    StreamCounts counts;
    const FileStatus outcome = copyStreamPoints(stream, path, output, filter, flush, counts);
    const bool streamClosed = scanifc_point3dstream_close(stream) == 0;
    if (outcome == FileStatus::Done && !streamClosed)
        msgErrorClosing(path);
    pointfiles::OutputFile &out = output.out;
    if (!out.file) { // created at the first kept point: none was kept, or it failed (reported)
        if (outcome == FileStatus::Done && streamClosed)
            msgNothingKept(path, 0, filter, counts.delivered);
        return 1;
    }
    // A failed read or close leaves the conversion unfinished: no completion line then.
    if (outcome == FileStatus::NotRead || (outcome == FileStatus::Done && !streamClosed)) {
        keepWholeRecords(out, bovName, sizeof(pointfiles::BovPoint));
        return 1;
    }
    if (filter.mode == 1 && counts.delivered > 0 && counts.written == 0 &&
        outcome == FileStatus::Done)
        msgFilterKeptNone(path, bovName.c_str(), filter);
    if (outcome == FileStatus::NotWritten || !finishOutputFile(out, bovName)) {
        keepWholeRecords(out, bovName, sizeof(pointfiles::BovPoint));
        msgCompleted(counts.written, counts.delivered, path);
        return 1;
    }
    msgCompleted(counts.written, counts.delivered, path);
    return 0;
}

} // namespace tarvik
