#include "varnel/setup/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

// Opens `path` without blocking (a fifo has no writer to wait for) and locks
// it when it is a folder (`isFolder`) or a regular file. Returns the
// descriptor, -1 when there is nothing to lock, or -2 when another process
// holds the lock.
static int lockPath(const char *path, bool isFolder) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0));
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || (isFolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
        close(fd);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -2;
    }
    return fd;
}

static void release(RunLock &lock) {
    for (int *fd : {&lock.database, &lock.folder}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

LockResult takeRunLock(RunLock &lock, const std::string &databasePath, const char *folder) {
    release(lock);
    const int database = lockPath(databasePath.c_str(), false);
    if (database == -2)
        return LockResult::DatabaseBusy;
    lock.database = database;
    const int dir = lockPath(folder, true);
    if (dir == -2) {
        release(lock);
        return LockResult::FolderBusy;
    }
    lock.folder = dir;
    return LockResult::Held;
}

} // namespace varnel
