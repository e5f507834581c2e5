// varnel's registration as a user meets it: a survey of two scans of one
// scene (ground and four walls), the second recorded with its yaw 0.1° off
// and its height 2 cm too high. Run mode 1 registers the pair, adjusts both
// scans and writes the updated database; run mode 2 evaluates the pair.
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pointfiles/bov.h"
#include "tests/support/run_program.h"
#include "tests/varnel/registration/plane_scene.h"

using namespace pointfiles;

namespace {

constexpr double kYawError = 0.1 * 0.017453292519943295;

// MAXITER 20: each scan turns about its own position, so the turn between
// the two is found over many passes.
const char *const kSettings = "MAXITER 20\n";

// Scan 1 stands at (-3, 0, 1.6) of the scene, scan 2 at (3, 1, 1.6); the
// scene's origin lies at (512000, 5400000, 100). Scan 2's Z is 2 cm high
// while its GPS height (GZ) is right; neither is placed (GPSCORR 0).
const char *const kSurvey =
    "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
    "511997,5400000,101.6,0,0,0,511997,5400000,101.6,0,0.02,0.02,0.02,0,1,1,A\n"
    "512003,5400001,101.62,0,0,0,512003,5400001,101.6,0,0.02,0.02,0.02,0,2,1,A\n";

// A printf format as a pattern: "%lf" matches what "%lf" prints, "%i" an
// integer, everything else stands for itself.
std::string formatPattern(const std::string &format) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format.compare(i, 3, "%lf") == 0) {
            out += "(-?[0-9]+\\.[0-9]{6}|-?nan)";
            i += 2;
        } else if (format.compare(i, 2, "%i") == 0) {
            out += "(-?[0-9]+)";
            i += 1;
        } else if (std::string("\\^$.|?*+()[]{}").find(format[i]) != std::string::npos) {
            out += std::string("\\") + format[i];
        } else {
            out += format[i];
        }
    }
    return out;
}

bool matchesFormat(const std::string &text, const std::string &pattern, std::smatch *m = nullptr) {
    std::smatch local;
    return std::regex_match(text, m ? *m : local, std::regex(pattern));
}

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string f;
    while (std::getline(in, f, ','))
        out.push_back(f);
    return out;
}

struct VarnelRegistration : ScratchTest {
    fs::path exe;
    void SetUp() override {
        ScratchTest::SetUp();
        exe = dir / "varnel";
        fs::create_symlink(VARNEL_EXE, exe);
        spit(dir / "ipcreg.txt", kSettings);
        spit(dir / "survey.csv", kSurvey);
        writeScan("survey_001_001_A.bov", -3, 0, 0, 11);
        writeScan("survey_002_001_A.bov", 3, 1, kYawError, 12);
    }
    void writeScan(const char *name, double x, double y, double yawError, uint32_t seed,
                   uint32_t count = 40000) {
        const std::vector<BovPoint> raw =
            sampleScene(PlaneScene{}, x, y, 1.6, yawError, count, seed);
        FILE *f = fopen((dir / name).c_str(), "wb");
        ASSERT_TRUE(f && writeBovRecords(f, raw.data(), raw.size()));
        fclose(f);
    }
    ProgramRun varnelWith(const std::vector<std::string> &args, const std::string &answers = "") {
        return runProgram(exe.string(), args, answers, dir, exe.string());
    }
    // Answers: the run mode, Enter at the check pause, Enter to close.
    ProgramRun varnel(const std::string &database, int runMode) {
        return runProgram(exe.string(), {database}, std::to_string(runMode) + "\n\n\n", dir,
                          exe.string());
    }
    // The part of the console between two lines of the driver.
    static std::string between(const std::string &out, const std::string &from,
                               const std::string &to) {
        const size_t a = out.find(from), b = out.find(to);
        if (a == std::string::npos || b == std::string::npos || b < a)
            return "";
        return out.substr(a + from.size(), b - a - from.size());
    }
};

