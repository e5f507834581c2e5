// varnel/setup/run_log.h: the run log, open for the whole run.
#pragma once

#include "varnel/setup/run_state.h"

// Creates run.names.runLog empty (replacing any old file) and keeps it open
// in run.runLog. A log that cannot be created ends the process with the
// fatal file message and status 1.
void openRunLog(RunState &run);

// Closes run.runLog (nothing to do when it is not open). A log whose lines
// could not all be written ends the process with the write failure message
// and status 1, so that a lost log is never passed over.
void closeRunLog(RunState &run);
