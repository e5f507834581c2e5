/*
 * Tests the text point reader from the single line up to the whole file, then the bounds of a
 * cloud and the limit on line length. Counting and reading go by different rules: a piece of a
 * line is counted by its first character, but becomes a point only if it parses and its z lies in
 * the band. The two totals printed while reading can therefore differ in either direction. File
 * tests write their content into the scratch folder and capture what is printed, since the exact
 * messages are part of what is checked.
 */
#include "pointfiles/text_points.h"

#include <cmath>
#include <cstring>

#include "tests/support/run_program.h"

using namespace pointfiles;

// The rows of the line table: what one line of a text point file yields.
struct LineCase {
    const char *line;
    // A row marked true must spell 1.5, 2.5 and 3.5 in some way, because the test compares with
    // these fixed values.
    bool isPoint;
};
// GoogleTest finds this by argument type and uses it to show the line itself in failure messages.
static void PrintTo(const LineCase &c, std::ostream *os) { *os << '"' << c.line << '"'; }

class PointLine : public testing::TestWithParam<LineCase> {};

TEST_P(PointLine, ParsesOrRejects) {
    double xyz[3] = {-1, -1, -1};
    ASSERT_EQ(parsePointLine(GetParam().line, xyz), GetParam().isPoint);
    if (GetParam().isPoint) {
        EXPECT_EQ(xyz[0], 1.5);
        EXPECT_EQ(xyz[1], 2.5);
        EXPECT_EQ(xyz[2], 3.5);
    } else {
        EXPECT_EQ(xyz[0], -1) << "a rejected line must not touch the output";
        EXPECT_EQ(xyz[1], -1);
        EXPECT_EQ(xyz[2], -1);
    }
}

// After each of the first two numbers exactly one character is taken as separator, then blanks are
// skipped before the next number. In "1.5, 2.5, 3.5" the comma separates and the blank is skipped;
// in "1.5 ,2.5,3.5" the blank separates and the comma then stands where a number must start.
const LineCase kLines[] = {
    {"1.5 2.5 3.5", true},
    {"1.5,2.5,3.5", true},
    {"1.5, 2.5, 3.5", true}, // blanks before a number are skipped
    {"1.5;2.5;3.5", true},
    {"1.5\t2.5\t3.5", true},
    {"1.5 2.5 3.5 128", true}, // further columns are ignored
    {"1.5 2.5 3.5\n", true},
    {"  1.5 2.5 3.5", true},
    {"15e-1 +2.5 0.35E1", true},
    {"1.5x2.5x3.5", true}, // any character separates
    {"1.5 2.5", false},
    {"1.5 ,2.5,3.5", false}, // a blank before the comma takes the separator's place
    {"1.5,,2.5,3.5", false},
    {"", false},
    {"\n", false},
    {"a,b,c", false},
    {"1.5,2.5,", false},
};
INSTANTIATE_TEST_SUITE_P(TheLineTable, PointLine, testing::ValuesIn(kLines));

// Text files and how the counting rule sees them.
struct CountCase {
    const char *name;
    std::string content;
    // Together they give the number of pieces in the file, as each piece falls under one or the
    // other.
    uint32_t dataLines, skipped;
};
static void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

// The parameter comes in through WithParamInterface because ScratchTest already supplies the test
// base class, which TestWithParam would bring in a second time.
class DataLineCount : public ScratchTest, public testing::WithParamInterface<CountCase> {};

TEST_P(DataLineCount, CountsPiecesByTheirFirstCharacter) {
    const CountCase &c = GetParam();
    spit(dir / "t.txt", c.content);
    // The odd start value shows that the call sets `skipped` afresh instead of adding to it.
    uint32_t data = 0, skipped = 12345;
    EXPECT_TRUE(countDataLines((dir / "t.txt").c_str(), data, skipped));
    EXPECT_EQ(data, c.dataLines);
    EXPECT_EQ(skipped, c.skipped);
}

