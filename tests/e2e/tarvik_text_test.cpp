// tarvik converting text point files and OBJ vertex files into BOV files.
#include <cmath>
#include <limits>

#include "tests/e2e/tarvik_run.h"

// The fixture adds nothing to ScratchTest. The tests put their files into its dir and pass bare
// file names to the program, so the expected messages hold names without a folder.
struct TarvikText : ScratchTest {};

// The lines a conversion of `name` prints before its records are counted.
static std::string loading(const std::string &name) {
    // The blank before the line end is part of the expected text. The size line comes again for
    // each file argument, not once per run, so a run over two files expects this text twice.
    return "Data Structure Size = 16\nLoading file " + name + " \n";
}

// A coordinate of the first point above 1000 is cut to whole thousands, and that offset is
// subtracted from the same axis of every point: 480123.75 gives 480000 and leaves 123.75. Each
// axis decides for itself. Exactly 1000, a negative value, an infinite one, not a number, or a
// value whose whole part does not fit 64 bits leaves its axis at 0, and three zeros mean neither
// an offset line nor a header file.
TEST_F(TarvikText, FirstPointFixesTheOffsetOfTheWholeFile) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *what, *lines;
        const char *offsetLine; // nullptr: no header file
        // Empty braces give three zeros here, which are not compared when offsetLine is null.
        std::array<double, 3> header;
        // Coordinates after the offset is taken off, rounded to float. The number of records also
        // supplies both counts of the completion line, because without a range filter every parsed
        // point is written.
        std::vector<Xyz> records;
    } cases[] = {
        {"survey coordinates",
         "480123.75 5000456.5 95.2\n480999.5,5000000.25,-1\n",
         " Offset by 480000.000000 5000000.000000 0.000000\n",
         {480000, 5000000, 0},
         {{123.75f, 456.5f, 95.2f}, {999.5f, 0.25f, -1.0f}}},
        {"small first point, large later one",
         "12.5 3.0 1.0\n480123.75 5000456.5 95.2\n",
         nullptr,
         {},
         {{12.5f, 3.0f, 1.0f}, {480123.75f, 5000456.5f, 95.2f}}},
        {"x exactly 1000", "1000 5 5\n", nullptr, {}, {{1000, 5, 5}}},
        {"large negative x",
         "-5000000.5 480123.75 1\n",
         " Offset by 0.000000 480000.000000 0.000000\n",
         {0, 480000, 0},
         {{-5000000.5f, 123.75f, 1}}},
        {"beyond 32 bits",
         "3000000123.5 4294967296789.25 2\n",
         " Offset by 3000000000.000000 4294967296000.000000 0.000000\n",
         {3000000000.0, 4294967296000.0, 0},
         {{123.5f, 789.25f, 2}}},
        {"not finite beside an offset axis",
         "inf 5000.5 nan\n",
         " Offset by 0.000000 5000.000000 0.000000\n",
         {0, 5000, 0},
         {{inf, 0.5f, nan}}},
        {"integer part beyond 64 bits", "1e300 -1e300 3\n", nullptr, {}, {{inf, -inf, 3}}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A name of its own for each case keeps a header file left by one case from disturbing the
        // check that another case writes none.
        const std::string name = "p" + std::to_string(n++) + ".txt";
        spit(dir / name, c.lines);
        const TarvikRun r = runTarvik(dir, {name});
        // Two characters are the whole stem only while the index has one digit, p0 to p9; an
        // eleventh case would need another way to cut off the ending.
        const std::string stem = name.substr(0, 2);
        EXPECT_EQ(r.body, loading(name) + (c.offsetLine ? c.offsetLine : "") +
                              "Completed converting " + std::to_string(c.records.size()) + " of " +
                              std::to_string(c.records.size()) + " points in file " + name +
                              "\n0 s to Convert " + name + ":\n");
        EXPECT_EQ(r.err, "");
        expectBovRecords(dir / (stem + ".bov"), c.records);
        if (c.offsetLine) {
            // Exact comparison of doubles is right here: the offsets are whole numbers far below
            // 2^53, so each one has an exact value.
            EXPECT_EQ(readBoh(dir / (stem + ".boh")), c.header);
        } else {
            EXPECT_FALSE(fs::exists(dir / (stem + ".boh")));
        }
    }
}

