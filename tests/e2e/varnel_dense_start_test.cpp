// Where SOLVER 1 starts its passes. Scans 8 and 9 of the sample survey of
// seed 3 (12 scans of 100 000 points) stand in a scene whose walls and
// ground also meet, roughly, when both scans are turned by almost four
// degrees: the coarse search's thinned score prefers that turn, and passes
// started there settle on it with a small RMS. Run from the placed pose as
// well, the pair must end at the truth, which the database misses by about
// a tenth of a degree.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/tables.h"
#include "tests/support/run_program.h"

namespace {

struct VarnelDenseStart : ScratchTest {};

// The header and the rows of `pids` of a scan database.
std::string rowsOf(const std::string &database, const std::vector<std::string> &pids) {
    std::istringstream in(database);
    std::string line, out;
    std::getline(in, line);
    out = line + "\n";
    while (std::getline(in, line)) {
        // PID is the 15th field
        std::string field;
        std::istringstream cells(line);
        for (int k = 0; k < 15 && std::getline(cells, field, ','); ++k) {
        }
        for (const std::string &p : pids)
            if (field == p)
                out += line + "\n";
    }
    return out;
}

TEST_F(VarnelDenseStart, APairTheCoarseSearchWouldTurnAwayEndsAtTheTruth) {
    SKIP_IF_SLOW_TESTS_OFF();
    const fs::path survey = dir / "survey";
    ASSERT_EQ(runProgram(SAMPLE_SURVEY_EXE,
                         {survey.string(), "--scans", "12", "--points", "100000", "--seed", "3"},
                         "", dir)
                  .status,
              0);
    ASSERT_EQ(runProgram(QUENDLE_EXE, {"survey_008_001_A.xyz"}, "", survey).status, 0);
    ASSERT_EQ(runProgram(TARVIK_EXE, {"survey_009_001_A.rxp"}, "0\n\n", survey).status, 0);
    // the scan files are named by the database: it keeps its name, with the two rows
    spit(survey / "survey.csv", rowsOf(slurp(survey / "survey.csv"), {"8", "9"}));
    spit(survey / "ipcreg.txt", slurp(survey / "ipcreg.txt") + "SOLVER 1\nTHREADS 4\n");
    const ProgramRun run = runProgram(
        VARNEL_EXE, {"--mode", "1", "--settings", "ipcreg.txt", "survey.csv"}, "", survey);
    ASSERT_TRUE(fs::exists(survey / "survey_reg.csv")) << run.err;

    std::vector<report::RegistrationRow> pairs;
    std::vector<report::TruthRow> truth;
    std::string message;
    ASSERT_TRUE(report::readRegistrationTable((survey / "survey_reg.csv").string(), pairs, message))
        << message;
    ASSERT_TRUE(report::readTruthTable((survey / "truth.csv").string(), truth, message)) << message;
    ASSERT_EQ(pairs.size(), 1u);
    double errorOf[13] = {};
    for (const report::TruthRow &t : truth)
        if (t.PID >= 1 && t.PID <= 12)
            errorOf[t.PID] = t.yawError;
    // the corrections undo the database's yaw errors (a turn of both scans
    // by four degrees would leave them there)
    EXPECT_NEAR(pairs[0].rotationA, -errorOf[8], 0.01) << run.err;
    EXPECT_NEAR(pairs[0].rotationB, -errorOf[9], 0.01) << run.err;
}

} // namespace
