// varnel/app/run_record.h: the run record, one small JSON file beside the
// database ("_run.json") that says how a run was made: the version, the
// times, the command line, every setting with where it came from, the
// solver, the run modes done, and the files read and written.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "varnel/registration/network_test.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// What a run has done so far, for its record.
struct RunRecord {
    timespec start = {};                  // when the run began (the realtime clock)
    std::vector<std::string> commandLine; // argv as given
    struct Step {
        int32_t mode;
        std::string status; // "done", "aborted" or "not run"
    };
    std::vector<Step> steps;              // the run modes in order
    std::vector<std::string> inputs;      // the database (or point files), the settings file, scans
    std::vector<std::string> outputs;     // every name a step may have written, in order
    int exitStatus = 0;                   // the status the run ends with
    std::vector<std::string> reasons;     // why a run of --mode ends incomplete (status 3)
    std::string gatheredFrom;             // --gather: the folder of the pair jobs' result files
    std::vector<std::string> pairResults; // --gather: the result files, in job order
    bool adjusted = false;                // a survey adjustment (SOLVER 1) adjusted scans
    NetworkTest adjustment;               // its statistics, the last one's
    // The record written before the run renames any output: "ended" false, and the outputs
    // of the earlier record (as JSON, paths made absolute), which are still as it wrote them.
    bool underWay = false;
    std::string earlierOutputs;
};

// The outputs the record at `path` lists, as a JSON array with every path
// made absolute (against the record's directory); "[]" without a record.
std::string carriedOutputs(const std::string &path);

// Adds the names a step of `operations` may write, after run.names and the
// scans' file names as they stand now.
void noteStepOutputs(RunRecord &record, const RunState &run, uint32_t operations);

// Writes the record of `run` to `path` through the output path every file
// takes (a temporary file beside it, renamed over `path` once complete): the
// old record or the whole new one is what a reader finds. Outputs are listed when they exist and
// were modified since the run began. Returns false (and removes the temporary file) when it cannot
// be written, with the reason of the call that failed in errno; prints nothing.
// Every output is listed with its size, modification time (also to the
// nanosecond) and content hash, taken once all of them are in place: the
// record is renamed last, so a run stopped between the renames leaves
// outputs that the record before does not vouch for.
bool writeRunRecord(const std::string &path, const RunRecord &record, const RunState &run);

// The outputs the run record at `path` lists (with their content hashes)
// that no longer hold what that run wrote, as the record names them, in its
// order: a file of another size or content (a file whose size and time to
// the nanosecond are as recorded is taken as it is, unread). An output that
// is gone, a record without hashes, or no readable record gives none.
// `when` gets the record's end, "YYYY-MM-DD HH:MM" (UTC). Prints nothing.
// `ended` is false for the record of a run that was stopped before it
// wrote its own (one written as it began, RunRecord::underWay).
std::vector<std::string> outputsNotAsRecorded(const std::string &path, std::string &when,
                                              bool &ended);

} // namespace varnel
