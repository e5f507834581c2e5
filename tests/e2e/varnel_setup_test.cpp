// varnel's set-up as a user meets it: the settings next to the program, the
// summary and menu, the scan list and its check pause, the closing lines,
// and the exit status of every way a run can end early.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace {

const char *const kSettings = "# survey settings\n"
                              "GPSMAXDIST 50\n"
                              "TRANSX 10.5\n"
                              "ZEROPAD 2\n"
                              "MAXITER 010\n"
                              "REGMODE 0\n"
                              "ALPHATHRESH 0.001\n"
                              "maxiter 99\n"
                              "ZMIN=3\n";

const char *const kSurvey =
    "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
    "512345.678,5001234.5,999.2,0,0,90,512345.7,5001234.6,1000.7,1.5,0.01,0.01,0.02,2,1,2,North\n"
    "# second set-up\n"
    "512355.0,5001244.0,999.0,0,0,0,512355.0,5001244.0,1000.5,1.5,0,0,0,0,010,3,South extra\n"
    "\n";

// Compared byte for byte, trailing blanks included. 50, 10.5, 8 and 0.001 come from kSettings;
// values it does not set, such as the 3 repeat cycles, are defaults, so a changed default shows up
// here as well. The output names are survey.csv with its last four characters replaced.
const std::string kSummaryAndMenu =
    "Input file Summary:  \n"
    " \n"
    "Scan Database file name: survey.csv \n"
    "\n"
    " DATA PROPERTIES: \n"
    "   0.000000 < distance between scans for comparison < 50.000000 \n"
    "   Scan IDs will be padded with zeroes \n"
    "   Translation of data in X: 10.500000 \n"
    "   Translation of data in Y: 0.000000 \n"
    "   Points will be filtered to the following: \n"
    "     -10000000000.000000 < z < 10000000000.000000 \n"
    " \n"
    " PROGRAM OPTIONS:  \n"
    "   Cube Dimensions \n"
    "       dx = 1.000000, dy = 1.000000, dz = 1.000000 \n"
    "       Points per cube for registration: 10 \n"
    "   Minimum number of points to use for RMS calculation: 1000 \n"
    "   Max distance between point clouds for comparison:  0.500000 \n"
    "   Error metric regmode:  Point to Point \n"
    "   Number of iterations for rotations:  8 \n"
    "   Number of Repeat Cycles:  3 \n"
    "   Alpha threshold = 0.001000 \n"
    "   RMS threshold = 0.040000 \n"
    " \n"
    " OUTPUT DATAFILES \n"
    "   Varnel output file name: survey_reg.csv \n"
    "   Scan Rotate output file name: survey_rot.csv \n"
    "   RMSCheck output file name: survey_rms.csv \n"
    "   Log output file name: survey_log.txt \n"
    " \n"
    " \n"
    "OUTPUT FILES WILL BE OVERWRITTEN IF THEY EXIST! \n"
    " \n"
    "Please verify that options are correct \n"
    "and enter regmode of operation\n"
    "1 = Register point clouds\n"
    "2 = Batch Evaluate RMS of point clouds\n"
    "3 = Write Rotation and Translation Matricies for scans\n"
    "4 = Export geo-referenced scans as text files\n"
    "5 = Create Artificial Target CSV files \n"
    "6 = Options 1 to 5\n"
    "7 = EXPORT ALL DATA IN ONE BOV\n"
    "8 = Evalulate RMS of 2 datasets\n"
    "0 = quit and reformat your input file, \n";

// The count is 3 although two names follow, because it includes a database line that yields no
// scan. The ids are unpadded under ZEROPAD 2; the default of 1 would give
// survey_001_002_North.bov.
const std::string kScanListAndCheck =
    "\n"
    "Loading 3 Scans from file survey.csv \n"
    "\n"
    "Files to be processed:  \n"
    "\n"
    "survey_1_2_North.bov \n"
    "survey_8_3_South.bov \n"
    " Please check that all filenames are correct and that the program has correctly matched "
    "up scans correctly \n"
    " and press Enter to continue.  \n"
    " \n";

// The tail of a run that reaches its end. The last Enter of an input such as "9\n\n\n" answers
// this pause.
const std::string kClosing = "100 percent complete \n"
                             "Press ENTER to close the program  \n";

// Second line of the message for a file that cannot be opened, the same for the database and for
// the run log.
const std::string kAbortLine =
    "Please verify the location of the file and try again. ABORTING PROGRAM!!!\n";

