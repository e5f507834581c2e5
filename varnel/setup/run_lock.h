// varnel/setup/run_lock.h: one run at a time on a database and in a folder.
// A run holds an advisory lock (flock) on its database file and on the
// current folder, where AdjustmentReport.csv and ControlPoints.csv go, until
// the process ends; no lock file is left behind.
#pragma once

#include <string>

namespace varnel {

// The descriptors that carry the locks; -1 for a lock not taken.
struct RunLock {
    int database = -1;
    int folder = -1;
};

enum class LockResult {
    Held,         // both locks are held (or the database is no regular file to lock)
    DatabaseBusy, // another run holds the database
    FolderBusy,   // another run writes into the folder
};

// Takes both locks without waiting. A database that cannot be opened, or is
// no regular file, is not locked: the loader reports it as it always has.
// On a busy lock nothing is held and nothing has been written. Prints nothing.
LockResult takeRunLock(RunLock &lock, const std::string &databasePath, const char *folder = ".");

} // namespace varnel