TEST_F(VarnelRegistration, RunModeOneTurnsAndLowersTheSecondScanTowardTheScene) {
    const ProgramRun r = varnel("survey.csv", 1);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");

    // The console of the registration phase, line by line in its formats.
    const std::string phase =
        between(r.out, "REGISTERING SCANS\n", "REGISTRATION OF SCANS COMPLETE\n");
    const std::string prepared = "Preparing data for registration.... \n"
                                 "Assigned 40000 Points from scan 1 to %i Cubes\n"
                                 "Assigned 40000 Points from scan 2 to %i Cubes\n"
                                 "Sorting Data\n";
    const std::string pattern =
        formatPattern("Total Scan Comparisons to Complete: 1\n" + prepared) + "(" +
        formatPattern("Registering Scans 1 and 2. Current RMS: %lf npts: %i\r") + ")+" +
        formatPattern("RMS for Scans 1 and 2: %lf                                    \n\n"
                      "Percent Complete: 100.000000\n"
                      "Time for  scan 1 is %i seconds \n\n"
                      "Time for  scan 2 is %i seconds \n\n"
                      "Writing updated transformation file survey_updated.csv \n\n"
                      "\nTotal Time: %i seconds \n");
    EXPECT_TRUE(matchesFormat(phase, pattern)) << phase;

    // The registration table: its header and one row, in their formats.
    const std::string table = slurp(dir / "survey_reg.csv");
    const std::string header =
        "scanA,rotationA,scanB,rotationB,dX,dY,dZ,rms,numpts,num_iters,dist \n";
    ASSERT_EQ(table.substr(0, header.size()), header);
    const std::string row = table.substr(header.size());
    ASSERT_TRUE(
        matchesFormat(row, formatPattern("1,%lf,2,%lf,0.000000,0.000000,%lf,%lf,%i,%i,6.082763\n")))
        << row;
    const std::vector<std::string> f = fields(row);
    const double yawA = std::stod(f[1]), yawB = std::stod(f[3]), dZ = std::stod(f[6]);
    EXPECT_LT(std::stod(f[7]), 0.01) << "rms";
    EXPECT_GT(std::stoi(f[8]), 1000) << "numpts";
    EXPECT_EQ(f[9], "20") << "every pass improved";
    // The turn between the scans moves from 0 toward -0.1°, the height
    // difference is found to within 2 mm.
    EXPECT_LT(yawB - yawA, -0.03);
    EXPECT_GT(yawB - yawA, -0.11);
    EXPECT_NEAR(dZ, 0.02, 0.002);

    // The report: each scan's yaw change is its turn in the one pair.
    std::smatch m;
    const std::string report = slurp(dir / "AdjustmentReport.csv");
    ASSERT_TRUE(matchesFormat(report, formatPattern("ID,dYAW,dZ\n1,%lf,%lf\n2,%lf,%lf\n"), &m))
        << report;
    EXPECT_EQ(m[1], f[1]);
    EXPECT_EQ(m[3], f[3]);
    // Scan 2's own GPS height and its pair agree: it goes down by 2 cm,
    // scan 1 stays.
    EXPECT_NEAR(std::stod(m[2]), 0, 0.002);
    EXPECT_NEAR(std::stod(m[4]), -0.02, 0.002);

    // The updated database carries the adjusted yaw and height.
    const std::string updated = slurp(dir / "survey_updated.csv");
    const std::string rowFormat =
        "%lf,%lf,%lf,0.000000,0.000000,%lf,%lf,%lf,101.600000,0.000000,0.020000,0.020000,"
        "0.020000,0,%i,1,A\n";
    ASSERT_TRUE(matchesFormat(
        updated,
        formatPattern("X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n" +
                      rowFormat + rowFormat),
        &m))
        << updated;
    EXPECT_EQ(m[1], "511997.000000");
    EXPECT_NEAR(std::stod(m[3]), 101.6, 0.002);
    EXPECT_EQ(m[4], f[1]) << "scan 1's yaw";
    EXPECT_EQ(m[8], "512003.000000");
    EXPECT_NEAR(std::stod(m[10]), 101.6, 0.002) << "scan 2's height";
    EXPECT_EQ(m[11], f[3]) << "scan 2's yaw";
    EXPECT_EQ(slurp(dir / "survey_log.txt"), "");
}

