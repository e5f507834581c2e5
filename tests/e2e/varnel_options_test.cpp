// varnel driven by a script or a batch engine: the options, the exit
// statuses, the input checks on stderr, and a --mode list against the same
// run modes answered one by one at the menu. The survey is two scans of one
// scene, the second with its yaw 0.1° off and its height 2 cm too high.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pointfiles/bov.h"
#include "tests/support/run_program.h"
#include "tests/varnel/registration/plane_scene.h"

using namespace pointfiles;

namespace {

// The points of scan 2 are sampled with this turn while its database row says yaw 0, so the
// registration has something to find. It is 0.0017453 radians, about 1.7 cm at a distance of 10 m.
constexpr double kYawError = 0.1 * 0.017453292519943295;

// Scan 2 has 101.62 in Z but 101.6 in GZ: the pose is 2 cm too high and the measured position is
// right. The scans stand at (-3, 0) and (3, 1) around the point (512000, 5400000), which are the
// places their points are sampled from.
const char *const kSurvey =
    "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
    "511997,5400000,101.6,0,0,0,511997,5400000,101.6,0,0.02,0.02,0.02,0,1,1,A\n"
    "512003,5400001,101.62,0,0,0,512003,5400001,101.6,0,0.02,0.02,0.02,0,2,1,A\n";

// A name is built from the database's stem and the row's PID, BSID and LID, the two numbers padded
// to three digits, so it has to change together with the rows above.
const char *const kScanFiles[] = {"survey_001_001_A.bov", "survey_002_001_A.bov"};

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

bool startsWith(const std::string &text, const std::string &head) {
    // compare takes at most the characters that text has, so a text shorter than head gives false
    // and does not throw.
    return text.compare(0, head.size(), head) == 0;
}

} // namespace

// A survey folder with the program linked in beside its ipcreg.txt.
struct VarnelOptions : ScratchTest {
    void SetUp() override {
        ScratchTest::SetUp();
        makeSurvey(dir);
    }
    // Static and given a folder, so that a test can lay out further surveys next to the one of
    // SetUp. The seeds are fixed, which gives each folder the same scans and makes it possible to
    // compare results byte by byte.
    static void makeSurvey(const fs::path &folder) {
        fs::create_directories(folder);
        fs::create_symlink(VARNEL_EXE, folder / "varnel");
        spit(folder / "ipcreg.txt", "MAXITER 20\n");
        spit(folder / "survey.csv", kSurvey);
        writeScan(folder / kScanFiles[0], -3, 0, 0, 11);
        writeScan(folder / kScanFiles[1], 3, 1, kYawError, 12);
    }
    static void writeScan(const fs::path &path, double x, double y, double yawError,
                          uint32_t seed) {
        // x and y count from the middle of the scene. The height of 1.6 is the same for both
        // scans, so the 2 cm error exists only in the database.
        const std::vector<BovPoint> raw =
            sampleScene(PlaneScene{}, x, y, 1.6, yawError, 40000, seed);
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f && writeBovRecords(f, raw.data(), raw.size()));
        fclose(f);
    }
    // The program runs inside the folder and under its link there, so it takes the settings, the
    // database and the scans from that folder. By default it gets no input, as in a script.
    static ProgramRun varnelIn(const fs::path &folder, const std::vector<std::string> &args,
                               const std::string &input = "") {
        return runProgram((folder / "varnel").string(), args, input, folder,
                          (folder / "varnel").string());
    }
    ProgramRun varnel(const std::vector<std::string> &args, const std::string &input = "") {
        return varnelIn(dir, args, input);
    }
    // The names of whatever lies in the folder, subfolders included. Comparing the whole set with
    // kInputs catches a file under a name that no test foresaw.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }
    const std::set<std::string> kInputs = {"ipcreg.txt", "survey.csv", kScanFiles[0], kScanFiles[1],
                                           "varnel"};
    std::string settingsPath() const { return (dir / "ipcreg.txt").string(); }
};

