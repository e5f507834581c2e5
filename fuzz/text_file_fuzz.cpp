// A whole text point file: the data-line count and the reader with its z band.
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "pointfiles/text_points.h"

using namespace pointfiles;

// The reader's promises for one z band: no points without a counted data
// line, never more points than pieces, every point inside the band, a
// summary that matches the points.
// Returns the number of points read; `narrow` counts those with z in [0, 10].
static size_t checkRead(FILE *in, bool fits, uint32_t counted, uint32_t pieces, double zmin,
                        double zmax, size_t &narrow) {
    CloudSummary s;
    std::vector<GridPoint> points;
    if (readTextPoints(in, "input.txt", zmin, zmax, points, s) != fits)
        abort(); // only a line past the longest one is refused
    if ((counted == 0 && !points.empty()) || points.size() > pieces || s.count != points.size())
        abort();
    if (points.empty() &&
        (s.minX != 0 || s.maxX != 0 || s.minY != 0 || s.maxY != 0 || s.minZ != 0 || s.maxZ != 0))
        abort();
    for (const GridPoint &p : points) {
        if (!(p.z >= zmin && p.z <= zmax) || p.cube != 0)
            abort();
        // written as negations: a NaN bound or coordinate compares false
        if (p.x < s.minX || p.x > s.maxX || p.y < s.minY || p.y > s.maxY || p.z < s.minZ ||
            p.z > s.maxZ)
            abort();
        narrow += p.z >= 0 && p.z <= 10;
    }
    return points.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *in = openFuzzInput(data, size);
    uint32_t counted = 0, skipped = 0;
    uint64_t tooLongLine = 0;
    const bool fits = countDataLines(in, counted, skipped, tooLongLine);
    if (fits != (tooLongLine == 0))
        abort(); // a stream in memory has no read error: only a long line stops the count
    const uint32_t pieces = counted + skipped;
    // The band [0, 10] keeps exactly the points of the wide band that lie in it;
    // read again only when that is not all of them (else it gives the same points).
    size_t narrow = 0, again = 0;
    const size_t wide = checkRead(in, fits, counted, pieces, -1e10, 1e10, narrow);
    if (narrow != wide && checkRead(in, fits, counted, pieces, 0, 10, again) != narrow)
        abort();
    fclose(in);
    return 0;
}