TEST_F(VarnelRegistration, TheUpdatedDatabaseFitsBetterThanTheLoadedOne) {
    ASSERT_EQ(varnel("survey.csv", 1).status, 0);
    for (const char *scan : {"001_001_A.bov", "002_001_A.bov"})
        fs::create_symlink(dir / (std::string("survey_") + scan),
                           dir / (std::string("survey_updated_") + scan));
    ASSERT_EQ(varnel("survey.csv", 2).status, 0);
    ASSERT_EQ(varnel("survey_updated.csv", 2).status, 0);

    const std::string header =
        "scanA,scanB,rmsAB,npBA,rmsAB,npBA,rmswave,spacing,range,MaxCompDist,dxAB,dyAB,dzAB,dxBA,"
        "dyBA,dzBA,RotA1,RotA2,RotB1,RotB2,num_iters \n";
    const std::string rowFormat = "1,2,%lf,%i,%lf,%i,%lf,6.082763,0.000000,0.100000,%lf,%lf,%lf,"
                                  "%lf,%lf,%lf,%lf,%lf,%lf,%lf,1\n";
    double weighted[2];
    int n = 0;
    for (const char *name : {"survey_rms.csv", "survey_updated_rms.csv"}) {
        std::smatch m;
        const std::string table = slurp(dir / name);
        ASSERT_TRUE(matchesFormat(table, formatPattern(header + rowFormat), &m)) << table;
        weighted[n++] = std::stod(m[5]);
        // A against B sees B 2 cm high at first; B against A the opposite.
        EXPECT_NEAR(std::stod(m[8]), -std::stod(m[11]), 0.002) << name;
    }
    EXPECT_LT(weighted[1], weighted[0] / 1.5);
}

TEST_F(VarnelRegistration, AReportThatCannotBeCreatedStopsBeforeTheDatabaseIsUpdated) {
    fs::create_directory(dir / "AdjustmentReport.csv");
    const ProgramRun r = varnel("survey.csv", 1);
    EXPECT_EQ(r.status, 1);
    const std::string tail = "Unable to open file: AdjustmentReport.csv\n"
                             "Please verify the location of the file and try again. ABORTING "
                             "PROGRAM!!!\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_FALSE(fs::exists(dir / "survey_updated.csv"));
}

// A third scan of 300 points: its pairs are registered but hold fewer than
// MINNUMPTS points, so it keeps its pose while the other two are adjusted.
// With --mode that is an incomplete run (status 3) naming the scan, with
// either solver; at the menu the status stays 0.
TEST_F(VarnelRegistration, AScanLeftUnadjustedEndsARunOfModeWithStatusThreeAndItsPID) {
    spit(dir / "sparse.csv",
         std::string(kSurvey) +
             "512000,5399995,101.6,0,0,0,512000,5399995,101.6,0,0.02,0.02,0.02,0,7,1,A\n");
    for (const char *scan : {"001_001_A.bov", "002_001_A.bov"})
        fs::create_symlink(dir / (std::string("survey_") + scan),
                           dir / (std::string("sparse_") + scan));
    writeScan("sparse_007_001_A.bov", 0, -5, 0, 13, 300);
    const std::string left =
        "varnel: incomplete: these scans have registered pairs but were left unadjusted (no pair "
        "of theirs had more than MINNUMPTS points and an RMS below RMSTHRESH, or its solver "
        "refused it): 7\n";
    for (const char *solver : {"SOLVER=0", "SOLVER=1"}) {
        const ProgramRun r = varnelWith({"--mode", "1", "--set", solver, "sparse.csv"});
        EXPECT_EQ(r.status, 3) << solver << r.err;
        ASSERT_GE(r.err.size(), left.size()) << solver;
        EXPECT_EQ(r.err.substr(r.err.size() - left.size()), left) << solver;
        EXPECT_NE(r.err.find("Adjustment: 2 of 3 scans adjusted"), std::string::npos) << r.err;
        const std::string report = slurp(dir / "AdjustmentReport.csv");
        EXPECT_TRUE(matchesFormat(report, formatPattern("ID,dYAW,dZ\n1,%lf,%lf\n2,%lf,%lf\n")))
            << solver << report;
    }
    const ProgramRun atMenu = varnel("sparse.csv", 1);
    EXPECT_EQ(atMenu.status, 0);
    EXPECT_EQ(atMenu.err.find("incomplete"), std::string::npos) << atMenu.err;
}

