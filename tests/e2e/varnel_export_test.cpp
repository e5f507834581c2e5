// varnel's exports run the way a user runs them: the program from a symlink
// beside its ipcreg.txt, a survey of three scans whose middle scan has no
// point file, and the menu answer, the check pause and the closing pause on
// standard input.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pointfiles/bov.h"
#include "tests/support/run_program.h"

using namespace pointfiles;

namespace {

// Offsets come out exact: the first row's whole thousands are the global offset.
const char kDatabase[] = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
                         "481000,5001000,5,0,0,0,481000,5001000,5,0,0.01,0.01,0.02,0,1,1,A\n"
                         "481020,5001010,6,0,0,90,481020,5001010,6,0,0.01,0.01,0.02,0,2,1,A\n"
                         "481040,5001000,5,0,0,90,481040,5001000,5,0,0.01,0.01,0.02,0,3,1,B\n";

// Yaw 0 gives the unit rotation, and the last column is the position less TRANSX and TRANSY:
// 481000 - 1000 = 480000 and 5001000 - 1000 = 5000000, with the height of 5 unchanged. The files
// are compared as text, so even the sign of a negative zero counts.
const char kMatrix1[] = "1.0000000000 0.0000000000 0.0000000000 480000.0000000000 \n"
                        "0.0000000000 1.0000000000 0.0000000000 5000000.0000000000 \n"
                        "-0.0000000000 0.0000000000 1.0000000000 5.0000000000 \n"
                        "0.0000000000 0.0000000000 0.0000000000 1.0000000000 \n";
// A yaw of 90 degrees turns the scan's x axis to the survey's y axis and its y axis to minus x.
// The position is 481020 - 1000 = 480020 and 5001010 - 1000 = 5000010.
const char kMatrix2[] = "0.0000000000 -1.0000000000 0.0000000000 480020.0000000000 \n"
                        "1.0000000000 0.0000000000 0.0000000000 5000010.0000000000 \n"
                        "-0.0000000000 0.0000000000 1.0000000000 6.0000000000 \n"
                        "0.0000000000 0.0000000000 0.0000000000 1.0000000000 \n";

// Scan 1 is only shifted: (1.5, 2.5, 3.5) plus its position (481000, 5001000, 5) gives the first
// line. TRANSX and TRANSY play no part in this export.
const char kText1[] = "#X,Y,Z\n481001.500000 5001002.500000 8.500000\n"
                      "480999.000000 5001000.000000 5.250000\n";
// The yaw of 90 degrees turns the point (1, 0, 0) into (0, 1, 0), so the metre appears in y and
// not in x.
const char kText3[] = "#X,Y,Z\n481040.000000 5001001.000000 5.000000\n";

// For each scan its origin and the points 100 units along its own axes, in survey coordinates.
// Scans 2 and 3 are turned by 90 degrees, so their X point lies 100 further in y and their Y point
// 100 lower in x.
const char kControlPoints[] = "X,Y,Z,ID\n"
                              "481000.000000,5001000.000000,5.000000,1_origin\n"
                              "481100.000000,5001000.000000,5.000000,1_X\n"
                              "481000.000000,5001100.000000,5.000000,1_Y\n"
                              "481000.000000,5001000.000000,105.000000,1_Z\n"
                              "481020.000000,5001010.000000,6.000000,2_origin\n"
                              "481020.000000,5001110.000000,6.000000,2_X\n"
                              "480920.000000,5001010.000000,6.000000,2_Y\n"
                              "481020.000000,5001010.000000,106.000000,2_Z\n"
                              "481040.000000,5001000.000000,5.000000,3_origin\n"
                              "481040.000000,5001100.000000,5.000000,3_X\n"
                              "480940.000000,5001000.000000,5.000000,3_Y\n"
                              "481040.000000,5001000.000000,105.000000,3_Z\n";

// The same four points as seen from the scan itself, so position and yaw do not show. The ids
// match those in the control point file, which is what pairs the two.
const char kTargets3[] = "X,Y,Z,ID\n"
                         "0.000000,0.000000,0.000000,3_origin\n"
                         "100.000000,0.000000,0.000000,3_X\n"
                         "0.000000,100.000000,0.000000,3_Y\n"
                         "0.000000,0.000000,100.000000,3_Z\n";

// Written when an export tries to open the point file, so only run modes that read points add it
// to the warning from the check pause.
const char kMissingScan[] =
    "Could not open input file scans_002_001_A.bov.  Skipping to next! \n\n";
// Listed at the check pause, before any run mode's work.
const std::string kMissingAtCheck = "varnel: warning: scan file scans_002_001_A.bov is missing\n";

// The files every run leaves: the inputs and the run log.
const std::vector<std::string> kInputs = {"ipcreg.txt",          "scans.csv",
                                          "scans_001_001_A.bov", "scans_003_001_B.bov",
                                          "scans_log.txt",       "varnel"};

// Copies the records as they lie in memory, so a comparison with a file covers the fourth value of
// each point and the order of the points as well as the coordinates.
std::string bytesOf(const std::vector<BovPoint> &points) {
    std::string bytes(points.size() * sizeof(BovPoint), '\0');
    memcpy(&bytes[0], points.data(), bytes.size());
    return bytes;
}

// A header is three doubles in a row with nothing before or after, 24 bytes in the machine's own
// byte order.
std::string headerBytes(double x, double y, double z) {
    const double h[3] = {x, y, z};
    return std::string(reinterpret_cast<const char *>(h), sizeof h);
}

} // namespace

