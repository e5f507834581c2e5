// pointfiles/text_points.h: text point files (one point of three numbers a
// line), the data-line counting rule shared with the scan database, and the
// in-memory point and bounds records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pointfiles {

// One point in memory: coordinates widened to double, and the index of the
// cube that holds it (0 for points read from text, until a grid is laid).
struct GridPoint {
    double x, y, z;
    uint32_t cube;
};
static_assert(sizeof(GridPoint) == 32, "a moved point takes 32 bytes");

// A cloud's point count and axis-aligned bounds.
struct CloudSummary {
    uint32_t count;
    double minX, maxX;
    double minY, maxY;
    double minZ, maxZ;
};

// Lines are read in pieces of at most this many characters.
constexpr int kLinePieceChars = 1023;

// The longest line any reader takes, its line end included: a scan database
// row, a settings line or a point line is far shorter; a longer one is no
// text of ours (a file without line ends), and the reader stops there.
constexpr uint64_t kLongestLine = 65536;

// Follows the lines of a file through the pieces fgets gives.
struct LineTracker {
    uint64_t line = 0;   // the line the last piece belongs to, from 1
    uint64_t length = 0; // characters of that line up to the end of the last piece
    bool atLineStart = true;
};

// Notes the piece just read into `piece`. Returns false once the line it
// belongs to has grown past kLongestLine; `t.line` is then that line.
bool notePiece(LineTracker &t, const char *piece);

// "PATH:LINE: the line is longer than 65536 characters: the file is not read
// past it\n", for a reader that stopped there.
std::string lineTooLongText(const char *path, uint64_t line);
void msgLineTooLong(const char *path, uint64_t line); // stderr

// A line (piece) whose first character is "#", "x" or "X" is a comment or a
// column title.
inline bool isCommentStart(char c) { return c == '#' || c == 'x' || c == 'X'; }

// A counted data line: first character neither a comment start nor a blank.
// An empty line counts.
inline bool isDataLineStart(char c) { return !isCommentStart(c) && c != ' '; }

// Parses "number, one separator character, number, one separator, number"
// the way the C scan format "%lf%c%lf%c%lf" does; what follows the third
// number is ignored. Returns true and fills `xyz` only when all five items
// convert; a rejected line leaves `xyz` untouched.
bool parsePointLine(const char *line, double xyz[3]);

// Counts the data lines of the text file `path` by the rule above, reading it
// in pieces of kLinePieceChars; stores the count of the other pieces in
// `skipped`. Returns false, printing nothing and both counts 0, when the file
// cannot be opened (a folder counts as such); the caller decides what follows.
bool countDataLines(const char *path, uint32_t &dataLines, uint32_t &skipped);

// As above, for `in`, a file open for reading: counted from its start, and
// left at its start again. Returns false when it cannot be read to its end,
// with `tooLongLine` the line past kLongestLine where the count stopped (0
// after a read error).
bool countDataLines(FILE *in, uint32_t &dataLines, uint32_t &skipped, uint64_t &tooLongLine);

// Reads the points of a text point file whose z lies in [zmin, zmax] into
// `points` (replacing what it held; empty when nothing was loaded) and fills
// `summary` with their number and bounds (all 0 when none). Every piece that
// does not start a comment is parsed, a blank-led one too; the array is sized
// once from the data-line count plus the blank-led pieces, so it never grows.
// Prints the loading lines on stdout. Returns false, having printed nothing,
// when the file cannot be opened (it is opened once, for the count and the
// points), and also when a line is longer than kLongestLine, which it reports
// (msgLineTooLong): the run cannot do without it, and the caller reports it.
// A file with no counted data line, or one that cannot be read to its end
// for the count, yields no points and true.
bool readTextPoints(const char *path, double zmin, double zmax, std::vector<GridPoint> &points,
                    CloudSummary &summary);

// As above, for `in`, open for reading (a file, or a stream in memory), read
// from its start and left open; `path` names it in the messages. Returns
// false only at a line longer than kLongestLine.
bool readTextPoints(FILE *in, const char *path, double zmin, double zmax,
                    std::vector<GridPoint> &points, CloudSummary &summary);

// The count and bounds of `count` >= 1 points. Comparisons are strict, so a
// not-a-number coordinate never changes a bound; where the first point has
// NaN on an axis, that axis takes the first later coordinate that is a
// number (it stays NaN only when no point has one). Changes nothing.
CloudSummary summarizeCloud(const GridPoint *points, uint32_t count);

// Widens the bounds of `s` by the point (x, y, z) as summarizeCloud does:
// each axis by its own coordinate, a bound that is NaN taken over by the
// first number. The count is left as it is.
void widenBounds(CloudSummary &s, double x, double y, double z);

} // namespace pointfiles
