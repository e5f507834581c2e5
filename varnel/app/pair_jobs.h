// varnel/app/pair_jobs.h: a registration or evaluation cut into pair jobs
// that run apart (on the nodes of a cluster) and a run that gathers their
// result files: --list-pairs, --pair K --into DIR and --gather DIR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "varnel/registration/pairs.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// Prints one line per pair job on stdout, in job order, and nothing else:
// "K\tPID_A\tPID_B\tFILE_A\tFILE_B\tMIB\n", MIB being the MiB (rounded up,
// at least 1) that the pair's two clouds take in memory, the estimate the
// MAXMEMORY budget uses.
void printPairJobs(const RunState &run);

// Does pair job `job` of run mode `mode` on the loaded and placed `run`:
// prints the pair's lines as the whole run would, then writes its result
// file into `dir` (made when missing) through the output path, complete or
// absent. Returns the exit status: 0 written, 1 not written, 2 no such job.
int runOnePairJob(const RunState &run, int32_t mode, uint32_t job, const std::string &dir,
                  const std::string &databasePath);

// Reads the result file of every pair job of run mode `mode` from `dir` and
// checks that each is whole and was made from this database, these
// settings, this run mode and this varnel. Returns true with `outputs` (in
// job order) and `files` (their names) filled; otherwise names every result
// file refused, and why, on stderr and returns false. Writes nothing.
bool gatherPairResults(const RunState &run, int32_t mode, const std::string &dir,
                       const std::string &databasePath, std::vector<PairOutput> &outputs,
                       std::vector<std::string> &files);

// Points stdout at /dev/null until restoreStdout(saved), so that a run that
// prints only its list of pair jobs keeps every other line off it.
// Returns the descriptor to restore; -1 when nothing was changed.
int silenceStdout();
void restoreStdout(int saved);

} // namespace varnel