// Scan 2 has a row in the database but no point file. The tests can thus tell the exports that
// need only the pose from those that need points.
struct VarnelExport : ScratchTest {
    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_symlink(VARNEL_EXE, dir / "varnel");
        spit(dir / "ipcreg.txt", "# the matrix export works in a local frame\n"
                                 "TRANSX 1000\nTRANSY 1000\n");
        spit(dir / "scans.csv", kDatabase);
        // The fourth values 7, 8 and 9 are all different, so each point can be followed into the
        // merged file.
        writeBov("scans_001_001_A.bov", {{1.5f, 2.5f, 3.5f, 7}, {-1, 0, 0.25f, 8}});
        writeBov("scans_003_001_B.bov", {{1, 0, 0, 9}});
    }

    // An ASSERT leaves only this function, not the SetUp that calls it, and it needs a function
    // that returns void. The result of fclose is checked because buffered records may reach the
    // disk only then.
    void writeBov(const char *name, const std::vector<BovPoint> &points) {
        FILE *f = fopen((dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(writeBovRecords(f, points.data(), points.size()));
        ASSERT_EQ(fclose(f), 0);
    }

    // Answers the menu with `mode`, then Enter at the check and closing pauses.
    ProgramRun run(int mode) {
        // The path of the link goes along with the real executable, because ipcreg.txt is looked
        // for beside that path.
        return runProgram(VARNEL_EXE, {"scans.csv"}, std::to_string(mode) + "\n\n\n", dir,
                          (dir / "varnel").string());
    }

    // The folder's entries besides the inputs and the run log, sorted.
    std::vector<std::string> produced() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            // The run record, written by every run, has tests of its own.
            if (std::find(kInputs.begin(), kInputs.end(), name) == kInputs.end() &&
                name != "scans_run.json")
                names.push_back(name);
        }
        // A folder is listed in no fixed order, so the names are sorted before they are compared.
        // Capitals sort before small letters, which puts ControlPoints.csv ahead of the scans.
        std::sort(names.begin(), names.end());
        return names;
    }

    static bool contains(const std::string &text, const std::string &part) {
        return text.find(part) != std::string::npos;
    }
};

// The matrices come from the database alone: scan 2 gets one without having a point file, and the
// error stream holds nothing beyond the warning of the check pause.
TEST_F(VarnelExport, RunMode3WritesMatricesLessTransXY) {
    const ProgramRun r = run(3);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(
        contains(r.out, "Writing Transform Matricies for 3 scans....\n100 percent complete \n"));
    EXPECT_EQ(r.err, kMissingAtCheck);
    EXPECT_EQ(produced(),
              (std::vector<std::string>{"scans_001_001_A_sop.dat", "scans_002_001_A_sop.dat",
                                        "scans_003_001_B_sop.dat"}));
    EXPECT_EQ(slurp(dir / "scans_001_001_A_sop.dat"), kMatrix1);
    EXPECT_EQ(slurp(dir / "scans_002_001_A_sop.dat"), kMatrix2);
}

// This mode opens the point files, so the missing one is reported a second time. The run still
// ends with status 0, and the scan gets a text file that holds only the title line.
TEST_F(VarnelExport, RunMode4WritesFullCoordinatesAndAHeaderForTheMissingScan) {
    const ProgramRun r = run(4);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Preparing data for export.... \n100 percent complete \n"));
    EXPECT_EQ(r.err, kMissingAtCheck + kMissingScan);
    EXPECT_EQ(produced(),
              (std::vector<std::string>{"scans_001_001_A_adj.txt", "scans_002_001_A_adj.txt",
                                        "scans_003_001_B_adj.txt"}));
    EXPECT_EQ(slurp(dir / "scans_001_001_A_adj.txt"), kText1);
    EXPECT_EQ(slurp(dir / "scans_002_001_A_adj.txt"), "#X,Y,Z\n");
    EXPECT_EQ(slurp(dir / "scans_003_001_B_adj.txt"), kText3);
}

