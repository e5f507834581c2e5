// The settings step of a run: the menu answer, the summary lines that
// depend on a setting, and the whole step from the file beside the program.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/varnel/setup/console_capture.h"
#include "varnel/app/console.h"
#include "varnel/app/load_settings.h"
#include "varnel/setup/output_names.h"

using namespace varnel;

// The answer is "%i" and one more character; the rest stays for the pauses.
TEST(MenuAnswer, ReadsANumberAndOneCharacter) {
    // "%i" takes the base from the prefix, so "010" is 8 and "0x10" is 16. The one character after
    // the number need not be the newline: for "7 \n" it is the blank, and the newline stays in the
    // input. Without a number the answer is the default passed in, here 1, and one character is
    // still used up, so "abc\n" leaves "bc\n".
    const struct {
        const char *input;
        int32_t mode;
        const char *rest;
    } cases[] = {
        {"3\n\n\n", 3, "\n\n"}, {"0\n", 0, ""},    {"010\n", 8, ""},  {"0x10\n", 16, ""},
        {"  7\n", 7, ""},       {"7 \n", 7, "\n"}, {"3x\n", 3, "\n"}, {"abc\n", 1, "bc\n"},
        {"x\n\n", 1, "\n\n"},   {"", 1, ""},       {"9", 9, ""},      {"-2\n", -2, ""},
    };
    for (const auto &c : cases) {
        FILE *in = tmpfile();
        ASSERT_NE(in, nullptr);
        fputs(c.input, in);
        // Going from writing to reading on one stream needs a repositioning call in between, and
        // this one also returns to the start.
        rewind(in);
        EXPECT_EQ(readRunModeAnswer(in, 1), c.mode) << '"' << c.input << '"';
        std::string rest;
        for (int ch; (ch = fgetc(in)) != EOF;)
            rest += static_cast<char>(ch);
        EXPECT_EQ(rest, c.rest) << '"' << c.input << '"';
        fclose(in);
    }
}

struct Menu : ScratchTest {};

