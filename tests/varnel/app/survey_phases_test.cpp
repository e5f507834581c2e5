// The passes over all pairs: the distance window, pairs whose clouds cannot
// be read, the progress lines and both tables, as a run's registration and
// evaluation write them for scans whose BOV files lie in a scratch folder.
#include "varnel/app/survey_phases.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "pointfiles/bov.h"
#include "tests/support/run_program.h"
#include "tests/varnel/registration/plane_scene.h"
#include "tests/varnel/setup/console_capture.h"

using namespace pointfiles;
using namespace varnel;

namespace {

// Whole seconds depend on the clock, and an RMS on the random scene: every
// time line reads 0 seconds and every RMS line R.
std::string normalized(const std::string &console) {
    // The replacements keep the blanks and the scan numbers, so the tests can still compare layout
    // and order exactly: "RMS for scans 1 and 2 = 0.0123 " becomes "RMS for scans 1 and 2 = R ".
    std::string out = std::regex_replace(console, std::regex("is [0-9]+ seconds"), "is 0 seconds");
    out = std::regex_replace(out, std::regex("Time: [0-9]+ seconds"), "Time: 0 seconds");
    return std::regex_replace(out, std::regex("(RMS for scans [0-9]+ and [0-9]+ = )[^ ]+ "),
                              "$1R ");
}

// The lines that start with one of `starts`, in order.
std::string linesStartingWith(const std::string &text, const std::vector<std::string> &starts) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        for (const std::string &s : starts)
            if (line.rfind(s, 0) == 0) {
                // getline strips the line break, so it is put back here; a last line without one
                // gains it. The break below keeps a line that matches two prefixes from being
                // added twice.
                out += line + "\n";
                break;
            }
    return out;
}

// A test first adds its scans, whose order in `run` is the order of the pairs, and then calls
// runPairs once or several times on the same run state. Results that one pass leaves in the scans
// are therefore there for the next.
struct PairDriver : ScratchTest {
    RunState run;

    // A scan at (x, y, 1.6) that sees the scene; its BOV file is written
    // unless `withFile` is false.
    void addScan(int32_t PID, double x, double y, bool withFile = true, uint32_t points = 20000) {
        ScanRecord s{};
        s.position = s.adjustedPosition = Vec3{x, y, 1.6};
        s.PID = PID;
        s.SDGZ = 0.02;
        s.GZ = 1.6;
        s.bovFileName = (dir / ("scan_" + std::to_string(PID) + ".bov")).string();
        if (withFile) {
            const std::vector<BovPoint> raw =
                sampleScene(PlaneScene{}, x, y, 1.6, 0, points, static_cast<uint32_t>(PID));
            FILE *f = fopen(s.bovFileName.c_str(), "wb");
            // ASSERT returns from addScan only, before the scan is pushed; the test body goes on
            // with one scan fewer, so look at this failure before the ones that follow it.
            ASSERT_TRUE(f && writeBovRecords(f, raw.data(), raw.size()));
            fclose(f);
        }
        run.scans.push_back(s);
    }

    // What a run mode does with the pairs: run mode 1 registers and adjusts,
    // run mode 6 registers without adjusting, run modes 2 and 6 evaluate.
    enum class Pass { RegisterAndAdjust, Register, Evaluate };

    // Runs `pass` into `table` with the run log in log.txt, in the scratch
    // folder; returns the console.
    std::string runPairs(const std::string &table, Pass pass) {
        run.names.updatedDatabase = (dir / "survey_updated.csv").string();
        // Mode "w" empties the log, so after two passes in one test log.txt holds the lines of the
        // second alone.
        run.runLog = fopen((dir / "log.txt").c_str(), "w");
        const fs::path previous = fs::current_path();
        // AdjustmentReport.csv is looked for in the scratch folder although no path to it is
        // passed in, so the pass has to run with that folder as the current one. The previous
        // folder is restored below, before the scratch folder is cleared away by the fixture.
        fs::current_path(dir);
        ConsoleCapture console(dir, "");
        const std::string path = (dir / table).string();
        const Outcome outcome = pass == Pass::Evaluate
                                    ? evaluateSurvey(run, path)
                                    : registerSurvey(run, path, pass == Pass::RegisterAndAdjust);
        const std::string out = console.finish();
        EXPECT_TRUE(outcome.ok()) << outcome.path;
        fs::current_path(previous);
        // Closing flushes the log, which the tests read from disk right after this call; the null
        // pointer keeps a closed file from staying in the run state.
        fclose(run.runLog);
        run.runLog = nullptr;
        return normalized(out);
    }
};

