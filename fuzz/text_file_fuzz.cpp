// A whole text point file: the data-line count and the reader with its z band.
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "pointfiles/text_points.h"

// The reader's promises for one z band: never more points than counted data
// lines, every point inside the band, a summary that matches the points.
static void checkRead(const char *path, uint32_t counted, double zmin, double zmax) {
    CloudSummary s;
    const std::vector<GridPoint> points = readTextPoints(path, zmin, zmax, s);
    if (points.size() > counted || s.count != points.size())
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
    if (!tryCountDataLines(path, counted, skipped))
        abort();
    checkRead(path, counted, -1e10, 1e10);
    checkRead(path, counted, 0, 10);
    return 0;
}
