// varnel/setup/run_modes.h: which operations a run mode runs, and the
// offset the exports are handed.
#pragma once

#include <cstdint>

#include "varnel/setup/run_state.h"

// True when the menu answer `runMode` runs the operation of run mode
// `operation`: its own one, and for run mode 6 those of 1 to 5. Modes 7 and
// 8 run only when chosen; any other answer runs no operation.
bool runModeIncludes(int32_t runMode, int32_t operation);

// The offset handed to the export of run mode `operation`: the global offset,
// less TRANSX in x and TRANSY in y for the matrix files (run mode 3).
Vec3 exportOffsetFor(const RunState &run, int32_t operation);
