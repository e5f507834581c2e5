// varnel's inputs as an installed program meets them: where the settings
// come from, settings values and database rows that are not what they seem,
// each with its message and status under --mode and at the menu.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

// A settings value that converts only in part, or that is out of range, is
// named with its file and line: an error that stops a run of --mode before
// anything is written, a warning at the menu, where the run goes on with the
// part that converts, as the documented program reads it.
TEST_F(VarnelInputs, SettingsValuesMustConvertWholeAndLieInRange) {
    const std::string file = (bin / "ipcreg.txt").string();
    const struct {
        const char *settings;
        std::vector<std::string> messages; // after "varnel: LEVEL: FILE:"
        int maxIter;                       // at the menu
    } cases[] = {
        {"MAXDISTFINAL 0,2\n",
         {"1: the value \"0,2\" of MAXDISTFINAL does not convert whole (write the number alone, "
          "with a decimal point): MAXDISTFINAL is read as 0",
          "1: MAXDISTFINAL (0) is not above MINDISTINITIAL (0): no correspondence can be kept"},
         5},
        {"MAXITER 9\nRMSTHRESH 0.06m\n",
         {"2: the value \"0.06m\" of RMSTHRESH does not convert whole (write the number alone, "
          "with a decimal point): RMSTHRESH is read as 0.06"},
         9},
        {"GPSMAXDIST 50 metres\r\n",
         {"1: the value \"50 metres\" of GPSMAXDIST does not convert whole (write the number "
          "alone, with a decimal point): GPSMAXDIST is read as 50"},
         5},
        {"MAXITER 2.5\n",
         {"1: the value \"2.5\" of MAXITER does not convert whole (write the number alone, with a "
          "decimal point): MAXITER is read as 2"},
         2},
        {"dCX 0\n", {"1: dCX is 0: it must be above 0"}, 5},
        {"# no iterations\nMAXITER 0\n", {"2: MAXITER is 0: it must be at least 1"}, 0},
        {"NUMPPC -3\n", {"1: NUMPPC is -3: it must be at least 1"}, 5},
        {"LASEXPORT 3\nPLYEXPORT 1\nSOLVER 3\nADJUSTXY -1\n",
         {"3: SOLVER is 3: it must be 0 or 1", "1: LASEXPORT is 3: it must be 0, 1 or 2",
          "4: ADJUSTXY is -1: it must be 0 or 1"},
         5},
        {"VOXELSIZE -0.5\n", {"1: VOXELSIZE is -0.5: it must be at least 0"}, 5},
        {"ZMIN 10\nZMAX 5\n", {"2: ZMAX (5) is below ZMIN (10): every point is dropped"}, 5},
        {"GPSMINDIST 20\nGPSMAXDIST 10\n",
         {"2: GPSMAXDIST (10) is below GPSMINDIST (20): no pair of scans can be compared"},
         5},
        {"MINDISTINITIAL 0.2\n",
         {"1: MAXDISTFINAL (0.1) is not above MINDISTINITIAL (0.2): no correspondence can be kept"},
         5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        spit(bin / "ipcreg.txt", c.settings);
        std::string errors = "varnel: settings read from " + file + "\n", warnings;
        for (const std::string &m : c.messages) {
            errors += "varnel: error: " + file + ":" + m + "\n";
            warnings += "varnel: warning: " + file + ":" + m + "\n";
        }
        const ProgramRun mode = byMode();
        EXPECT_EQ(mode.status, 1);
        EXPECT_EQ(mode.err,
                  errors + "varnel: stopped by the input checks above; nothing was written\n");
        EXPECT_EQ(mode.out, "");
        EXPECT_FALSE(fs::exists(site / "survey_log.txt")) << "nothing is written";

        const ProgramRun menu = atMenu();
        EXPECT_EQ(menu.status, 0);
        EXPECT_EQ(menu.err, warnings);
        EXPECT_TRUE(contains(menu.out, iterationsLine(c.maxIter)));
        fs::remove(site / "survey_log.txt");
    }
}

// A database row must convert field by field and hold seventeen fields; a
// PID may stand on one row only. Under --mode each is an error that stops
// the run before anything is written; at the menu a warning, the row that
// does not convert left out and both rows of a PID kept. Two set-ups less
// than a centimetre apart are a warning either way.
TEST_F(VarnelInputs, DatabaseRowsMustConvertWholeAndHoldOnePidEach) {
    spit(bin / "ipcreg.txt", "MAXITER 5\n");
    const std::string row2 = "512003,5400001,101.62,0,0,0,512003,5400001,101.6,0,0.02,0.02,0.02,";
    const struct {
        const char *what;
        std::string row; // line 4, after kRow1 and kRow2
        std::string message;
        bool kept; // at the menu
        bool stops;
    } cases[] = {
        {"garbage inside a number",
         "512009,5400001,101.62,0,0,0,512009,5400001,28x4.0492,0,0.02,0.02,0.02,0,3,1,A\n",
         ":4: the value \"28x4.0492\" of column GZ does not convert whole: the row is left out",
         false, true},
        {"an integer column written with decimals", row2 + "0,3.0,1,A\n",
         ":4: the value \"3.0\" of column PID does not convert whole: the row is left out", false,
         true},
        {"an eighteenth field", row2 + "0,3,1,A,spare\n",
         ":4: the row has more than seventeen fields (after PID, BSID: \"A,spare\"): it is left "
         "out",
         false, true},
        {"a PID twice",
         "512009,5400001,101.62,0,0,0,512009,5400001,101.6,0,0.02,0.02,0.02,0,1,2,B\n",
         ":4: PID 1 (BSID 2, LID B) is already the PID of line 2 (BSID 1, LID A): each scan "
         "needs a PID of its own",
         true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeSurvey(std::string(kHeader) + kRow1 + kRow2 + c.row);
        const ProgramRun mode = byMode();
        EXPECT_EQ(mode.status, 1);
        EXPECT_EQ(mode.err, "varnel: settings read from " + (bin / "ipcreg.txt").string() +
                                "\nvarnel: error: site/survey.csv" + c.message +
                                "\nvarnel: stopped by the input checks above; nothing was "
                                "written\n");
        EXPECT_FALSE(fs::exists(site / "survey_log.txt")) << "nothing is written";

        const ProgramRun menu = atMenu();
        EXPECT_EQ(menu.status, 0);
        // The third scan has no point file: it is named too when it is kept.
        std::string expected = "varnel: warning: site/survey.csv" + c.message + "\n";
        if (c.kept)
            expected += "varnel: warning: scan file site/survey_001_002_B.bov is missing\n";
        EXPECT_EQ(menu.err, expected);
        EXPECT_TRUE(contains(menu.out, "Loading 3 Scans from file site/survey.csv \n"));
        EXPECT_EQ(contains(menu.out, "site/survey_001_002_B.bov \n"), c.kept);
        fs::remove(site / "survey_log.txt");
    }

    // Placed 4 mm apart, the scans are named; the run goes on.
    writeSurvey(std::string(kHeader) + kRow1 +
                "511997.004,5400000,101.6,0,0,0,511997.004,5400000,101.6,0,0.02,0.02,0.02,0,2,1,"
                "A\n");
    const std::string close = "varnel: warning: scans 1 and 2 stand 0.004 apart horizontally, "
                              "less than a centimetre: they cannot be registered against each "
                              "other\n";
    const ProgramRun mode = byMode();
    EXPECT_EQ(mode.status, 0);
    EXPECT_EQ(mode.err,
              "varnel: settings read from " + (bin / "ipcreg.txt").string() + "\n" + close);
    const ProgramRun menu = atMenu();
    EXPECT_EQ(menu.status, 0);
    EXPECT_EQ(menu.err, close);
    // Out of the pair window, they are never compared and not named.
    spit(bin / "ipcreg.txt", "GPSMINDIST 0.5\n");
    EXPECT_EQ(atMenu().err, "");
}

// The names of every file and folder under `root`, sorted.
static std::vector<std::string> treeOf(const fs::path &root) {
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(e.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A row that converts whole but holds a value no scan can have: a number that
// is not finite, an id beyond 32 bits (which "%i" would wrap), a LID that
// would name the scan's files outside the database's folder. Under --mode an
// error naming the line stops the run before anything is written, also
// beside the survey's folder; at the menu a warning, and the row left out.
TEST_F(VarnelInputs, DatabaseValuesNoScanCanHaveAreRefusedWithTheirLine) {
    const std::string start = "512009,5400001,101.62,0,0,";
    const std::string gps = "512009,5400001,101.6,0,0.02,0.02,0.02,0,";
    const std::string level = start + "0," + gps;
    const struct {
        const char *what;
        std::string row; // line 4, after kRow1 and kRow2
        std::string message;
    } cases[] = {
        {"nan as a yaw", start + "nan," + gps + "3,1,A\n",
         ":4: the value \"nan\" of column Yaw is not a finite number: the row is left out"},
        {"inf as GX", start + "0,-inf,5400001,101.6,0,0.02,0.02,0.02,0,3,1,A\n",
         ":4: the value \"-inf\" of column GX is not a finite number: the row is left out"},
        {"a PID past 32 bits", level + "99999999999,1,A\n",
         ":4: the value \"99999999999\" of column PID lies outside -2147483648 to 2147483647: "
         "the row is left out"},
        {"a BSID past 32 bits in hexadecimal", level + "3,0x100000001,A\n",
         ":4: the value \"0x100000001\" of column BSID lies outside -2147483648 to 2147483647: "
         "the row is left out"},
        {"a LID that climbs out of the folder", level + "3,1,/../../ESC\n",
         ":4: the LID \"/../../ESC\" holds \"/\", \"\\\", \"..\" or a control character: the "
         "scan's files would lie outside the database's folder: the row is left out"},
        {"a LID with a backslash", level + "3,1,A\\B\n",
         ":4: the LID \"A\\B\" holds \"/\", \"\\\", \"..\" or a control character: the scan's "
         "files would lie outside the database's folder: the row is left out"},
        {"a LID of two dots", level + "3,1,..\n",
         ":4: the LID \"..\" holds \"/\", \"\\\", \"..\" or a control character: the scan's "
         "files would lie outside the database's folder: the row is left out"},
        {"a LID with a control character",
         level + "3,1,A\x01"
                 "B\n",
         ":4: the LID \"A\\x01B\" holds \"/\", \"\\\", \"..\" or a control character: the "
         "scan's files would lie outside the database's folder: the row is left out"},
    };
    spit(bin / "ipcreg.txt", "MAXITER 5\n");
    // The folder a LID "/../../ESC" climbs through.
    fs::create_directories(site / "survey_003_001_");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeSurvey(std::string(kHeader) + kRow1 + kRow2 + c.row);
        const std::vector<std::string> before = treeOf(dir);
        const ProgramRun mode = varnel({"--mode", "3,4,5,7", "site/survey.csv"});
        EXPECT_EQ(mode.status, 1);
        EXPECT_EQ(mode.err, "varnel: settings read from " + (bin / "ipcreg.txt").string() +
                                "\nvarnel: error: site/survey.csv" + c.message +
                                "\nvarnel: stopped by the input checks above; nothing was "
                                "written\n");
        EXPECT_EQ(treeOf(dir), before) << "nothing is written, inside the folder or beside it";

        const ProgramRun menu = atMenu();
        EXPECT_EQ(menu.status, 0);
        EXPECT_EQ(menu.err, "varnel: warning: site/survey.csv" + c.message + "\n");
        EXPECT_TRUE(contains(menu.out, "Loading 3 Scans from file site/survey.csv \n"));
        EXPECT_FALSE(contains(menu.out, "site/survey_003_")) << "the row is left out";
        fs::remove(site / "survey_log.txt");
        fs::remove(site / "survey_run.json");
    }
}

// Every run leaves beside its database a record of how it was made: every
// key with its value and source, the run modes with their status, and the
// files read and written with their sizes; nothing else is left behind.
TEST_F(VarnelInputs, TheRunRecordSaysHowTheRunWasMade) {
    spit(bin / "ipcreg.txt", "MAXITER 9\n# threshold of the site\nRMSTHRESH 0.05\n");
    const ProgramRun r = varnel({"--set", "RMSTHRESH=0.045", "--mode", "3", "site/survey.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json record = nlohmann::json::parse(slurp(site / "survey_run.json"));
    EXPECT_EQ(record["program"], "varnel");
    EXPECT_EQ(record["version"], SURVEY_VERSION);
    EXPECT_EQ(record["commandLine"],
              (std::vector<std::string>{(bin / "varnel").string(), "--set", "RMSTHRESH=0.045",
                                        "--mode", "3", "site/survey.csv"}));
    EXPECT_EQ(record["directory"], fs::canonical(dir).string()) << "relative paths start there";
    EXPECT_LE(record["start"].get<std::string>(), record["end"].get<std::string>());
    EXPECT_EQ(record["settingsFile"], (bin / "ipcreg.txt").string());
    const nlohmann::json &settings = record["settings"];
    EXPECT_EQ(settings.size(), 33u) << "every key";
    EXPECT_EQ(settings["MAXITER"], (nlohmann::json{{"value", 9},
                                                   {"default", 5},
                                                   {"source", "file"},
                                                   {"file", (bin / "ipcreg.txt").string()},
                                                   {"line", 1}}));
    EXPECT_EQ(settings["RMSTHRESH"], (nlohmann::json{{"value", 0.045},
                                                     {"default", 0.04},
                                                     {"source", "--set"},
                                                     {"assignment", "RMSTHRESH=0.045"}}));
    EXPECT_EQ(settings["NUMPPC"],
              (nlohmann::json{{"value", 10}, {"default", 10}, {"source", "default"}}));
    EXPECT_EQ(record["solver"], 0);
    EXPECT_EQ(record["runModes"], nlohmann::json::parse(R"([{"mode": 3, "status": "done"}])"));
    EXPECT_EQ(record["exitStatus"], 0);

    std::vector<std::pair<std::string, uintmax_t>> inputs, outputs;
    for (const auto &f : record["inputs"])
        inputs.emplace_back(f["path"], f["size"]);
    for (const auto &f : record["outputs"]) {
        outputs.emplace_back(f["path"], f["size"]);
        EXPECT_TRUE(f["modified"].is_string());
    }
    const auto sizeOf = [&](const std::string &path) { return fs::file_size(dir / path); };
    EXPECT_EQ(inputs, (std::vector<std::pair<std::string, uintmax_t>>{
                          {"site/survey.csv", sizeOf("site/survey.csv")},
                          {(bin / "ipcreg.txt").string(), fs::file_size(bin / "ipcreg.txt")},
                          {"site/survey_001_001_A.bov", 16},
                          {"site/survey_002_001_A.bov", 16}}));
    EXPECT_EQ(outputs,
              (std::vector<std::pair<std::string, uintmax_t>>{
                  {"site/survey_log.txt", 0},
                  {"site/survey_001_001_A_sop.dat", sizeOf("site/survey_001_001_A_sop.dat")},
                  {"site/survey_002_001_A_sop.dat", sizeOf("site/survey_002_001_A_sop.dat")}}));
    size_t files = 0;
    for (const auto &e : fs::directory_iterator(site))
        files += e.path().filename().string().find("_run.json.") == std::string::npos;
    EXPECT_EQ(files, 7u) << "the database, two scans, two matrices, the log, the record";

    // A run stopped by the input checks writes nothing, its record included.
    fs::remove(site / "survey_run.json");
    spit(bin / "ipcreg.txt", "MAXITER 0\n");
    EXPECT_EQ(byMode().status, 1);
    EXPECT_FALSE(fs::exists(site / "survey_run.json"));
}
