// varnel/registration/two_datasets.h: the RMS of two text point files.
#pragma once

#include "varnel/setup/run_state.h"

// Loads both text point files, grids them over their overlap and prints the
// mean of the RMS of A against B and of B against A. Nothing is printed
// after the loading lines when either file has no points.
void evaluateTwoDatasets(const RunState &run, const char *fileA, const char *fileB);
