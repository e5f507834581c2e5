// tarvik and quendle driven by a script: the options that answer tarvik's
// range question, quendle's --strict, and the exit statuses they bring.
#include <string>
#include <vector>

#include "tests/e2e/tarvik_run.h"

namespace {

// An empty `part` is found in every text, so a check with one would pass whatever the program
// printed.
bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// Both programs run with the scratch folder `dir` as their working folder, so the bare file names
// in the arguments mean the files a test has written there.
struct ConverterOptions : ScratchTest {
    ProgramRun tarvik(const std::vector<std::string> &args, const std::string &input = "") {
        return runProgram(TARVIK_EXE, args, input, dir);
    }
    ProgramRun quendle(const std::vector<std::string> &args) {
        return runProgram(QUENDLE_EXE, args, "", dir);
    }
};

// A point 1, 30 and 60 from the origin: --range 2 50 keeps the one at 30.
TEST_F(ConverterOptions, TarvikRangeAnswersTheQuestionAndNeverPauses) {
    spit(dir / "p.txt", "1 0 0\n0 30 0\n0 0 60\n");
    // The typed line is there to be ignored: the checks below look for neither the range question
    // nor the closing pause in the output.
    const ProgramRun r = tarvik({"--range", "2", "50", "p.txt"}, "typed answers are never read\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The comparison stops before "Version" so that it does not depend on the version text. If
    // that word were missing, `find` would give npos, the whole output would be compared and the
    // check would fail.
    EXPECT_EQ(r.out.substr(0, r.out.find("Version")),
              "A simple binary converter\nRXP,PTX,LAS,txt,obj to binary object vertex file (.bov) "
              "converter\n");
    EXPECT_TRUE(contains(r.out, "Completed converting 1 of 3 points in file p.txt\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Do you want to filter"));
    EXPECT_FALSE(contains(r.out, "Finished!!!!"));
    // The text from the last "Total Time: " to the end of the output must match exactly, so
    // nothing may be printed after it.
    EXPECT_EQ(r.out.substr(r.out.rfind("Total Time: ")), "Total Time: 0 s\n");
    // A kept point takes 16 bytes in the BOV file: one point here, three (48 bytes) in the run
    // below.
    EXPECT_EQ(fs::file_size(dir / "p.bov"), 16u);

    // This run writes the same p.bov again. The 48 bytes expected show that it replaces the
    // earlier file, as appending would give 16 + 48 = 64.
    const ProgramRun all = tarvik({"--no-filter", "p.txt"});
    EXPECT_EQ(all.status, 0);
    EXPECT_TRUE(contains(all.out, "Completed converting 3 of 3 points in file p.txt\n"));
    EXPECT_EQ(fs::file_size(dir / "p.bov"), 48u);
}

// With an option, no file converted gives status 1 and only some status 3;
// without, status 0 stays.
TEST_F(ConverterOptions, FilesNotConvertedGiveStatusOneOrThreeOnlyWithAnOption) {
    spit(dir / "p.txt", "1 2 3\n");
    // The content is the same as that of p.txt, so only the name can make the difference between
    // the two.
    spit(dir / "q.csv", "1 2 3\n");
    fs::create_directory(dir / "folder.bov");
    // An option with no file at all gives 0, since nothing failed. In the --range case p.txt does
    // convert: its point lies sqrt(1 + 4 + 9), about 3.74, from the origin, inside 0 to 5.
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--no-filter", "p.txt"}, 0},
        {{"--no-filter", "p.txt", "missing.txt"}, 3},
        {{"--no-filter", "q.csv"}, 1},
        {{"--no-filter", "missing.obj"}, 1},
        {{"--no-filter", "missing.rxp"}, 1},
        {{"--no-filter", "folder.bov"}, 1},
        {{"--range", "0", "5", "p.txt", "missing.txt"}, 3},
        {{"--no-filter", "missing.txt", "q.csv"}, 1},
        {{"--no-filter"}, 0},
        {{"p.txt", "missing.txt", "q.csv"}, 0},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        // The typed input matters to the last case, the one without an option, where the range
        // question is still asked.
        EXPECT_EQ(tarvik(c.args, "0\n\n").status, c.status) << line;
    }
}

TEST_F(ConverterOptions, CommandLinesThatCannotRunAreRefused) {
    const std::string tarvikUsage = "Usage: tarvik [options] FILE...\n";
    // --range takes the two arguments after it, whatever they look like, so in "--range 2 p.txt"
    // the file name is taken for MAX and the message shows "2,p.txt".
    const struct {
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {{"--range", "50", "2", "p.txt"}, "tarvik: --range 50 2: give 0 <= MIN <= MAX\n"},
        {{"--range", "-1", "5", "p.txt"}, "tarvik: --range -1 5: give 0 <= MIN <= MAX\n"},
        {{"--range", "nan", "5", "p.txt"}, "tarvik: --range nan 5: give 0 <= MIN <= MAX\n"},
        {{"--range", "2", "p.txt"}, "tarvik: Could not convert: --range = 2,p.txt\n"},
        {{"--no-filter", "--range", "1", "2"}, "tarvik: --range excludes --no-filter\n"},
        {{"--bogus", "p.txt"}, "tarvik: The following argument was not expected: --bogus\n"},
    };
    for (const auto &c : cases) {
        // No p.txt is written in this test, yet the message expected is about the command line:
        // the arguments are judged before an input is opened.
        const ProgramRun r = tarvik(c.args, "0\n\n");
        EXPECT_EQ(r.status, 2) << c.err;
        // This is the length of the first line with its line end. Without a line end, npos + 1
        // wraps to 0, the text compared is empty and the check fails.
        const size_t firstLine = r.err.find('\n') + 1;
        EXPECT_EQ(r.err.substr(0, firstLine), c.err);
        // The usage must start right after the message, while the text that follows the usage line
        // is left open.
        EXPECT_EQ(r.err.compare(firstLine, tarvikUsage.size(), tarvikUsage), 0) << r.err;
        EXPECT_EQ(r.out, "") << c.err;
    }
    EXPECT_FALSE(fs::exists(dir / "p.bov"));

    const ProgramRun bogus = quendle({"--bogus", "p.xyz"});
    EXPECT_EQ(bogus.status, 2);
    EXPECT_EQ(bogus.err.substr(0, bogus.err.find("Usage:")),
              "quendle: The following argument was not expected: --bogus\n");
    EXPECT_TRUE(contains(bogus.err, "Usage: quendle [options] FILE...\n"));
}

TEST_F(ConverterOptions, HelpAndVersionConvertNothing) {
    spit(dir / "p.txt", "1 2 3\n");
    for (const char *exe : {TARVIK_EXE, QUENDLE_EXE}) {
        // The expected texts are built from the executable's own file name, so one loop serves
        // both programs.
        const std::string name = fs::path(exe).filename().string();
        const ProgramRun help = runProgram(exe, {"--help", "p.txt"}, "", dir);
        EXPECT_EQ(help.status, 0) << name;
        EXPECT_EQ(help.out.substr(0, help.out.find('\n') + 1),
                  "Usage: " + name + " [options] FILE...\n");
        EXPECT_TRUE(contains(help.out, "\nExample:\n  " + name + " ")) << help.out;
        EXPECT_EQ(help.err, "");
        const ProgramRun version = runProgram(exe, {"--version"}, "", dir);
        EXPECT_EQ(version.status, 0);
        // SURVEY_VERSION has to be a string literal, as it is joined to its neighbours before `+`
        // applies.
        EXPECT_EQ(version.out, name + " " SURVEY_VERSION "\n");
    }
    EXPECT_TRUE(contains(slurp(dir / "p.txt"), "1 2 3"));
    EXPECT_FALSE(fs::exists(dir / "p.bov"));
}

TEST_F(ConverterOptions, QuendleStrictGivesStatusOneWhenAFileFails) {
    // The count is given because a literal of zero bytes would end at its first one. quendle reads
    // 32 bytes per point and writes 16, so these 64 bytes are two points and p.bov gets 32.
    spit(dir / "p.xyz", std::string(64, '\0'));
    EXPECT_EQ(quendle({"--strict", "p.xyz"}).status, 0);
    EXPECT_EQ(fs::file_size(dir / "p.bov"), 32u);
    EXPECT_EQ(quendle({"--strict", "p.xyz", "missing.xyz"}).status, 3);
    EXPECT_EQ(quendle({"--strict", "missing.xyz"}).status, 1);
    // An argument without an extension counts as a file that failed (status 1), not as a command
    // line that cannot run (status 2).
    EXPECT_EQ(quendle({"--strict", "abc"}).status, 1);
    EXPECT_EQ(quendle({"p.xyz", "missing.xyz"}).status, 0) << "without --strict, status 0 stays";
    // After "--" every argument is a file, even one that looks like an option.
    spit(dir / "-odd.xyz", std::string(32, '\0'));
    EXPECT_EQ(quendle({"--strict", "--", "-odd.xyz"}).status, 0);
    EXPECT_EQ(fs::file_size(dir / "-odd.bov"), 16u);
}

// --quiet prints only what went wrong, and as an option it brings the
// scripted statuses: a missing input is status 1 whatever option is given.
TEST_F(ConverterOptions, QuietPrintsOnlyFailuresWithTheScriptedStatuses) {
    spit(dir / "p.xyz", std::string(64, '\0'));
    spit(dir / "p.txt", "1 2 3\n");
    // The cases below keep pointers into this string, so it must outlive them and stay unchanged.
    const std::string quendleMissing = "Could not open input file missing.xyz.  Skipping to next! "
                                       "\n\nmissing.xyz: No such file or directory\n";
    const struct {
        const char *exe;
        std::vector<std::string> args;
        int status;
        const char *err; // all of standard error; standard output stays empty
    } cases[] = {
        {QUENDLE_EXE, {"--quiet", "p.xyz"}, 0, ""},
        {QUENDLE_EXE, {"--quiet", "missing.xyz"}, 1, quendleMissing.c_str()},
        {QUENDLE_EXE, {"--quiet", "p.xyz", "missing.xyz"}, 3, quendleMissing.c_str()},
        {QUENDLE_EXE, {"--quiet", "--strict", "missing.xyz"}, 1, quendleMissing.c_str()},
        {TARVIK_EXE, {"--quiet", "p.txt"}, 0, ""},
        {TARVIK_EXE, {"--quiet", "--range", "0", "5", "p.txt"}, 0, ""},
        {TARVIK_EXE,
         {"--quiet", "missing.txt"},
         1,
         "Cannot convert missing.txt: it cannot be opened (No such file or directory)\n"},
    };
    for (const auto &c : cases) {
        std::string line = fs::path(c.exe).filename().string();
        for (const std::string &a : c.args)
            line += " " + a;
        const ProgramRun r = runProgram(c.exe, c.args, "", dir);
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_EQ(r.err, c.err) << line;
    }
    // Both p.xyz and p.txt convert to p.bov, so the order of the cases matters: quendle leaves 32
    // bytes for its two points, then the tarvik runs replace them with 16 for one.
    EXPECT_EQ(fs::file_size(dir / "p.bov"), 16u) << "tarvik converted p.txt, quietly";

    // Without an option quendle keeps its documented lines and status 0.
    const ProgramRun plain = quendle({"p.xyz", "missing.xyz"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "file size: 64\nnumpts: 2\n");
    // The success line goes to standard error too, and the system's reason, "missing.xyz: No such
    // file or directory", which the --quiet runs add, must not appear.
    EXPECT_EQ(plain.err, "2 points successfully loaded! \nCould not open input file "
                         "missing.xyz.  Skipping to next! \n\n");
}
