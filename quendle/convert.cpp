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

CopyOutcome convertRecords(FILE *in, FILE *out, uint64_t count, uint64_t &converted) {
    std::vector<unsigned char> records(kBlockRecords * kXyzRecordBytes);
    std::vector<pointfiles::BovPoint> points(kBlockRecords);
    converted = 0;
    while (converted < count) {
        const size_t want = static_cast<size_t>(
            count - converted < kBlockRecords ? count - converted : kBlockRecords);
        const size_t got = fread(records.data(), kXyzRecordBytes, want, in);
        for (size_t i = 0; i < got; ++i)
            points[i] = convertXyzRecord(&records[i * kXyzRecordBytes]);
        if (!pointfiles::writeBovRecords(out, points.data(), got))
            return CopyOutcome::WriteFailed;
        converted += got;
        if (got < want)
            return CopyOutcome::ReadFailed;
    }
    return CopyOutcome::Done;
}

// Creates (or empties) the output of the open input `in` named `arg`, unless
// it is the input itself. Returns nullptr after reporting why.
static FILE *createOutput(FILE *in, const char *arg, const std::string &output) {
    const pointfiles::OutputFile made = pointfiles::openOutputFile(output.c_str(), in, "wb");
    if (made.status == pointfiles::FileStatus::IsInput)
        msgOutputIsInput(output.c_str(), arg);
    else if (made.status != pointfiles::FileStatus::Done)
        msgOutputNotCreated(output.c_str(), made.error);
    return made.file;
}

// A half-written output must not pass for a converted file later; only a
// regular file is removed, never a symlink or a device it stands for.
static void dropIncompleteOutput(const std::string &output) {
    if (pointfiles::settleFailedOutput(output.c_str(), sizeof(pointfiles::BovPoint),
                                       pointfiles::FailedOutput::Remove) ==
        pointfiles::FileStatus::Done)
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
    CopyOutcome outcome = convertRecords(in, out, count, converted);
    int writeError = errno;
    fclose(in);
    if (outcome == CopyOutcome::WriteFailed) {
        fclose(out);
    } else if (!pointfiles::closeOutputFile(
                   out)) { // a full disk often shows only at the last flush
        writeError = errno;
        if (outcome == CopyOutcome::Done)
            outcome = CopyOutcome::WriteFailed;
    }
    if (outcome == CopyOutcome::Done) {
        msgPointsLoaded(count);
        return true;
    }
    if (outcome == CopyOutcome::ReadFailed)
        msgReadFailed(arg, converted, count);
    else
        msgWriteFailed(output.c_str(), writeError);
    dropIncompleteOutput(output);
    return false;
}

} // namespace quendle
