/*
 * Opens and closes the one log handle kept in the run state, reporting failures as an Outcome.
 */
#include "varnel/setup/run_log.h"

#include "pointfiles/files.h"

namespace varnel {

Outcome openRunLog(RunState &run) {
    run.runLog = fopen(run.names.runLog.c_str(), "w");
    if (!run.runLog)
        return notOpened(run.names.runLog);
    return done();
}

Outcome closeRunLog(RunState &run) {
    if (!run.runLog)
        return done();
    FILE *log = run.runLog;
    // Cleared before closing, so a second call does nothing.
    run.runLog = nullptr;
    if (!pointfiles::closeOutputFile(log))
        return notWritten(run.names.runLog);
    return done();
}

} // namespace varnel