// SOLVER 1 capped at two passes refuses the pair (the window has not yet
// narrowed to MAXDISTFINAL): the pair's line, the summary and the closing
// line of the status-3 run count it as not converged, not against RMSTHRESH
// or MINNUMPTS; the MAXITER of the settings file plays no part.
TEST_F(VarnelRegistration, APairTheSolverRefusesIsCountedUnderItsReason) {
    const ProgramRun r =
        varnelWith({"--mode", "1", "--set", "SOLVER=1", "--set", "MAXPASSES=2", "survey.csv"});
    EXPECT_EQ(r.status, 3) << r.err;
    const std::string pair = "Pair 1-2 rejected: not converged in 2 passes (the window narrows "
                             "to MAXDISTFINAL only in pass 3)\n";
    const std::string summary =
        "Adjustment: 0 of 2 scans adjusted; the others keep their pose\n"
        "  0 pairs rejected by RMSTHRESH 0.040000\n"
        "  0 pairs rejected by MINNUMPTS 1000\n"
        "  1 pairs refused by the solver: 1 not converged, 0 overlap lost, 0 uncertain, 0 not "
        "captured\n";
    const std::string closing =
        "varnel: incomplete: no scan was adjusted: of 1 registered pairs the solver refused 1 (1 "
        "not converged, 0 overlap lost, 0 uncertain, 0 not captured), RMSTHRESH rejected 0 and "
        "MINNUMPTS 0\n";
    EXPECT_NE(r.err.find(pair), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(summary), std::string::npos) << r.err;
    ASSERT_GE(r.err.size(), closing.size());
    EXPECT_EQ(r.err.substr(r.err.size() - closing.size()), closing) << r.err;

    // With its own cap the pair converges, whatever MAXITER says.
    const ProgramRun free =
        varnelWith({"--mode", "1", "--set", "SOLVER=1", "--set", "MAXITER=1", "survey.csv"});
    EXPECT_EQ(free.status, 0) << free.err;
    EXPECT_EQ(free.err.find("rejected"), std::string::npos) << free.err;
}

// With SOLVER 1 the survey adjustment tests its fit. Scan 2's GPS height 4
// cm too high with SDGZ 1 mm: the GPS heights disagree with what the pair
// sees, the global test fails, a run of --mode ends with status 3 and says
// why last, and the run record holds the test. The survey whose GPS heights
// are right passes; without --mode the status stays 0 either way.
TEST_F(VarnelRegistration, ASurveyThatFailsItsGlobalTestEndsARunOfModeWithStatusThree) {
    spit(dir / "tight.csv",
         "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
         "511997,5400000,101.6,0,0,0,511997,5400000,101.6,0,0.02,0.02,0.001,0,1,1,A\n"
         "512003,5400001,101.62,0,0,0,512003,5400001,101.64,0,0.02,0.02,0.001,0,2,1,A\n");
    for (const char *scan : {"001_001_A.bov", "002_001_A.bov"})
        fs::create_symlink(dir / (std::string("survey_") + scan),
                           dir / (std::string("tight_") + scan));
    const ProgramRun r = varnelWith({"--mode", "1", "--set", "SOLVER=1", "tight.csv"});
    EXPECT_EQ(r.status, 3) << r.err;
    const std::regex failed(
        "varnel: incomplete: the survey fails its global test \\(variance factor [0-9.e+]+, 99 % "
        "bound [0-9.e+]+\\): the scans' GNSS positions disagree with the clouds by up to [0-9]+ "
        "mm; with horizontal GNSS errors of a centimetre or more set ADJUSTXY 1\n$");
    EXPECT_TRUE(std::regex_search(r.err, failed)) << r.err;
    EXPECT_NE(r.err.find("Adjustment: global test failed: variance factor "), std::string::npos)
        << r.err;
    const nlohmann::json record = nlohmann::json::parse(slurp(dir / "tight_run.json"));
    EXPECT_EQ(record["exitStatus"], 3);
    EXPECT_EQ(record["incomplete"], (std::vector<std::string>{"global test failed"}));
    const nlohmann::json &a = record["adjustment"];
    EXPECT_EQ(a["tested"], true);
    EXPECT_EQ(a["passed"], false);
    EXPECT_EQ(a["redundancy"], 1);
    EXPECT_GT(a["varianceFactor"].get<double>(), a["bound"].get<double>());
    EXPECT_NEAR(a["largestMisfit"].get<double>(), 0.02, 0.005) << "4 cm split between two";
    const std::string sigma = slurp(dir / "tight_sigma.csv");
    EXPECT_EQ(sigma.rfind("ID,sdYAW,sdZ,rsdYAW,rsdZ\n1,", 0), 0u) << sigma;

    const ProgramRun atMenu = varnel("tight.csv", 1);
    EXPECT_EQ(atMenu.status, 0);
    EXPECT_EQ(atMenu.err.find("incomplete"), std::string::npos) << atMenu.err;

    const ProgramRun loose = varnelWith({"--mode", "1", "--set", "SOLVER=1", "survey.csv"});
    EXPECT_EQ(loose.status, 0) << loose.err;
    EXPECT_NE(loose.err.find("Adjustment: global test passed: "), std::string::npos) << loose.err;
}

