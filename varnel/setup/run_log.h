// varnel/setup/run_log.h: the run log, open for the whole run.
#pragma once

#include "varnel/setup/outcome.h"
#include "varnel/setup/run_state.h"

namespace varnel {

// Creates the run log and keeps it open in run.runLog: written under a
// temporary name beside run.names.runLog, as every output, and renamed over
// it when it closes, so that the old log stays until the new one is whole.
// A log that cannot be created is a failure naming it.
Outcome openRunLog(RunState &run);

// Closes run.runLog and renames it over its name (nothing to do when it is
// not open). A log whose lines could not all be written is a failure naming
// it, so that a lost log is never passed over; the old log then stays.
Outcome closeRunLog(RunState &run);

} // namespace varnel
