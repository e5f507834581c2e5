// The input checks: what each settings line, assignment and scan database
// row comes to, the values out of range, and the example settings file.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "varnel/setup/scan_database.h"
#include "varnel/setup/settings_file.h"
#include "varnel/setup/settings_table.h"

using namespace varnel;

// Feeds one line at a time to checkSettingLine and then to applySettingLine on fresh settings, so
// the diagnosis and the effect are held to the same table. A change to how one of them reads a
// line has to be matched in the other.
TEST(SettingLineCheck, TellsWhatEachLineComesTo) {
    using K = SettingLineCheck;
    const struct {
        const char *line;
        SettingLineCheck::Kind kind;
        // `key` is the settings key the check connects with the line, `word` is what was actually
        // written there. They part when the word is misspelt or has something attached: "MAXITR 9"
        // gives MAXITER and MAXITR, "MAXITER=7" gives MAXITER and MAXITER=7. Both are empty for
        // lines that set nothing, such as comments and blanks.
        const char *key, *word;
    } cases[] = {
        {"MAXITER 7\n", K::Applied, "MAXITER", "MAXITER"},
        {"MAXITER 7\r\n", K::Applied, "MAXITER", "MAXITER"},
        {"MAXITER 7abc\r\n", K::NotWhole, "MAXITER", "MAXITER"}, // "%i" takes the 7
        {"MAXDISTFINAL 0,2\n", K::NotWhole, "MAXDISTFINAL", "MAXDISTFINAL"},
        {"RMSTHRESH 0.06m\n", K::NotWhole, "RMSTHRESH", "RMSTHRESH"},
        {"GPSMAXDIST 50 metres\n", K::NotWhole, "GPSMAXDIST", "GPSMAXDIST"},
        {"MAXITER 2.5\n", K::NotWhole, "MAXITER", "MAXITER"},
        {"dCX 0.5", K::Applied, "dCX", "dCX"},
        {"MAXITER x\n", K::NoValue, "MAXITER", "MAXITER"},
        {"MAXITER \n", K::NoValue, "MAXITER", "MAXITER"},
        {" MAXITER 7\n", K::Misplaced, "MAXITER", "MAXITER"},
        {"MAXITER\t7\n", K::Misplaced, "MAXITER", "MAXITER"},
        {"MAXITER=7\n", K::Misplaced, "MAXITER", "MAXITER=7"},
        {"ZMIN:3\n", K::Misplaced, "ZMIN", "ZMIN:3"},
        {"MAXITER\n", K::Misplaced, "MAXITER", "MAXITER"},
        {"maxiter 99\n", K::UnknownKey, "MAXITER", "maxiter"},
        {"MAXITR 9\n", K::UnknownKey, "MAXITER", "MAXITR"},
        {"dcx 2\n", K::UnknownKey, "dCX", "dcx"},
        {"\xEF\xBB\xBFNUMPPC 3\n", K::UnknownKey, "NUMPPC", "\xEF\xBB\xBFNUMPPC"},
        {"# MAXITR 9\n", K::Unused, "", ""},
        {"\n", K::Unused, "", ""},
        {" \t\r\n", K::Unused, "", ""},
        {"", K::Unused, "", ""},
    };
    for (const auto &c : cases) {
        const SettingLineCheck check = checkSettingLine(c.line);
        EXPECT_EQ(check.kind, c.kind) << c.line;
        EXPECT_EQ(check.key, c.key) << c.line;
        EXPECT_EQ(check.word, c.word) << c.line;
        // The check agrees with what the line does to the settings.
        Settings s;
        // True means that the line starts with a known key followed by a space, not that a good
        // value was stored: "MAXITER x" returns true as well. A leading space, a tab or "=" after
        // the key, or the wrong case makes it false.
        const bool applied = applySettingLine(s, c.line);
        EXPECT_EQ(applied, c.kind == K::Applied || c.kind == K::NoValue || c.kind == K::NotWhole)
            << c.line;
    }
}