// Matrix row r, column c of a "_sop.dat" file (rows of "%.10lf " values).
double matrixEntry(const std::string &text, int r, int c) {
    std::istringstream in(text);
    double v = 0;
    for (int e = 0; e <= 4 * r + c; ++e)
        in >> v;
    return v;
}

// With ADJUSTXY 1 and SOLVER 1, scan 2 placed 1 cm east and 5 mm south of
// its GPS position is moved there: the report carries dX and dY, the
// updated database the moved X and Y, and the matrices written by the next
// run mode of the same run use them; the sigma file has a column per
// unknown. (Run mode 6 adjusts no scan.)
TEST_F(VarnelRegistration, WithAdjustXYTheShiftsReachTheReportTheDatabaseAndTheMatrices) {
    spit(dir / "survey.csv",
         "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
         "511997,5400000,101.6,0,0,0,511997,5400000,101.6,0,0.02,0.02,0.02,0,1,1,A\n"
         "512003.01,5400000.995,101.6,0,0,0,512003,5400001,101.6,0,0.02,0.02,0.02,0,2,1,A\n");
    const ProgramRun r =
        varnelWith({"--mode", "1,3", "--set", "SOLVER=1", "--set", "ADJUSTXY=1", "survey.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Adjustment: standard deviations (ID, yaw in degrees, height, x, y):\n"
                         "  1 "),
              std::string::npos)
        << r.err;
    std::smatch m;
    const std::string report = slurp(dir / "AdjustmentReport.csv");
    ASSERT_TRUE(matchesFormat(
        report, formatPattern("ID,dYAW,dZ,dX,dY\n1,%lf,%lf,%lf,%lf\n2,%lf,%lf,%lf,%lf\n"), &m))
        << report;
    EXPECT_NEAR(std::stod(m[7]), -0.01, 0.002) << report;
    EXPECT_NEAR(std::stod(m[8]), 0.005, 0.002) << report;

    const std::string updated = slurp(dir / "survey_updated.csv");
    const std::vector<std::string> row2 =
        fields(updated.substr(updated.rfind("\n", updated.size() - 2) + 1));
    ASSERT_EQ(row2.size(), 17u) << updated;
    EXPECT_NEAR(std::stod(row2[0]), 512003.01 + std::stod(m[7]), 1e-6) << updated;
    EXPECT_NEAR(std::stod(row2[1]), 5400000.995 + std::stod(m[8]), 1e-6) << updated;
    const std::string matrix = slurp(dir / "survey_002_001_A_updated_sop.dat");
    EXPECT_NEAR(matrixEntry(matrix, 0, 3), std::stod(row2[0]), 1e-6) << matrix;
    EXPECT_NEAR(matrixEntry(matrix, 1, 3), std::stod(row2[1]), 1e-6) << matrix;

    const std::string sigma = slurp(dir / "survey_sigma.csv");
    EXPECT_EQ(sigma.rfind("ID,sdYAW,sdZ,sdX,sdY,rsdYAW,rsdZ,rsdX,rsdY\n1,", 0), 0u) << sigma;
}

} // namespace
