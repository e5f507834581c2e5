/*
 * Makes output names by string work alone, touching no file; deriveOutputNames must fill a set
 * before followUpdatedDatabase, which derives again from the updated database's name stored there.
 */
#include "varnel/setup/output_names.h"

namespace varnel {

bool hasNameBase(const std::string &databasePath) { return databasePath.size() >= kExtensionChars; }

std::string nameBase(const std::string &path) {
    // Without this test the unsigned subtraction would wrap and substr would return the whole
    // short path.
    if (!hasNameBase(path))
        return std::string();
    return path.substr(0, path.size() - kExtensionChars);
}

void deriveOutputNames(OutputNames &names, const std::string &databasePath) {
    const std::string base = nameBase(databasePath);
    names.registrationTable = base + "_reg.csv";
    names.updatedDatabase = base + "_updated.csv";
    names.rotationTable = base + "_rot.csv";
    names.rmsTable = base + "_rms.csv";
    names.runLog = base + "_log.txt";
    names.sigmaTable = base + "_sigma.csv";
    names.runRecord = base + "_run.json";
}

void followUpdatedDatabase(OutputNames &names) {
    // A scratch set, so the log and database names survive: survey_updated.csv gives
    // survey_updated_rms.csv.
    OutputNames updated;
    deriveOutputNames(updated, names.updatedDatabase);
    names.registrationTable = updated.registrationTable;
    names.rotationTable = updated.rotationTable;
    names.rmsTable = updated.rmsTable;
    names.exportPart = "_updated";
}

} // namespace varnel
