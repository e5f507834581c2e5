#include "varnel/registration/two_datasets.h"

// Placeholder until the two-dataset RMS lands.
void evaluateTwoDatasets(const RunState &, const char *, const char *) {}
