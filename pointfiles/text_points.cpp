#include "pointfiles/text_points.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pointfiles/files.h"
#include "pointfiles/messages.h"
#include "pointfiles/scan_conversions.h"

namespace pointfiles {

bool parsePointLine(const char *line, double xyz[3]) {
    double x, y, z;
    char s1, s2;
    const char *p = line;
    if (scanReal(p, x) != ScanResult::Converted || scanChar(p, s1) != ScanResult::Converted ||
        scanReal(p, y) != ScanResult::Converted || scanChar(p, s2) != ScanResult::Converted ||
        scanReal(p, z) != ScanResult::Converted)
        return false;
    xyz[0] = x;
    xyz[1] = y;
    xyz[2] = z;
    return true;
}

// How the pieces of a text file fall under the counting rule.
struct PieceCounts {
    uint32_t dataLines = 0;   // first character neither a comment start nor a blank
    uint32_t blankLed = 0;    // first character a blank: not counted, yet they may hold a point
    uint32_t comments = 0;    // first character "#", "x" or "X"
    uint64_t tooLongLine = 0; // the line past kLongestLine where counting stopped; 0: none
};

bool notePiece(LineTracker &t, const char *piece) {
    if (t.atLineStart) {
        ++t.line;
        t.length = 0;
    }
    const size_t n = strlen(piece);
    t.length += n;
    t.atLineStart = n > 0 && piece[n - 1] == '\n';
    return t.length <= kLongestLine;
}

std::string lineTooLongText(const char *path, uint64_t line) {
    char number[24];
    snprintf(number, sizeof number, "%" PRIu64, line);
    return std::string(path) + ":" + number +
           ": the line is longer than 65536 characters: the file is not read past it\n";
}

void msgLineTooLong(const char *path, uint64_t line) {
    fputs(lineTooLongText(path, line).c_str(), stderr);
}

// Counts the pieces of `in` from its start and goes back to the start;
// false when it cannot be read to its end or rewound.
static bool countPiecesIn(FILE *in, PieceCounts &counts) {
    counts = PieceCounts{};
    rewind(in);
    char line[kLinePieceChars + 1];
    LineTracker lines;
    while (fgets(line, sizeof line, in)) {
        if (!notePiece(lines, line)) {
            counts.tooLongLine = lines.line;
            rewind(in);
            return false;
        }
        if (isCommentStart(line[0]))
            ++counts.comments;
        else if (isDataLineStart(line[0]))
            ++counts.dataLines;
        else
            ++counts.blankLed;
    }
    const bool read = !ferror(in);
    rewind(in);
    return read;
}

bool countDataLines(FILE *in, uint32_t &dataLines, uint32_t &skipped, uint64_t &tooLongLine) {
    PieceCounts counts;
    const bool read = countPiecesIn(in, counts);
    dataLines = counts.dataLines;
    skipped = counts.blankLed + counts.comments;
    tooLongLine = counts.tooLongLine;
    return read;
}

bool countDataLines(const char *path, uint32_t &dataLines, uint32_t &skipped) {
    dataLines = skipped = 0;
    FILE *in = openInputFile(path, "r");
    if (!in)
        return false;
    uint64_t tooLongLine = 0;
    const bool read = countDataLines(in, dataLines, skipped, tooLongLine);
    fclose(in);
    return read;
}

// Widens one axis by one coordinate: strictly greater sets the maximum,
// otherwise strictly less sets the minimum, so NaN never moves a bound. A
// bound that is NaN (the first point had none on this axis) is taken over by
// the first coordinate that is a number.
static void widenAxis(double &lo, double &hi, double v) {
    if (std::isnan(hi))
        lo = hi = v;
    else if (v > hi)
        hi = v;
    else if (v < lo)
        lo = v;
}

void widenBounds(CloudSummary &s, double x, double y, double z) {
    widenAxis(s.minX, s.maxX, x);
    widenAxis(s.minY, s.maxY, y);
    widenAxis(s.minZ, s.maxZ, z);
}

static CloudSummary boundsOfPoint(uint32_t count, double x, double y, double z) {
    return CloudSummary{count, x, x, y, y, z, z};
}

bool readTextPoints(const char *path, double zmin, double zmax, std::vector<GridPoint> &points,
                    CloudSummary &summary) {
    points = std::vector<GridPoint>();
    summary = CloudSummary{0, 0, 0, 0, 0, 0, 0};
    // Opened once: a file replaced between two opens would give the count and the points apart.
    FILE *in = openInputFile(path, "r");
    if (!in)
        return false;
    const bool read = readTextPoints(in, path, zmin, zmax, points, summary);
    fclose(in);
    return read;
}

bool readTextPoints(FILE *in, const char *path, double zmin, double zmax,
                    std::vector<GridPoint> &points, CloudSummary &summary) {
    points = std::vector<GridPoint>();
    summary = CloudSummary{0, 0, 0, 0, 0, 0, 0};
    PieceCounts counts;
    const bool counted = countPiecesIn(in, counts);
    if (!counted && counts.tooLongLine > 0) {
        msgLineTooLong(path, counts.tooLongLine);
        return false;
    }
    if (!counted) {
        msgDataFileNotOpened(path);
        msgFinishedLoading(0);
        return true;
    }
    if (counts.dataLines == 0) {
        msgNoPointsInFile();
        msgFinishedLoading(0);
        return true;
    }
    msgLoadingPoints(counts.dataLines, path);
    // Blank-led lines are not counted but still parsed, so they get room too.
    const uint64_t room = uint64_t{counts.dataLines} + counts.blankLed;
    points.reserve(static_cast<size_t>(room)); // sized once, never grown past it
    char line[kLinePieceChars + 1];
    while (points.size() < room && fgets(line, sizeof line, in)) {
        if (isCommentStart(line[0]))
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
    summary.count = static_cast<uint32_t>(points.size());
    msgFinishedLoading(summary.count);
    return true;
}

CloudSummary summarizeCloud(const GridPoint *points, uint32_t count) {
    CloudSummary s = boundsOfPoint(count, points[0].x, points[0].y, points[0].z);
    for (uint32_t i = 1; i < count; ++i)
        widenBounds(s, points[i].x, points[i].y, points[i].z);
    return s;
}

} // namespace pointfiles
