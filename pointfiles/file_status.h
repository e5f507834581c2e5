// pointfiles/file_status.h: what a file operation of the point-file library
// came to. The library prints nothing about it; each program turns a status
// into its own message.
#pragma once

namespace pointfiles {

enum class FileStatus {
    Done,       // what was asked happened
    NotOpened,  // an input that is missing, a folder, or cannot be sized
    TooLarge,   // a BOV input of more than kMaxBovRecords records
    NoMemory,   // an input whose records do not fit in memory
    NotRead,    // a read that failed or ended early
    IsInput,    // the output named is the input itself: nothing was opened for writing
    NotCreated, // an output that could not be created; errno tells why
    NotWritten, // a write that failed; errno tells why
    LeftAlone,  // a failed output that is no regular file, or could not be changed: as it was
};

} // namespace pointfiles
