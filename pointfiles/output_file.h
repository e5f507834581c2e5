// pointfiles/output_file.h: the one way every program writes a file. An
// output goes to a temporary file beside its final name and replaces that
// name only when it is complete, so the final name always holds either what
// was there before or the whole new file. An output is never the input
// itself. Nothing here prints; the programs word their own messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "pointfiles/file_status.h"

namespace pointfiles {

// An output file as openOutputFile left it.
struct OutputFile {
    FILE *file = nullptr; // open for writing when status is Done; closed by commit or discard
    FileStatus status = FileStatus::NotCreated; // Done, IsInput or NotCreated
    int error = 0;                              // errno of the failed creation or commit
    std::string finalPath; // the name a commit replaces: the output, or what its links lead to
    std::string tempPath;  // where the bytes go until the commit; empty: written directly
};

// Opens an output for `output` with fopen `mode` ("w" or "wb"), unless it is
// the input file itself: the same path, a symbolic link to it or a hard
// link, told by device and inode. Then nothing is opened and the status is
// IsInput. The input is named by `input` (an input that does not exist, or
// nullptr, cannot be the output) or given as the open file `input`.
//
// A regular output (or one not there yet) is written to a new temporary
// file in the folder of its final name, "<final>.tmp<pid>", with the mode of
// the file it replaces; a symbolic link is followed, so the temporary lies
// beside the link's target and the link stays. Anything else that exists
// under the name, a device such as /dev/null or /dev/full, is opened and
// written directly. An output that cannot be created (a folder of that name,
// a missing folder on the way) gives NotCreated with the reason in `error`.
// No file under the final name is touched by opening.
OutputFile openOutputFile(const char *output, const char *input, const char *mode);
OutputFile openOutputFile(const char *output, FILE *input, const char *mode);
OutputFile openOutputFile(const char *output, const char *mode); // no input to spare

// Flushes, syncs and closes the output, then renames the temporary file over
// its final name. Returns true when the final name holds every byte written.
// On any failure the temporary file is removed, the final name is left as it
// was, and the reason is in `out.error` and errno. A direct output is only
// flushed and closed. The file is closed either way.
bool commitOutputFile(OutputFile &out);

// Flushes and syncs the output, which stays open: the step of a commit that
// a full disk stops, for outputs that must all be whole before any replaces
// its final name. Returns false with the reason in `out.error` and errno.
bool syncOutputFile(OutputFile &out);

// Closes the output and removes its temporary file: the final name keeps
// what it held. For a direct output only closes it. Cannot fail; does
// nothing for an output that is not open.
void discardOutputFile(OutputFile &out);

// Closes a failed output and keeps the whole `recordSize`-byte records that
// reached it under "<final>.partial" (an older one replaced), so that the
// final name never holds a cut file. Returns that name, or an empty string
// when nothing is kept: a direct output, a recordSize of 0, or a cut or
// rename the system refused (the temporary file is removed then).
std::string keepPartialOutput(OutputFile &out, uint64_t recordSize);

// Writes `path` whole through openOutputFile (no input to spare) with fopen
// `mode`: `body` writes the bytes and returns false when a write fails.
// Returns Done when the final name holds everything; NotCreated or
// NotWritten, with the errno value in `error`, when the final name keeps what
// it held (a device written directly keeps what reached it).
FileStatus writeWholeFile(const std::string &path, const char *mode,
                          const std::function<bool(FILE *)> &body, int &error);

// The name a failed output's whole records are kept under.
std::string partialNameFor(const std::string &finalPath);

} // namespace pointfiles
