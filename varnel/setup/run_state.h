// varnel/setup/run_state.h: everything a run sets once and keeps until the
// process ends; main() owns the one instance and passes it by reference.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pointfiles/output_file.h"
#include "varnel/setup/pair_fit.h"
#include "varnel/setup/run_lock.h"
#include "varnel/setup/scan_record.h"
#include "varnel/setup/settings.h"

namespace varnel {

// Output names derived from the database path (without its last four
// characters) and an ending each.
struct OutputNames {
    std::string registrationTable; // "_reg.csv"
    std::string updatedDatabase;   // "_updated.csv"
    std::string rotationTable;     // "_rot.csv", shown only
    std::string rmsTable;          // "_rms.csv"
    std::string runLog;            // "_log.txt"
    std::string sigmaTable;        // "_sigma.csv": the survey adjustment's standard deviations
    std::string runRecord;         // "_run.json": how the run was made
    std::string exportPart;        // between a scan's name and an export's ending; "" or "_updated"
};

struct RunState {
    Settings settings;                         // fixed after the settings are read
    std::string settingsFile;                  // the settings file read; empty: none, the defaults
    std::vector<SettingOrigin> settingOrigins; // per row of the settings table: who set the key
    int32_t runMode = 1;                       // the menu answer; only the program's top reads it
    OutputNames names;                         // derived from the database path
    std::vector<ScanRecord> scans;             // the scan table; its size is the scan count
    Vec3 globalOffset = {0, 0, 0};             // subtracted from every position in memory
    FILE *runLog = nullptr;                    // open for the whole run
    pointfiles::OutputFile runLogOutput;       // its temporary file, renamed when it closes
    std::string crsWkt;       // the WKT of EPSG for the LAS exports, made once; empty: none
    int64_t startSeconds = 0; // when the run started, seconds since 1970 (UTC); 0: not known
    RunLock lock;             // held from the start to the end of the process
    std::vector<PairFitRecord>
        pairFits; // the dense solver's pairs of the last registration, in order
};

} // namespace varnel
