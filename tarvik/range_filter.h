// tarvik/range_filter.h: the range filter asked for once at start-up and
// applied to every conversion into BOV.
#pragma once

#include <cstdint>

namespace tarvik {

// The answer to the filter question. Ranges are distances from the origin of
// the input's coordinates (the scanner for scanner files); only their squares
// are kept, so a negative entry acts like its absolute value.
struct RangeFilter {
    int32_t mode = 0;             // 1 switches the filter on; 0 when nothing readable was typed
    double minRangeSquared = 0.0; // 0.0 unless mode is 1
    double maxRangeSquared = 0.0; // 0.0 unless mode is 1
};

// Whether a point with coordinates as read (before any offset) is written:
// with mode 1 only when minRangeSquared <= x*x + y*y + z*z <= maxRangeSquared
// (a squared range that is not a number fails); with any other mode always.
bool isKeptByRangeFilter(const RangeFilter &filter, double x, double y, double z);

} // namespace tarvik