TEST_F(Menu, TheAnswerSetsTheRunModeAndTheSummaryShowsTheAlphaThresholdInDegrees) {
    RunState run;
    run.settings.ALPHATHRESH = 2.0;
    // The radians come from this call, so it has to follow the assignment of ALPHATHRESH and
    // precede the checks below.
    deriveSettingValues(run.settings);
    deriveOutputNames(run.names, "s.csv");
    ConsoleCapture console(dir, "4\nrest");
    printSummaryAndMenu(run, "s.csv");
    const std::string out = console.finish();
    EXPECT_EQ(run.runMode, 4);
    EXPECT_EQ(run.settings.ALPHATHRESH, 2.0) << "the key stays as read";
    EXPECT_EQ(run.settings.alphaRadians, 2.0 * 0.017453292519943295);
    EXPECT_NE(out.find("   Alpha threshold = 2.000000 \n"), std::string::npos) << out;
    // After an answer other than 0 an empty line follows the menu, hence the two newlines; the
    // test for 0 expects just one.
    const std::string tail = "0 = quit and reformat your input file, \n\n";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// The program's top ends the run on 0; nothing is printed after the menu.
TEST_F(Menu, ZeroQuitsRightAfterTheMenu) {
    RunState run;
    ConsoleCapture console(dir, "0\n");
    printSummaryAndMenu(run, "s.csv");
    const std::string out = console.finish();
    EXPECT_EQ(run.runMode, 0);
    const std::string tail = "0 = quit and reformat your input file, \n";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(Summary, PaddingAndErrorMetricLinesFollowTheirSettings) {
    // Every ZEROPAD value but 0 pads, negative ones included. REGMODE has a line for 0 and for 1
    // only; a null regmodeLine means that the summary must not mention the metric at all.
    const struct {
        int32_t zeropad, regmode;
        const char *paddingLine, *regmodeLine;
    } cases[] = {
        {1, 1, "   Scan IDs will be padded with zeroes \n",
         "   Error metric regmode:  Point to Plane \n"},
        {2, 0, "   Scan IDs will be padded with zeroes \n",
         "   Error metric regmode:  Point to Point \n"},
        {0, 2, "   Scan IDs will NOT be padded with zeroes \n", nullptr},
        {-1, -1, "   Scan IDs will be padded with zeroes \n", nullptr},
    };
    for (const auto &c : cases) {
        Settings s;
        s.ZEROPAD = c.zeropad;
        s.REGMODE = c.regmode;
        char *text = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&text, &size);
        printSummary(out, s, OutputNames{}, "db.csv");
        // open_memstream sets text and size for certain only once the stream is flushed or closed,
        // so the close comes before the string is built. The buffer belongs to the caller and is
        // freed after the copy.
        fclose(out);
        const std::string summary(text, size);
        free(text);
        EXPECT_NE(summary.find(c.paddingLine), std::string::npos) << c.zeropad;
        if (c.regmodeLine) {
            EXPECT_NE(summary.find(c.regmodeLine), std::string::npos) << c.regmode;
        } else {
            EXPECT_EQ(summary.find("regmode"), std::string::npos) << c.regmode;
        }
    }
}

TEST_F(Menu, LoadSettingsReadsTheFileNextToTheProgramAndDerivesCubeSizeAndRadians) {
    spit(dir / "ipcreg.txt", "dCX 0.5\ndCY 0.25\ndCZ 2\nALPHATHRESH 1\n");
    RunState run;
    run.settings.MAXITER = 99; // whatever it held: the defaults come first
    ConsoleCapture console(dir, "2\n");
    // Only the folder part of the program path matters here: no file named varnel exists in it,
    // yet ipcreg.txt beside it is found.
    loadSettings(run, (dir / "varnel").c_str(), "site.csv");
    const std::string out = console.finish();
    EXPECT_EQ(run.settings.cubeSize[0], 0.5);
    EXPECT_EQ(run.settings.cubeSize[1], 0.25);
    EXPECT_EQ(run.settings.cubeSize[2], 2.0);
    // The file has no MAXITER line, so the default 5 must have replaced the 99 set above.
    EXPECT_EQ(run.settings.MAXITER, 5);
    EXPECT_EQ(run.settings.ALPHATHRESH, 1.0);
    EXPECT_EQ(run.settings.alphaRadians, 0.017453292519943295);
    EXPECT_EQ(run.runMode, 2);
    // The output names are derived in the same step, from the database name: site.csv gives
    // site_rms.csv.
    EXPECT_EQ(run.names.rmsTable, "site_rms.csv");
    EXPECT_EQ(out.find("Input file Summary:  \n"), 0u) << out;
}

// SOLVER adds its line after the RMS threshold only for 1: with 0 (or any
// other value) the summary is byte for byte the one without the key.
TEST(Summary, OnlyTheSecondSolverAddsALine) {
    const auto summaryWith = [](int32_t solver) {
        Settings s;
        s.SOLVER = solver;
        char *text = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&text, &size);
        printSummary(out, s, OutputNames{}, "db.csv");
        fclose(out);
        const std::string summary(text, size);
        free(text);
        return summary;
    };
    const std::string documented = summaryWith(0);
    EXPECT_EQ(documented.find("solver"), std::string::npos);
    EXPECT_EQ(summaryWith(2), documented);
    EXPECT_EQ(summaryWith(-1), documented);
    const std::string rmsLine = "   RMS threshold = 0.040000 \n";
    // The expected text is the plain summary with one line put in right after the RMS threshold,
    // so any other difference fails too.
    std::string second = documented;
    second.insert(second.find(rmsLine) + rmsLine.size(),
                  "   Registration solver:  plane fits of every point both ways, survey least "
                  "squares \n");
    EXPECT_EQ(summaryWith(1), second);
}