// The registered survey evaluated and merged in one run holds what the menu
// gives in three: run mode 1, then run modes 2 and 7 on the updated database
// in a folder of its own.
TEST_F(VarnelOptions, ModeListRunsAsTheMenuRunsOneByOne) {
    const fs::path scripted = dir / "scripted", menu = dir / "menu";
    const fs::path registered = menu / "registered";
    makeSurvey(scripted);
    makeSurvey(menu);
    // Standard input is empty, so a pause would have nothing to read. The checks below make sure
    // that neither the menu's question nor a request for a key is printed.
    const ProgramRun all = varnelIn(scripted, {"--mode", "1,2,7", "survey.csv"});
    ASSERT_EQ(all.status, 0) << all.out << all.err;
    EXPECT_EQ(all.err, "varnel: settings read from " + (scripted / "ipcreg.txt").string() + "\n");
    EXPECT_FALSE(contains(all.out, "Please verify that options are correct"));
    EXPECT_FALSE(contains(all.out, "press Enter"));
    EXPECT_FALSE(contains(all.out, "Press ENTER"));
    EXPECT_TRUE(contains(all.out, "REGISTRATION OF SCANS COMPLETE\n"));
    EXPECT_TRUE(contains(all.out, "EVALUATION OF RMS COMPLETE\n"));
    // The text has 22 characters, so this compares the very end of the output: nothing may follow
    // the completion line.
    EXPECT_EQ(all.out.substr(all.out.size() - 22), "100 percent complete \n");

    ASSERT_EQ(varnelIn(menu, {"survey.csv"}, "1\n\n\n").status, 0);
    fs::create_directories(registered);
    // The updated database goes into a new folder under the plain name survey.csv. The menu runs
    // there see the registered poses without knowing of a registration, and so write their results
    // without the updated part.
    fs::copy_file(menu / "survey_updated.csv", registered / "survey.csv");
    for (const char *name : {kScanFiles[0], kScanFiles[1], "ipcreg.txt"})
        fs::create_symlink(menu / name, registered / name);
    // A link of its own makes this folder the one where the program looks for its settings.
    fs::create_symlink(VARNEL_EXE, registered / "varnel");
    // Run mode 2 goes before 7, as in the list, because the log left in this folder is compared as
    // well.
    ASSERT_EQ(varnelIn(registered, {"survey.csv"}, "2\n\n\n").status, 0);
    ASSERT_EQ(varnelIn(registered, {"survey.csv"}, "7\n\n\n").status, 0);

    // The tables after the registration are named after the updated database,
    // the merged cloud with "_updated" before "ALL".
    const struct {
        const char *name;
        // What the registration writes is compared with the folder where run mode 1 ran; the later
        // tables, the merged cloud and the log are compared with the folder of the registered
        // survey.
        fs::path reference;
        const char *referenceName;
    } tables[] = {
        {"survey_reg.csv", menu, "survey_reg.csv"},
        {"AdjustmentReport.csv", menu, "AdjustmentReport.csv"},
        {"survey_updated.csv", menu, "survey_updated.csv"},
        {"survey_updated_rms.csv", registered, "survey_rms.csv"},
        {"survey_001_001_A_updatedALL.bov", registered, "survey_001_001_AALL.bov"},
        {"survey_001_001_A_updatedALL.boh", registered, "survey_001_001_AALL.boh"},
        {"survey_log.txt", registered, "survey_log.txt"},
    };
    for (const auto &t : tables) {
        // ASSERT stops the test at a missing file, so the comparison below does not have to deal
        // with one.
        ASSERT_TRUE(fs::exists(scripted / t.name)) << t.name;
        EXPECT_EQ(slurp(scripted / t.name), slurp(t.reference / t.referenceName)) << t.name;
    }
    EXPECT_FALSE(fs::exists(scripted / "survey_rms.csv")) << "the placed survey's table";
    // The registration really changed what the evaluation saw.
    EXPECT_NE(slurp(scripted / "survey_updated.csv"), kSurvey);
    EXPECT_EQ(slurp(scripted / "survey.csv"), kSurvey) << "the database is never touched";
}

