// varnel/setup/output_names.h: the names of varnel's output files, derived
// from the scan database path.
#pragma once

#include <string>

#include "varnel/setup/run_state.h"

namespace varnel {

// Output names drop this many characters (the extension with its dot) from
// the database path, whatever they are.
constexpr size_t kExtensionChars = 4;

// True when `databasePath` is long enough to lose its extension: at least
// kExtensionChars characters. The driver refuses a shorter path.
bool hasNameBase(const std::string &databasePath);

// `path` without its last four characters; "" for a shorter path.
std::string nameBase(const std::string &path);

// Sets the output names: the database path's base followed by "_reg.csv",
// "_updated.csv", "_rot.csv", "_rms.csv", "_log.txt" and "_sigma.csv".
void deriveOutputNames(OutputNames &names, const std::string &databasePath);

// After the registration of a run-mode list: the tables of the steps that
// follow are named after the updated database ("survey_updated_rms.csv"),
// so that none of the placed survey's tables is written over. The exports
// take "_updated" between the scan's name and their ending
// ("survey_001_001_A_updated_sop.dat", "ControlPoints_updated.csv"). The run
// log (open for the whole run) and the updated database keep their names.
void followUpdatedDatabase(OutputNames &names);

} // namespace varnel
