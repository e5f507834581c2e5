// report/run_record.h: the run record varnel leaves beside its database
// ("DATABASE-less-extension_run.json"): the settings a run used, with where
// each came from, and the tables it wrote.
#pragma once

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "report/run_inputs.h"

namespace report {

// A setting that did not come from varnel's defaults.
struct RecordedSetting {
    std::string key;
    std::string value;  // as the record writes it ("0.045", "null")
    std::string source; // "--set RMSTHRESH=0.045", "/survey/ipcreg.txt:2"
};

// A file the run wrote, as the record lists it.
struct RecordedOutput {
    std::string path;     // resolved against the folder varnel ran in
    std::string modified; // as recorded, ISO 8601 UTC
    long long size = -1;  // as recorded; -1 when the record does not say
    std::string hash;     // content hash as recorded; "" in an older record
};

// The tables the run wrote, by what they are; "" for one it did not write.
// Each is resolved against the folder varnel ran in.
struct RecordedTables {
    std::string registration, updated, before, after, adjustment, runLog, sigma;
};

// The signed point-to-plane distances of a pair at one pose, as the record
// holds them (lengths in metres).
struct RecordedFit {
    long long count = 0;                  // distances measured, both ways
    double medianAbsolute = std::nan(""); // NaN without a distance
    double robustSd = std::nan("");       // 1.4826 × the median absolute deviation
    double low = 0, width = 0;            // the histogram's first edge and bin width
    std::vector<long long> bins;          // bin k: [low + k width, low + (k + 1) width)
    long long under = 0, over = 0;        // below the first edge, at or above the last
};

// A pair the dense solver (SOLVER 1) worked on.
struct RecordedPair {
    int scanA = 0, scanB = 0; // PIDs
    int passes = 0;
    bool converged = false;
    std::string rejection;                       // why the solver refused it; "" when it did not
    double sharePlaced = 0, shareRegistered = 0; // of the points, with a partner
    RecordedFit placed, registered;              // as placed and after registration
};

// A pair observation the survey adjustment's w-test flagged.
struct RecordedMisfit {
    int scanA = 0, scanB = 0; // PIDs
    std::string observation;  // "relative yaw", "height", "yaw of the first scan", ...
    double w = 0;
    double residual = 0; // degrees for a yaw, metres otherwise
    double misfit = 0;   // the residual as a length, metres (a yaw's at the pair's spacing)
};

// The survey adjustment's statistics (SOLVER 1): its global test and flagged pairs.
struct RecordedAdjustment {
    bool present = false; // the record has them
    bool tested = false;  // false: no redundancy, no test
    bool passed = true;
    bool orientationFixed = true;
    int redundancy = 0;
    double varianceFactor = std::nan(""), bound = std::nan("");
    double largestMisfit = std::nan(""); // metres
    std::vector<RecordedMisfit> flagged;
};

// The coordinate reference system the run named (EPSG), as PROJ gave it.
struct RecordedCrs {
    int epsg = 0;              // 0: the run named none
    std::string name;          // "ETRS89 / UTM zone 32N"; "" when PROJ did not know it
    std::string verticalDatum; // "" when the system has none
};

struct RunRecordInfo {
    std::string path;                     // the record read
    std::string version, start, end;      // as recorded; start and end in UTC
    time_t startTime = 0;                 // start, in seconds since the epoch
    int solver = 0, exitStatus = 0;       //
    std::string settingsFile;             // "" when the run used the defaults
    std::string runModes;                 // "1 done, 2 done"
    ReportSettings settings;              // the keys the report needs, as the run had them
    std::vector<RecordedSetting> changed; // every key not at its default, in the record's order
    std::vector<RecordedOutput> outputs;
    RecordedTables tables;
    std::vector<RecordedPair> pairs; // in the record's order
    int pairsLeftOut = 0;            // entries of "pairs" that do not read
    RecordedAdjustment adjustment;   // an entry that does not read counts as none
    int adjustXY = -1;               // the run's ADJUSTXY; -1 when the record lacks it
    RecordedCrs crs;
    bool ended = true; // false: the record a run wrote as it began, and it was stopped
};

// The record's name for a scan database: its path less the last four
// characters, then "_run.json".
std::string runRecordName(const std::string &database);

// Reads a record's text for the scan database `database` (its tables are
// told apart by their names after the database's). Returns false, with the
// reason in `why`, when the text is not JSON or lacks a field the report
// needs (program, version, start, settings with ZEROPAD, GPSMINDIST,
// GPSMAXDIST, MINNUMPTS and RMSTHRESH, outputs); `info` is then unusable.
// An entry of "pairs" that does not read (a field missing or of the wrong
// type, a negative count, bins that do not add up to the count) is left out
// and counted in pairsLeftOut.
bool parseRunRecord(const std::string &text, const std::string &database, RunRecordInfo &info,
                    std::string &why);

// Reads the record at `path`; false, with a message naming the file, when
// it cannot be read or does not parse.
bool readRunRecord(const std::string &path, const std::string &database, RunRecordInfo &info,
                   std::string &message);

// Why the adjustment report at `path` may not be the recorded run's: the
// run did not list it among its outputs, or it did but the file's
// modification time is before the run began; "" when it is the run's own
// (or there is no such file).
std::string staleAdjustmentReport(const RunRecordInfo &info, const std::string &path);

// Why the table at `path` is not the one the recorded run wrote: the record
// lists it with a size and content hash, and the file's differ ("PATH is not
// the table this run wrote (run record of 2027-01-03 10:02)", the time the
// record's end in UTC). "" when it is the run's own, when the record does not
// hash it (an older record, a table of another run) or there is no such file.
std::string tableNotAsRecorded(const RunRecordInfo &info, const std::string &path);

} // namespace report
