// varnel with pairs and scans worked on side by side: every run mode gives,
// with 2, 3 and 8 workers and with either solver, exactly the files and the
// console of one worker.
// The survey has pairs outside the GPS window, a scan without its point file,
// a pair whose clouds do not overlap, and pairs whose convergence test jumps
// ahead.
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pointfiles/bov.h"
#include "tests/e2e/seven_scans.h"
#include "tests/support/run_program.h"

using namespace pointfiles;

namespace {

using seven_scans::kScans;
using seven_scans::Scan;

// Every file of `folder` but the settings, by name.
std::map<std::string, std::string> filesOf(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
        // The run record holds the settings and times of its own run.
        if (e.is_regular_file() && e.path().filename() != "ipcreg.txt" &&
            e.path().filename() != "survey_run.json")
            files[e.path().filename().string()] = slurp(e.path());
    return files;
}

// Whole seconds depend on the clock.
std::string withoutSeconds(const std::string &console) {
    std::string out = std::regex_replace(console, std::regex("is [0-9]+ seconds"), "is S seconds");
    return std::regex_replace(out, std::regex("Time: [0-9]+ seconds"), "Time: S seconds");
}

struct Outputs {
    ProgramRun run;
    std::map<std::string, std::string> files;
};

struct VarnelThreads : ScratchTest {
    // Lays the survey out in a folder of its own, runs `runMode` with
    // `threads` workers and `extra` settings, and collects what it left.
    Outputs runIn(const std::string &name, int runMode, int threads, const std::string &extra,
                  const std::vector<Scan> &scans = seven_scans::allScans()) {
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        seven_scans::writeSevenScans(folder, extra + "THREADS " + std::to_string(threads) + "\n",
                                     scans);
        fs::create_symlink(VARNEL_EXE, folder / "varnel");
        Outputs o;
        o.run =
            runProgram((folder / "varnel").string(), {"survey.csv"},
                       std::to_string(runMode) + "\n\n\n", folder, (folder / "varnel").string());
        fs::remove(folder / "varnel");
        o.files = filesOf(folder);
        return o;
    }
};

// SOLVER 1 also with a cap of three passes, at which pairs still moving are
// refused, in the run modes that register.
TEST_F(VarnelThreads, EveryRunModeGivesTheOutputsOfOneWorker) {
    for (int runMode = 1; runMode <= 7; ++runMode) {
        for (const std::string solver : {"0", "1", "1 capped"}) {
            if (solver == "1 capped" && runMode != 1 && runMode != 6)
                continue;
            const std::string extra =
                solver == "1 capped" ? "SOLVER 1\nMAXPASSES 3\n" : "SOLVER " + solver + "\n";
            const std::string tag = "mode" + std::to_string(runMode) + "_solver" +
                                    (solver == "1 capped" ? "1_capped" : solver);
            const Outputs one = runIn(tag + "_threads1", runMode, 1, extra);
            ASSERT_EQ(one.run.status, 0) << tag << one.run.out;
            if (solver == "1 capped") {
                EXPECT_NE(one.run.err.find("rejected: not converged in 3 passes"),
                          std::string::npos)
                    << tag << one.run.err;
            }
            EXPECT_GT(one.files.size(), 8u) << tag << ": the run wrote its files";
            for (int threads : {2, 3, 8}) {
                SCOPED_TRACE(tag + " with " + std::to_string(threads) + " workers");
                const Outputs many =
                    runIn(tag + "_threads" + std::to_string(threads), runMode, threads, extra);
                EXPECT_EQ(many.run.status, one.run.status);
                EXPECT_EQ(withoutSeconds(many.run.out), withoutSeconds(one.run.out));
                EXPECT_EQ(many.run.err, one.run.err);
                ASSERT_EQ(many.files.size(), one.files.size());
                for (const auto &[file, content] : one.files) {
                    const auto same = many.files.find(file);
                    ASSERT_NE(same, many.files.end()) << file;
                    EXPECT_TRUE(same->second == content) << file << " differs";
                }
            }
        }
    }
}

// Cubes of 10 µm give every pair a grid too large to lay, which each pair
// reports while it is prepared: the lines still come in pair order.
TEST_F(VarnelThreads, RefusedGridsAreReportedInPairOrder) {
    const std::string tiny = "dCX 0.00001\ndCY 0.00001\n";
    const Outputs one = runIn("tiny_threads1", 2, 1, tiny);
    ASSERT_EQ(one.run.status, 0);
    EXPECT_NE(one.run.out.find("exceeds 4294967295 cubes"), std::string::npos) << one.run.out;
    const Outputs many = runIn("tiny_threads8", 2, 8, tiny);
    EXPECT_EQ(withoutSeconds(many.run.out), withoutSeconds(one.run.out));
    EXPECT_EQ(many.run.err, one.run.err);
    EXPECT_TRUE(many.files == one.files);
}

// A survey of one pair leaves workers to spare: the pair reads, moves and
// sorts its two clouds side by side, with the results of one worker.
TEST_F(VarnelThreads, ASinglePairWorksOnItsTwoCloudsSideBySide) {
    const std::vector<Scan> two(std::begin(kScans), std::begin(kScans) + 2);
    for (int runMode : {1, 2}) {
        const Outputs one = runIn("pair1_" + std::to_string(runMode), runMode, 1, "", two);
        ASSERT_EQ(one.run.status, 0);
        const Outputs many = runIn("pair8_" + std::to_string(runMode), runMode, 8, "", two);
        EXPECT_EQ(withoutSeconds(many.run.out), withoutSeconds(one.run.out)) << runMode;
        EXPECT_EQ(many.run.err, one.run.err) << runMode;
        EXPECT_TRUE(many.files == one.files) << runMode;
    }
}

// The survey shows what it is meant to: skipped pairs, a logged missing
// file, a pair without overlap and a convergence jump (fewer passes than
// MAXITER in the registration table).
TEST_F(VarnelThreads, TheSurveyHasEveryKindOfPair) {
    const Outputs o = runIn("survey", 1, 1, "");
    ASSERT_EQ(o.run.status, 0);
    EXPECT_NE(o.run.err.find("survey_006_001_A.bov"), std::string::npos) << o.run.err;
    EXPECT_NE(o.files.at("survey_log.txt").find("survey_006_001_A.bov"), std::string::npos);
    const std::string table = o.files.at("survey_reg.csv");
    EXPECT_FALSE(std::regex_search(table, std::regex("\n4,[^,]*,5,"))) << "14 m apart: " << table;
    EXPECT_TRUE(std::regex_search(table, std::regex("\n1,[^,]*,7,.*,999.000000,0,")))
        << "no overlap: " << table;
    // num_iters, the tenth column, counts the passes applied.
    const std::regex passes(
        "\n[0-9]+,[^,]*,[0-9]+,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[1-9][0-9]*,([0-9]+),");
    bool jumped = false;
    for (std::sregex_iterator m(table.begin(), table.end(), passes), end; m != end; ++m)
        jumped = jumped || std::stoi((*m)[1]) < 30;
    EXPECT_TRUE(jumped) << "a pair jumped ahead: " << table;
}

} // namespace

