// varnel/setup/run_state.h: everything a run sets once and keeps until the
// process ends; main() owns the one instance and passes it by reference.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "varnel/setup/scan_record.h"
#include "varnel/setup/settings.h"

// The run modes of the menu.
enum RunMode : int32_t {
    kQuit = 0,
    kRegister = 1,
    kEvaluateRms = 2,
    kWriteMatrices = 3,
    kExportText = 4,
    kWriteTargets = 5,
    kRunOneToFive = 6,
    kExportMergedBov = 7,
    kRmsOfTwoDatasets = 8,
};

// Output names derived from the database path (without its last four
// characters) and an ending each.
struct OutputNames {
    std::string registrationTable; // "_reg.csv"
    std::string updatedDatabase;   // "_updated.csv"
    std::string rotationTable;     // "_rot.csv", shown only
    std::string rmsTable;          // "_rms.csv"
    std::string runLog;            // "_log.txt"
};

struct RunState {
    Settings settings;              // fixed after the settings are read
    double cubeSize[3] = {1, 1, 1}; // copy of dCX, dCY, dCZ taken after reading
    int32_t runMode = kRegister;    // the menu answer
    OutputNames names;              // derived from the database path
    std::vector<ScanRecord> scans;  // the scan table; its size is the scan count
    Vec3 globalOffset = {0, 0, 0};  // subtracted from every position in memory
    FILE *runLog = nullptr;         // open for the whole run
    bool evaluationPhase = false;   // false while registering, true from evaluation on
};
