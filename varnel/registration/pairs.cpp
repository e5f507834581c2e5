#include "varnel/registration/pairs.h"

// Placeholder until pair registration lands.
void registerAllPairs(RunState &, const std::string &) {}
