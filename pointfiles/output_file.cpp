#include "pointfiles/output_file.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pointfiles {

// Opens `output` unless it names the file whose status is `input` (null when
// the input could not be looked at, and so cannot be the output).
static OutputFile openUnlessInput(const char *output, const struct stat *input, const char *mode) {
    OutputFile made;
    struct stat st;
    if (input && stat(output, &st) == 0 && st.st_dev == input->st_dev &&
        st.st_ino == input->st_ino) {
        made.status = FileStatus::IsInput;
        return made;
    }
    made.file = fopen(output, mode);
    if (!made.file) {
        made.error = errno;
        return made;
    }
    made.status = FileStatus::Done;
    return made;
}

static FileStatus cutToWhole(const char *path, uint64_t recordSize) {
    struct stat st;
    if (recordSize == 0 || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return FileStatus::LeftAlone;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size % recordSize == 0)
        return FileStatus::Done;
    if (truncate(path, static_cast<off_t>(size - size % recordSize)) != 0)
        return FileStatus::LeftAlone;
    return FileStatus::Done;
}

static FileStatus removeRegular(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || unlink(path) != 0)
        return FileStatus::LeftAlone;
    return FileStatus::Done;
}

OutputFile openOutputFile(const char *output, const char *input, const char *mode) {
    struct stat st;
    return openUnlessInput(output, stat(input, &st) == 0 ? &st : nullptr, mode);
}

OutputFile openOutputFile(const char *output, FILE *input, const char *mode) {
    struct stat st;
    return openUnlessInput(output, fstat(fileno(input), &st) == 0 ? &st : nullptr, mode);
}

FileStatus settleFailedOutput(const char *path, uint64_t recordSize, FailedOutput policy) {
    if (policy == FailedOutput::KeepWholeRecords)
        return cutToWhole(path, recordSize);
    return removeRegular(path);
}

} // namespace pointfiles
