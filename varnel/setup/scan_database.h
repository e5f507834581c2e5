// varnel/setup/scan_database.h: reading the scan database into the scan
// table, and writing it back as the updated scan database.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "survey/scan_rows.h"
#include "varnel/setup/outcome.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// The scan's BOV file name: the database path less its last four characters,
// then "_PID_BSID_LID.bov", PID and BSID padded to three digits when ZEROPAD
// is exactly 1. The LID is used whole.
std::string buildScanFileName(const std::string &databasePath, int32_t PID, int32_t BSID,
                              const std::string &LID, int32_t ZEROPAD);

// The row reader and its checks are the survey library's: every program
// reads a row the same way.
using survey::checkScanRow;
using survey::checkScanRowValues;
using survey::checkScanRowWhole;
using survey::kScanColumns;
using survey::ScanRowCheck;
using survey::ScanRowProblem;
using survey::ScanRowValues;
using survey::ScanRowWholeness;
using survey::ScanValueFault;

// Parses one data row of the scan database (survey::parseScanRow). On
// success fills position and adjustedPosition with the row's X, Y, Z in full
// survey coordinates, Roll, Pitch, Yaw and loadedYaw in radians, and GX to
// LID as read, and returns true; bovFileName and pairResults are not
// touched. A row that fails leaves `row` as it was.
bool parseScanRow(const char *line, ScanRecord &row);

// Two scans that stand less than a centimetre apart horizontally and whose
// spacing the pair driver would take (GPSMINDIST to GPSMAXDIST): their clouds
// cannot be registered against each other.
struct CloseScans {
    size_t i, k;    // indexes in the scan table, i < k
    double spacing; // horizontal distance of their positions
};

// The pairs of `scans` closer than 0.01 horizontally, in pair order.
std::vector<CloseScans> findCloseScans(const std::vector<ScanRecord> &scans, double GPSMINDIST,
                                       double GPSMAXDIST);

// The global offset taken from a first row's X, Y, Z: per coordinate, 0
// unless it is greater than 1000.0, else its whole-number part t (truncated
// toward zero) as (t / 1000.0) * 1000.0, so 1001 gives 1000.9999999999999.
Vec3 globalOffsetFrom(const Vec3 &firstPosition);

// Loads the scan table of `databasePath` into run.scans and fixes
// run.globalOffset from the first row kept. Prints the loading lines and
// the list of scan files. The rows are those survey::readScanRows keeps (line
// 1 dropped unread; lines that do not parse, are not whole or hold a value no
// scan can have are skipped silently), each with one PairResult slot (numpts 0) per record of the
// table. A database that cannot be opened is a failure naming it (when it cannot be opened for the
// count, before anything is printed). Uses run.settings.ZEROPAD.
Outcome loadScanDatabase(RunState &run, const std::string &databasePath);

// As loadScanDatabase, and also notes in `problems`, in file order, every
// counted line left out, line 1 when it holds a scan row, and every row whose
// PID an earlier row holds.
Outcome loadScanDatabase(RunState &run, const std::string &databasePath,
                         std::vector<ScanRowProblem> &problems);

// As above, for `in`, open for reading (a file, or a stream in memory as the
// fuzz target gives it), read from its start and left open; `databasePath`
// names it in the messages and the scan files. `problems` may be null: the
// rows left out are then not noted.
Outcome loadScanDatabase(RunState &run, FILE *in, const std::string &databasePath,
                         std::vector<ScanRowProblem> *problems);

// Loads the updated scan database (run.names.updatedDatabase) into the scan
// table as loadScanDatabase would load it in a run on its own, but with the
// scan file names made from `databasePath`, and prints nothing: the table
// a run after this one would see. Run modes given one after the other in a
// run go on from the registered scans this way.
Outcome reloadUpdatedDatabase(RunState &run, const std::string &databasePath);

// A scan whose point file cannot give points.
struct ScanFileProblem {
    size_t scan;      // its index in the scan table
    bool missing;     // true: missing or no regular file; false: no whole record in it
    const char *what; // with `missing`: "missing", or what stands there instead
                      // ("a fifo", "a folder", "a device", "a socket")
};

// The scans of `scans` whose BOV files are missing or hold no whole record,
// in table order.
std::vector<ScanFileProblem> checkScanFiles(const std::vector<ScanRecord> &scans);

// Writes the whole scan table to run.names.updatedDatabase, each position
// plus `offset`, after printing the line that names it. A file that cannot
// be created or written in full is a failure naming it.
Outcome writeUpdatedDatabase(const RunState &run, const Vec3 &offset);

} // namespace varnel
