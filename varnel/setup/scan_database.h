// varnel/setup/scan_database.h: reading the scan database into the scan
// table, and writing it back as the updated scan database.
#pragma once

#include <cstdint>
#include <string>

#include "varnel/setup/run_state.h"

// The scan's BOV file name: the database path less its last four characters,
// then "_PID_BSID_LID.bov", PID and BSID padded to three digits when ZEROPAD
// is exactly 1.
std::string buildScanFileName(const std::string &databasePath, int32_t PID, int32_t BSID,
                              const std::string &LID, int32_t ZEROPAD);

// Loads the scan table of `databasePath` into run.scans and fixes
// run.globalOffset from the first row that parses. Prints the loading lines
// and the list of scan files. A database that cannot be opened ends the
// process with the fatal file message.
void loadScanDatabase(RunState &run, const std::string &databasePath);

// Writes the whole scan table to run.names.updatedDatabase, each position
// plus `offset`. A file that cannot be created ends the process.
void writeUpdatedDatabase(const RunState &run, const Vec3 &offset);
