// varnel/app/pair_result_file.h: the result file of one pair job
// ("pair_K.txt" in the folder of --into and --gather): everything a run
// needs to finish that pair as if it had worked on it itself, and what the
// job was made from, so that a result of another survey or other settings
// is told apart. The format (docs/cluster.md):
//
//   varnel pair result 2          first line: the format and its version
//   version V                     the varnel that made it
//   mode M                        run mode 1 (registration) or 2 (evaluation)
//   job K                         the job number, from 1
//   pids A B                      the two scans' PIDs
//   database HEX                  SHA-256 of the scan database's bytes
//   settings HEX                  SHA-256 of the settings that shape results
//   sizes BYTES_A BYTES_B         the two point files' sizes (-1: not there)
//   points HASH_A HASH_B          the two point files' content hashes (XXH3-128,
//                                 32 hex digits; "-": not read whole), taken as
//                                 the job read them
//   rows HASH                     content hash of the two scans' database rows
//                                 as loaded and placed (rowsDigestText)
//   ready R                       1: both clouds had points; 0: the pair was not prepared
//   slot ... / slot ...           the two PairResult slots: each double as the
//                                 16 hex digits of its bits, numpts, rejection
//   fileA N / fileB N / row N / out N / err N
//                                 N bytes on the following line(s), then a newline:
//                                 the point files, the table row, stdout and stderr
//   check HEX                     SHA-256 of every byte before this line
#pragma once

#include <cstdint>
#include <string>

#include "varnel/registration/pairs.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// What a result file holds besides the pair's output.
struct PairResultStamp {
    std::string version;        // the varnel that made it
    int32_t mode = 0;           // 1 or 2
    uint32_t job = 0;           // from 1
    int32_t pidA = 0, pidB = 0; // the pair's scans
    std::string database;       // SHA-256 of the database, 64 hex digits
    std::string settings;       // SHA-256 of settingsDigestText, 64 hex digits
    std::string fileA, fileB;   // the pair's point files
    int64_t sizeA = -1, sizeB = -1;
    std::string pointsA = "-", pointsB = "-"; // the point files' content hashes; "-": unread
    std::string rows;                         // content hash of rowsDigestText
};

// The first line of a result file of the format before this one, which
// named its point files by their sizes only: such a file is refused, by
// this name.
extern const char kOldPairResultFirstLine[];

// The result file's bytes for `stamp` and `output`.
std::string formatPairResult(const PairResultStamp &stamp, const PairOutput &output);

// Reads `text` back; false when it is not a whole, unaltered result file
// (its check differs, a field is missing, cut or out of order, or any byte
// differs from what formatPairResult writes for what it holds), and then
// `stamp` and `output` are not to be used.
bool parsePairResult(const std::string &text, PairResultStamp &stamp, PairOutput &output);

// The settings as one text, every key that can change a pair's result with
// its exact value. THREADS and MAXMEMORY only share the work out, so pair
// jobs may run with other values than the run that gathers them.
std::string settingsDigestText(const Settings &settings);

// The database rows of scans `i` and `k` of `run` as one text: every field
// as loaded, and the working position and pose the placement gave each.
std::string rowsDigestText(const RunState &run, uint32_t i, uint32_t k);

// SHA-256 of `bytes`, as 64 lower-case hex digits.
std::string sha256Hex(const std::string &bytes);

// SHA-256 of the file `path`; empty when it cannot be read whole.
std::string sha256OfFile(const std::string &path);

// The stamp a pair job of `step` in run mode `mode` carries on `run` as it
// stands (the database read from `databasePath`), with `version`. The
// point files' hashes are `hashA` and `hashB` when given (as the job read
// them), else taken from the files now ("-" for a file that cannot be read).
PairResultStamp stampOfPairJob(const RunState &run, const PairStep &step, int32_t mode,
                               const std::string &databaseDigest, const std::string &version,
                               const std::string &hashA = std::string(),
                               const std::string &hashB = std::string());

// The name of job `job`'s result file in `dir`.
std::string pairResultPath(const std::string &dir, uint32_t job);

} // namespace varnel
