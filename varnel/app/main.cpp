// varnel: registers a survey of GPS-placed laser scans. The scan database
// (or, in run mode 8, two text point files) arrives on the command line.
#include <string>

#include "varnel/app/console.h"
#include "varnel/app/load_settings.h"
#include "varnel/app/run_menu.h"
#include "varnel/app/survey_phases.h"
#include "varnel/export/exchange_clouds.h"
#include "varnel/export/exports.h"
#include "varnel/geometry/placement.h"
#include "varnel/registration/two_datasets.h"
#include "varnel/setup/output_names.h"
#include "varnel/setup/run_log.h"
#include "varnel/setup/run_state.h"
#include "varnel/setup/scan_database.h"

using namespace varnel;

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
    if (run.runMode == kQuit)
        return 1;
    const uint32_t operations = operationsOf(run.runMode);
    const bool twoDatasets = (operations & kOpTwoDatasets) != 0;
    // Known only once the menu is answered; refused before anything is written.
    if (twoDatasets && argc < 3) {
        msgSecondPointFileMissing(argv[1]);
        waitForKey();
        return 1;
    }

    if (!twoDatasets) {
        stopOnFailure(loadScanDatabase(run, databasePath));
        msgCheckFileNames();
        if (readCheckAnswer() == 'x')
            return 1;
        placeScansFromGps(run.scans, run.globalOffset);
    }

    // An exchange export that cannot be made is refused before any operation writes.
    if (operations & (kOpTextExport | kOpMergedBov)) {
        if (!prepareExchangeFormats(run, run.crsWkt)) {
            waitForKey();
            return 1;
        }
    }

    stopOnFailure(openRunLog(run));
    if (operations & kOpRegister) {
        msgRegistering();
        stopOnFailure(
            registerSurvey(run, run.names.registrationTable, (operations & kOpAdjust) != 0));
        msgRegistrationComplete();
    }
    if (operations & kOpEvaluate) {
        msgEvaluating();
        stopOnFailure(evaluateSurvey(run, run.names.rmsTable));
        msgEvaluationComplete();
    }
    if (operations & kOpMatrices)
        writeScanMatrices(run, exportOffsetFor(run, kOpMatrices));
    if (operations & kOpTextExport)
        exportScansAsText(run, exportOffsetFor(run, kOpTextExport));
    if (operations & kOpTargets)
        stopOnFailure(writeArtificialTargets(run, exportOffsetFor(run, kOpTargets)));
    if (operations & kOpMergedBov)
        stopOnFailure(exportAllInOneBov(run, exportOffsetFor(run, kOpMergedBov)));
    if (twoDatasets)
        stopOnFailure(evaluateTwoDatasets(run.settings, argv[1], argv[2]));

    stopOnFailure(closeRunLog(run));
    msgClosing();
    waitForKey();
    return 0;
}
