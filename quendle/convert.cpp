#include "quendle/convert.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "pointfiles/bov.h"
#include "pointfiles/files.h"
#include "pointfiles/output_file.h"
#include "quendle/messages.h"
#include "quendle/xyz_record.h"

namespace quendle {

using pointfiles::BovPoint;
using pointfiles::FileStatus;

// Records converted per read and write: 128 KiB in, 64 KiB out.
constexpr size_t kBlockRecords = 4096;

bool outputNameFor(const char *arg, std::string &name) {
    const size_t length = strlen(arg);
    if (length < 4)
        return false;
    name.assign(arg, length - 4);
    name += ".bov";
    return true;
}

FileStatus convertRecords(FILE *in, FILE *out, uint64_t count, uint64_t &converted) {
    // A small file needs no block larger than itself.
    const size_t block = count < kBlockRecords ? static_cast<size_t>(count) : kBlockRecords;
    std::vector<unsigned char> records(block * kXyzRecordBytes);
    std::vector<BovPoint> points(block);
    converted = 0;
    while (converted < count) {
        const size_t want =
            static_cast<size_t>(count - converted < block ? count - converted : block);
        const size_t got = fread(records.data(), kXyzRecordBytes, want, in);
        for (size_t i = 0; i < got; ++i)
            points[i] = convertXyzRecord(&records[i * kXyzRecordBytes]);
        if (!pointfiles::writeBovRecords(out, points.data(), got))
            return FileStatus::NotWritten;
        converted += got;
        if (got < want)
            return FileStatus::NotRead;
    }
    return FileStatus::Done;
}

// Opens the output of the open input `in` named `arg`, unless it is the
// input itself. Returns it without a file after reporting why.
static pointfiles::OutputFile createOutput(FILE *in, const char *arg, const std::string &output) {
    pointfiles::OutputFile made = pointfiles::openOutputFile(output.c_str(), in, "wb");
    if (made.status == FileStatus::IsInput)
        msgOutputIsInput(output.c_str(), arg);
    else if (made.status != FileStatus::Done)
        msgOutputNotCreated(output.c_str(), made.error);
    return made;
}

// A half-written output must not pass for a converted file later: its
// temporary file goes and the final name keeps what it held. A device
// written directly keeps what reached it.
static void dropIncompleteOutput(pointfiles::OutputFile &out, const std::string &output) {
    const bool direct = out.tempPath.empty();
    pointfiles::discardOutputFile(out);
    if (direct)
        msgIncompleteKept(output.c_str());
    else
        msgIncompleteRemoved(output.c_str());
}

bool convertArgument(const char *arg) {
    std::string output;
    if (!outputNameFor(arg, output)) {
        msgArgumentTooShort(arg);
        return false;
    }
    FILE *in = pointfiles::openInputFile(arg, "rb");
    if (!in) {
        msgInputNotOpened(arg, errno);
        return false;
    }
    uint64_t size = 0;
    if (!pointfiles::fileSize(in, size)) {
        msgInputNotSized(arg);
        fclose(in);
        return false;
    }
    pointfiles::OutputFile out = createOutput(in, arg, output);
    if (!out.file) {
        fclose(in);
        return false;
    }
    const uint64_t count = size / kXyzRecordBytes; // a partial record at the end is ignored
    msgFileSize(size);
    msgRecordCount(count);

    uint64_t converted = 0;
    const FileStatus outcome = convertRecords(in, out.file, count, converted);
    const int writeError = errno;
    fclose(in);
    const bool direct = out.tempPath.empty(); // a device, written as it is
    if (outcome == FileStatus::Done && pointfiles::commitOutputFile(out)) {
        msgPointsLoaded(count);
        return true;
    }
    if (outcome == FileStatus::NotRead) {
        msgReadFailed(arg, converted, count);
    } else if (outcome == FileStatus::NotWritten) {
        msgWriteFailed(output.c_str(), writeError);
    } else { // a full disk often shows only at the last flush
        msgWriteFailed(output.c_str(), out.error);
        if (direct)
            msgIncompleteKept(output.c_str());
        else
            msgIncompleteRemoved(output.c_str());
        return false;
    }
    dropIncompleteOutput(out, output);
    return false;
}

} // namespace quendle