const CountCase kCounts[] = {
    {"Empty", "", 0, 0},
    {"CommentsAndTitles", "#X,Y,Z\nx y z\nX;Y;Z\n1 2 3\n", 1, 3},
    {"BlankLedLinesAreSkipped", " 1 2 3\n4 5 6\n  \n", 1, 2},
    {"EmptyLinesAndTabsAreData", "\n\n\t1 2 3\n", 3, 0},
    {"LastLineWithoutNewline", "1 2 3\n4 5 6", 2, 0},
    {"GarbageIsData", "abc\n???\n", 2, 0},
    {"Line1022CharsIsOnePiece", std::string(1022, 'a') + "\n", 1, 0},
    // 1023 characters fill the buffer; the newline is then a piece of its own.
    {"Line1023CharsIsTwoPieces", std::string(1023, 'a') + "\n", 2, 0},
    {"Line2046CharsIsThreePieces", std::string(2046, 'a') + "\n", 3, 0},
    {"SecondPieceJudgedByItsOwnStart", std::string(1023, 'a') + "#rest\n", 1, 1},
    {"CommentLineCutIntoAData", std::string(1023, '#') + "4 5 6\n", 1, 1},
};
// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Files, DataLineCount, testing::ValuesIn(kCounts),
                         [](const testing::TestParamInfo<CountCase> &i) { return i.param.name; });

struct DataLineCountFailure : ScratchTest {};

// The caller reports it: the counting prints nothing and ends nothing.
TEST_F(DataLineCountFailure, AFileThatCannotBeOpenedIsReportedToTheCaller) {
    // On Linux fopen can open a folder for reading, and only the first read fails, so this case
    // needs more than a check for a null file.
    fs::create_directory(dir / "folder.txt");
    for (const fs::path &p : {dir / "missing.txt", dir / "folder.txt"}) {
        uint32_t data = 1, skipped = 1;
        bool counted = true;
        const Captured io = capture([&] { counted = countDataLines(p.c_str(), data, skipped); });
        EXPECT_FALSE(counted) << p;
        EXPECT_EQ(data, 0u) << p;
        EXPECT_EQ(skipped, 0u) << p;
        EXPECT_EQ(io.out + io.err, "") << p;
    }
}

struct TextRead : ScratchTest {
    // Filled with values other than zero so that tests expecting zeros prove the reader resets it.
    CloudSummary summary{99, 9, 9, 9, 9, 9, 9};
    Captured io;
    bool opened = false;
    // Overwrites p.txt and returns the stored points; the printed text stays in `io` and the
    // bounds in `summary` until the next call.
    std::vector<GridPoint> read(const std::string &content, double zmin, double zmax) {
        spit(dir / "p.txt", content);
        std::vector<GridPoint> pts;
        io = capture([&] { opened = readTextPoints(path().c_str(), zmin, zmax, pts, summary); });
        EXPECT_TRUE(opened) << "a file that opens is read, with or without points";
        return pts;
    }
    std::string path() const { return (dir / "p.txt").string(); }
};

// The title line is not counted, which leaves 3 to load; z = 99 lies above the band's 50, so 2 are
// stored.
TEST_F(TextRead, FourLineExample) {
    const auto pts = read("#X,Y,Z\n1 2 3\n4 5 6\n7 8 99\n", -1000, 50);
    EXPECT_EQ(io.out, "Loading 3 points from file " + path() + " \nFinished loading 2 points\n");
    EXPECT_EQ(io.err, "");
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[1].x, 4);
    EXPECT_EQ(pts[1].y, 5);
    EXPECT_EQ(pts[1].z, 6);
    EXPECT_EQ(pts[1].cube, 0u);
    EXPECT_EQ(summary.count, 2u);
    EXPECT_EQ(summary.minX, 1);
    EXPECT_EQ(summary.maxX, 4);
    EXPECT_EQ(summary.minY, 2);
    EXPECT_EQ(summary.maxY, 5);
    EXPECT_EQ(summary.minZ, 3);
    EXPECT_EQ(summary.maxZ, 6);
}

// 10.5 and -0.001 fall just outside and are dropped, as is the NaN height, so 3 of the 6 counted
// lines remain.
TEST_F(TextRead, BothEndsOfTheZBandAreKept) {
    const auto pts = read("0 0 0\n1 1 10\n2 2 10.5\n3 3 -0.001\n4 4 5\n5 5 nan\n", 0, 10);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0].z, 0);
    EXPECT_EQ(pts[1].z, 10);
    EXPECT_EQ(pts[2].z, 5);
    EXPECT_EQ(io.out, "Loading 6 points from file " + path() + " \nFinished loading 3 points\n");
}