TEST_F(PairDriver, OnlyPairsWithinTheWindowAreComparedButAllCountInThePercent) {
    // Spacings 50, 150 and 100 with GPSMAXDIST 100: the bound is inclusive.
    addScan(1, 0, 0);
    addScan(2, 50, 0);
    addScan(3, 150, 0);
    const std::string console = runPairs("survey_rms.csv", Pass::Evaluate);
    // Three scans make 3 * 2 / 2 = 3 pairs. Pair 1-2 (50) is compared, 1-3 (150) is skipped but
    // still moves the percentage from 33 to 67 without an RMS line, and 2-3 (exactly 100) is
    // compared.
    EXPECT_EQ(linesStartingWith(console, {"Total Scan", "Percent", "Time for", "RMS for"}),
              "Total Scan Comparisons to Complete: 3\n"
              "RMS for scans 1 and 2 = R \n"
              "Percent Complete: 33.333333\n"
              "Percent Complete: 66.666667\n"
              "Time for  scan 1 is 0 seconds \n"
              "RMS for scans 2 and 3 = R \n"
              "Percent Complete: 100.000000\n"
              "Time for  scan 2 is 0 seconds \n"
              "Time for  scan 3 is 0 seconds \n");
    const std::string table = slurp(dir / "survey_rms.csv");
    // The filtered table must equal the whole table, which also proves that no row for the skipped
    // pair 1-3 was written.
    EXPECT_EQ(linesStartingWith(table, {"scanA,", "1,2,", "2,3,"}), table);
    // The three values fall under the header's spacing, range and MaxCompDist.
    EXPECT_NE(table.find(",50.000000,0.000000,0.100000,"), std::string::npos) << table;
    EXPECT_NE(table.find(",100.000000,0.000000,0.100000,"), std::string::npos) << table;
    EXPECT_EQ(slurp(dir / "log.txt"), "");
    // The expected ending is 25 characters long, counting both leading line breaks and the blank
    // before the last one.
    EXPECT_EQ(console.substr(console.size() - 25), "\n\nTotal Time: 0 seconds \n");
}

TEST_F(PairDriver, APairWhoseCloudsCannotBeReadIsLoggedAndNotCounted) {
    addScan(1, 0, 0);
    addScan(2, 10, 0);
    addScan(3, 20, 0, false); // no BOV file
    const std::string console = runPairs("survey_rms.csv", Pass::Evaluate);
    // Pairs 1-3 and 2-3 lie within the window but fail to load, so unlike a pair outside the
    // window they do not advance the percentage: it stops at one of three.
    EXPECT_EQ(linesStartingWith(console, {"Percent"}), "Percent Complete: 33.333333\n");
    const std::string missing = run.scans[2].bovFileName;
    EXPECT_EQ(slurp(dir / "log.txt"), "Unable to open files: " + run.scans[0].bovFileName +
                                          " \n and " + missing +
                                          " \nPlease check your GPS file for an error here. \n"
                                          "Unable to open files: " +
                                          run.scans[1].bovFileName + " \n and " + missing +
                                          " \nPlease check your GPS file for an error here. \n");
    const std::string table = slurp(dir / "survey_rms.csv");
    // Two line breaks are the header and the row of pair 1-2; a failed pair leaves no row behind.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
}