// Used where only the end of the console matters, as in the early exits, whose earlier output
// differs from case to case.
bool endsWith(const std::string &text, const std::string &tail) {
    // The length test must come first: with a tail longer than the text the unsigned subtraction
    // would wrap and compare would throw std::out_of_range.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// Runs varnel through a symlink in the scratch folder, so that ipcreg.txt is
// looked up there, with survey.csv and ipcreg.txt in place.
struct VarnelSetup : ScratchTest {
    fs::path exe;
    // The base set-up comes first because every later step works inside dir. Each test starts with
    // exactly three entries there: varnel, ipcreg.txt and survey.csv.
    void SetUp() override {
        ScratchTest::SetUp();
        exe = dir / "varnel";
        fs::create_symlink(VARNEL_EXE, exe);
        spit(dir / "ipcreg.txt", kSettings);
        spit(dir / "survey.csv", kSurvey);
    }
    // argv0 is the name the program sees as its own, and the folder in it decides where ipcreg.txt
    // is looked for; the file executed is exe in either case. The run starts in dir, so survey.csv
    // can be given as a relative path.
    ProgramRun varnel(const std::vector<std::string> &args, const std::string &input,
                      const std::string &argv0 = "") {
        return runProgram(exe.string(), args, input, dir, argv0.empty() ? exe.string() : argv0);
    }
    // Lists the top level of dir only: a subfolder counts as one name, and what lies inside it
    // does not show. As a set, the result does not depend on the directory's iteration order.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }
};

// The three input lines answer the menu, the check pause and the closing pause. Run mode 9 is not
// on the menu and does no work, so the output is the dialogue alone.
TEST_F(VarnelSetup, AnUnattendedRunPrintsTheWholeDialogueAndWritesOnlyTheRunLog) {
    const ProgramRun r = varnel({"survey.csv"}, "9\n\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kSummaryAndMenu + kScanListAndCheck + kClosing);
    // The input checks speak on stderr only: two settings lines that are not
    // read, the empty last line of the database, the scan files not there.
    const std::string settings = (dir / "ipcreg.txt").string();
    EXPECT_EQ(r.err,
              "varnel: warning: " + settings +
                  ":8: unknown key \"maxiter\", the line is ignored (nearest key: MAXITER)\n"
                  "varnel: warning: " +
                  settings +
                  ":9: the line is ignored: the key ZMIN must start the line, followed by one "
                  "blank\n"
                  "varnel: warning: survey.csv:5: the line is empty: it is left out\n"
                  "varnel: warning: scan file survey_1_2_North.bov is missing\n"
                  "varnel: warning: scan file survey_8_3_South.bov is missing\n");
    // The exact set also shows that none of the survey_reg, survey_rot or survey_rms files named
    // in the summary is created when no run mode produces them.
    EXPECT_EQ(files(), (std::set<std::string>{"ipcreg.txt", "survey.csv", "survey_log.txt",
                                              "survey_run.json", "varnel"}));
    EXPECT_EQ(slurp(dir / "survey_log.txt"), "");
    EXPECT_EQ(slurp(dir / "survey.csv"), kSurvey) << "the database is never touched";
}

TEST_F(VarnelSetup, TheSettingsFileLiesNextToTheProgramPathAsGiven) {
    // The bare name reads ipcreg.txt from the current directory.
    const ProgramRun bare = varnel({"survey.csv"}, "9\n\n\n", "varnel");
    EXPECT_EQ(bare.out, kSummaryAndMenu + kScanListAndCheck + kClosing);

    // The folder bin is never created; it exists only in the argv0 handed over, which is enough to
    // move the lookup there.
    const std::string elsewhere = (dir / "bin" / "varnel").string();
    fs::remove(dir / "ipcreg.txt"); // else the one beside the database is read
    const ProgramRun missing = varnel({"survey.csv"}, "9\n\n\n", elsewhere);
    EXPECT_EQ(missing.status, 0);
    const std::string notice = "Could not open master input file " + (dir / "bin").string() +
                               "/ipcreg.txt\n"
                               "Make sure this file is in the same directory as the program \n"
                               "USING DEFAULT VALUES!!!!\n"
                               "Input file Summary:  \n";
    EXPECT_EQ(missing.out.substr(0, notice.size()), notice);
    // 5 is the built-in default; the fixture's file would have given 8, so this shows that the
    // removed settings were not picked up elsewhere.
    EXPECT_NE(missing.out.find("   Number of iterations for rotations:  5 \n"), std::string::npos);
    EXPECT_NE(missing.out.find("survey_001_002_North.bov \n"), std::string::npos)
        << "the default ZEROPAD 1 pads the ids";
}

TEST_F(VarnelSetup, RunsEndEarlyWithStatusOne) {
    // Made before the listing in before is taken, so that pts belongs to the expected state.
    fs::create_directory(dir / "pts");
    spit(dir / "pts" / "a.txt", "1 2 3\n");
    const std::string restart =
        "RESTART PROGRAM BY DRAGGING AND DROPPING SURVEY DATABASE INTO EXE!!!\n";
    // Each input stops at the answer that ends the run, or has lines to spare. In "xx" the first x
    // is discarded as a non-number and the second reaches the check pause, where x quits. "a.c"
    // has three characters, one fewer than the four that output names replace.
    const struct {
        const char *what;
        std::vector<std::string> args;
        const char *input;
        std::string expectedTail; // the end of standard output
    } cases[] = {
        {"0 at the menu", {"survey.csv"}, "0\n\n\n", kSummaryAndMenu},
        {"x at the check pause", {"survey.csv"}, "9\nx\n\n", kScanListAndCheck},
        {"a non-number whose second letter is x: the pause takes it",
         {"survey.csv"},
         "xx\n",
         kScanListAndCheck},
        {"run mode 8 with one point file",
         {"pts/a.txt"},
         "8\n\n",
         "\nRun mode 8 compares two text point files, but only pts/a.txt was given: the second "
         "point file (dataset B) is missing.\n"
         "RESTART PROGRAM BY DRAGGING AND DROPPING BOTH POINT FILES INTO EXE!!!\n"},
        {"a database that does not exist",
         {"missing.csv"},
         "9\n\n",
         "\nUnable to open file: missing.csv\n" + kAbortLine},
        {"a database path without room for an extension",
         {"a.c"},
         "9\n",
         "Scan database name \"a.c\" is too short: output file names replace its last four "
         "characters (the extension, such as .csv).\n" +
             restart},
    };
    // One listing serves all cases: they share the scratch folder, and since each must leave it
    // unchanged, the next starts from the same state.
    const std::set<std::string> before = files();
    for (const auto &c : cases) {
        const ProgramRun r = varnel(c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_TRUE(endsWith(r.out, c.expectedTail)) << c.what << "\n" << r.out;
        EXPECT_EQ(files(), before) << c.what << ": nothing is written";
    }
}

TEST_F(VarnelSetup, WithoutArgumentsOnlyTheRestartLineIsPrinted) {
    const std::set<std::string> before = files();
    // The single Enter is there for a pause before the program closes; neither the summary nor the
    // menu is printed first.
    const ProgramRun r = varnel({}, "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "RESTART PROGRAM BY DRAGGING AND DROPPING SURVEY DATABASE INTO EXE!!!\n");
    EXPECT_EQ(files(), before);
}

TEST_F(VarnelSetup, ARunLogThatCannotBeCreatedEndsTheRun) {
    // A directory under the log's name makes opening it for writing fail whatever the user's
    // permissions, which a read-only file would not do for root.
    fs::create_directory(dir / "survey_log.txt");
    const ProgramRun r = varnel({"survey.csv"}, "9\n\n\n");
    EXPECT_EQ(r.status, 1);
    // The log is opened only after the check pause, so the whole dialogue comes before the error,
    // and the closing lines are absent.
    EXPECT_EQ(r.out, kSummaryAndMenu + kScanListAndCheck + "Unable to open file: survey_log.txt\n" +
                         kAbortLine);
}

TEST_F(VarnelSetup, EveryPauseGoesOnAtTheEndOfInput) {
    // Without even a line end after the 9, both later pauses meet the end of input and count it as
    // Enter, so a run with no terminal does not hang.
    const ProgramRun r = varnel({"survey.csv"}, "9");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kSummaryAndMenu + kScanListAndCheck + kClosing);
}

// A menu answer that is not a number keeps run mode 1; its first character
// is the one discarded, the next one answers the check pause. A leading sign
// is taken by the number conversion itself, so "+x" loses both characters
// and the line end answers the pause.
TEST_F(VarnelSetup, ANonNumberAtTheMenuRegisters) {
    // In "abc" the a is discarded and b answers the check pause; not being x, it lets the run go
    // on.
    for (const char *input : {"abc\n\n", "+x\n\n"}) {
        const ProgramRun r = varnel({"survey.csv"}, input);
        EXPECT_EQ(r.status, 0) << input;
        // The registration line straight after the check pause proves run mode 1; with 9, kClosing
        // would follow there. The missing scan files do not change the status.
        const std::string registering = kScanListAndCheck + "REGISTERING SCANS\n";
        EXPECT_NE(r.out.find(registering), std::string::npos) << input << "\n" << r.out;
        EXPECT_TRUE(endsWith(r.out, kClosing)) << input;
    }
}

TEST_F(VarnelSetup, RunModeEightLoadsNoDatabaseAndNamesTheLogAfterTheFirstFile) {
    fs::create_directory(dir / "pts");
    spit(dir / "pts" / "a.txt", "1 2 3\n4 5 6\n");
    spit(dir / "pts" / "b.txt", "1 2 3\n4 5 6\n");
    // One Enter fewer than in a database run: there is no check pause, so the second line already
    // closes the program.
    const ProgramRun r = varnel({"pts/a.txt", "pts/b.txt"}, "8\n\n");
    EXPECT_EQ(r.status, 0);
    // Comparing the position with 0 demands that the output begins with this text, not merely
    // contains it.
    EXPECT_EQ(r.out.find("Input file Summary:  \n \nScan Database file name: pts/a.txt \n\n"), 0u);
    EXPECT_NE(r.out.find("   Log output file name: pts/a_log.txt \n"), std::string::npos);
    EXPECT_EQ(r.out.find("Files to be processed"), std::string::npos);
    EXPECT_EQ(r.out.find("Please check that all filenames"), std::string::npos);
    EXPECT_TRUE(endsWith(r.out, kClosing));
    // The log lands beside the first point file in pts, not in the current directory, because its
    // name is built from the path as given: pts/a.txt loses .txt and gains _log.txt.
    EXPECT_TRUE(fs::exists(dir / "pts" / "a_log.txt"));
}
