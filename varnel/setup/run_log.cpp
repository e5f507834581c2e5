#include "varnel/setup/run_log.h"

#include "pointfiles/files.h"
#include "pointfiles/messages.h"
#include "varnel/setup/console.h"

void openRunLog(RunState &run) {
    run.runLog = fopen(run.names.runLog.c_str(), "w");
    if (!run.runLog)
        abortOnFile(run.names.runLog.c_str());
}

void closeRunLog(RunState &run) {
    if (!run.runLog)
        return;
    FILE *log = run.runLog;
    run.runLog = nullptr;
    if (!closeOutputFile(log))
        abortOnWrite(run.names.runLog.c_str());
}
