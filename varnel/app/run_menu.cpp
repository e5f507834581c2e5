/*
 * Holds the run menu as a table, looks up the operation bits of an answer in it, and works out the
 * offset an export gets. The lookup goes by mode number, not by position in the table.
 */
#include "varnel/app/run_menu.h"

#include <iterator>

namespace varnel {

const MenuEntry kRunMenu[] = {
    {kRegister, "Register point clouds\n", kOpRegister | kOpAdjust},
    {kEvaluateRms, "Batch Evaluate RMS of point clouds\n", kOpEvaluate},
    {kWriteMatrices, "Write Rotation and Translation Matricies for scans\n", kOpMatrices},
    {kExportText, "Export geo-referenced scans as text files\n", kOpTextExport},
    {kWriteTargets, "Create Artificial Target CSV files \n", kOpTargets},
    // One to five in one process: the evaluation and the exports see the
    // scans as the registration left them, which adjusts nothing.
    {kRunOneToFive, "Options 1 to 5\n",
     kOpRegister | kOpEvaluate | kOpMatrices | kOpTextExport | kOpTargets},
    {kExportMergedBov, "EXPORT ALL DATA IN ONE BOV\n", kOpMergedBov},
    {kRmsOfTwoDatasets, "Evalulate RMS of 2 datasets\n", kOpTwoDatasets},
    {kQuit, "quit and reformat your input file, \n", 0},
};

// Counted here because the header declares the array without a bound, so its size is known only
// where it is defined.
const size_t kRunMenuSize = std::size(kRunMenu);

uint32_t operationsOf(int32_t runMode) {
    for (const MenuEntry &entry : kRunMenu)
        if (entry.mode == runMode)
            return entry.operations;
    return 0;
}

Vec3 exportOffsetFor(const RunState &run, uint32_t operation) {
    Vec3 offset = run.globalOffset;
    // With a global x of 500 and a TRANSX of 20, the matrix files get 480 and other exports 500; z
    // stays as it is.
    if (operation == kOpMatrices) {
        offset.x -= run.settings.TRANSX;
        offset.y -= run.settings.TRANSY;
    }
    return offset;
}

} // namespace varnel
