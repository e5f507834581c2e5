// varnel/app/run_plan.h: what a run does, worked out from the command line
// before anything is read: the run modes of --mode and the settings source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "varnel/app/command_line.h"

namespace varnel {

// Why a --mode list is refused.
enum class ModeListResult {
    Valid,
    NotANumber, // a piece that is not a run mode written in digits (an empty piece too)
    NoSuchMode, // a number outside 1 to 8
    NotInList,  // 6 or 8 in a list of several
    Repeated,   // a run mode given twice
};

// Parses a --mode value: one run mode 1 to 8, or a comma-separated list of
// run modes 1 to 5 and 7, each at most once, kept in the order given. On
// anything but Valid, `modes` is left empty. `bad` receives the piece at fault.
ModeListResult parseModeList(const std::string &text, std::vector<int32_t> &modes,
                             std::string &bad);

// The run a command line asks for.
struct RunPlan {
    bool unattended = false;              // --mode: no menu, no pauses, the scripted exit statuses
    std::vector<int32_t> modes;           // the run modes in order (unattended only)
    std::string settingsFile;             // --settings, or empty for ipcreg.txt beside the program
    bool announceSettings = false;        // any option: name the settings file read
    std::vector<std::string> assignments; // --set, each checked already
};

// Why a command line that parsed cannot run.
enum class PlanResult {
    Ready,
    BadModeList,   // see the ModeListResult
    NoDatabase,    // an option was given but no DATABASE
    NoSecondFile,  // --mode 8 with one file
    BadAssignment, // a --set that does not apply; see the AssignmentResult
};

// Checks `command` and fills `plan`. On BadModeList `modeResult` and `bad`
// tell why; on BadAssignment `bad` is the assignment at fault.
PlanResult planRun(const VarnelCommand &command, RunPlan &plan, ModeListResult &modeResult,
                   std::string &bad);

} // namespace varnel
