#include "pointfiles/text_points.h"

#include <cstdio>

#include "pointfiles/files.h"
#include "pointfiles/messages.h"

bool parsePointLine(const char *line, double xyz[3]) {
    double x, y, z;
    char s1, s2;
    if (sscanf(line, "%lf%c%lf%c%lf", &x, &s1, &y, &s2, &z) != 5)
        return false;
    xyz[0] = x;
    xyz[1] = y;
    xyz[2] = z;
    return true;
}

bool tryCountDataLines(const char *path, uint32_t &dataLines, uint32_t &skipped) {
    dataLines = 0;
    skipped = 0;
    FILE *in = openInputFile(path, "r");
    if (!in)
        return false;
    char line[kLinePieceChars + 1];
    while (fgets(line, sizeof line, in)) {
        if (isDataLineStart(line[0]))
            ++dataLines;
        else
            ++skipped;
    }
    fclose(in);
    return true;
}

uint32_t countDataLines(const char *path, uint32_t &skipped) {
    uint32_t dataLines = 0;
    if (!tryCountDataLines(path, dataLines, skipped))
        abortOnFile(path);
    return dataLines;
}

// Widens the bounds by one point: strictly greater sets the maximum,
// otherwise strictly less sets the minimum; NaN never moves a bound.
static void widenBounds(CloudSummary &s, double x, double y, double z) {
    if (x > s.maxX)
        s.maxX = x;
    else if (x < s.minX)
        s.minX = x;
    if (y > s.maxY)
        s.maxY = y;
    else if (y < s.minY)
        s.minY = y;
    if (z > s.maxZ)
        s.maxZ = z;
    else if (z < s.minZ)
        s.minZ = z;
}

static CloudSummary boundsOfPoint(uint32_t count, double x, double y, double z) {
    return CloudSummary{count, x, x, y, y, z, z};
}

std::vector<GridPoint> readTextPoints(const char *path, double zmin, double zmax,
                                      CloudSummary &summary) {
    std::vector<GridPoint> points;
    summary = CloudSummary{0, 0, 0, 0, 0, 0, 0};
    uint32_t skipped = 0;
    const uint32_t counted = countDataLines(path, skipped);
    if (counted == 0) {
        msgNoPointsInFile();
        msgFinishedLoading(0);
        return points;
    }
    FILE *in = openInputFile(path, "r");
    if (!in) {
        msgDataFileNotOpened(path);
        msgFinishedLoading(0);
        return points;
    }
    msgLoadingPoints(counted, path);
    points.reserve(counted); // sized once from the count, never grown past it
    char line[kLinePieceChars + 1];
    while (points.size() < counted && fgets(line, sizeof line, in)) {
        if (!isDataLineStart(line[0]))
            continue;
        double xyz[3];
        if (!parsePointLine(line, xyz))
            continue;
        if (!(xyz[2] >= zmin && xyz[2] <= zmax)) // both ends of the band included
            continue;
        if (points.empty())
            summary = boundsOfPoint(0, xyz[0], xyz[1], xyz[2]);
        else
            widenBounds(summary, xyz[0], xyz[1], xyz[2]);
        points.push_back(GridPoint{xyz[0], xyz[1], xyz[2], 0});
    }
    fclose(in);
    summary.count = static_cast<uint32_t>(points.size());
    msgFinishedLoading(summary.count);
    return points;
}

CloudSummary summarizeCloud(const GridPoint *points, uint32_t count) {
    CloudSummary s = boundsOfPoint(count, points[0].x, points[0].y, points[0].z);
    for (uint32_t i = 1; i < count; ++i)
        widenBounds(s, points[i].x, points[i].y, points[i].z);
    return s;
}
