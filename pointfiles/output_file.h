// pointfiles/output_file.h: creating an output file that is never the input
// itself, and what becomes of an output that a failed write leaves behind.
// Nothing here prints; the programs word their own messages.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pointfiles/file_status.h"

namespace pointfiles {

// An output file as openOutputFile left it.
struct OutputFile {
    FILE *file = nullptr; // open for writing when status is Done; the caller closes it
    FileStatus status = FileStatus::NotCreated; // Done, IsInput or NotCreated
    int error = 0;                              // errno of the failed creation (NotCreated)
};

// Creates (or empties) `output` with fopen `mode`, unless it is the input
// file itself: the same path, a symbolic link to it or a hard link, told by
// device and inode. Opening for writing would empty the input, so then
// nothing is opened and the status is IsInput. The input is named by `input`
// (an input that does not exist cannot be the output) or given as the open
// file `input`. An output that cannot be created (a folder of that name, a
// missing folder on the way) gives NotCreated with the reason in `error`.
// Every file is left as it was unless the status is Done.
OutputFile openOutputFile(const char *output, const char *input, const char *mode);
OutputFile openOutputFile(const char *output, FILE *input, const char *mode);

// What becomes of an output that a failed write left behind.
enum class FailedOutput {
    // Cut back to a whole number of records and kept: it holds exactly the
    // records that reached it, which the completion line can count.
    KeepWholeRecords,
    // Removed, so that a half-written file never passes for a converted one.
    Remove,
};

// Applies `policy` to the output `path` after a failed write, and returns
// what it did. Only a regular file is changed: under KeepWholeRecords the
// file named (a symbolic link is followed) is cut to whole `recordSize`-byte
// records, and Done is returned even when there was nothing to cut; under
// Remove a regular file at `path` itself is unlinked (a symbolic link is not
// followed: neither it nor what it names is removed) and Done is returned.
// Anything else, a device such as /dev/full, a link under Remove, no file at
// all, a recordSize of 0 under KeepWholeRecords, or a cut or unlink that the
// system refuses, is left as it is and gives LeftAlone. Prints nothing.
FileStatus settleFailedOutput(const char *path, uint64_t recordSize, FailedOutput policy);

} // namespace pointfiles
