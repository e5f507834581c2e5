/*
 * Hands the scans to the survey library's pair search through callbacks and copies what it finds,
 * order unchanged, into ScanSpacing.
 */
#include "varnel/setup/scan_neighbours.h"

#include <cmath>

#include "survey/neighbours.h"

namespace varnel {

double horizontalSpacing(const ScanRecord &a, const ScanRecord &b) {
    // Height plays no part: scans 3 apart in x and 4 in y are 5 apart. Another formula could round
    // differently and move a pair across a limit.
    return sqrt((b.position.y - a.position.y) * (b.position.y - a.position.y) +
                (b.position.x - a.position.x) * (b.position.x - a.position.x));
}

std::vector<ScanSpacing> scanPairsWithin(const std::vector<ScanRecord> &scans, double minDist,
                                         double maxDist) {
    const std::vector<survey::NeighbourPair> found = survey::pairsWithin(
        static_cast<uint32_t>(scans.size()), [&](uint32_t s) { return scans[s].position.x; },
        [&](uint32_t s) { return scans[s].position.y; },
        [&](uint32_t i, uint32_t k) { return horizontalSpacing(scans[i], scans[k]); }, minDist,
        maxDist);
    std::vector<ScanSpacing> pairs;
    pairs.reserve(found.size());
    for (const survey::NeighbourPair &p : found)
        pairs.push_back(ScanSpacing{p.i, p.k, p.spacing});
    return pairs;
}

} // namespace varnel
