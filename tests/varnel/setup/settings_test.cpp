// The settings file: its path, the line rule, the defaults, the menu answer
// and the summary lines that depend on a setting.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/varnel/setup/console_capture.h"
#include "varnel/app/console.h"
#include "varnel/app/load_settings.h"
#include "varnel/setup/output_names.h"
#include "varnel/setup/settings_file.h"

using namespace varnel;

namespace {

// Every setting in the order of the settings file's keys.
const char *const kKeys[] = {"GPSMINDIST",
                             "GPSMAXDIST",
                             "TRANSX",
                             "TRANSY",
                             "ZEROPAD",
                             "ZMIN",
                             "ZMAX",
                             "dCX",
                             "dCY",
                             "dCZ",
                             "NUMPPC",
                             "MINNUMPTS",
                             "MINDISTINITIAL",
                             "MINDISTFINAL",
                             "MAXDISTINITIAL",
                             "MAXDISTFINAL",
                             "REGMODE",
                             "MAXREPEAT",
                             "MAXITER",
                             "ALPHATHRESH",
                             "RMSTHRESH"};

std::vector<double> fieldsOf(const Settings &s) {
    return {s.GPSMINDIST,
            s.GPSMAXDIST,
            s.TRANSX,
            s.TRANSY,
            double(s.ZEROPAD),
            s.ZMIN,
            s.ZMAX,
            s.dCX,
            s.dCY,
            s.dCZ,
            double(s.NUMPPC),
            double(s.MINNUMPTS),
            s.MINDISTINITIAL,
            s.MINDISTFINAL,
            s.MAXDISTINITIAL,
            s.MAXDISTFINAL,
            double(s.REGMODE),
            double(s.MAXREPEAT),
            double(s.MAXITER),
            s.ALPHATHRESH,
            s.RMSTHRESH};
}

const std::vector<double> kDefaults = {0,    100, 0, 0,   1,   -1e10, 1e10, 1.0, 1.0,     1.0, 10,
                                       1000, 0,   0, 0.5, 0.1, 1,     3,    5,   1.75e-5, 0.04};

} // namespace

TEST(SettingDefaults, TableAndRecordAgreeWithTheDocumentedDefaults) {
    EXPECT_EQ(fieldsOf(Settings{}), kDefaults);
    Settings junk;
    for (const char *key : kKeys)
        applySettingLine(junk, (std::string(key) + " 77").c_str());
    applySettingDefaults(junk);
    EXPECT_EQ(fieldsOf(junk), kDefaults);
}

// A key with a value sets its own setting and no other one: catches a row
// wired to the wrong field or read with the wrong conversion.
TEST(SettingLine, EachKeySetsOnlyItsOwnSetting) {
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        Settings s;
        const std::string line = std::string(kKeys[i]) + " 7\n";
        EXPECT_TRUE(applySettingLine(s, line.c_str())) << line;
        std::vector<double> expected = kDefaults;
        expected[i] = 7;
        EXPECT_EQ(fieldsOf(s), expected) << line;
    }
}

struct LineCase {
    const char *line;
    bool taken;      // the line begins with a key
    int32_t maxiter; // MAXITER afterwards (default 5)
    double zmin;     // ZMIN afterwards (default -1e10)
};

TEST(SettingLine, FollowsTheKeyRuleAndTheCConversions) {
    const LineCase cases[] = {
        {"MAXITER 7\n", true, 7, -1e10},
        {"MAXITER 010\n", true, 8, -1e10},   // "%i": octal
        {"MAXITER 0x10\n", true, 16, -1e10}, // "%i": hexadecimal
        {"MAXITER 08\n", true, 0, -1e10},    // octal stops at the 8
        {"MAXITER   -3\n", true, -3, -1e10},
        {"MAXITER 7.9\n", true, 7, -1e10},
        {"MAXITER 7 # seven\r\n", true, 7, -1e10},
        {"MAXITER abc\n", true, 5, -1e10}, // no value: kept
        {"MAXITER \n", true, 5, -1e10},
        {"MAXITER=7\n", false, 5, -1e10},
        {"MAXITER\t7\n", false, 5, -1e10},
        {" MAXITER 7\n", false, 5, -1e10},
        {"maxiter 7\n", false, 5, -1e10},
        {"MAXITERS 7\n", false, 5, -1e10},
        {"MAXITER", false, 5, -1e10},
        {"#MAXITER 7\n", false, 5, -1e10},
        {"", false, 5, -1e10},
        {"ZMIN -2.5\n", true, 5, -2.5},
        {"ZMIN 1e3\n", true, 5, 1000},
        {"ZMIN 0x1p4\n", true, 5, 16}, // "%lf" takes hexadecimal floats too
        {"ZMIN 12,5\n", true, 5, 12},
        {"ZMIN -\n", true, 5, -1e10},
        {"ZMIN  MAXITER 7\n", true, 5, -1e10}, // a line is one key only
    };
    for (const LineCase &c : cases) {
        Settings s;
        EXPECT_EQ(applySettingLine(s, c.line), c.taken) << '"' << c.line << '"';
        EXPECT_EQ(s.MAXITER, c.maxiter) << '"' << c.line << '"';
        EXPECT_EQ(s.ZMIN, c.zmin) << '"' << c.line << '"';
    }
}