// Targets need only the poses, so scan 2 takes part like the others. There is one target file per
// scan, but a single control point file for the whole survey.
TEST_F(VarnelExport, RunMode5WritesTargetsAndControlPoints) {
    const ProgramRun r = run(5);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(
        contains(r.out, "Writing ArtificialTargets for 3 scans....\n100 percent complete \n"));
    EXPECT_EQ(produced(),
              (std::vector<std::string>{"ControlPoints.csv", "scans_001_001_A_t.csv",
                                        "scans_002_001_A_t.csv", "scans_003_001_B_t.csv"}));
    EXPECT_EQ(slurp(dir / "ControlPoints.csv"), kControlPoints);
    EXPECT_EQ(slurp(dir / "scans_003_001_B_t.csv"), kTargets3);
}

// The merged files take their name from the first scan, with ALL added. The offset is the first
// scan's position cut to whole thousands, so its height of 5 gives 0 and stays in the points. The
// missing scan counts as 0 points and does not stop the merge.
TEST_F(VarnelExport, RunMode7MergesEveryScanLessTheOffset) {
    const ProgramRun r = run(7);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Preparing data for export.... \n"
                                "OFfset = X: 481000.000000 Y: 5001000.000000 Z: 0.000000\n"
                                "Loaded 2 points\nLoaded 0 points\nLoaded 1 points\n"
                                "100 percent complete \n"));
    EXPECT_EQ(r.err, kMissingAtCheck + kMissingScan);
    EXPECT_EQ(produced(),
              (std::vector<std::string>{"scans_001_001_AALL.boh", "scans_001_001_AALL.bov"}));
    EXPECT_EQ(slurp(dir / "scans_001_001_AALL.boh"), headerBytes(481000, 5001000, 0));
    // Point 3 shows the whole path: (1, 0, 0) turned by 90 degrees is (0, 1, 0), the position
    // makes it (481040, 5001001, 5), and less the offset it is (40, 1, 5).
    EXPECT_EQ(slurp(dir / "scans_001_001_AALL.bov"),
              bytesOf({{1.5f, 2.5f, 8.5f, 7}, {-1, 0, 5.25f, 8}, {40, 1, 5, 9}}));
}

TEST_F(VarnelExport, RunMode7WithoutScansSaysSoAndWritesNoMergedFile) {
    // Replaces the database of SetUp with its title line alone. Without a first scan there is
    // neither a name nor an offset for a merged file, and the run counts as a success.
    spit(dir / "scans.csv",
         "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n");
    const ProgramRun r = run(7);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "The scan database holds no scans: no merged BOV file is written.\n"
                                "100 percent complete \n"));
    EXPECT_EQ(produced(), std::vector<std::string>{});
}

TEST_F(VarnelExport, RunMode7StopsWhenTheMergedFileCannotBeWritten) {
    // The link can be opened but not written, so the run fails after the merge has begun and must
    // stop before it reports completion.
    fs::create_symlink("/dev/full", dir / "scans_001_001_AALL.bov");
    const ProgramRun r = run(7);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(
        r.out, "Unable to write file: scans_001_001_AALL.bov\n"
               "Please verify the location of the file and try again. ABORTING PROGRAM!!!\n"));
    EXPECT_FALSE(contains(r.out, "100 percent complete"));
}

TEST_F(VarnelExport, RunMode6ProducesTheTablesAndEveryExportAndNoOtherFile) {
    const ProgramRun r = run(6);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The list is compared as a whole, so an additional file fails the test as much as a missing
    // one. No merged cloud is in it: run mode 6 does not include the merge of run mode 7.
    EXPECT_EQ(produced(),
              (std::vector<std::string>{
                  "ControlPoints.csv", "scans_001_001_A_adj.txt", "scans_001_001_A_sop.dat",
                  "scans_001_001_A_t.csv", "scans_002_001_A_adj.txt", "scans_002_001_A_sop.dat",
                  "scans_002_001_A_t.csv", "scans_003_001_B_adj.txt", "scans_003_001_B_sop.dat",
                  "scans_003_001_B_t.csv", "scans_reg.csv", "scans_rms.csv"}));
    // Run mode 6 writes no adjustment: the exports see the scans as placed.
    EXPECT_EQ(slurp(dir / "scans_001_001_A_sop.dat"), kMatrix1);
    EXPECT_EQ(slurp(dir / "scans_002_001_A_sop.dat"), kMatrix2);
    EXPECT_EQ(slurp(dir / "scans_001_001_A_adj.txt"), kText1);
    EXPECT_EQ(slurp(dir / "scans_002_001_A_adj.txt"), "#X,Y,Z\n");
    EXPECT_EQ(slurp(dir / "scans_003_001_B_adj.txt"), kText3);
    EXPECT_EQ(slurp(dir / "ControlPoints.csv"), kControlPoints);
    EXPECT_EQ(slurp(dir / "scans_003_001_B_t.csv"), kTargets3);
}
