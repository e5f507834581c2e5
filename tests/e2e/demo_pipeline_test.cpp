// The demo's pipeline on a small sample survey: write it, convert its scans
// with tarvik and quendle, evaluate, register, evaluate the updated
// database, and check what registration achieved against the truth.

#include <algorithm>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "report/tables.h"
#include "tests/support/run_program.h"

using namespace report;

namespace {

struct DemoPipeline : ScratchTest {
    // Must be set before varnel() is called, because the program path is built from it whichever
    // folder the run works in. The registered copy is therefore evaluated with the same settings
    // as the original.
    fs::path survey;
    // varnel reads ipcreg.txt beside the program path it is given: the survey's own.
    ProgramRun varnel(const fs::path &folder, const char *answers) {
        return runProgram(VARNEL_EXE, {"survey.csv"}, answers, folder,
                          (survey / "varnel").string());
    }
};

TEST_F(DemoPipeline, RegistrationLowersEveryPairsRmsAndTheYawError) {
    survey = dir / "survey";
    ASSERT_EQ(runProgram(SAMPLE_SURVEY_EXE, {survey.string(), "--points", "60000"}, "", dir).status,
              0);
    std::vector<TruthRow> truth;
    ASSERT_TRUE(readTruthTable((survey / "truth.csv").string(), truth));
    ASSERT_EQ(truth.size(), 4u);

    std::vector<std::string> forTarvik, forQuendle;
    // Sorts the scans by their last three characters: the .xyz scan goes to quendle, the others to
    // tarvik.
    for (const TruthRow &t : truth)
        (t.file.substr(t.file.size() - 3) == "xyz" ? forQuendle : forTarvik).push_back(t.file);
    ASSERT_EQ(forQuendle.size(), 1u);
    // The typed "0" and the empty line must leave every point in: the size check below counts on
    // it.
    const ProgramRun tarvik = runProgram(TARVIK_EXE, forTarvik, "0\n\n", survey);
    ASSERT_EQ(tarvik.status, 0) << tarvik.out << tarvik.err;
    const ProgramRun quendle = runProgram(QUENDLE_EXE, forQuendle, "", survey);
    ASSERT_EQ(quendle.status, 0) << quendle.err;
    for (const TruthRow &t : truth) {
        // Cutting four characters, the dot and a three-letter ending, gives the name both
        // converters write: survey_001_001_A.txt becomes survey_001_001_A.bov.
        const fs::path bov = survey / (t.file.substr(0, t.file.size() - 4) + ".bov");
        ASSERT_TRUE(fs::exists(bov)) << bov << "\n" << tarvik.out << tarvik.err;
        // 16 bytes a point with none dropped: a scan of 60000 points would make 960000 bytes.
        EXPECT_EQ(fs::file_size(bov), static_cast<uintmax_t>(t.points) * 16) << bov;
    }

    // Answer 2 evaluates and answer 1 registers. The second evaluation gets a folder of its own
    // further down, because in this one its survey_rms.csv would take the place of the first.
    const ProgramRun before = varnel(survey, "2\n\n\n");
    ASSERT_EQ(before.status, 0) << before.out;
    const ProgramRun registration = varnel(survey, "1\n\n\n");
    ASSERT_EQ(registration.status, 0) << registration.out;
    const fs::path registered = survey / "registered";
    fs::create_directories(registered);
    // The updated database takes the old name: varnel is started with survey.csv and builds the
    // scan names from the database name, so the linked .bov files fit only under that name.
    fs::copy_file(survey / "survey_updated.csv", registered / "survey.csv");
    for (const TruthRow &t : truth) {
        const std::string bov = t.file.substr(0, t.file.size() - 4) + ".bov";
        // A relative link target is resolved from the folder that holds the link, so ".." leads
        // from registered/ back to the survey.
        fs::create_symlink(fs::path("..") / bov, registered / bov);
    }
    const ProgramRun after = varnel(registered, "2\n\n\n");
    ASSERT_EQ(after.status, 0) << after.out;

    std::vector<RmsRow> rmsBefore, rmsAfter;
    std::vector<RegistrationRow> pairs;
    std::vector<AdjustmentRow> adjustment;
    std::vector<DatabaseRow> updated;
    ASSERT_TRUE(readRmsTable((survey / "survey_rms.csv").string(), rmsBefore));
    ASSERT_TRUE(readRmsTable((registered / "survey_rms.csv").string(), rmsAfter));
    ASSERT_TRUE(readRegistrationTable((survey / "survey_reg.csv").string(), pairs));
    ASSERT_TRUE(readAdjustmentReport((survey / "AdjustmentReport.csv").string(), adjustment));
    ASSERT_TRUE(readScanDatabase((survey / "survey_updated.csv").string(), updated));

    // The four set-ups stand within GPSMAXDIST of each other: all six pairs register.
    ASSERT_EQ(pairs.size(), 6u) << registration.out;
    // Joins both evaluations with the registration table. A pair that was not registered is not
    // expected to improve and is skipped.
    for (const PairOutcome &p : pairOutcomes(rmsBefore, rmsAfter, pairs)) {
        if (!p.registered)
            continue;
        ASSERT_TRUE(p.hasAfter) << p.scanA << "-" << p.scanB;
        EXPECT_LT(p.after, p.before) << "pair " << p.scanA << "-" << p.scanB;
    }
    EXPECT_EQ(adjustment.size(), truth.size()) << "the settings let every scan into the adjustment";
    // Absolute values are summed so that errors of opposite sign cannot cancel. Only the total has
    // to fall; a single scan may get worse.
    double yawBefore = 0, yawAfter = 0;
    for (const ScanOutcome &s : scanOutcomes(truth, updated, adjustment)) {
        yawBefore += std::fabs(s.yawError);
        yawAfter += std::fabs(s.yawRemaining);
    }
    EXPECT_LT(yawAfter, yawBefore);

    const ProgramRun report = runProgram(
        SURVEY_REPORT_EXE,
        {"survey.csv", "--truth", "truth.csv", "--after", "registered/survey_rms.csv"}, "", survey);
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.err, "") << "every table of the run is there";
    EXPECT_NE(report.out.find("total |yaw error|"), std::string::npos) << report.out;
    // The page holds the truth comparison beside the survey's own parts.
    const std::string page = slurp(survey / "survey_report" / "index.html");
    EXPECT_NE(page.find("Against the truth"), std::string::npos);
    // Here npos is the wanted result: the heading must be absent.
    EXPECT_EQ(page.find("Parts that could not be drawn"), std::string::npos);
    EXPECT_TRUE(fs::exists(survey / "survey_report" / "truth_comparison.csv"));
}