// Status 2 stands for a command line that is wrong in itself, status 1 for a well-formed one whose
// settings file cannot be read.
struct RefusedCase {
    std::vector<std::string> args;
    int status;
    // Only the beginning is given, because the usage or more of the message follows.
    const char *errStart; // what stderr begins with
};

// Every command line that cannot run is refused before anything is read or
// written, with its reason and the usage on stderr.
TEST_F(VarnelOptions, CommandLinesThatCannotRunAreRefusedWithTheirStatus) {
    const std::string usage = "Usage: varnel [options] DATABASE [SECOND]\n";
    const RefusedCase cases[] = {
        {{"--bogus", "survey.csv"},
         2,
         "varnel: The following argument was not expected: --bogus\n"},
        {{"-x"}, 2, "varnel: The following argument was not expected: -x\n"},
        {{"--mode"}, 2, "varnel: --mode: 1 required"},
        {{"--mode", "1,6", "survey.csv"},
         2,
         "varnel: --mode: \"6\" runs only alone: a list holds run modes 1 to 5 and 7\n"},
        {{"--mode", "2,8", "survey.csv", "b.txt"},
         2,
         "varnel: --mode: \"8\" runs only alone: a list holds run modes 1 to 5 and 7\n"},
        {{"--mode", "1,2,1", "survey.csv"}, 2, "varnel: --mode: \"1\" is given twice\n"},
        {{"--mode", "9", "survey.csv"},
         2,
         "varnel: --mode: \"9\" is no run mode: the run modes are 1 to 8\n"},
        {{"--mode", "0", "survey.csv"},
         2,
         "varnel: --mode: \"0\" is no run mode: the run modes are 1 to 8\n"},
        {{"--mode", "1,,2", "survey.csv"}, 2, "varnel: --mode: \"\" is not a run mode\n"},
        {{"--mode", "1, 2", "survey.csv"}, 2, "varnel: --mode: \" 2\" is not a run mode\n"},
        {{"--mode", "2"}, 2, "varnel: no scan database (DATABASE) on the command line\n"},
        {{"--settings", "ipcreg.txt"},
         2,
         "varnel: no scan database (DATABASE) on the command line\n"},
        {{"--mode", "8", "survey.csv"},
         2,
         "varnel: --mode 8 compares two text point files: give DATABASE and SECOND\n"},
        {{"--set", "MAXITR=3", "--mode", "2", "survey.csv"},
         2,
         "varnel: --set MAXITR=3: unknown key \"MAXITR\" (nearest key: MAXITER)\n"},
        {{"--set", "MAXITER=3x", "--mode", "2", "survey.csv"},
         2,
         "varnel: --set MAXITER=3x: the value of MAXITER does not convert\n"},
        {{"--set", "MAXITER", "--mode", "2", "survey.csv"},
         2,
         "varnel: --set MAXITER: write KEY=VALUE\n"},
        {{"--settings", "none.txt", "--mode", "2", "survey.csv"},
         1,
         "varnel: error: the settings file none.txt cannot be read\n"},
        {{"--settings", ".", "survey.csv"},
         1,
         "varnel: error: the settings file . cannot be read\n"},
        {{"--quiet", "survey.csv"},
         2,
         "varnel: --quiet goes with --mode (the menu needs standard output)\n"},
    };
    for (const RefusedCase &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        const ProgramRun r = varnel(c.args);
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_TRUE(startsWith(r.err, c.errStart)) << line << "\n" << r.err;
        if (c.status == 2) {
            EXPECT_TRUE(contains(r.err, "\n" + usage)) << line;
            EXPECT_EQ(r.out, "") << line;
        }
        EXPECT_EQ(files(), kInputs) << line << ": nothing may be written";
    }
}

