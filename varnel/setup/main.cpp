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
#include "varnel/setup/run_modes.h"
#include "varnel/setup/run_state.h"
#include "varnel/setup/scan_database.h"

int main(int argc, char **argv) {
    RunState run;
    if (argc < 2) {
        msgRestart();
        waitForKey();
        return 1;
    }
    const std::string databasePath = argv[1];
    // The run mode is not known yet, so the first point file of run mode 8 must pass this length
    // test too.
    if (!hasNameBase(databasePath)) {
        msgDatabasePathTooShort(argv[1]);
        waitForKey();
        return 1;
    }

    // Comes before the load, which reads ZEROPAD from run.settings to build the scan file names.
    loadSettings(run, argv[0], databasePath);
    // Known only once the menu is answered; refused before anything is written.
    if (run.runMode == kRmsOfTwoDatasets && argc < 3) {
        msgSecondPointFileMissing(argv[1]);
        waitForKey();
        return 1;
    }

    // In run mode 8 argv[1] is a point file, not a scan table, so nothing is loaded or placed.
    if (run.runMode != kRmsOfTwoDatasets) {
        loadScanDatabase(run, databasePath);
        msgCheckFileNames();
        // Stopping here comes before openRunLog, which would empty an earlier log of the same
        // name.
        if (readCheckAnswer() == 'x')
            return 1;
        placeScansFromGps(run.scans, run.globalOffset);
    }

    run.evaluationPhase = false;
    openRunLog(run);

    // Separate tests, not a chain: run mode 6 passes five of them in this order, run mode 3 just
    // its own.
    if (runModeIncludes(run.runMode, kRegister)) {
        msgRegistering();
        registerAllPairs(run, run.names.registrationTable);
        msgRegistrationComplete();
    }
    run.evaluationPhase = true;
    if (runModeIncludes(run.runMode, kEvaluateRms)) {
        msgEvaluating();
        registerAllPairs(run, run.names.rmsTable);
        msgEvaluationComplete();
    }
    if (runModeIncludes(run.runMode, kWriteMatrices))
        writeScanMatrices(run, exportOffsetFor(run, kWriteMatrices));
    if (runModeIncludes(run.runMode, kExportText))
        exportScansAsText(run, exportOffsetFor(run, kExportText));
    if (runModeIncludes(run.runMode, kWriteTargets))
        writeArtificialTargets(run, exportOffsetFor(run, kWriteTargets));
    if (runModeIncludes(run.runMode, kExportMergedBov))
        exportAllInOneBov(run, exportOffsetFor(run, kExportMergedBov));
    // argv[2] exists here, because run mode 8 with argc below 3 was refused above.
    if (runModeIncludes(run.runMode, kRmsOfTwoDatasets))
        evaluateTwoDatasets(run, argv[1], argv[2]);

    // Closed before the wait for a key, so the log is not held open while the program idles.
    closeRunLog(run);
    msgClosing();
    waitForKey();
    return 0;
}
