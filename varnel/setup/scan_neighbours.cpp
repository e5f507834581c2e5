#include "varnel/setup/scan_neighbours.h"

#include <algorithm>
#include <cmath>

namespace varnel {

double horizontalSpacing(const ScanRecord &a, const ScanRecord &b) {
    return sqrt((b.position.y - a.position.y) * (b.position.y - a.position.y) +
                (b.position.x - a.position.x) * (b.position.x - a.position.x));
}

namespace {

bool inWindow(double spacing, double minDist, double maxDist) {
    return spacing >= minDist && spacing <= maxDist;
}

std::vector<ScanSpacing> everyPairWithin(const std::vector<ScanRecord> &scans, double minDist,
                                         double maxDist) {
    const uint32_t n = static_cast<uint32_t>(scans.size());
    std::vector<ScanSpacing> pairs;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t k = i + 1; k < n; ++k) {
            const double spacing = horizontalSpacing(scans[i], scans[k]);
            if (inWindow(spacing, minDist, maxDist))
                pairs.push_back(ScanSpacing{i, k, spacing});
        }
    return pairs;
}

// A scan's cell: the cells are a little wider than the reach, so that two
// scans within reach lie in the same or in neighbouring cells whatever the
// rounding of the spacing and of the cell numbers.
struct Cell {
    int64_t x, y;
    uint32_t scan;
};

bool cellBefore(const Cell &a, const Cell &b) {
    return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.scan < b.scan;
}

// Cells are at least a little wider than the reach; wider still where the
// positions lie so far out that the cell numbers would lose their rounding
// margin (they stay below 2^30).
constexpr double kCellMargin = 1.001;
constexpr double kCellNumbers = 1073741824.0; // 2^30

bool finitePosition(const ScanRecord &s) {
    return std::isfinite(s.position.x) && std::isfinite(s.position.y);
}

} // namespace

std::vector<ScanSpacing> scanPairsWithin(const std::vector<ScanRecord> &scans, double minDist,
                                         double maxDist) {
    if (!(maxDist >= 0) || !(minDist <= maxDist))
        return {}; // no spacing (never negative) can lie in the window
    const uint32_t n = static_cast<uint32_t>(scans.size());
    double farthest = 0;
    for (const ScanRecord &s : scans)
        if (finitePosition(s))
            farthest = std::max({farthest, std::fabs(s.position.x), std::fabs(s.position.y)});
    const double width = std::max(maxDist * kCellMargin, farthest / kCellNumbers);
    if (!std::isfinite(width))
        return everyPairWithin(scans, minDist, maxDist); // every finite pair is within reach
    std::vector<Cell> cells;
    cells.reserve(n);
    for (uint32_t s = 0; s < n; ++s) {
        // a NaN or infinite position is within no finite reach of any scan
        if (!finitePosition(scans[s]))
            continue;
        const double qx = width > 0 ? floor(scans[s].position.x / width) : 0;
        const double qy = width > 0 ? floor(scans[s].position.y / width) : 0;
        cells.push_back(Cell{static_cast<int64_t>(qx), static_cast<int64_t>(qy), s});
    }
    std::vector<Cell> sorted = cells;
    std::sort(sorted.begin(), sorted.end(), cellBefore);

    std::vector<ScanSpacing> pairs;
    std::vector<ScanSpacing> ofScan;
    // `cells` is in scan order: each scan gathers its partners k > i from the
    // 3 x 3 cells around its own, sorted by k.
    for (const Cell &c : cells) {
        ofScan.clear();
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const Cell from{c.x + dx, c.y + dy, c.scan + 1};
                auto it = std::lower_bound(sorted.begin(), sorted.end(), from, cellBefore);
                for (; it != sorted.end() && it->x == from.x && it->y == from.y; ++it) {
                    const double spacing = horizontalSpacing(scans[c.scan], scans[it->scan]);
                    if (inWindow(spacing, minDist, maxDist))
                        ofScan.push_back(ScanSpacing{c.scan, it->scan, spacing});
                }
            }
        std::sort(ofScan.begin(), ofScan.end(),
                  [](const ScanSpacing &a, const ScanSpacing &b) { return a.k < b.k; });
        pairs.insert(pairs.end(), ofScan.begin(), ofScan.end());
    }
    return pairs;
}

} // namespace varnel