TEST_F(PairDriver, OneScanGivesOnlyItsTimeLineAndAHeader) {
    // The missing BOV file does no harm here: a single scan forms no pair, so nothing has to read
    // it.
    addScan(4, 0, 0, false);
    const std::string updated = (dir / "survey_updated.csv").string();
    EXPECT_EQ(runPairs("survey_reg.csv", Pass::RegisterAndAdjust),
              "Total Scan Comparisons to Complete: 0\n"
              "Time for  scan 4 is 0 seconds \n"
              "\n"
              "Writing updated transformation file " +
                  updated +
                  " \n\n"
                  "\n"
                  "Total Time: 0 seconds \n");
    EXPECT_EQ(slurp(dir / "survey_reg.csv"),
              "scanA,rotationA,scanB,rotationB,dX,dY,dZ,rms,numpts,num_iters,dist \n");
    // The adjustment still writes its report and the updated database when there are no pairs, the
    // report with a header and no rows.
    EXPECT_EQ(slurp(dir / "AdjustmentReport.csv"), "ID,dYAW,dZ\n");
    EXPECT_TRUE(fs::exists(dir / "survey_updated.csv"));
}

TEST_F(PairDriver, RunModeSixFillsBothTablesAndAdjustsNothing) {
    addScan(1, 0, 0);
    addScan(2, 6, 0);
    // Both passes share one run state, registration first, so the evaluation starts from scans
    // whose result slots are already filled.
    runPairs("survey_reg.csv", Pass::Register);
    runPairs("survey_rms.csv", Pass::Evaluate);

    const std::string reg = slurp(dir / "survey_reg.csv");
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(reg.rfind("scanA,rotationA,scanB,rotationB,dX,dY,dZ,rms,numpts,num_iters,dist \n"
                        "1,",
                        0),
              0u)
        << reg;
    EXPECT_NE(reg.find(",0.000000,0.000000,"), std::string::npos) << "dX and dY are 0: " << reg;
    const std::string rms = slurp(dir / "survey_rms.csv");
    EXPECT_EQ(rms.rfind("scanA,scanB,rmsAB,npBA,rmsAB,npBA,rmswave,spacing,range,MaxCompDist,"
                        "dxAB,dyAB,dzAB,dxBA,dyBA,dzBA,RotA1,RotA2,RotB1,RotB2,num_iters \n1,2,",
                        0),
              0u)
        << rms;
    EXPECT_EQ(rms.substr(rms.size() - 3), ",1\n");
    EXPECT_GT(pairResultSlot(run.scans[0], 1).numpts, 0u)
        << "the registration phase fills the slots";
    // An unchanged yaw and the absence of both adjustment files show together that no adjustment
    // ran.
    EXPECT_EQ(run.scans[1].Yaw, 0);
    EXPECT_FALSE(fs::exists(dir / "AdjustmentReport.csv"));
    EXPECT_FALSE(fs::exists(dir / "survey_updated.csv"));
}

TEST_F(PairDriver, ATableThatCannotBeCreatedOrWrittenEndsTheRun) {
    addScan(1, 0, 0, false);
    // A folder with the table's name makes the open fail, while /dev/full opens and then refuses
    // the bytes. With one scan there is little more than a header to write, so a buffered stream
    // may learn of the failure only when it is flushed or closed.
    fs::create_directory(dir / "survey_rms.csv");
    const std::string folder = (dir / "survey_rms.csv").string();
    const struct {
        std::string table;
        Outcome::Kind kind;
    } cases[] = {{folder, Outcome::NotOpened}, {"/dev/full", Outcome::NotWritten}};
    for (const auto &c : cases) {
        // Both table writers have to report the same kind and path for the same obstacle, which
        // gives four combinations.
        for (const bool registering : {false, true}) {
            Outcome outcome;
            capture([&] {
                outcome =
                    registering ? registerSurvey(run, c.table, true) : evaluateSurvey(run, c.table);
            });
            EXPECT_EQ(outcome.kind, c.kind) << c.table;
            EXPECT_EQ(outcome.path, c.table);
        }
    }
}

} // namespace