// With the typed limits -2 and 50 a point stays when its squared range lies from 4 to 2500, both
// ends included: (30, 40, 0) gives 900 + 1600 = 2500 and is kept. A range that is not a number
// fails the comparison and drops out, yet it still counts among the 6 points read.
TEST_F(TarvikText, RangeFilterComparesSquaresAndCountsEveryParsedPoint) {
    // Ranges 1, 2, 30, 50, 60 and not a number; the minimum is typed negative.
    spit(dir / "r.txt", "1 0 0\n0 2 0\n0 0 -30\n30 40 0\n60 0 0\nnan 0 0\n");
    const struct {
        // The first line answers whether to filter, and only 1 leads to the two range prompts; the
        // next lines are the minimum and the maximum. With 50 and 2 the limits are crossed and no
        // point can meet both.
        const char *answers;
        // Points into the shared prompt string, which has to outlive this table.
        const char *prompts;
        std::vector<Xyz> records;
    } cases[] = {
        {"1\n-2\n50\n", kRangePrompts.c_str(), {{0, 2, 0}, {0, 0, -30}, {30, 40, 0}}},
        {"1\n50\n2\n", kRangePrompts.c_str(), {}},
        {"2\n", "", {{1, 0, 0}, {0, 2, 0}, {0, 0, -30}, {30, 40, 0}, {60, 0, 0}, {NAN, 0, 0}}},
        {"yes\n", "", {{1, 0, 0}, {0, 2, 0}, {0, 0, -30}, {30, 40, 0}, {60, 0, 0}, {NAN, 0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answers);
        // The runs share one input and one output name, so the second case, which expects no
        // records, also shows that the three records of the first run do not survive in r.bov.
        const TarvikRun r = runTarvik(dir, {"r.txt"}, c.answers);
        EXPECT_EQ(r.body, std::string(c.prompts) + loading("r.txt") + "Completed converting " +
                              std::to_string(c.records.size()) +
                              " of 6 points in file r.txt\n0 s to Convert r.txt:\n");
        expectBovRecords(dir / "r.bov", c.records);
    }
}

// The range is measured on the coordinates as typed, before the offset comes off. The first point
// is about 5000 away and is dropped by the maximum of 100, though less the offset it would be only
// 1.5 away; the second has range 5 and is kept.
TEST_F(TarvikText, FilteredOutFirstPointStillFixesTheOffset) {
    spit(dir / "f.txt", "5000.5 1 1\n3 4 0\n");
    const TarvikRun r = runTarvik(dir, {"f.txt"}, "1\n0\n100\n");
    EXPECT_EQ(r.body, kRangePrompts + loading("f.txt") +
                          " Offset by 5000.000000 0.000000 0.000000\n"
                          "Completed converting 1 of 2 points in file f.txt\n"
                          "0 s to Convert f.txt:\n");
    EXPECT_EQ(readBoh(dir / "f.boh"), (std::array<double, 3>{5000, 0, 0}));
    // The kept point still loses the offset fixed by the dropped one: 3 - 5000 = -4997.
    expectBovRecords(dir / "f.bov", {{-4997, 4, 0}});
}

TEST_F(TarvikText, LongLinesAreReadIn255CharacterPieces) {
    // Five characters of coordinates and 250 blanks fill a piece of 255 exactly, so the digits
    // after them open the next piece and are read as a new point. Any other padding would move the
    // cut into the middle of the numbers or the blanks.
    const std::string pad(250, ' ');
    // Pieces: "1 2 3"+pad | "4 5 6"+pad | "7 8 9\n", then "x"+254 | "10 11 12\n".
    spit(dir / "l.txt",
         "1 2 3" + pad + "4 5 6" + pad + "7 8 9\n" + "x" + std::string(254, '-') + "10 11 12\n");
    const TarvikRun r = runTarvik(dir, {"l.txt"});
    // Four points come from two lines of the file. The last one shows that skipping a piece that
    // starts with x does not skip the rest of its line.
    EXPECT_EQ(r.body, loading("l.txt") + "Completed converting 4 of 4 points in file l.txt\n"
                                         "0 s to Convert l.txt:\n");
    expectBovRecords(dir / "l.bov", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}});
}