TEST_F(TextRead, BoundsComeFromStoredPointsOnly) {
    // The first data line lies outside the band, and unparsable lines are dropped.
    read("-100 -100 50\n1.5 ,2 3\n2 7 1\n-1 3 2\nbad\n0 9 -1\n", -5, 5);
    EXPECT_EQ(summary.count, 3u);
    // Would be -100 if the first data line had been used to start the bounds before the band was
    // checked.
    EXPECT_EQ(summary.minX, -1);
    EXPECT_EQ(summary.maxX, 2);
    EXPECT_EQ(summary.minY, 3);
    EXPECT_EQ(summary.maxY, 9);
    EXPECT_EQ(summary.minZ, -1);
    EXPECT_EQ(summary.maxZ, 2);
    EXPECT_EQ(io.out, "Loading 6 points from file " + path() + " \nFinished loading 3 points\n");
}

// The third text holds lines that would parse, but they start with a blank. With a count of zero
// none of them is read.
TEST_F(TextRead, NoCountedDataLineMeansNoPoints) {
    for (const char *content : {"", "#X,Y,Z\n", " 1 2 3\n  4 5 6\n"}) {
        const auto pts = read(content, -1e9, 1e9);
        EXPECT_TRUE(pts.empty()) << content;
        EXPECT_EQ(io.out, "NO POINTS in file!!!!!  \nFinished loading 0 points\n");
        EXPECT_EQ(summary.count, 0u);
        EXPECT_EQ(summary.minX, 0);
        EXPECT_EQ(summary.maxZ, 0);
    }
}

// An empty line, plain words and a z above the band all count as data, so the usual loading
// message appears, yet nothing is stored and the bounds are zero.
TEST_F(TextRead, CountedFileWithoutUsablePointStillReportsZero) {
    const auto pts = read("\nnot a point\n1 2 300\n", 0, 10);
    EXPECT_TRUE(pts.empty());
    EXPECT_EQ(io.out, "Loading 3 points from file " + path() + " \nFinished loading 0 points\n");
    EXPECT_EQ(summary.count, 0u);
    EXPECT_EQ(summary.maxX, 0);
}

TEST_F(TextRead, BlankLedLinesAreReadBeyondTheCount) {
    // One counted line, three points: the array has room for every row that parses.
    const auto pts = read("1 2 3\n 4 5 6\n   7 8 9\n", -1e9, 1e9);
    // The count is no upper limit: one counted line is enough for the blank-led lines to be read
    // as well.
    EXPECT_EQ(io.out, "Loading 1 points from file " + path() + " \nFinished loading 3 points\n");
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[2].x, 7);
    EXPECT_EQ(summary.maxX, 7);
    EXPECT_EQ(summary.minZ, 3);
}

TEST_F(TextRead, LongLinesAreReadInPieces) {
    // The second piece of a long comment line is a data line of its own.
    std::string padded = "1 2 3";
    // Fills one piece exactly, so its newline becomes a piece of its own. That piece counts as
    // data but holds no point, hence 3 counted and 2 stored.
    padded.resize(1023, ' ');
    const auto pts = read(std::string(1023, '#') + "4 5 6\n" + padded + "\n", -1e9, 1e9);
    EXPECT_EQ(io.out, "Loading 3 points from file " + path() + " \nFinished loading 2 points\n");
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].x, 4);
    EXPECT_EQ(pts[1].x, 1);
}

// A NaN in x or y does not drop the point, so the count stays 3, but the bounds come from the
// other values: x from 2 and -3, y from 5 and 6.
TEST_F(TextRead, NotANumberNeverSetsABound) {
    read("nan 5 1\n2 nan 2\n-3 6 3\n", -1e9, 1e9);
    EXPECT_EQ(summary.count, 3u);
    EXPECT_EQ(summary.minX, -3);
    EXPECT_EQ(summary.maxX, 2);
    EXPECT_EQ(summary.minY, 5);
    EXPECT_EQ(summary.maxY, 6);
}

TEST_F(TextRead, AFileThatCannotBeOpenedIsReportedToTheCaller) {
    const fs::path p = dir / "missing.txt";
    // Holds a stale point to show that a failed read empties the array.
    std::vector<GridPoint> pts{GridPoint{1, 2, 3, 4}};
    bool read = true;
    const Captured said = capture([&] { read = readTextPoints(p.c_str(), 0, 1, pts, summary); });
    EXPECT_FALSE(read);
    EXPECT_TRUE(pts.empty());
    EXPECT_EQ(summary.count, 0u);
    EXPECT_EQ(said.out + said.err, "") << "the caller prints the abort lines";
}

