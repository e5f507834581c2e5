#include "varnel/setup/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/run_program.h"

using namespace varnel;

struct RunLockTest : ScratchTest {};

// What another process holds decides; a database that is no regular file
// (missing, a folder, a fifo without a writer) is not locked and never waited on.
TEST_F(RunLockTest, RefusesABusyDatabaseOrFolderAndNeverWaits) {
    spit(dir / "db.csv", "X\n");
    fs::create_directory(dir / "folder.csv");
    ASSERT_EQ(mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
    const struct {
        const char *database;
        const char *held; // what the other holder locks; nullptr: nothing
        LockResult result;
        bool databaseLocked;
    } cases[] = {
        {"db.csv", nullptr, LockResult::Held, true},
        {"db.csv", "db.csv", LockResult::DatabaseBusy, false},
        {"db.csv", ".", LockResult::FolderBusy, false},
        {"missing.csv", nullptr, LockResult::Held, false},
        {"folder.csv", nullptr, LockResult::Held, false},
        {"fifo.csv", nullptr, LockResult::Held, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.database) + (c.held ? std::string(", held: ") + c.held : ""));
        int other = -1;
        if (c.held) {
            other = open((dir / c.held).c_str(), O_RDONLY);
            ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        }
        RunLock lock;
        EXPECT_EQ(takeRunLock(lock, (dir / c.database).string(), dir.c_str()), c.result);
        EXPECT_EQ(lock.database >= 0, c.databaseLocked);
        EXPECT_EQ(lock.folder >= 0, c.result == LockResult::Held);
        // A lock held here is one another holder cannot take.
        if (lock.folder >= 0) {
            const int probe = open(dir.c_str(), O_RDONLY);
            EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
            close(probe);
        }
        for (int fd : {lock.database, lock.folder, other})
            if (fd >= 0)
                close(fd);
    }
}