// Assignments are stricter than lines of the file: "MAXITER 7abc" counts as applied there, while
// "MAXITER=3x" is refused here and must leave the setting alone.
TEST(SettingAssignment, AppliesOnlyAWholeValueOfAKnownKey) {
    using R = AssignmentResult;
    // Both settings are compared in every case, so a refused assignment must leave 5 and 0.04, the
    // defaults, in place. Integers take their base from the prefix: 0x10 is 16 and 010 is octal,
    // hence 8. Spaces are not trimmed: "RMSTHRESH=0.5 " is a bad value, and in "MAXITER =3" the
    // space makes the key unknown.
    const struct {
        const char *text;
        AssignmentResult result;
        int32_t maxiter;
        double rmsthresh;
    } cases[] = {
        {"MAXITER=30", R::Applied, 30, 0.04},     {"MAXITER=0x10", R::Applied, 16, 0.04},
        {"MAXITER=010", R::Applied, 8, 0.04},     {"RMSTHRESH=0.5", R::Applied, 5, 0.5},
        {"RMSTHRESH=1e-2", R::Applied, 5, 0.01},  {"MAXITER=3x", R::BadValue, 5, 0.04},
        {"MAXITER=", R::BadValue, 5, 0.04},       {"MAXITER=2.5", R::BadValue, 5, 0.04},
        {"RMSTHRESH=0.5 ", R::BadValue, 5, 0.04}, {"maxiter=3", R::UnknownKey, 5, 0.04},
        {"MAXITER =3", R::UnknownKey, 5, 0.04},   {"=3", R::UnknownKey, 5, 0.04},
        {"MAXITER", R::NoEquals, 5, 0.04},
    };
    for (const auto &c : cases) {
        Settings s;
        EXPECT_EQ(applySettingAssignment(s, c.text), c.result) << c.text;
        EXPECT_EQ(s.MAXITER, c.maxiter) << c.text;
        // Exact comparison works because the text and the literal in the table denote the same
        // decimal number, as 1e-2 and 0.01 do, and so convert to the same double.
        EXPECT_EQ(s.RMSTHRESH, c.rmsthresh) << c.text;
    }
}

// The key at fault, as a problem names it: the key of its row, and for an
// empty window "LOW..HIGH".
static std::string faultOf(const SettingRangeProblem &p) {
    // Keys in kSettingRows end in the space that separates them from their value, as in "SOLVER ",
    // so the last character is dropped.
    const auto name = [](size_t row) {
        return std::string(kSettingRows[row].key, strlen(kSettingRows[row].key) - 1);
    };
    // For an empty window `other` is the row of the lower bound and `row` that of the upper one,
    // which gives "ZMIN..ZMAX".
    if (p.kind == SettingRangeProblem::WindowEmpty)
        return name(p.other) + ".." + name(p.row);
    return name(p.row);
}

// Pins the edges of the ranges: a spacing of 0 is a fault but 1e-9 is not, and VOXELSIZE may be 0
// but not negative. Windows differ in whether equal bounds are allowed. ZMAX=nan must be reported
// too; a plain ZMIN > ZMAX test would miss it, since comparisons with NaN are false.
TEST(SettingRanges, NameEveryValueThatCannotDoItsJob) {
    EXPECT_TRUE(checkSettingRanges(Settings{}).empty()) << "the defaults are in range";
    const struct {
        std::vector<const char *> assignments;
        std::vector<std::string> faults; // in table order, then the windows
    } cases[] = {
        {{"dCX=0", "dCZ=nan", "NUMPPC=0", "MAXITER=-1"}, {"dCX", "dCZ", "NUMPPC", "MAXITER"}},
        {{"dCY=1e-9", "NUMPPC=1", "MAXITER=1", "MAXDISTFINAL=0.0000001", "VOXELSIZE=0"}, {}},
        {{"SOLVER=2", "LASEXPORT=-1", "PLYEXPORT=1", "ADJUSTXY=3", "VOXELSIZE=-0.01"},
         {"SOLVER", "LASEXPORT", "ADJUSTXY", "VOXELSIZE"}},
        {{"MINDISTINITIAL=0.1"}, {"MINDISTINITIAL..MAXDISTFINAL"}},   // equal: empty
        {{"GPSMINDIST=10", "GPSMAXDIST=10", "ZMIN=5", "ZMAX=5"}, {}}, // equal: one value
        {{"GPSMINDIST=10.5", "GPSMAXDIST=10", "ZMIN=5", "ZMAX=-5"},
         {"GPSMINDIST..GPSMAXDIST", "ZMIN..ZMAX"}},
        {{"ZMAX=nan"}, {"ZMIN..ZMAX"}},
        // REGMODE 2, ZEROPAD 7 and a negative MINNUMPTS run as documented.
        {{"REGMODE=2", "ZEROPAD=7", "MINNUMPTS=-1"}, {}},
    };
    for (const auto &c : cases) {
        Settings s;
        std::string line;
        for (const char *a : c.assignments) {
            // A mistyped assignment would leave the default in place, and a case that expects no
            // faults would then pass without testing anything.
            ASSERT_EQ(applySettingAssignment(s, a), AssignmentResult::Applied) << a;
            line += std::string(a) + " ";
        }
        std::vector<std::string> faults;
        for (const SettingRangeProblem &p : checkSettingRanges(s))
            faults.push_back(faultOf(p));
        // Comparing whole lists also catches a fault too many, one missing, or one out of order.
        EXPECT_EQ(faults, c.faults) << line;
    }
}

