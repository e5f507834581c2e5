// Surveys of thousands of scans, generated here (point files only where a
// pair is worked on): listing the pair jobs and running one takes the memory
// of the pairs within the GPS window, not of every pair of scans, and a run
// that cannot get its memory ends with a message and status 1.
#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "pointfiles/bov.h"
#include "tests/e2e/seven_scans.h"
#include "tests/support/run_program.h"
#include "tests/varnel/registration/plane_scene.h"

namespace {

struct MeasuredRun {
    int status = -1;
    std::string out, err;
    long peakKiB = 0; // the child's largest resident set
};

// Runs `exe` in `dir` with its address space limited to `addressBytes` (0:
// no limit) and reports its peak resident memory.
MeasuredRun runMeasured(const std::string &exe, const std::vector<std::string> &args,
                        const fs::path &dir, rlim_t addressBytes = 0) {
    MeasuredRun run;
    const fs::path out = dir / ".stdout", err = dir / ".stderr";
    std::vector<std::string> words = {exe};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fin = open("/dev/null", O_RDONLY);
        const int fout = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int ferr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(dir.c_str()) != 0 || fin < 0 || fout < 0 || ferr < 0)
            _exit(125);
        dup2(fin, 0);
        dup2(fout, 1);
        dup2(ferr, 2);
        if (addressBytes > 0) {
            const struct rlimit limit = {addressBytes, addressBytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        const struct rlimit core = {0, 0};
        setrlimit(RLIMIT_CORE, &core);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakKiB = usage.ru_maxrss;
    }
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

// `n` set-ups 3 m apart on a line; with GPSMAXDIST 24 each pairs with the
// eight ahead of it and the eight behind.
std::string lineDatabase(uint32_t n) {
    std::string db = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n";
    for (uint32_t i = 0; i < n; ++i) {
        char row[256];
        const double x = 512000 + 3.0 * i;
        snprintf(row, sizeof row,
                 "%.3f,5400000.000,101.6,0,0,0,%.3f,5400000.000,101.6,0,0.02,0.02,0.02,0,%u,1,A\n",
                 x, x, i + 1);
        db += row;
    }
    return db;
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    return lines;
}

struct VarnelLargeSurvey : ScratchTest {
    // survey.csv of `n` scans and varnel beside it, with `settings`.
    void layOut(uint32_t n, const std::string &settings) {
        spit(dir / "ipcreg.txt", settings);
        spit(dir / "survey.csv", lineDatabase(n));
        fs::create_symlink(VARNEL_EXE, dir / "varnel");
    }
    std::string varnel() const { return (dir / "varnel").string(); }
};

// Every pair of 10 000 scans once took 2 GB before a line was listed.
constexpr long kPairListKiB = 100 * 1024;

TEST_F(VarnelLargeSurvey, TheListOfTenThousandScansHoldsOnlyThePairsInTheWindow) {
    SKIP_IF_SLOW_TESTS_OFF(); // the sanitizers' memory is another matter
    const uint32_t n = 10000;
    layOut(n, "GPSMAXDIST 24\n");
    const MeasuredRun list =
        runMeasured(varnel(), {"--mode", "1", "--list-pairs", "survey.csv"}, dir);
    ASSERT_EQ(list.status, 0) << list.err.substr(0, 2000);
    const std::vector<std::string> lines = linesOf(list.out);
    ASSERT_EQ(lines.size(), size_t{8} * n - 36);
    // in pair order, numbered from 1; a missing point file counts 1 MiB
    EXPECT_EQ(lines[0], "1\t1\t2\tsurvey_001_001_A.bov\tsurvey_002_001_A.bov\t1");
    EXPECT_EQ(lines[8], "9\t2\t3\tsurvey_002_001_A.bov\tsurvey_003_001_A.bov\t1");
    EXPECT_EQ(lines.back(), std::to_string(8 * n - 36) +
                                "\t9999\t10000\tsurvey_9999_001_A.bov\tsurvey_10000_001_A.bov\t1");
    EXPECT_LT(list.peakKiB, kPairListKiB);
}

TEST_F(VarnelLargeSurvey, APairJobOfTenThousandScansNeedsTheMemoryOfItsPair) {
    SKIP_IF_SLOW_TESTS_OFF();
    layOut(10000, "GPSMAXDIST 24\nMINNUMPTS 100\n");
    for (int s = 0; s < 2; ++s) {
        const std::vector<pointfiles::BovPoint> raw =
            sampleScene(PlaneScene{}, 3.0 * s, 0, 1.6, 0, 6000, static_cast<uint32_t>(s + 1));
        FILE *f = fopen((dir / ("survey_00" + std::to_string(s + 1) + "_001_A.bov")).c_str(), "wb");
        ASSERT_TRUE(f && pointfiles::writeBovRecords(f, raw.data(), raw.size()));
        fclose(f);
    }
    const MeasuredRun job =
        runMeasured(varnel(), {"--mode", "1", "--pair", "1", "--into", "pairs", "survey.csv"}, dir);
    ASSERT_EQ(job.status, 0) << job.err.substr(0, 2000);
    EXPECT_NE(job.out.find("varnel: pair job 1 (scans 1 and 2) written to pairs/pair_1.txt\n"),
              std::string::npos);
    EXPECT_NE(slurp(dir / "pairs/pair_1.txt").find("RMS for Scans 1 and 2: "), std::string::npos);
    EXPECT_LT(job.peakKiB, kPairListKiB);
}

// A window that takes every pair of 30 000 scans needs 7 GB for the list:
// refused memory ends the run with a message, never an abort.
TEST_F(VarnelLargeSurvey, MemoryThatIsRefusedEndsTheRunWithAMessageAndStatusOne) {
    SKIP_IF_SLOW_TESTS_OFF();
    layOut(30000, "GPSMAXDIST 1e9\n");
    const MeasuredRun list = runMeasured(varnel(), {"--mode", "1", "--list-pairs", "survey.csv"},
                                         dir, rlim_t{768} << 20);
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.out, "");
    const std::string last = "varnel: out of memory\n";
    ASSERT_GE(list.err.size(), last.size());
    EXPECT_EQ(list.err.substr(list.err.size() - last.size()), last);
}

// survey_report alike: a report of 30 000 scans and their pairs' table in
// 100 MB of address space ends with the message and status 1.
TEST_F(VarnelLargeSurvey, MemoryThatIsRefusedEndsTheReportWithAMessageAndStatusOne) {
    SKIP_IF_SLOW_TESTS_OFF();
    const uint32_t n = 30000;
    layOut(n, "GPSMAXDIST 24\n");
    std::string table = "scanA,rotationA,scanB,rotationB,dX,dY,dZ,rms,numpts,num_iters,dist \n";
    for (uint32_t i = 1; i < n; ++i)
        table += std::to_string(i) + ",0.001," + std::to_string(i + 1) +
                 ",-0.001,0,0,0.002,0.01,5000,5,3.000000\n";
    spit(dir / "survey_reg.csv", table);
    const MeasuredRun report =
        runMeasured(SURVEY_REPORT_EXE, {"survey.csv", "--settings", "ipcreg.txt", "--quiet"}, dir,
                    rlim_t{100} << 20);
    EXPECT_EQ(report.status, 1);
    const std::string last = "survey_report: out of memory\n";
    ASSERT_GE(report.err.size(), last.size()) << report.err;
    EXPECT_EQ(report.err.substr(report.err.size() - last.size()), last);
}

// PERCENTLINES 1 leaves out the percent lines of the pairs outside the GPS
// window but a scan's last one; every other line, and every figure, stays.
TEST_F(VarnelLargeSurvey, FewerPercentLinesLeaveOutOnlyThoseOfPairsOutsideTheWindow) {
    seven_scans::writeSevenScans(dir);
    fs::create_symlink(VARNEL_EXE, dir / "varnel");
    for (const char *mode : {"1", "2"}) {
        SCOPED_TRACE(mode);
        const MeasuredRun every = runMeasured(varnel(), {"--mode", mode, "survey.csv"}, dir);
        const MeasuredRun fewer =
            runMeasured(varnel(), {"--mode", mode, "--set", "PERCENTLINES=1", "survey.csv"}, dir);
        ASSERT_TRUE(every.status == 0 || every.status == 3) << every.err; // 3: scan 7 unadjusted
        EXPECT_EQ(fewer.status, every.status) << fewer.err;
        // A pair outside the window prints its percent line alone: right
        // after the line of the pair before it, or first of its scan.
        const std::vector<std::string> lines = linesOf(every.out);
        std::string kept;
        size_t left = 0;
        for (size_t l = 0; l < lines.size(); ++l) {
            const auto starts = [&](size_t at, const char *text) {
                return at < lines.size() && lines[at].rfind(text, 0) == 0;
            };
            const bool alone =
                starts(l, "Percent Complete: ") && l >= 2 &&
                (starts(l - 1, "Percent Complete: ") || starts(l - 1, "Total Scan Comparisons") ||
                 (lines[l - 1].empty() && starts(l - 2, "Time for  scan")));
            if (alone && !starts(l + 1, "Time for  scan")) {
                ++left;
                continue;
            }
            kept += lines[l] + "\n";
        }
        EXPECT_EQ(left, 3u); // 1-5, 3-4 and 4-5; 4-7 and 5-7 end their scans
        const std::regex seconds("is [0-9]+ seconds|Time: [0-9]+ seconds");
        EXPECT_EQ(std::regex_replace(fewer.out, seconds, "S"),
                  std::regex_replace(kept, seconds, "S"));
    }
}

} // namespace
