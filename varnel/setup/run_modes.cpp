/*
 * Decides which operations a menu answer runs and which offset each export gets.
 */
#include "varnel/setup/run_modes.h"

bool runModeIncludes(int32_t runMode, int32_t operation) {
    if (runMode == kRunOneToFive)
        return operation >= kRegister && operation <= kWriteTargets;
    return runMode == operation && operation != kRunOneToFive;
}

Vec3 exportOffsetFor(const RunState &run, int32_t operation) {
    Vec3 offset = run.globalOffset;
    // A global x of 5000 with TRANSX 200 gives 4800; z stays.
    if (operation == kWriteMatrices) {
        offset.x -= run.settings.TRANSX;
        offset.y -= run.settings.TRANSY;
    }
    return offset;
}