// Adds nothing to ScratchTest, whose `dir` the test writes its files to; it only gives the suite
// its name.
struct SettingsChecks : ScratchTest {};

// Line numbers count lines, not the pieces a long line is read in.
TEST_F(SettingsChecks, ProblemsCarryTheirLineNumbers) {
    // The line is 1101 characters long. Its first piece takes 1023 of them, the "#" and 1022
    // dashes, which leaves 78 dashes for the next piece. That piece has no "#" in front, so it is
    // checked as a setting.
    const std::string longComment = "#" + std::string(1100, '-') + "\n";
    spit(dir / "ipcreg.txt",
         "MAXITER 9\r\nMAXITR 3\n" + longComment + "# fine\n\n NUMPPC 4\nNUMPPC oops\n");
    Settings s;
    std::vector<SettingsProblem> problems;
    // The result tells whether the file could be read; faulty lines do not make it false and are
    // found in `problems`.
    ASSERT_TRUE(readSettingsFile(s, (dir / "ipcreg.txt").string(), problems));
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0].line, 2u);
    EXPECT_EQ(problems[0].check.kind, SettingLineCheck::UnknownKey);
    // The piece after character 1023 of line 3 is read as a line of its own.
    EXPECT_EQ(problems[1].line, 3u);
    EXPECT_EQ(problems[1].check.word, std::string(78, '-'));
    EXPECT_EQ(problems[2].line, 6u);
    EXPECT_EQ(problems[2].check.kind, SettingLineCheck::Misplaced);
    EXPECT_EQ(problems[3].line, 7u);
    EXPECT_EQ(problems[3].check.kind, SettingLineCheck::NoValue);
    EXPECT_EQ(s.MAXITER, 9);
    // Still the default: neither the misplaced 4 nor the unreadable "oops" reached the setting.
    EXPECT_EQ(s.NUMPPC, 10);
}

