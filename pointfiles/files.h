// pointfiles/files.h: opening outside files safely and sizing them.
#pragma once

#include <cstdint>
#include <cstdio>

namespace pointfiles {

// What a path names, as far as a reader cares: only regular files are read.
enum class FileKind { Regular, Missing, Folder, Fifo, Device, Socket };

// The kind of what `path` names, following links; Missing when it cannot be
// examined (no such file, a dangling link, no permission on the way).
FileKind fileKindOf(const char *path);

// "a folder", "a fifo", "a device", "a socket"; "a regular file" and "missing"
// for the other two.
const char *fileKindName(FileKind kind);

// Opens `path` for reading with `mode` ("r" or "rb") like fopen, but only
// when it is a regular file: a folder (errno EISDIR), a fifo, a device or a
// socket (errno EINVAL) is refused. The file is opened without blocking and
// examined before any byte is read, so a fifo without a writer never hangs
// the open, and /dev/zero is never read. Returns nullptr on failure; prints
// nothing (work done side by side prints later, in order).
FILE *openInputFile(const char *path, const char *mode);

// Stores the length in bytes of the open file `f` in `size` and leaves the
// position at the start. Returns false when the file cannot be sized.
bool fileSize(FILE *f, uint64_t &size);

// Closes an output file and reports whether everything written to it reached
// the file: a full disk often shows only at the last flush or at close.
// Returns false on any write or close error; `f` is closed either way.
bool closeOutputFile(FILE *f);

} // namespace pointfiles
