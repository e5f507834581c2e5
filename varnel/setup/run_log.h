// varnel/setup/run_log.h: the run log, open for the whole run.
#pragma once

#include "varnel/setup/outcome.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// Creates run.names.runLog empty (replacing any old file) and keeps it open
// in run.runLog. A log that cannot be created is a failure naming it.
Outcome openRunLog(RunState &run);

// Closes run.runLog (nothing to do when it is not open). A log whose lines
// could not all be written is a failure naming it, so that a lost log is
// never passed over.
Outcome closeRunLog(RunState &run);

} // namespace varnel
