// varnel: registers a survey of GPS-placed laser scans. The scan database
// (or, in run mode 8, two text point files) arrives on the command line.
#include <string>

#include "pointfiles/messages.h"
#include "varnel/export/exports.h"
#include "varnel/geometry/placement.h"
#include "varnel/registration/pairs.h"
#include "varnel/registration/two_datasets.h"
#include "varnel/setup/console.h"
#include "varnel/setup/load_settings.h"
#include "varnel/setup/output_names.h"
#include "varnel/setup/run_log.h"
#include "varnel/setup/run_state.h"
#include "varnel/setup/scan_database.h"

static bool runModeIncludes(const RunState &run, int32_t mode) {
    return run.runMode == mode || (run.runMode == kRunOneToFive && mode <= kWriteTargets);
}

int main(int argc, char **argv) {
    RunState run;
    if (argc < 2) {
        msgRestart();
        waitForKey();
        return 1;
    }
    const std::string databasePath = argv[1];
    if (!hasNameBase(databasePath)) {
        msgDatabasePathTooShort(argv[1]);
        waitForKey();
        return 1;
    }

    loadSettings(run, argv[0], databasePath);
    // Known only once the menu is answered; refused before anything is written.
    if (run.runMode == kRmsOfTwoDatasets && argc < 3) {
        msgSecondPointFileMissing(argv[1]);
        waitForKey();
        return 1;
    }

    if (run.runMode != kRmsOfTwoDatasets) {
        loadScanDatabase(run, databasePath);
        msgCheckFileNames();
        if (readCheckAnswer() == 'x')
            return 1;
        placeScansFromGps(run.scans, run.globalOffset);
    }

    run.evaluationPhase = false;
    openRunLog(run);

    if (runModeIncludes(run, kRegister)) {
        msgRegistering();
        registerAllPairs(run, run.names.registrationTable);
        msgRegistrationComplete();
    }
    run.evaluationPhase = true;
    if (runModeIncludes(run, kEvaluateRms)) {
        msgEvaluating();
        registerAllPairs(run, run.names.rmsTable);
        msgEvaluationComplete();
    }
    if (runModeIncludes(run, kWriteMatrices)) {
        const Vec3 matrixOffset = {run.globalOffset.x - run.settings.TRANSX,
                                   run.globalOffset.y - run.settings.TRANSY, run.globalOffset.z};
        writeScanMatrices(run, matrixOffset);
    }
    if (runModeIncludes(run, kExportText))
        exportScansAsText(run, run.globalOffset);
    if (runModeIncludes(run, kWriteTargets))
        writeArtificialTargets(run, run.globalOffset);
    if (run.runMode == kExportMergedBov)
        exportAllInOneBov(run, run.globalOffset);
    if (run.runMode == kRmsOfTwoDatasets)
        evaluateTwoDatasets(run, argv[1], argv[2]);

    closeRunLog(run);
    msgClosing();
    waitForKey();
    return 0;
}