TEST(SummarizeCloud, BoundsAndCount) {
    const double nan = std::nan("");
    struct Case {
        const char *name;
        std::vector<GridPoint> points;
        CloudSummary expected; // count, minX, maxX, minY, maxY, minZ, maxZ
    };
    // In "nan first" the bounds cannot simply start from the first point: x runs over NaN, 2 and
    // -2 and must give -2 to 2, while the 4 beside that NaN still takes part in y.
    const Case cases[] = {
        {"single point", {{1.5, -2, 3, 7}}, {1, 1.5, 1.5, -2, -2, 3, 3}},
        {"min after max", {{5, 5, 5, 0}, {7, 3, 5, 0}, {3, 9, 5, 0}}, {3, 3, 7, 3, 9, 5, 5}},
        {"nan in the middle",
         {{1, 1, 1, 0}, {nan, nan, nan, 0}, {-1, 2, 0, 0}},
         {3, -1, 1, 1, 2, 0, 1}},
        {"nan first", {{nan, 4, nan, 0}, {2, 5, 1, 0}, {-2, 3, 0, 0}}, {3, -2, 2, 3, 5, 0, 1}},
    };
    for (const Case &c : cases) {
        const std::vector<GridPoint> before = c.points;
        const CloudSummary s =
            summarizeCloud(c.points.data(), static_cast<uint32_t>(c.points.size()));
        EXPECT_EQ(s.count, c.expected.count) << c.name;
        EXPECT_EQ(s.minX, c.expected.minX) << c.name;
        EXPECT_EQ(s.maxX, c.expected.maxX) << c.name;
        EXPECT_EQ(s.minY, c.expected.minY) << c.name;
        EXPECT_EQ(s.maxY, c.expected.maxY) << c.name;
        EXPECT_EQ(s.minZ, c.expected.minZ) << c.name;
        EXPECT_EQ(s.maxZ, c.expected.maxZ) << c.name;
        // Compared as bytes because a NaN is unequal even to its own copy.
        EXPECT_EQ(memcmp(before.data(), c.points.data(), before.size() * sizeof(GridPoint)), 0)
            << c.name << ": the points are left as they were";
    }
    const std::vector<GridPoint> allNan = {{nan, 1, 1, 0}, {nan, 2, 2, 0}};
    EXPECT_TRUE(std::isnan(summarizeCloud(allNan.data(), 2).maxX)) << "no number, no bound";
}

// The longest line is counted across pieces and with its line end: 65536
// characters in all pass, one more stops the reader at that line.
TEST(LineTracker, StopsOnlyPastTheLongestLine) {
    const struct {
        size_t characters; // of line 2, its line end included
        bool fits;
    } cases[] = {{1, true}, {65535, true}, {65536, true}, {65537, false}, {200000, false}};
    for (const auto &c : cases) {
        // One character less than the case asks for, since the newline makes up the last. The
        // short lines around it show that counting resumes after a long line that fits.
        const std::string text = "1 2 3\n" + std::string(c.characters - 1, 'z') + "\n4 5 6\n";
        // The stream reads straight from `text`, which must outlive it; mode "r" leaves the string
        // unwritten despite the cast.
        FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        ASSERT_NE(in, nullptr);
        uint32_t data = 0, skipped = 0;
        uint64_t stoppedAt = 0;
        EXPECT_EQ(countDataLines(in, data, skipped, stoppedAt), c.fits) << c.characters;
        // Lines are numbered from 1, so the long one is 2, and 0 means the reader did not stop.
        EXPECT_EQ(stoppedAt, c.fits ? 0u : 2u) << c.characters;
        if (c.fits) {
            // The two short lines give 2, and the long one gives its length divided by the piece
            // size, rounded up. With pieces of 1023 characters, 65536 make 64 full pieces and a
            // rest of 64, so 65 pieces and 67 in all.
            EXPECT_EQ(data, 2u + (c.characters + kLinePieceChars - 1) / kLinePieceChars)
                << c.characters;
        }
        fclose(in);
    }
}