// A budget below every pair (6000 points a scan: 562 KiB a pair, against
// 0.1 MiB) runs the pairs one at a time, says so once in a run that
// registers and evaluates, and gives the files of one worker. One worker
// runs them one at a time anyway and says nothing.
TEST_F(VarnelThreads, ABudgetBelowOnePairRunsThePairsOneAtATime) {
    const std::string tight = "MAXMEMORY 0.1\n";
    const Outputs one = runIn("budget_threads1", 6, 1, tight);
    ASSERT_EQ(one.run.status, 0);
    EXPECT_EQ(one.run.err.find("largest pair"), std::string::npos) << one.run.err;
    const Outputs many = runIn("budget_threads4", 6, 4, tight);
    EXPECT_EQ(withoutSeconds(many.run.out), withoutSeconds(one.run.out));
    // The note comes once the database is loaded and its files checked.
    const std::string checked = "varnel: warning: scan file survey_006_001_A.bov is missing\n";
    ASSERT_EQ(one.run.err.substr(0, checked.size()), checked);
    EXPECT_EQ(many.run.err, checked +
                                "varnel: the largest pair needs 0.5 MiB, more than MAXMEMORY's 0.1 "
                                "MiB: pairs larger than the budget run one at a time\n" +
                                one.run.err.substr(checked.size()));
    EXPECT_TRUE(many.files == one.files);
}
