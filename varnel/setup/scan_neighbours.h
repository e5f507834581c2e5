// varnel/setup/scan_neighbours.h: the pairs of scans within a horizontal
// distance of each other, found through a grid of cells instead of a walk
// over every pair, so that the cost grows with the scans and the pairs found.
#pragma once

#include <cstdint>
#include <vector>

#include "varnel/setup/scan_record.h"

namespace varnel {

// Two scans i < k of the table and their horizontal spacing.
struct ScanSpacing {
    uint32_t i, k;
    double spacing;
};

// The horizontal distance of two scans' positions, rounded as the pair
// driver always computed it.
double horizontalSpacing(const ScanRecord &a, const ScanRecord &b);

// Every pair i < k of `scans` whose horizontalSpacing lies in
// [minDist, maxDist] (both ends included; a NaN bound or position takes no
// pair), in pair order: i ascending, then k ascending. The same pairs as a
// walk over every pair would give, in time about n log n plus the pairs
// within a cell's reach (scans whose positions lie in neighbouring cells of
// the reach's width). An infinite reach falls back to that walk: every pair
// is then within it. The memory is that of the scans and the pairs found.
std::vector<ScanSpacing> scanPairsWithin(const std::vector<ScanRecord> &scans, double minDist,
                                         double maxDist);

} // namespace varnel
