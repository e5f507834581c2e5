// varnel/app/run_files.h: the files a run reads and the files it will write,
// so that no output ever lands on an input before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "varnel/setup/run_state.h"

namespace varnel {

// Every file the operations `operations` of a run write, by name: the
// tables (also as named after the updated database, for the steps after a
// registration), the adjustment report, sigma file and updated database, the
// run log and run record, and each scan's exports as LASEXPORT and PLYEXPORT
// ask.
std::vector<std::string> runOutputs(const RunState &run, uint32_t operations);

// Every file the run reads: the database (or the two point files of run
// mode 8), the settings file and each scan's point file.
std::vector<std::string> runInputs(const RunState &run, const std::vector<std::string> &files,
                                   const std::string &settingsFile);

// An output that is an input of the run, told by device and inode (a link
// or another spelling of the same file counts).
struct NameCollision {
    std::string output, input;
};

// The outputs that are inputs, in the order of `outputs`. An output that
// does not exist yet cannot be an input. Prints nothing.
std::vector<NameCollision> findCollisions(const std::vector<std::string> &outputs,
                                          const std::vector<std::string> &inputs);

} // namespace varnel
