// The settings file: its path, the line rule, the defaults and the output
// names.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "varnel/setup/output_names.h"
#include "varnel/setup/settings_file.h"
#include "varnel/setup/settings_table.h"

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

// Flattens the record in the order of kKeys, so that one index names a key, its field and its
// default. A new setting has to go into all three lists at the same place. Whole numbers become
// doubles so that a single vector comparison covers every listed field.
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

// Same order as kKeys: index 5 is ZMIN with -1e10, index 18 is MAXITER with 5.
const std::vector<double> kDefaults = {0,    100, 0, 0,   1,   -1e10, 1e10, 1.0, 1.0,     1.0, 10,
                                       1000, 0,   0, 0.5, 0.1, 1,     3,    5,   1.75e-5, 0.04};

} // namespace

TEST(SettingDefaults, TableAndRecordAgreeWithTheDocumentedDefaults) {
    EXPECT_EQ(fieldsOf(Settings{}), kDefaults);
    // The defaults come from two places, the record's own initial values and applySettingDefaults.
    // Setting each key to 77, which is no key's default, exposes a field that the second one
    // forgets to reset.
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
        // A fresh record for each key keeps the value set in one round out of the next comparison.
        Settings s;
        const std::string line = std::string(kKeys[i]) + " 7\n";
        EXPECT_TRUE(applySettingLine(s, line.c_str())) << line;
        std::vector<double> expected = kDefaults;
        // 7 is not among the defaults, so a key that writes nothing fails here as surely as one
        // that writes to the wrong field.
        expected[i] = 7;
        EXPECT_EQ(fieldsOf(s), expected) << line;
    }
}

struct LineCase {
    const char *line;
    // Says nothing about the value: "MAXITER abc" is taken, yet MAXITER keeps its 5.
    bool taken;      // the line begins with a key
    int32_t maxiter; // MAXITER afterwards (default 5)
    double zmin;     // ZMIN afterwards (default -1e10)
};

TEST(SettingLine, FollowsTheKeyRuleAndTheCConversions) {
    // A key counts only at the very start of the line, in its exact case and with a space right
    // after it; a tab, an equals sign or the end of the line will not do. Conversion then stops at
    // the first character that does not fit, so "12,5" gives 12.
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
    // Both settings are checked for every line, so a line for one key that disturbs the other is
    // caught too.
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
    // The final 1 stands 5001 places after the point, far below the precision of a double, so the
    // nearest value is exactly 2.0 and the comparison below can be exact.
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
    // The cut falls after the last separator of either kind, whichever comes later, on any
    // platform. Without a separator the bare file name is left, relative to the current folder.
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
    // The '#' and 1022 dashes make 1023 characters, so the next piece starts at "NUMPPC 33" and is
    // applied although it belongs to a comment line. Another piece length would move the cut and
    // change the expected NUMPPC.
    spit(dir / "ipcreg.txt",
         "MAXITER 2\nRMSTHRESH 0.5\nMAXITER 9\r\n" + longComment + "ZEROPAD 0\n");
    Settings s;
    ASSERT_TRUE(readSettingsFile(s, (dir / "ipcreg.txt").string()));
    EXPECT_EQ(s.MAXITER, 9);
    EXPECT_EQ(s.RMSTHRESH, 0.5);
    EXPECT_EQ(s.NUMPPC, 33);
    // Differs from the default 1, which shows that the line after the long comment is still read
    // from its start.
    EXPECT_EQ(s.ZEROPAD, 0);
}

TEST_F(SettingsFile, MissingFileOrFolderIsReportedAndChangesNothing) {
    fs::create_directory(dir / "folder");
    Settings s;
    // Not the default 5, so a failed read that reset the record would be noticed as well.
    s.MAXITER = 42;
    EXPECT_FALSE(readSettingsFile(s, (dir / "none.txt").string()));
    // A folder needs its own case because on Linux opening one for reading can succeed, and only
    // the read itself fails.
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
    // The rule counts characters and does not look for an extension: "survey" loses "rvey" and
    // leaves "su". Reusing n also shows that each call replaces the earlier names.
    deriveOutputNames(n, "survey");
    EXPECT_EQ(n.registrationTable, "su_reg.csv");
    EXPECT_EQ(n.runLog, "su_log.txt");
    deriveOutputNames(n, "D:\\survey\\scans.csv");
    EXPECT_EQ(n.registrationTable, "D:\\survey\\scans_reg.csv");
}

TEST(OutputNames, APathShorterThanFourCharactersHasNoBase) {
    EXPECT_FALSE(hasNameBase(""));
    EXPECT_FALSE(hasNameBase("a.c"));
    // Exactly four characters are enough, although the base is then empty. An empty nameBase
    // therefore does not tell this case from a path that is too short; hasNameBase does.
    EXPECT_TRUE(hasNameBase(".csv"));
    EXPECT_EQ(nameBase(".csv"), "");
    EXPECT_EQ(nameBase("a.c"), "");
}

// --help-settings and the man page describe every key: a key added to the
// table without its line would show an empty description.
TEST(SettingsTable, EveryKeyHasADescription) {
    // Walks the program's own table and not kKeys, so a newly added row is covered without
    // touching this test.
    for (size_t i = 0; i < kSettingRowCount; ++i) {
        const char *text = settingDescription(kSettingRows[i].key);
        EXPECT_TRUE(text && *text) << kSettingRows[i].key;
    }
    // An unknown key gives a null pointer, which is why the loop above tests the pointer before
    // the first character.
    EXPECT_EQ(settingDescription("NOSUCHKEY "), nullptr);
}
