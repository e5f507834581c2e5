#include "pointfiles/files.h"

#include <cerrno>
#include <sys/stat.h>

namespace pointfiles {

FILE *openInputFile(const char *path, const char *mode) {
    FILE *f = fopen(path, mode);
    if (!f)
        return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(f);
        errno = EISDIR;
        return nullptr;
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
    const bool flushed = fflush(f) == 0 && !ferror(f);
    const bool closed = fclose(f) == 0;
    return flushed && closed;
}

} // namespace pointfiles