TEST_F(VarnelOptions, HelpAndVersionReadAndWriteNothing) {
    const ProgramRun help = varnel({"--help", "survey.csv"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(startsWith(help.out, "Usage: varnel [options] DATABASE [SECOND]\n")) << help.out;
    for (const char *option : {"--mode LIST", "--settings FILE", "--set KEY=VALUE", "--quiet",
                               "--help-settings", "--version"})
        EXPECT_TRUE(contains(help.out, option)) << option;
    EXPECT_TRUE(contains(help.out, "Example:\n  varnel --mode 1,2,7 survey.csv"));
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(varnel({"-h"}).out, help.out);

    const ProgramRun version = varnel({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "varnel " SURVEY_VERSION "\n");
    EXPECT_EQ(files(), kInputs);
}

// Under --mode, a settings line that is not read and a row that does not
// parse stop the run before anything is written.
TEST_F(VarnelOptions, InputChecksStopAModeRunBeforeAnythingIsWritten) {
    // Both faults are listed before the run stops, so a user can mend them in one go. The line
    // numbers 2 and 3 include the comment line.
    spit(dir / "ipcreg.txt", "# settings\nMAXITR 20\nMAXITER x\n");
    const ProgramRun settings = varnel({"--mode", "2", "survey.csv"});
    EXPECT_EQ(settings.status, 1);
    EXPECT_EQ(settings.err,
              "varnel: settings read from " + settingsPath() +
                  "\n"
                  "varnel: error: " +
                  settingsPath() +
                  ":2: unknown key \"MAXITR\", the line is ignored (nearest key: MAXITER)\n"
                  "varnel: error: " +
                  settingsPath() +
                  ":3: the value of MAXITER does not convert; MAXITER keeps its value\n"
                  "varnel: stopped by the input checks above; nothing was written\n");
    // The settings are checked before the database is loaded, so there is not even a loading line.
    EXPECT_EQ(settings.out, "");
    EXPECT_EQ(files(), kInputs);

    // Sound settings are put back, or the run would stop at them again and not reach the rows.
    spit(dir / "ipcreg.txt", "MAXITER 20\n");
    spit(dir / "survey.csv",
         std::string(kSurvey) +
             "512003,5400001,101.62,0,0,0,512003,5400001,101.6,0,0.02,0.02,0.02,0,3,1\n"
             "512003,5400001,oops,0,0,0,512003,5400001,101.6,0,0.02,0.02,0.02,0,4,1,A\n");
    const ProgramRun rows = varnel({"--mode", "2", "survey.csv"});
    EXPECT_EQ(rows.status, 1);
    EXPECT_EQ(rows.err, "varnel: settings read from " + settingsPath() +
                            "\n"
                            "varnel: error: survey.csv:4: the row does not parse at column LID "
                            "(missing, not a number, or a blank before its separator): it is left "
                            "out\n"
                            "varnel: error: survey.csv:5: the row does not parse at column Z "
                            "(missing, not a number, or a blank before its separator): it is left "
                            "out\n"
                            "varnel: stopped by the input checks above; nothing was written\n");
    // The count covers each row below the title, the two that do not parse included: 2 + 2 = 4.
    EXPECT_TRUE(contains(rows.out, "Loading 4 Scans from file survey.csv \n"));
    EXPECT_EQ(files(), kInputs);
}

// The same checks warn in a run at the menu, which goes on as it always has.
TEST_F(VarnelOptions, InputChecksWarnAtTheMenu) {
    spit(dir / "ipcreg.txt", "\xEF\xBB\xBFMAXITER 20\n \n ZMIN 3\n");
    // The title is cut off and a scan row takes its place. That row is dropped as the header, so
    // its scan 3 is not looked for and no missing file is reported; scans 1 and 2 are read as
    // usual.
    spit(dir / "survey.csv",
         "512003,5400001,101.62,0,0,0,512003,5400001,101.6,0,0.02,0.02,0.02,0,3,1,A\n" +
             std::string(kSurvey).substr(std::string(kSurvey).find('\n') + 1));
    fs::remove(dir / kScanFiles[1]);
    // One byte less than a record of 16, so the file is there but yields no point.
    spit(dir / kScanFiles[1], std::string(15, '\0'));
    // The run modes are 1 to 8, so the answer 9 goes through the input checks without asking for
    // any of them.
    const ProgramRun r = varnel({"survey.csv"}, "9\n\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "varnel: warning: " + settingsPath() +
                         ":1: unknown key \"\\xEF\\xBB\\xBFMAXITER\", the line is ignored (nearest "
                         "key: MAXITER)\n"
                         "varnel: warning: " +
                         settingsPath() +
                         ":3: the line is ignored: the key ZMIN must start the line, followed by "
                         "one blank\n"
                         "varnel: warning: survey.csv:1: line 1 holds a scan row, but line 1 is "
                         "always the header: the row is left out\n"
                         "varnel: warning: scan file survey_002_001_A.bov holds no points\n");
}

// Values that run but cannot do their job are named with the --set that gave
// them: errors that stop a run of --mode, warnings at the menu, where the
// run goes on with the last --set of a key over the file.
TEST_F(VarnelOptions, ValuesOutOfRangeAreNamedAndSetOverridesTheFile) {
    // MAXITER is given twice, first as 0 and then as 7. Only the last value is judged, so no
    // message about it is expected. dCZ comes last here but is reported right after dCY: the
    // messages do not follow the order of the options.
    const std::vector<std::string> sets = {"--set", "dCY=0",     "--set", "NUMPPC=0",
                                           "--set", "MAXITER=0", "--set", "MAXDISTFINAL=-1",
                                           "--set", "MAXITER=7", "--set", "dCZ=-0.5"};
    // Both runs expect the same findings and differ only in the level, so the text is built once.
    // MAXDISTFINAL is measured against MINDISTINITIAL, which is 0 here without being set.
    const auto at = [&](const std::string &level) {
        const std::string v = "varnel: " + level + ": ";
        return "varnel: settings read from " + settingsPath() + "\n" + v +
               "--set dCY=0: dCY is 0: it must be above 0\n" + v +
               "--set dCZ=-0.5: dCZ is -0.5: it must be above 0\n" + v +
               "--set NUMPPC=0: NUMPPC is 0: it must be at least 1\n" + v +
               "--set MAXDISTFINAL=-1: MAXDISTFINAL (-1) is not above MINDISTINITIAL (0): no "
               "correspondence can be kept\n";
    };
    std::vector<std::string> args = sets;
    args.insert(args.end(), {"--mode", "3", "survey.csv"});
    const ProgramRun byMode = varnel(args);
    EXPECT_EQ(byMode.status, 1);
    EXPECT_EQ(byMode.err,
              at("error") + "varnel: stopped by the input checks above; nothing was written\n");
    EXPECT_EQ(byMode.out, "");
    EXPECT_EQ(files(), kInputs);

    args = sets;
    args.push_back("survey.csv");
    // The same values now only warn, and the run goes on. Giving --set is enough for the line that
    // names the settings file, which a plain run at the menu does not print.
    const ProgramRun menu = varnel(args, "9\n\n\n");
    EXPECT_EQ(menu.status, 0);
    EXPECT_EQ(menu.err, at("warning"));
    // 7 is neither the 20 of the file nor the first --set of 0, so the last one has won over both.
    EXPECT_TRUE(contains(menu.out, "   Number of iterations for rotations:  7 \n"));
}

TEST_F(VarnelOptions, SettingsFileNamedOnTheCommandLineReplacesTheOneBesideTheProgram) {
    fs::create_directories(dir / "elsewhere");
    // Both values differ from what they must replace or give way to: 11 stands against the 20
    // beside the program, and 0.5 has to yield to the 0.25 of --set.
    spit(dir / "elsewhere" / "site.txt", "MAXITER 11\nRMSTHRESH 0.5\n");
    const ProgramRun r = varnel({"--settings", "elsewhere/site.txt", "--set", "RMSTHRESH=0.25",
                                 "--mode", "3", "survey.csv"});
    EXPECT_EQ(r.status, 0);
    // The path is printed as it was typed, not made absolute.
    EXPECT_EQ(r.err, "varnel: settings read from elsewhere/site.txt\n");
    EXPECT_TRUE(contains(r.out, "   Number of iterations for rotations:  11 \n"));
    EXPECT_TRUE(contains(r.out, "   RMS threshold = 0.250000 \n"));
}

// Status 3: the run went through, but pairs could not be prepared or no
// scan was adjusted; at the menu the status stays 0.
TEST_F(VarnelOptions, IncompleteRunsEndWithStatusThreeAndTheReason) {
    const std::string missing = "varnel: warning: scan file survey_002_001_A.bov is missing\n";
    const std::string unprepared =
        "varnel: incomplete: some pairs could not be prepared (their point files could not be "
        "read); the run log survey_log.txt names them\n";
    const std::string notAdjusted = "varnel: incomplete: no scan was adjusted: no pair had more "
                                    "than MINNUMPTS points and an RMS below RMSTHRESH\n";
    const std::string read = "varnel: settings read from " + settingsPath() + "\n";
    const std::string notOpened =
        "Could not open input file survey_002_001_A.bov.  Skipping to next! \n\n";

    // A run with nothing left out sets the baseline, so the statuses below come from the one thing
    // each run changes.
    const ProgramRun good = varnel({"--mode", "2", "survey.csv"});
    EXPECT_EQ(good.status, 0) << good.err;

    // The adjustment says on stderr what it left out (the pair's rms and points
    // come from the scene), before the reason for the status.
    const std::string noneAdjusted = "Adjustment: 0 of 2 scans adjusted; the others keep their "
                                     "pose\n  0 pairs rejected by RMSTHRESH 0.040000\n";
    // The scans are sampled with 40000 points each, so their only pair cannot exceed this minimum
    // and is rejected whatever its RMS.
    const ProgramRun strict = varnel({"--mode", "1", "--set", "MINNUMPTS=100000", "survey.csv"});
    EXPECT_EQ(strict.status, 3);
    const std::string rejected = "  1 pairs rejected by MINNUMPTS 100000: rms ";
    // rfind with position 0 matches only at the beginning. The measured RMS follows this text and
    // is not predicted; the next check takes the end of the output instead.
    EXPECT_EQ(strict.err.rfind(read + noneAdjusted + rejected, 0), 0u) << strict.err;
    EXPECT_EQ(strict.err.substr(strict.err.size() - notAdjusted.size()), notAdjusted);

    // With one of two scans gone the only pair cannot be prepared, so there is nothing to evaluate
    // or to adjust.
    fs::remove(dir / kScanFiles[1]);
    const ProgramRun evaluate = varnel({"--mode", "2", "survey.csv"});
    EXPECT_EQ(evaluate.status, 3);
    EXPECT_EQ(evaluate.err, read + missing + notOpened + unprepared);

    const ProgramRun both = varnel({"--mode", "1,2", "survey.csv"});
    EXPECT_EQ(both.status, 3);
    // The file is reported as not opened once for each run mode that wants the pair. Both
    // rejection counts are 0, because a pair that was not prepared never meets the thresholds. The
    // reasons for the status come at the end, and the status stays 3 even with two of them.
    EXPECT_EQ(both.err, read + missing + notOpened + noneAdjusted +
                            "  0 pairs rejected by MINNUMPTS 1000\n" + notOpened + unprepared +
                            notAdjusted);

    const ProgramRun atMenu = varnel({"survey.csv"}, "2\n\n\n");
    EXPECT_EQ(atMenu.status, 0);
    // At the menu the reason for an incomplete run is left out along with its status; the warnings
    // about the file remain.
    EXPECT_EQ(atMenu.err, missing + notOpened);
}

// A run that aborts under --mode ends with status 1 without waiting for a key.
TEST_F(VarnelOptions, AnAbortedModeRunEndsWithStatusOne) {
    // The file can be opened but not written, so the run aborts in the middle of its work and not
    // at the input checks.
    fs::create_symlink("/dev/full", dir / "survey_001_001_AALL.bov");
    const ProgramRun r = varnel({"--mode", "7", "survey.csv"}, "this must not be read\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Unable to write file: survey_001_001_AALL.bov\n"
                                "Please verify the location of the file and try again. "
                                "ABORTING PROGRAM!!!\n"));
}

// The RMS table after a registration in a list never replaces the one of the
// survey as placed: survey_report reads the two under their own names.
TEST_F(VarnelOptions, ARegistrationInAListLeavesThePlacedTablesAsTheyWere) {
    ASSERT_EQ(varnel({"--mode", "2", "survey.csv"}).status, 0);
    // Kept in memory before the second run, which evaluates again in the same folder and could
    // overwrite it.
    const std::string placed = slurp(dir / "survey_rms.csv");
    const ProgramRun both = varnel({"--mode", "1,2", "survey.csv"});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(slurp(dir / "survey_rms.csv"), placed);
    const std::string after = slurp(dir / "survey_updated_rms.csv");
    // The title lines agree, so the two tables have the same columns and differ only in their
    // rows.
    EXPECT_EQ(after.substr(0, after.find('\n')), placed.substr(0, placed.find('\n')));
    EXPECT_NE(after, placed) << "the registration changed what the evaluation saw";
}

// The exports after a registration in a list take "_updated" before their
// ending, so the exports of the survey as placed stay as they were; the run
// record lists the new names. The names of a run without a list are those
// documented.
TEST_F(VarnelOptions, ExportsAfterARegistrationInAListTakeTheUpdatedPart) {
    // The two lists run in parallel, and the index is used later: placed[1] has to be the matrix
    // of scan 2.
    const std::vector<std::string> placedNames = {
        "survey_001_001_A_sop.dat", "survey_002_001_A_sop.dat", "survey_001_001_A_adj.txt",
        "survey_002_001_A_adj.txt", "survey_001_001_A_t.csv",   "survey_002_001_A_t.csv",
        "ControlPoints.csv",        "survey_001_001_AALL.bov",  "survey_001_001_AALL.boh"};
    const std::vector<std::string> updatedNames = {
        "survey_001_001_A_updated_sop.dat", "survey_002_001_A_updated_sop.dat",
        "survey_001_001_A_updated_adj.txt", "survey_002_001_A_updated_adj.txt",
        "survey_001_001_A_updated_t.csv",   "survey_002_001_A_updated_t.csv",
        "ControlPoints_updated.csv",        "survey_001_001_A_updatedALL.bov",
        "survey_001_001_A_updatedALL.boh"};
    // A list without run mode 1 keeps the plain names, so the updated part depends on a
    // registration and not on the use of --mode.
    ASSERT_EQ(varnel({"--mode", "3,4,5,7", "survey.csv"}).status, 0);
    std::vector<std::string> placed;
    for (const std::string &name : placedNames)
        placed.push_back(slurp(dir / name));
    for (const std::string &name : updatedNames)
        EXPECT_FALSE(fs::exists(dir / name)) << name << ": no registration before it";

    const ProgramRun r = varnel({"--mode", "1,3,4,5,7", "survey.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The contents are compared, not just the names, since a second run over the same files would
    // leave the names in place.
    for (size_t i = 0; i < placedNames.size(); ++i)
        EXPECT_EQ(slurp(dir / placedNames[i]), placed[i]) << placedNames[i];
    // Read after the second run, because each run writes this record and only the last one
    // concerns the updated names.
    const nlohmann::json record = nlohmann::json::parse(slurp(dir / "survey_run.json"));
    std::set<std::string> listed;
    for (const auto &f : record["outputs"])
        listed.insert(f["path"].get<std::string>());
    for (const std::string &name : updatedNames) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
        // A file on the disk is not enough: whoever reads the record has to find the name there as
        // well.
        EXPECT_EQ(listed.count(name), 1u) << name << " in the run record";
    }
    // The registration turned scan 2: its matrix after it is not the placed one.
    EXPECT_NE(slurp(dir / "survey_002_001_A_updated_sop.dat"), placed[1]);
    // Equal sizes mean equal numbers of points: the registration moves the points but neither adds
    // nor drops any.
    EXPECT_EQ(slurp(dir / "survey_001_001_AALL.bov").size(),
              slurp(dir / "survey_001_001_A_updatedALL.bov").size());
}

// With options and a standard output that is no terminal (a pipe here, a log
// file on a cluster) each registration pass is a whole line; without options
// the documented "\r" stays. --quiet leaves standard output empty and the
// files the same.
TEST_F(VarnelOptions, ProgressLinesAreWholeInALogAndQuietPrintsNothing) {
    const fs::path menu = dir / "menu", logged = dir / "logged", quiet = dir / "quiet";
    const fs::path oneWorker = dir / "one worker"; // prints each pass as it ends
    for (const fs::path &folder : {menu, logged, quiet, oneWorker})
        makeSurvey(folder);
    const ProgramRun atMenu = varnelIn(menu, {"survey.csv"}, "1\n\n\n");
    const ProgramRun log = varnelIn(logged, {"--mode", "1", "survey.csv"});
    const ProgramRun silent = varnelIn(quiet, {"--mode", "1", "--quiet", "survey.csv"});
    const ProgramRun live =
        varnelIn(oneWorker, {"--mode", "1", "--set", "THREADS=1", "survey.csv"});
    ASSERT_EQ(live.status, 0) << live.err;
    ASSERT_EQ(atMenu.status, 0);
    ASSERT_EQ(log.status, 0) << log.err;
    ASSERT_EQ(silent.status, 0) << silent.err;

    const std::string pass = "Registering Scans 1 and 2. Current RMS: ";
    const struct {
        const char *name;
        const std::string &out;
        char end; // what each pass line ends in
    } runs[] = {{"at the menu", atMenu.out, '\r'},
                {"with --mode", log.out, '\n'},
                {"with --mode, one worker", live.out, '\n'}};
    for (const auto &r : runs) {
        size_t at = r.out.find(pass), passes = 0;
        ASSERT_NE(at, std::string::npos) << r.name;
        for (; at != std::string::npos; at = r.out.find(pass, at + 1), ++passes) {
            const size_t end = r.out.find_first_of("\r\n", at);
            ASSERT_NE(end, std::string::npos) << r.name;
            EXPECT_EQ(r.out[end], r.end) << r.name;
        }
        EXPECT_GE(passes, 2u) << r.name;
    }
    EXPECT_EQ(log.out.find('\r'), std::string::npos) << "no line of the log rewrites itself";
    EXPECT_EQ(live.out.find('\r'), std::string::npos);

    EXPECT_EQ(silent.out, "");
    EXPECT_EQ(silent.err, "") << "not even the settings file is named";
    for (const char *table : {"survey_reg.csv", "survey_updated.csv", "AdjustmentReport.csv"})
        EXPECT_EQ(slurp(quiet / table), slurp(logged / table)) << table;
}