// The second solver on the same small survey: every scan's yaw and height
// move toward the truth, and every pair fits better than as placed.
TEST_F(DemoPipeline, TheSecondSolverMovesEveryScanTowardTheTruth) {
    survey = dir / "survey";
    ASSERT_EQ(runProgram(SAMPLE_SURVEY_EXE, {survey.string(), "--points", "60000"}, "", dir).status,
              0);
    std::vector<TruthRow> truth;
    ASSERT_TRUE(readTruthTable((survey / "truth.csv").string(), truth));
    std::vector<std::string> forTarvik, forQuendle;
    for (const TruthRow &t : truth)
        (t.file.substr(t.file.size() - 3) == "xyz" ? forQuendle : forTarvik).push_back(t.file);
    ASSERT_EQ(runProgram(TARVIK_EXE, forTarvik, "0\n\n", survey).status, 0);
    ASSERT_EQ(runProgram(QUENDLE_EXE, forQuendle, "", survey).status, 0);
    {
        std::ofstream settings(survey / "ipcreg.txt", std::ios::app);
        settings << "SOLVER 1\n";
    }
    const ProgramRun registration = varnel(survey, "1\n\n\n");
    ASSERT_EQ(registration.status, 0) << registration.out;
    EXPECT_NE(registration.out.find("   Registration solver:  plane fits"), std::string::npos);
    // On stderr the standard deviations, one line per scan (every scan is
    // adjusted), then the global test's line and no pair that fails its w-test.
    const std::string sigmaHeading =
        "Adjustment: standard deviations (ID, yaw in degrees, height):\n";
    EXPECT_EQ(registration.err.rfind(sigmaHeading, 0), 0u) << registration.err;
    EXPECT_EQ(std::count(registration.err.begin(), registration.err.end(), '\n'),
              static_cast<long>(truth.size() + 2))
        << registration.err;
    EXPECT_NE(registration.err.find("\nAdjustment: global test "), std::string::npos)
        << registration.err;
    EXPECT_TRUE(fs::exists(survey / "survey_sigma.csv"));

    std::vector<AdjustmentRow> adjustment;
    std::vector<DatabaseRow> updated;
    ASSERT_TRUE(readAdjustmentReport((survey / "AdjustmentReport.csv").string(), adjustment));
    ASSERT_TRUE(readScanDatabase((survey / "survey_updated.csv").string(), updated));
    EXPECT_EQ(adjustment.size(), truth.size());
    for (const ScanOutcome &s : scanOutcomes(truth, updated, adjustment)) {
        EXPECT_LT(std::fabs(s.yawRemaining), std::fabs(s.yawError)) << "scan " << s.PID;
        EXPECT_LT(std::fabs(s.heightRemaining), std::fabs(s.heightError)) << "scan " << s.PID;
    }

    // The run record measures every pair's fit: centimetres as placed (the
    // survey's yaw and height errors), the scanner's noise after.
    const nlohmann::json record = nlohmann::json::parse(slurp(survey / "survey_run.json"));
    ASSERT_EQ(record["pairs"].size(), 6u);
    for (const nlohmann::json &p : record["pairs"]) {
        SCOPED_TRACE(p["scanA"].dump() + "-" + p["scanB"].dump());
        EXPECT_TRUE(p["converged"].get<bool>());
        EXPECT_TRUE(p["rejection"].is_null());
        EXPECT_GT(p["placed"]["robustSd"].get<double>(), 0.02);
        EXPECT_LT(p["registered"]["robustSd"].get<double>(), 0.008);
        for (const char *pose : {"placed", "registered"}) {
            const nlohmann::json &h = p[pose]["histogram"];
            long long total = h["under"].get<long long>() + h["over"].get<long long>();
            for (const nlohmann::json &c : h["counts"])
                total += c.get<long long>();
            EXPECT_EQ(total, p[pose]["count"].get<long long>()) << pose;
            EXPECT_EQ(h["counts"].size(), 100u);
        }
    }
    // The report colours and judges the pairs by it and draws each one's
    // histogram (the heights' deviations are the GPS's 10 mm: judged at 15).
    const ProgramRun report = runProgram(
        SURVEY_REPORT_EXE, {"survey.csv", "--no-sections", "--tolerance", "15"}, "", survey);
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string page = slurp(survey / "survey_report" / "index.html");
    EXPECT_NE(page.find("6 of 6 pairs within"), std::string::npos) << page;
    EXPECT_NE(page.find("Network: 4 of 4 scans fit their neighbours within 15 mm"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("Datum: the survey sits on the GNSS within"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(survey / "survey_report" / "fits"),
                            fs::directory_iterator()),
              6);
}

} // namespace
