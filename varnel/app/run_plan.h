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

// What a run of pair jobs does instead of a whole run (--list-pairs, --pair,
// --gather): the pairs of one registration or evaluation, one per job.
enum class PairJobs {
    None,   // the whole run
    List,   // print the pair jobs and nothing else
    One,    // do pair job `pairJob` only and write its result file into `pairDir`
    Gather, // finish the run from the result files in `pairDir`
};

// Why options of pair jobs are refused.
enum class PairJobsResult {
    Valid,
    WithoutMode,     // no --mode
    NotOneMode,      // --mode is not 1 or 2 alone
    MoreThanOne,     // two of --list-pairs, --pair and --gather
    PairWithoutInto, // --pair without --into
    IntoWithoutPair, // --into without --pair
    BadJobNumber,    // --pair is not a job number from 1
    EmptyFolder,     // --into or --gather names no folder
};

// The run a command line asks for.
struct RunPlan {
    bool unattended = false;              // --mode: no menu, no pauses, the scripted exit statuses
    std::vector<int32_t> modes;           // the run modes in order (unattended only)
    std::string settingsFile;             // --settings, or empty for ipcreg.txt beside the program
    bool announceSettings = false;        // any option but --quiet: name the settings file read
    bool quiet = false;                   // --quiet: standard output goes nowhere
    std::vector<std::string> assignments; // --set, each checked already
    PairJobs pairJobs = PairJobs::None;   // --list-pairs, --pair or --gather
    uint32_t pairJob = 0;                 // --pair: the job number, from 1
    std::string pairDir;                  // --into or --gather: the folder of the result files
};

// Why a command line that parsed cannot run.
enum class PlanResult {
    Ready,
    BadModeList,      // see the ModeListResult
    NoDatabase,       // an option was given but no DATABASE
    NoSecondFile,     // --mode 8 with one file
    BadAssignment,    // a --set that does not apply; see the AssignmentResult
    BadPairJobs,      // options of pair jobs that do not go together; see the PairJobsResult
    QuietWithoutMode, // --quiet without --mode: the menu would be asked unseen
};

// Checks the options of pair jobs in `command` against the run modes
// `modes` (already parsed) and fills those fields of `plan`; on a refusal
// `bad` is the value at fault, if any.
PairJobsResult planPairJobs(const VarnelCommand &command, const std::vector<int32_t> &modes,
                            RunPlan &plan, std::string &bad);

// Checks `command` and fills `plan`. On BadModeList `modeResult` and `bad`
// tell why; on BadAssignment `bad` is the assignment at fault; on
// BadPairJobs `pairJobsResult` and `bad` tell why.
PlanResult planRun(const VarnelCommand &command, RunPlan &plan, ModeListResult &modeResult,
                   PairJobsResult &pairJobsResult, std::string &bad);

} // namespace varnel
