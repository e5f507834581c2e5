#include "varnel/geometry/pair.h"

// Placeholder until pair preparation lands: no pair is ever ready.
uint32_t preparePair(const RunState &, PairWorkspace &ws, const char *, uint32_t, const char *,
                     uint32_t, PairFileKind) {
    ws = PairWorkspace{};
    return 0;
}
