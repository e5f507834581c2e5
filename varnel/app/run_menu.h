// varnel/app/run_menu.h: the run menu as one table: each answer, its line on
// the menu and the operations it runs. Adding a run mode means adding a row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varnel/setup/run_state.h"

namespace varnel {

// The answers of the menu.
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

// The operations a run can carry out, one bit each, in the order in which a
// run carries them out.
enum Operation : uint32_t {
    kOpRegister = 1u << 0,    // register every pair into the registration table
    kOpAdjust = 1u << 1,      // then, before that table is closed, adjust the scans and
                              // write the adjustment report and the updated database
    kOpEvaluate = 1u << 2,    // evaluate every pair into the RMS table
    kOpMatrices = 1u << 3,    // one matrix file per scan
    kOpTextExport = 1u << 4,  // one geo-referenced text cloud per scan
    kOpTargets = 1u << 5,     // the artificial target files
    kOpMergedBov = 1u << 6,   // every scan in one BOV file
    kOpTwoDatasets = 1u << 7, // the RMS of two text point files; no scan database
};

struct MenuEntry {
    int32_t mode;        // the answer that chooses it
    const char *label;   // its menu line after "%i = ", with the line end
    uint32_t operations; // what it runs
};

// The menu in the order it is shown; quitting comes last.
extern const MenuEntry kRunMenu[];
extern const size_t kRunMenuSize;

// The operations that the menu answer `runMode` runs; none for an answer the
// menu does not offer, and none for quitting.
uint32_t operationsOf(int32_t runMode);

// The offset handed to the export `operation`: the global offset, less
// TRANSX in x and TRANSY in y for the matrix files.
Vec3 exportOffsetFor(const RunState &run, uint32_t operation);

} // namespace varnel