// One separator stands between two numbers, and blanks may follow it. In "1 ,2,3" the blank
// already separates, so the comma is in the way, and "1,,2,3" has a comma too many; both lines are
// dropped. A leading blank and a fourth value do no harm.
TEST_F(TarvikText, SkipsCommentsAndTitlesAndTakesAnySeparator) {
    spit(dir / "s.txt", "X,Y,Z\n#comment 1 2 3\nx 1 2 3\n1.5;2.5;3.5\n 4\t5\t6 128\n7, 8, 9\n"
                        "1 ,2,3\n1,,2,3\n1 2\n\n");
    const TarvikRun r = runTarvik(dir, {"s.txt"});
    // Lines that give no point are missing from both counts, so the total is 3 and not the number
    // of lines.
    EXPECT_EQ(r.body, loading("s.txt") + "Completed converting 3 of 3 points in file s.txt\n"
                                         "0 s to Convert s.txt:\n");
    EXPECT_EQ(r.err, "");
    expectBovRecords(dir / "s.bov", {{1.5f, 2.5f, 3.5f}, {4, 5, 6}, {7, 8, 9}});
}

// Normals are written as points among the vertices, in file order; texture coordinates and faces
// are passed over. The later x of 2000.5 stays whole because the first vertex lies below the
// offset limit on each axis.
TEST_F(TarvikText, ObjTakesVertexAndNormalLinesOnly) {
    spit(dir / "m.obj", "# mesh\nv 1 2 3\nvn 0 0 1\nvt 0.5 0.5\nf 1 2 3\nv 2000.5 3 4\n");
    const TarvikRun r = runTarvik(dir, {"m.obj"});
    EXPECT_EQ(r.body, loading("m.obj") + "Completed converting 3 of 3 points in file m.obj\n"
                                         "0 s to Convert m.obj:\n");
    expectBovRecords(dir / "m.bov", {{1, 2, 3}, {0, 0, 1}, {2000.5f, 3, 4}});
    EXPECT_FALSE(fs::exists(dir / "m.boh")) << "the first vertex fixes the offset: none";
}

TEST_F(TarvikText, FileWithoutPointsGivesAnEmptyPointFile) {
    spit(dir / "e.txt", "#X,Y,Z\nnothing here\n");
    const TarvikRun r = runTarvik(dir, {"e.txt"});
    EXPECT_EQ(r.body, loading("e.txt") + "Completed converting 0 of 0 points in file e.txt\n"
                                         "0 s to Convert e.txt:\n");
    // The point file is created even though no record follows. The header file is not, since
    // without a first point no offset is ever fixed.
    EXPECT_EQ(slurp(dir / "e.bov"), "");
    EXPECT_FALSE(fs::exists(dir / "e.boh"));
}

TEST_F(TarvikText, InputThatCannotBeOpenedCreatesNothing) {
    // On Linux a folder can be opened for reading and fails only when it is read, so it needs a
    // check of its own. That is why this name alone expects a line on the error stream besides the
    // usual one.
    fs::create_directory(dir / "folder.txt");
    for (const std::string name : {"missing.txt", "missing.obj", "folder.txt"}) {
        const TarvikRun r = runTarvik(dir, {name});
        EXPECT_EQ(r.body, "Data Structure Size = 16\nUnable to open data file at " + name +
                              " \n0 s to Convert " + name + ":\n");
        EXPECT_EQ(r.err, name == "folder.txt"
                             ? "folder.txt is a folder, not a regular file: it is not read\n"
                             : "");
        // Both endings, txt and obj, have three letters, so cutting three characters leaves the
        // stem and its dot.
        EXPECT_FALSE(fs::exists(dir / (name.substr(0, name.size() - 3) + "bov"))) << name;
    }
}

