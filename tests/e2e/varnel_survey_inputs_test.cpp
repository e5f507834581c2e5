// varnel's inputs as an installed program meets them: where the settings
// come from, settings values and database rows that are not what they seem,
// each with its message and status under --mode and at the menu.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pointfiles/bov.h"
#include "tests/support/run_program.h"

using namespace pointfiles;

namespace {

const char *const kHeader =
    "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n";
const char *const kRow1 =
    "511997,5400000,101.6,0,0,0,511997,5400000,101.6,0,0.02,0.02,0.02,0,1,1,A\n";
const char *const kRow2 =
    "512003,5400001,101.62,0,0,0,512003,5400001,101.6,0,0.02,0.02,0.02,0,2,1,A\n";

const std::string kNotice = "Could not open master input file ";

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

std::string iterationsLine(int maxIter) {
    return "   Number of iterations for rotations:  " + std::to_string(maxIter) + " \n";
}

} // namespace

// The program in bin/, the survey in site/, the run started from the folder
// above both, as an installed varnel is started on a survey.
struct VarnelInputs : ScratchTest {
    fs::path bin, site;
    void SetUp() override {
        ScratchTest::SetUp();
        bin = dir / "bin";
        site = dir / "site";
        fs::create_directories(bin);
        fs::create_directories(site);
        fs::create_symlink(VARNEL_EXE, bin / "varnel");
        writeSurvey(std::string(kHeader) + kRow1 + kRow2);
    }
    void writeSurvey(const std::string &rows) {
        spit(site / "survey.csv", rows);
        for (const char *name : {"survey_001_001_A.bov", "survey_002_001_A.bov"}) {
            const BovPoint one{0, 0, 0, 0};
            FILE *f = fopen((site / name).c_str(), "wb");
            ASSERT_TRUE(f && writeBovRecords(f, &one, 1));
            fclose(f);
        }
    }
    ProgramRun varnel(const std::vector<std::string> &args, const std::string &input = "") {
        return runProgram((bin / "varnel").string(), args, input, dir, (bin / "varnel").string());
    }
    // Run mode 3 under --mode, or the menu's 9 (no operation), on site/survey.csv.
    ProgramRun byMode(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--mode", "3", "site/survey.csv"});
        return varnel(options);
    }
    ProgramRun atMenu() { return varnel({"site/survey.csv"}, "9\n\n\n"); }
};

// ipcreg.txt beside the program, else beside the database, else the
// defaults; --settings overrides both. Standard error names the file read
// under options; at the menu only the file beside the database, which the
// documented program never read, is named.
TEST_F(VarnelInputs, SettingsAreFoundBesideTheProgramThenBesideTheDatabase) {
    const std::string besideProgram = (bin / "ipcreg.txt").string();
    const struct {
        const char *what;
        bool programFile, databaseFile;
        std::vector<std::string> options;
        int maxIter;
        std::string modeErr, menuErr;
        bool notice; // the documented three lines on stdout
    } cases[] = {
        {"both: the program's wins",
         true,
         true,
         {},
         11,
         "varnel: settings read from " + besideProgram + "\n",
         "",
         false},
        {"only beside the database",
         false,
         true,
         {},
         22,
         "varnel: settings read from site/ipcreg.txt (beside the database; there is no " +
             besideProgram + ")\n",
         "varnel: settings read from site/ipcreg.txt (beside the database; there is no " +
             besideProgram + ")\n",
         false},
        {"neither",
         false,
         false,
         {},
         5,
         "varnel: no settings file: neither " + besideProgram +
             " nor site/ipcreg.txt can be read; the defaults are used\n",
         "",
         true},
        {"--settings over both",
         true,
         true,
         {"--settings", "other.txt"},
         33,
         "varnel: settings read from other.txt\n",
         "",
         false},
    };
    spit(dir / "other.txt", "MAXITER 33\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(bin / "ipcreg.txt");
        fs::remove(site / "ipcreg.txt");
        if (c.programFile)
            spit(bin / "ipcreg.txt", "MAXITER 11\n");
        if (c.databaseFile)
            spit(site / "ipcreg.txt", "MAXITER 22\n");
        const ProgramRun mode = byMode(c.options);
        EXPECT_EQ(mode.status, 0) << mode.err;
        EXPECT_EQ(mode.err, c.modeErr);
        EXPECT_TRUE(contains(mode.out, iterationsLine(c.maxIter))) << mode.out;
        EXPECT_EQ(mode.out.rfind(kNotice + besideProgram + "\n", 0) == 0, c.notice) << mode.out;
        if (!c.options.empty())
            continue; // --settings belongs to option runs
        const ProgramRun menu = atMenu();
        EXPECT_EQ(menu.status, 0);
        EXPECT_EQ(menu.err, c.menuErr);
        EXPECT_TRUE(contains(menu.out, iterationsLine(c.maxIter)));
        EXPECT_EQ(menu.out.rfind(kNotice + besideProgram + "\n", 0) == 0, c.notice) << menu.out;
    }
}
