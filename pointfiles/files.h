// pointfiles/files.h: opening outside files safely and sizing them.
#pragma once

#include <cstdint>
#include <cstdio>

namespace pointfiles {

// Opens `path` with `mode` like fopen, but refuses a folder (errno EISDIR):
// on Linux fopen(folder, "r") succeeds and every read then fails. Returns
// nullptr on failure; prints nothing.
FILE *openInputFile(const char *path, const char *mode);

// Stores the length in bytes of the open file `f` in `size` and leaves the
// position at the start. Returns false when the file cannot be sized.
bool fileSize(FILE *f, uint64_t &size);

// Cuts the regular file `path` back to a whole number of `recordSize`-byte
// records. A write that fails part-way (a full disk, a file size limit) can
// leave part of a record at the end; readers would take the bytes for
// nothing, but a file of whole records is what every writer promises. A link
// to a device or anything else that is no regular file is left alone.
// The same as settleFailedOutput(path, recordSize, FailedOutput::KeepWholeRecords).
void cutToWholeRecords(const char *path, uint64_t recordSize);

// Closes an output file and reports whether everything written to it reached
// the file: a full disk often shows only at the last flush or at close.
// Returns false on any write or close error; `f` is closed either way.
bool closeOutputFile(FILE *f);

} // namespace pointfiles
