// varnel/registration/two_datasets.h: the RMS of two text point files.
#pragma once

#include "varnel/setup/outcome.h"
#include "varnel/setup/settings.h"

namespace varnel {

// Loads both text point files, grids them over their overlap and prints the
// mean of the RMS of A against B and of B against A. Nothing is printed
// after the loading lines when either file has no points. A file that cannot
// be opened is a failure naming it.
Outcome evaluateTwoDatasets(const Settings &settings, const char *fileA, const char *fileB);

} // namespace varnel
