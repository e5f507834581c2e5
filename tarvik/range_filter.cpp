#include "tarvik/range_filter.h"

namespace tarvik {

bool isKeptByRangeFilter(const RangeFilter &filter, double x, double y, double z) {
    if (filter.mode != 1)
        return true;
    const double rangeSquared = x * x + y * y + z * z;
    // Both bounds inclusive; NaN fails both comparisons.
    return rangeSquared >= filter.minRangeSquared && rangeSquared <= filter.maxRangeSquared;
}

} // namespace tarvik