// An output that cannot be created or written ends that file's conversion,
// says so on the error stream, and the run goes on with the next argument.
TEST_F(TarvikText, OutputsThatFailEndTheirFileOnly) {
    spit(dir / "ok.txt", "1 2 3\n");
    // /dev/full can be opened, but writing to it fails for lack of space, which separates a failed
    // write from a failed open. The cases about the header file start with x = 4000, because a
    // small first point would need no header and never reach the failure.
    const struct {
        const char *what;
        // A plain function pointer takes only lambdas without captures, so the folder is passed in
        // as an argument.
        void (*prepare)(const fs::path &);
        // In the full disk case the first record already fails: one point was read, none was
        // written, and the second line is not reached, hence "0 of 1". A failed header ends the
        // file before any completion line.
        const char *lines, *out, *err;
        const char *bovAfter; // the point file's bytes afterwards, or nullptr for none
    } cases[] = {
        {"point file is a folder", [](const fs::path &d) { fs::create_directory(d / "p.bov"); },
         "1 2 3\n", "", "Could not open output file p.bov.  Skipping to next! \n\n", nullptr},
        {"header file is a folder", [](const fs::path &d) { fs::create_directory(d / "p.boh"); },
         "4000 2 3\n", "", "Could not open output file p.boh.  Skipping to next! \n\n", ""},
        {"point file on a full disk",
         [](const fs::path &d) { fs::create_symlink("/dev/full", d / "p.bov"); }, "1 2 3\n4 5 6\n",
         "Completed converting 0 of 1 points in file p.txt\n",
         "Error writing output file p.bov: No space left on device\n", nullptr},
        {"header file on a full disk",
         [](const fs::path &d) { fs::create_symlink("/dev/full", d / "p.boh"); }, "4000 2 3\n", "",
         "Error writing output file p.boh: No space left on device\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // What an earlier case left may be a folder, a link or a plain file. remove_all copes with
        // each and removes a link without touching its target; a name still in place would make
        // create_symlink throw.
        fs::remove_all(dir / "p.bov");
        fs::remove_all(dir / "p.boh");
        c.prepare(dir);
        spit(dir / "p.txt", c.lines);
        const TarvikRun r = runTarvik(dir, {"p.txt", "ok.txt"});
        EXPECT_EQ(r.body, loading("p.txt") + c.out + "0 s to Convert p.txt:\n" + loading("ok.txt") +
                              "Completed converting 1 of 1 points in file ok.txt\n"
                              "0 s to Convert ok.txt:\n");
        EXPECT_EQ(r.err, c.err);
        // Null skips the comparison, because p.bov is then a folder or a link to /dev/full, and
        // reading that device never comes to an end. The header cases expect an empty file: the
        // point file is opened before the header fails.
        if (c.bovAfter) {
            EXPECT_EQ(slurp(dir / "p.bov"), c.bovAfter);
        }
        EXPECT_EQ(slurp(dir / "p.txt"), c.lines) << "the input is never touched";
        expectBovRecords(dir / "ok.bov", {{1, 2, 3}});
    }
}

// Opening the output through a link to the input would empty the input before its points are read,
// so the program has to compare the files themselves and not just their names.
TEST_F(TarvikText, NeverWritesOverItsOwnInput) {
    // The x above 1000 makes a header necessary, so the case with the p.boh link gets as far as
    // opening it.
    const std::string lines = "4000.5 2 3\n";
    const struct {
        const char *link, *err;
    } cases[] = {
        {"p.bov", "Output file p.bov is the input file p.txt itself and is left unchanged.  "
                  "Skipping to next! \n\n"},
        {"p.boh", "Output file p.boh is the input file p.txt itself and is left unchanged.  "
                  "Skipping to next! \n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        // The link of the first case has to go, or the second case would stop at p.bov again and
        // not reach the header.
        fs::remove_all(dir / "p.bov");
        fs::remove_all(dir / "p.boh");
        spit(dir / "p.txt", lines);
        fs::create_symlink("p.txt", dir / c.link);
        const TarvikRun r = runTarvik(dir, {"p.txt"});
        EXPECT_EQ(r.body, loading("p.txt") + "0 s to Convert p.txt:\n");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(slurp(dir / "p.txt"), lines);
    }
}