// The example installed with the programs names every key, each at its
// default but SOLVER, which the walk-through sets to 1.
TEST(ExampleSettings, HoldEveryKeyAtItsDefaultButTheSolver) {
    // The macro has to expand to a string literal, because it is joined to the path as adjacent
    // literals.
    const std::string path = SURVEY_SOURCE_DIR "/examples/ipcreg.txt";
    const std::string text = slurp(path);
    Settings s;
    s.MAXITER = -5; // so that a key missing from the file would show
    std::vector<SettingsProblem> problems;
    ASSERT_TRUE(readSettingsFile(s, path, problems));
    EXPECT_TRUE(problems.empty());
    for (size_t r = 0; r < kSettingRowCount; ++r) {
        const SettingRow &row = kSettingRows[r];
        // The newline in front and the space that ends the key make this match a key at the start
        // of a line, so one that is commented out does not count. A key on the very first line
        // would not be found either.
        EXPECT_NE(text.find(std::string("\n") + row.key), std::string::npos) << row.key;
        if (row.type == SettingType::Real) {
            EXPECT_EQ(s.*row.real, row.byDefault) << row.key;
        } else if (std::string(row.key) == "SOLVER ") {
            EXPECT_EQ(s.SOLVER, 1) << "the walk-through's solver, not the default";
        } else {
            // The table keeps defaults of both types in the one field `byDefault`, hence the cast
            // for integer rows.
            EXPECT_EQ(s.*row.integer, static_cast<int32_t>(row.byDefault)) << row.key;
        }
    }
    // Every key stands in a group of lines that a comment opens.
    bool commented = false;
    size_t from = 0;
    while (from < text.size()) {
        // Without a final newline `end` is npos; substr then stops at the end of the text and
        // `from` is set to its size, which ends the loop. A blank line closes a group, so in "#
        // a", "X 1", "", "Z 3" the last line would fail.
        const size_t end = text.find('\n', from);
        const std::string line = text.substr(from, end - from);
        from = end == std::string::npos ? text.size() : end + 1;
        if (line.empty())
            commented = false;
        else if (line[0] == '#')
            commented = true;
        else
            EXPECT_TRUE(commented) << "no comment explains: " << line;
    }
}

// `column` counts from 0 and names the first field that could not be read: "1,2" fails at 2, and a
// row without its LID at 16. It is -1 for a row that parses and 0 for an empty one, so `empty` has
// to be looked at to tell "" from "abc,2,3".
TEST(ScanRowCheck, NamesTheColumnThatFailed) {
    const char *const good = "1,2,3,0,0,0,1,2,3,0,0.01,0.01,0.02,0,1,1,A";
    const struct {
        std::string line;
        bool parses, empty;
        int column;
    } cases[] = {
        {good, true, false, -1},
        {std::string(good) + " extra\r\n", true, false, -1},
        {"\n", false, true, 0},
        {"", false, true, 0},
        {"abc,2,3", false, false, 0},
        {"1", false, false, 1},
        {"1,2\n", false, false, 2},
        {"1 ,2,3,0,0,0,1,2,3,0,0.01,0.01,0.02,0,1,1,A", false, false, 1},
        {"1,2,3,0,0,0,1,2,3,0,0.01,0.01,0.02,x,1,1,A", false, false, 13},
        {"1,2,3,0,0,0,1,2,3,0,0.01,0.01,0.02,0,1,1", false, false, 16},
        {"1,2,3,0,0,0,1,2,3,0,0.01,0.01,0.02,0,1,1,", false, false, 16},
    };
    for (const auto &c : cases) {
        const ScanRowCheck check = checkScanRow(c.line.c_str());
        EXPECT_EQ(check.parses, c.parses) << c.line;
        EXPECT_EQ(check.empty, c.empty) << c.line;
        EXPECT_EQ(check.column, c.column) << c.line;
        ScanRecord row{};
        // The check must accept exactly the rows the parser accepts, or a row could be left out
        // without a reason to show.
        EXPECT_EQ(parseScanRow(c.line.c_str(), row), c.parses) << c.line;
    }
    // Ties the numbers in the cases above to the column names; inserting a column shifts both.
    EXPECT_STREQ(kScanColumns[13], "GPSCORR");
    EXPECT_STREQ(kScanColumns[16], "LID");
}