TEST(SettingLine, VeryLongLinesAreReadWithoutAFixedBuffer) {
    Settings s;
    const std::string spaced = "MAXITER " + std::string(5000, ' ') + "9";
    EXPECT_TRUE(applySettingLine(s, spaced.c_str()));
    EXPECT_EQ(s.MAXITER, 9);
    const std::string digits = "ZMIN 2." + std::string(5000, '0') + "1 " + std::string(3000, 'x');
    EXPECT_TRUE(applySettingLine(s, digits.c_str()));
    EXPECT_EQ(s.ZMIN, 2.0);
}

TEST(SettingsPath, SitsNextToTheProgramPath) {
    const struct {
        const char *program, *settings;
    } cases[] = {
        {"/opt/survey/bin/varnel", "/opt/survey/bin/ipcreg.txt"},
        {"C:\\tools\\varnel.exe", "C:\\tools\\ipcreg.txt"},
        {"./varnel", "./ipcreg.txt"},
        {"a/b\\varnel", "a/b\\ipcreg.txt"},
        {"a\\b/varnel", "a\\b/ipcreg.txt"},
        {"varnel", "ipcreg.txt"},
        {"", "ipcreg.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(settingsPathFor(c.program), c.settings) << c.program;
}

struct SettingsFile : ScratchTest {};

TEST_F(SettingsFile, OnlyCommentsGiveTheDefaults) {
    spit(dir / "ipcreg.txt", "# settings\n#MAXITER 9\n# ZMIN 3\n");
    Settings s;
    ASSERT_TRUE(readSettingsFile(s, (dir / "ipcreg.txt").string()));
    EXPECT_EQ(fieldsOf(s), kDefaults);
}

TEST_F(SettingsFile, TheLastLineOfAKeyWinsAndLongLinesAreReadInPieces) {
    // A 1100-character comment: its piece after character 1023 begins with a key.
    const std::string longComment = "#" + std::string(1022, '-') + "NUMPPC 33\n";
    spit(dir / "ipcreg.txt",
         "MAXITER 2\nRMSTHRESH 0.5\nMAXITER 9\r\n" + longComment + "ZEROPAD 0\n");
    Settings s;
    ASSERT_TRUE(readSettingsFile(s, (dir / "ipcreg.txt").string()));
    EXPECT_EQ(s.MAXITER, 9);
    EXPECT_EQ(s.RMSTHRESH, 0.5);
    EXPECT_EQ(s.NUMPPC, 33);
    EXPECT_EQ(s.ZEROPAD, 0);
}

TEST_F(SettingsFile, MissingFileOrFolderIsReportedAndChangesNothing) {
    fs::create_directory(dir / "folder");
    Settings s;
    s.MAXITER = 42;
    EXPECT_FALSE(readSettingsFile(s, (dir / "none.txt").string()));
    EXPECT_FALSE(readSettingsFile(s, (dir / "folder").string()));
    EXPECT_EQ(s.MAXITER, 42);
}

TEST(OutputNames, DropTheLastFourCharactersAndAddTheirEndings) {
    OutputNames n;
    deriveOutputNames(n, "scans.csv");
    EXPECT_EQ(n.registrationTable, "scans_reg.csv");
    EXPECT_EQ(n.updatedDatabase, "scans_updated.csv");
    EXPECT_EQ(n.rotationTable, "scans_rot.csv");
    EXPECT_EQ(n.rmsTable, "scans_rms.csv");
    EXPECT_EQ(n.runLog, "scans_log.txt");
    deriveOutputNames(n, "survey");
    EXPECT_EQ(n.registrationTable, "su_reg.csv");
    EXPECT_EQ(n.runLog, "su_log.txt");
    deriveOutputNames(n, "D:\\survey\\scans.csv");
    EXPECT_EQ(n.registrationTable, "D:\\survey\\scans_reg.csv");
}

TEST(OutputNames, APathShorterThanFourCharactersHasNoBase) {
    EXPECT_FALSE(hasNameBase(""));
    EXPECT_FALSE(hasNameBase("a.c"));
    EXPECT_TRUE(hasNameBase(".csv"));
    EXPECT_EQ(nameBase(".csv"), "");
    EXPECT_EQ(nameBase("a.c"), "");
}

// The answer is "%i" and one more character; the rest stays for the pauses.
TEST(MenuAnswer, ReadsANumberAndOneCharacter) {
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
    deriveSettingValues(run.settings);
    deriveOutputNames(run.names, "s.csv");
    ConsoleCapture console(dir, "4\nrest");
    printSummaryAndMenu(run, "s.csv");
    const std::string out = console.finish();
    EXPECT_EQ(run.runMode, 4);
    EXPECT_EQ(run.settings.ALPHATHRESH, 2.0) << "the key stays as read";
    EXPECT_EQ(run.settings.alphaRadians, 2.0 * 0.017453292519943295);
    EXPECT_NE(out.find("   Alpha threshold = 2.000000 \n"), std::string::npos) << out;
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
    loadSettings(run, (dir / "varnel").c_str(), "site.csv");
    const std::string out = console.finish();
    EXPECT_EQ(run.settings.cubeSize[0], 0.5);
    EXPECT_EQ(run.settings.cubeSize[1], 0.25);
    EXPECT_EQ(run.settings.cubeSize[2], 2.0);
    EXPECT_EQ(run.settings.MAXITER, 5);
    EXPECT_EQ(run.settings.ALPHATHRESH, 1.0);
    EXPECT_EQ(run.settings.alphaRadians, 0.017453292519943295);
    EXPECT_EQ(run.runMode, 2);
    EXPECT_EQ(run.names.rmsTable, "site_rms.csv");
    EXPECT_EQ(out.find("Input file Summary:  \n"), 0u) << out;
}
