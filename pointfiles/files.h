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

// Closes an output file and reports whether everything written to it reached
// the file: a full disk often shows only at the last flush or at close.
// Returns false on any write or close error; `f` is closed either way.
bool closeOutputFile(FILE *f);

} // namespace pointfiles