// Rows the documented pattern takes, and whether each field converts whole.
TEST(ScanRowWhole, NamesTheValueCutShortOrTheFieldsTooMany) {
    // Holds columns 0 to 13, so the cases append columns 14, 15 and the LID.
    const std::string head = "1,2,3,0,0,0,1,2,3,0,0.01,0.01,0.02,0,";
    const struct {
        std::string line;
        int column; // -1: whole
        const char *text;
        bool extra;
    } cases[] = {
        {head + "1,1,A", -1, "", false},
        {head + "1,1,A extra words\r\n", -1, "", false}, // words after the LID are no fields
        {"1;2;3;0;0;0;1;2;3;0;0.01;0.01;0.02;0;1;1;A\n", -1, "", false},
        {"1\t2\t3\t0\t0\t0\t1\t2\t3\t0\t0.01\t0.01\t0.02\t0\t1\t1\tA\n", -1, "", false},
        {"1 2 3 0 0 0 1 2 3 0 0.01 0.01 0.02 0 1 1 A B\n", -1, "", false},
        {"1, 2, 3, 0, 0, 0, 1, 2, 3, 0, 0.01, 0.01, 0.02, 0, 010, 0x1, A", -1, "", false},
        {"28x4.0492,2,3,0,0,0,1,2,3,0,0.01,0.01,0.02,0,1,1,A,B", 0, "28x4.0492", false},
        {"1,2,3,0,0,0,1,2,3,0,0.01,0.01,0.02,0,1.5,1,A", 14, "1.5", false},
        {"1,2,3;0,0,0,1,2,3,0,0.01,0.01,0.02,0,1,1,A", 2, "3", false},
        {head + "1,1,A,spare", 16, "A,spare", true},
        {head + "1,1,A,", 16, "A,", true},
    };
    for (const auto &c : cases) {
        ScanRecord row{};
        // Parsing is not enough to prove a row good. In "28x4.0492" the x passes as a separator,
        // so 28 and 4.0492 fill columns 0 and 1 and the later values slip one column along. The
        // wholeness check reports column 0 with its full text instead.
        ASSERT_TRUE(parseScanRow(c.line.c_str(), row)) << c.line;
        const ScanRowWholeness w = checkScanRowWhole(c.line.c_str());
        EXPECT_EQ(w.whole, c.column < 0) << c.line;
        EXPECT_EQ(w.column, c.column) << c.line;
        EXPECT_EQ(w.text, c.text) << c.line;
        EXPECT_EQ(w.extraFields, c.extra) << c.line;
    }
}

struct ScanDatabaseChecks : ScratchTest {};

TEST_F(ScanDatabaseChecks, RowsLeftOutAndScanFilesWithoutPointsAreListed) {
    const std::string row = "1,2,3,0,0,0,1,2,3,0,0.01,0.01,0.02,0,";
    // Seven lines: the first stands in the header's place though it reads as a row, the third is a
    // note that is not reported, the fourth lacks its LID and the fifth is blank. A, C and D are
    // loaded.
    spit(dir / "s.csv", row + "9,1,H\n" + row + "1,1,A\n#note\n" + row + "2,1\n\n" + row +
                            "3,1,C\n" + row + "4,1,D\n");
    RunState run;
    std::vector<ScanRowProblem> problems;
    // Loading succeeds although rows were left out; they are reported through `problems`.
    ASSERT_TRUE(loadScanDatabase(run, (dir / "s.csv").string(), problems).ok());
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_TRUE(problems[0].headerIsRow);
    EXPECT_EQ(problems[0].line, 1u);
    EXPECT_EQ(problems[1].line, 4u);
    EXPECT_EQ(problems[1].check.column, 16);
    EXPECT_EQ(problems[2].line, 5u);
    EXPECT_TRUE(problems[2].check.empty);
    ASSERT_EQ(run.scans.size(), 3u);

    // Scan files are named after the database without its extension, then the two numbers padded
    // to three digits and the LID: "1,1,A" in s.csv belongs to s_001_001_A.bov. D gets no file.
    const std::string base = (dir / "s").string();
    spit(base + "_001_001_A.bov", std::string(16, '\0'));
    spit(base + "_003_001_C.bov", std::string(15, '\0'));
    const std::vector<ScanFileProblem> files = checkScanFiles(run.scans);
    ASSERT_EQ(files.size(), 2u);
    // `scan` is an index into run.scans, not a line or scan number: 1 is C and 2 is D. A is not
    // listed, as 16 bytes are enough for a record.
    EXPECT_EQ(files[0].scan, 1u);
    EXPECT_FALSE(files[0].missing) << "15 bytes hold no whole record";
    EXPECT_EQ(files[1].scan, 2u);
    EXPECT_TRUE(files[1].missing);
}
