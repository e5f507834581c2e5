// A whole text point file: the data-line count and the reader with its z band.
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "pointfiles/text_points.h"

using namespace pointfiles;

// The reader's promises for one z band: no points without a counted data
// line, never more points than pieces, every point inside the band, a
// summary that matches the points.
static void checkRead(const char *path, uint32_t counted, uint32_t pieces, double zmin,
                      double zmax) {
    CloudSummary s;
    std::vector<GridPoint> points;
    if (!readTextPoints(path, zmin, zmax, points, s))
        abort(); // the file was just written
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
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = writeFuzzFile("text_file_fuzz", data, size);
    uint32_t counted = 0, skipped = 0;
    if (!countDataLines(path, counted, skipped))
        abort();
    const uint32_t pieces = counted + skipped;
    checkRead(path, counted, pieces, -1e10, 1e10);
    checkRead(path, counted, pieces, 0, 10);
    return 0;
}
