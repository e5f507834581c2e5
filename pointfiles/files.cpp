/*
 * Checks what a path names before any byte of it is read, and sizes or closes streams that are
 * already open. openInputFile opens first and then examines the descriptor it got, so what was
 * checked is what is read even if the path changes in between. fileKindOf looks at the path alone
 * and holds nothing open. Failures come back as return values, and nothing is printed.
 */
#include "pointfiles/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pointfiles {

static FileKind kindOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    return FileKind::Device; // character and block devices alike
}

FileKind fileKindOf(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0)
        return FileKind::Missing;
    return kindOfMode(st.st_mode);
}

const char *fileKindName(FileKind kind) {
    switch (kind) {
    case FileKind::Regular:
        return "a regular file";
    case FileKind::Missing:
        return "missing";
    case FileKind::Folder:
        return "a folder";
    case FileKind::Fifo:
        return "a fifo";
    case FileKind::Device:
        return "a device";
    case FileKind::Socket:
        return "a socket";
    }
    return "missing";
}

FILE *openInputFile(const char *path, const char *mode) {
    // O_NONBLOCK: opening a fifo that has no writer must not wait for one.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    const bool examined = fstat(fd, &st) == 0;
    if (!examined || !S_ISREG(st.st_mode)) {
        // The reason is picked before close, which may overwrite errno: fstat's own error, EISDIR
        // for a folder, EINVAL for the rest.
        const int why = !examined ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = why;
        return nullptr;
    }
    // A regular file never blocks; reads go on as from fopen.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = fdopen(fd, mode);
    if (!f) {
        const int why = errno;
        close(fd);
        errno = why;
    }
    return f;
}

bool fileSize(FILE *f, uint64_t &size) {
    size = 0;
    if (fseeko(f, 0, SEEK_END) != 0)
        return false;
    const off_t end = ftello(f); // 64-bit positions: scans pass 2 GiB
    if (end < 0 || fseeko(f, 0, SEEK_SET) != 0)
        return false;
    size = static_cast<uint64_t>(end);
    return true;
}

bool closeOutputFile(FILE *f) {
    // Both calls run even when the flush fails, so f is closed on every path; ferror also catches
    // a write that failed earlier, which a later successful flush would not show.
    const bool flushed = fflush(f) == 0 && !ferror(f);
    const bool closed = fclose(f) == 0;
    return flushed && closed;
}

} // namespace pointfiles
