/*
 * Opens and commits the run's log through the pointfiles output calls; run.runLog is set only
 * after a successful open and is what closeRunLog tests.
 */
#include "varnel/setup/run_log.h"

#include "pointfiles/files.h"

namespace varnel {

Outcome openRunLog(RunState &run) {
    run.runLogOutput = pointfiles::openOutputFile(run.names.runLog.c_str(), "w");
    if (run.runLogOutput.status != pointfiles::FileStatus::Done) {
        return notOpened(run.names.runLog, run.runLogOutput.error);
    }
    run.runLog = run.runLogOutput.file;
    return done();
}

Outcome closeRunLog(RunState &run) {
    if (!run.runLog)
        return done();
    // Cleared before the commit, so a second call returns done() even when this one fails.
    run.runLog = nullptr;
    if (!pointfiles::commitOutputFile(run.runLogOutput))
        return notWritten(run.names.runLog, run.runLogOutput.error);
    return done();
}

} // namespace varnel