// THREADS and MAXMEMORY values no run can take: at the menu a warning and the
// key's default, under --mode an error and no run. Before, THREADS -1 and
// MAXMEMORY -1 were taken silently, and THREADS 99999999999 (which "%i"
// wraps to 1215752191) asked for a billion workers.
struct RefusedValue : ScratchTest {};
TEST_F(RefusedValue, TakesTheDefaultAtTheMenuAndStopsUnderMode) {
    // Each line is the first of its settings file, which is why the messages say ":1:". The
    // wrapped value is 99999999999 - 23 * 4294967296 = 1215752191, and the message shows that
    // number, not the one typed. A nan is neither below 0 nor above it, so a plain test for "less
    // than 0" would let it through.
    const struct {
        const char *line;
        const char *message; // after "varnel: warning: FILE:1: " or "varnel: error: FILE:1: "
    } cases[] = {
        {"THREADS -1", "THREADS is -1: it must be 0 (one worker per core) to 1024"},
        {"THREADS 99999999999",
         "THREADS is 1215752191: it must be 0 (one worker per core) to 1024"},
        {"THREADS 1025", "THREADS is 1025: it must be 0 (one worker per core) to 1024"},
        {"MAXMEMORY -1", "MAXMEMORY is -1: it must be 0 (half the physical memory) or more"},
        {"MAXMEMORY nan", "MAXMEMORY is nan: it must be 0 (half the physical memory) or more"},
    };
    const Settings defaults;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string file = (dir / "ipcreg.txt").string();
        // A good key follows the refused one, to show that reading goes on past it.
        spit(file, std::string(c.line) + "\nMAXITER 7\n");
        // The key is the text before the blank, "THREADS" or "MAXMEMORY"; both fall back to 0.
        const std::string key = std::string(c.line).substr(0, std::string(c.line).find(' '));
        const std::string fallback = "; " + key + " 0 is used";

        RunState run;
        const Captured menu = capture([&] {
            // The third field tells the two ways of running apart: false is the menu, true is
            // --mode. The same file is read both ways.
            EXPECT_TRUE(readRunSettings(run, "varnel", {file, {}, false, false, ""}));
        });
        EXPECT_EQ(menu.err,
                  "varnel: warning: " + file + ":1: " + std::string(c.message) + fallback + "\n");
        EXPECT_EQ(run.settings.THREADS, 0);
        EXPECT_EQ(run.settings.MAXMEMORY, 0);
        // The derived values must be the defaults as well, so the refused number has not reached
        // the worker count or the memory budget.
        EXPECT_EQ(run.settings.workers, defaults.workers);
        EXPECT_EQ(run.settings.memoryBudget, defaults.memoryBudget);
        EXPECT_EQ(run.settings.MAXITER, 7) << "the other keys are read as usual";

        // A fresh state, so nothing from the menu run carries over.
        RunState strict;
        const Captured mode = capture([&] {
            EXPECT_FALSE(readRunSettings(strict, "varnel", {file, {}, true, false, ""}));
        });
        // Under --mode the message names no fallback, and a closing line says that the run
        // stopped.
        EXPECT_EQ(mode.err, "varnel: error: " + file + ":1: " + std::string(c.message) +
                                "\nvarnel: stopped by the input checks above; nothing was "
                                "written\n");
    }
    // The ends of the range are taken without a word.
    for (const char *line : {"THREADS 0", "THREADS 1024", "MAXMEMORY 0", "MAXMEMORY 0.5"}) {
        // Both limits of THREADS are allowed, and MAXMEMORY may be a fraction.
        spit(dir / "ipcreg.txt", std::string(line) + "\n");
        RunState run;
        const Captured io = capture([&] {
            EXPECT_TRUE(readRunSettings(run, "varnel",
                                        {(dir / "ipcreg.txt").string(), {}, false, false, ""}));
        });
        EXPECT_EQ(io.err, "") << line;
    }
}
