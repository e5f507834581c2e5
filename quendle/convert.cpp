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
using pointfiles::FailedOutput;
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

// Creates (or empties) the output of the open input `in` named `arg`, unless
// it is the input itself. Returns nullptr after reporting why.
static FILE *createOutput(FILE *in, const char *arg, const std::string &output) {
    const pointfiles::OutputFile made = pointfiles::openOutputFile(output.c_str(), in, "wb");
    if (made.status == FileStatus::IsInput)
        msgOutputIsInput(output.c_str(), arg);
    else if (made.status != FileStatus::Done)
        msgOutputNotCreated(output.c_str(), made.error);
    return made.file;
}

// A half-written output must not pass for a converted file later; only a
// regular file is removed, never a symlink or a device it stands for.
static void dropIncompleteOutput(const std::string &output) {
    if (pointfiles::settleFailedOutput(output.c_str(), sizeof(BovPoint), FailedOutput::Remove) ==
        FileStatus::Done)
        msgIncompleteRemoved(output.c_str());
    else
        msgIncompleteKept(output.c_str());
}

bool convertArgument(const char *arg) {
    std::string output;
    if (!outputNameFor(arg, output)) {
        msgArgumentTooShort(arg);
        return false;
    }
    FILE *in = pointfiles::openInputFile(arg, "rb");
    if (!in) {
        msgInputNotOpened(arg);
        return false;
    }
    uint64_t size = 0;
    if (!pointfiles::fileSize(in, size)) {
        msgInputNotSized(arg);
        fclose(in);
        return false;
    }
    FILE *out = createOutput(in, arg, output);
    if (!out) {
        fclose(in);
        return false;
    }
    const uint64_t count = size / kXyzRecordBytes; // a partial record at the end is ignored
    msgFileSize(size);
    msgRecordCount(count);

    uint64_t converted = 0;
    FileStatus outcome = convertRecords(in, out, count, converted);
    int writeError = errno;
    fclose(in);
    if (outcome == FileStatus::NotWritten) {
        fclose(out);
    } else if (!pointfiles::closeOutputFile(
                   out)) { // a full disk often shows only at the last flush
        writeError = errno;
        if (outcome == FileStatus::Done)
            outcome = FileStatus::NotWritten;
    }
    if (outcome == FileStatus::Done) {
        msgPointsLoaded(count);
        return true;
    }
    if (outcome == FileStatus::NotRead)
        msgReadFailed(arg, converted, count);
    else
        msgWriteFailed(output.c_str(), writeError);
    dropIncompleteOutput(output);
    return false;
}

} // namespace quendle
