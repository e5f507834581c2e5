// varnel's pair jobs: --list-pairs, then every --pair K --into DIR, then
// --gather DIR give exactly the console and files of one whole run, in run
// modes 1 and 2 and with either solver; result files that are missing,
// foreign or damaged are named and refused before anything is written.
#include <cstring>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/seven_scans.h"
#include "tests/support/run_program.h"

namespace {

// Every regular file of `folder`, by name, but the run record (its times and
// command line are its own run's).
std::map<std::string, std::string> filesOf(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != "survey_run.json" &&
            e.path().filename() != "varnel")
            files[e.path().filename().string()] = slurp(e.path());
    return files;
}

// Whole seconds depend on the clock.
std::string withoutSeconds(const std::string &console) {
    std::string out = std::regex_replace(console, std::regex("is [0-9]+ seconds"), "is S seconds");
    return std::regex_replace(out, std::regex("Time: [0-9]+ seconds"), "Time: S seconds");
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct VarnelPairJobs : ScratchTest {
    // A folder with the survey laid out and varnel beside it.
    fs::path survey(const std::string &name, const std::string &extra = "") {
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        seven_scans::writeSevenScans(folder, extra);
        fs::create_symlink(VARNEL_EXE, folder / "varnel");
        return folder;
    }
    ProgramRun varnel(const fs::path &folder, const std::vector<std::string> &args) {
        return runProgram((folder / "varnel").string(), args, "", folder,
                          (folder / "varnel").string());
    }
    // Lists the pair jobs of `mode` and runs each into folder/results.
    size_t runPairJobs(const fs::path &folder, const std::string &mode,
                       const std::vector<std::string> &keys = {}) {
        std::vector<std::string> args = {"--mode", mode, "--list-pairs", "survey.csv"};
        args.insert(args.begin(), keys.begin(), keys.end());
        const ProgramRun list = varnel(folder, args);
        EXPECT_EQ(list.status, 0) << list.err;
        const std::vector<std::string> jobs = linesOf(list.out);
        for (size_t k = 1; k <= jobs.size(); ++k) {
            std::vector<std::string> job = {"--mode", mode,      "--pair",    std::to_string(k),
                                            "--into", "results", "survey.csv"};
            job.insert(job.begin(), keys.begin(), keys.end());
            const ProgramRun one = varnel(folder, job);
            EXPECT_EQ(one.status, 0) << k << one.err;
        }
        return jobs.size();
    }
};

// The list holds the pairs in the run's window, in its order, and nothing
// else: PIDs 4 and 5 are 14 m apart, beyond GPSMAXDIST 9, and so are 1
// and 5, 5 and 7; the pairs of
// scan 6 (no point file) are listed, as the run attempts them.
TEST_F(VarnelPairJobs, TheListNamesThePairsTheRunWorksOn) {
    const fs::path folder = survey("list");
    const ProgramRun list = varnel(folder, {"--mode", "1", "--list-pairs", "survey.csv"});
    EXPECT_EQ(list.status, 0);
    // 6000 points a scan: 2 · 6000 · 48 bytes, 0.55 MiB, rounded up; a missing file counts 0.
    EXPECT_EQ(list.out, "1\t1\t2\tsurvey_001_001_A.bov\tsurvey_002_001_A.bov\t1\n"
                        "2\t1\t3\tsurvey_001_001_A.bov\tsurvey_003_001_A.bov\t1\n"
                        "3\t1\t4\tsurvey_001_001_A.bov\tsurvey_004_001_A.bov\t1\n"
                        "4\t1\t6\tsurvey_001_001_A.bov\tsurvey_006_001_A.bov\t1\n"
                        "5\t1\t7\tsurvey_001_001_A.bov\tsurvey_007_001_A.bov\t1\n"
                        "6\t2\t3\tsurvey_002_001_A.bov\tsurvey_003_001_A.bov\t1\n"
                        "7\t2\t4\tsurvey_002_001_A.bov\tsurvey_004_001_A.bov\t1\n"
                        "8\t2\t5\tsurvey_002_001_A.bov\tsurvey_005_001_A.bov\t1\n"
                        "9\t2\t6\tsurvey_002_001_A.bov\tsurvey_006_001_A.bov\t1\n"
                        "10\t2\t7\tsurvey_002_001_A.bov\tsurvey_007_001_A.bov\t1\n"
                        "11\t3\t5\tsurvey_003_001_A.bov\tsurvey_005_001_A.bov\t1\n"
                        "12\t3\t6\tsurvey_003_001_A.bov\tsurvey_006_001_A.bov\t1\n"
                        "13\t3\t7\tsurvey_003_001_A.bov\tsurvey_007_001_A.bov\t1\n"
                        "14\t4\t6\tsurvey_004_001_A.bov\tsurvey_006_001_A.bov\t1\n"
                        "15\t5\t6\tsurvey_005_001_A.bov\tsurvey_006_001_A.bov\t1\n"
                        "16\t6\t7\tsurvey_006_001_A.bov\tsurvey_007_001_A.bov\t1\n");
    // Listing writes nothing, not even the run log or the run record.
    EXPECT_EQ(filesOf(folder).size(), 8u);
    EXPECT_FALSE(fs::exists(folder / "survey_run.json"));
}

// Pair jobs and their gather against one whole run, per run mode and solver,
// with keys that change the pairs' results (ADJUSTXY) and keys that only
// share the work out (THREADS, in the pair jobs only). Run mode 2 evaluates
// the same way whatever the solver, so it runs with SOLVER 0 only.
struct GatherCase {
    const char *name;
    const char *mode;
    const char *keys; // settings lines for the whole run and the jobs alike
    std::vector<std::string> jobKeys;
};
static void PrintTo(const GatherCase &c, std::ostream *os) { *os << c.name; }

const GatherCase kGatherCases[] = {
    {"Registration", "1", "SOLVER 0\nTHREADS 1\n", {}}, // the whole run prints as it goes
    {"DenseSolverWithShifts", "1", "SOLVER 1\nADJUSTXY 1\n", {"--set", "THREADS=3"}},
    {"Evaluation", "2", "SOLVER 0\n", {"--set", "THREADS=2"}},
};

struct VarnelPairGather : VarnelPairJobs, testing::WithParamInterface<GatherCase> {};

TEST_P(VarnelPairGather, GivesTheConsoleAndFilesOfOneWholeRun) {
    const GatherCase &c = GetParam();
    const std::string tag = c.name;
    const fs::path whole = survey(tag + "_whole", c.keys);
    const fs::path jobs = survey(tag + "_jobs", c.keys);
    const ProgramRun one = varnel(whole, {"--mode", c.mode, "survey.csv"});
    const size_t count = runPairJobs(jobs, c.mode, c.jobKeys);
    EXPECT_EQ(count, 16u);
    const ProgramRun gathered =
        varnel(jobs, {"--mode", c.mode, "--gather", "results", "survey.csv"});
    EXPECT_EQ(gathered.status, one.status);
    EXPECT_EQ(withoutSeconds(gathered.out), withoutSeconds(one.out));
    // The settings line names the folder's own settings file.
    std::string err = gathered.err;
    err.replace(err.find(jobs.string()), jobs.string().size(), whole.string());
    EXPECT_EQ(err, one.err);
    const std::map<std::string, std::string> expected = filesOf(whole);
    const std::map<std::string, std::string> found = filesOf(jobs);
    EXPECT_GT(expected.size(), 9u) << "the run wrote its tables";
    ASSERT_EQ(found.size(), expected.size());
    for (const auto &[file, content] : expected) {
        const auto same = found.find(file);
        ASSERT_NE(same, found.end()) << file;
        EXPECT_TRUE(same->second == content) << file << " differs";
    }
    const nlohmann::json record =
        nlohmann::json::parse(slurp(jobs / "survey_run.json"), nullptr, false);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["pairJobs"]["gatheredFrom"], "results");
    EXPECT_EQ(record["pairJobs"]["resultFiles"].size(), count);
    EXPECT_EQ(record["pairJobs"]["resultFiles"][15], "results/pair_16.txt");
    EXPECT_FALSE(nlohmann::json::parse(slurp(whole / "survey_run.json")).contains("pairJobs"));
    // The dense solver's measures of each pair travel in the result files.
    EXPECT_EQ(record["pairs"], nlohmann::json::parse(slurp(whole / "survey_run.json"))["pairs"]);
    EXPECT_EQ(record["pairs"].empty(), strstr(GetParam().keys, "SOLVER 1") == nullptr);
}

INSTANTIATE_TEST_SUITE_P(RunModes, VarnelPairGather, testing::ValuesIn(kGatherCases),
                         [](const testing::TestParamInfo<GatherCase> &row) {
                             return std::string(row.param.name);
                         });

// A result file that is missing, made for another survey or with other
// settings or run mode, or damaged is named, and the gather writes nothing.
TEST_F(VarnelPairJobs, BadResultFilesAreNamedAndNothingIsWritten) {
    const fs::path folder = survey("bad");
    ASSERT_EQ(runPairJobs(folder, "1"), 16u);
    const fs::path results = folder / "results";
    const std::string good = slurp(results / "pair_2.txt");
    // Made elsewhere: the same pair job with other settings, run mode or database.
    const fs::path other = survey("other");
    ASSERT_EQ(varnel(other, {"--set", "MAXITER=5", "--mode", "1", "--pair", "2", "--into",
                             "maxiter", "survey.csv"})
                  .status,
              0);
    ASSERT_EQ(varnel(other, {"--mode", "2", "--pair", "2", "--into", "mode2", "survey.csv"}).status,
              0);
    // The same scans, written another way: the bytes differ.
    std::string database = seven_scans::database();
    database.replace(database.find("101.6"), 5, "101.60");
    spit(other / "survey.csv", database);
    ASSERT_EQ(varnel(other, {"--mode", "1", "--pair", "2", "--into", "db", "survey.csv"}).status,
              0);
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x01;
    enum class Kind { File, Folder, Fifo, Device };
    struct Case {
        const char *name;
        std::string content; // empty: the file is removed
        const char *why;
        Kind kind = Kind::File; // anything else: made in place of the file
    };
    const Case cases[] = {
        {"missing", "", "is missing"},
        {"other settings", slurp(other / "maxiter/pair_2.txt"),
         "is foreign: made with other settings"},
        {"other run mode", slurp(other / "mode2/pair_2.txt"),
         "is foreign: made for another run mode"},
        {"other database", slurp(other / "db/pair_2.txt"),
         "is foreign: made for another scan database"},
        {"another pair's", slurp(results / "pair_3.txt"), "is foreign: made for another pair"},
        {"an older varnel's", "varnel pair result 1\n" + good.substr(good.find('\n') + 1),
         "is from an older varnel that did not hash its inputs: run its pair job again"},
        {"truncated", good.substr(0, good.size() - 3), "is damaged"},
        {"cut in the middle", good.substr(0, good.size() / 2), "is damaged"},
        {"a flipped byte", flipped, "is damaged"},
        {"empty", std::string(1, '\n'), "is damaged"},
        // Before, a fifo without a writer hung the gather, and /dev/zero was read until
        // memory ran out.
        {"a folder", "", "is a folder, not a regular file", Kind::Folder},
        {"a fifo", "", "is a fifo, device or socket, not a regular file", Kind::Fifo},
        {"a device", "", "is a fifo, device or socket, not a regular file", Kind::Device},
    };
    fs::remove_all(other);
    const std::map<std::string, std::string> before = filesOf(folder);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = results / "pair_2.txt";
        fs::remove_all(file);
        if (c.kind == Kind::Folder)
            fs::create_directory(file);
        else if (c.kind == Kind::Fifo)
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        else if (c.kind == Kind::Device)
            fs::create_symlink("/dev/zero", file);
        else if (!c.content.empty())
            spit(file, c.content);
        const ProgramRun gathered =
            varnel(folder, {"--mode", "1", "--gather", "results", "survey.csv"});
        EXPECT_EQ(gathered.status, 1);
        EXPECT_NE(gathered.err.find(std::string("varnel: pair result results/pair_2.txt ") + c.why +
                                    "\n" +
                                    "varnel: 1 of 16 pair results refused: nothing written\n"),
                  std::string::npos)
            << gathered.err;
        EXPECT_TRUE(filesOf(folder) == before) << "nothing written";
        EXPECT_FALSE(fs::exists(folder / "survey_run.json"));
    }
    // Once the job is done again, the gather goes through.
    fs::remove_all(results / "pair_2.txt");
    spit(results / "pair_2.txt", good);
    // (Status 3: the pairs of scan 6, which has no point file, were not prepared.)
    EXPECT_EQ(varnel(folder, {"--mode", "1", "--gather", "results", "survey.csv"}).status, 3);
}

// A point file or database row changed after the pair jobs ran makes their
// results stale: the same size is no longer taken for the same content, and
// each refused result names its pair and the file that changed.
TEST_F(VarnelPairJobs, StaleResultsAreRefusedByNameAndTheFile) {
    const fs::path folder = survey("stale");
    // Even with no umask to take write access away, no one else may write the results.
    const mode_t umaskBefore = umask(0);
    ASSERT_EQ(runPairJobs(folder, "1"), 16u);
    umask(umaskBefore);
    struct stat results;
    ASSERT_EQ(stat((folder / "results").c_str(), &results), 0);
    EXPECT_EQ(results.st_mode & 022, 0u) << "the results folder is writable by its owner only";
    const fs::path scan2 = folder / "survey_002_001_A.bov";
    const std::string points = slurp(scan2);
    ASSERT_EQ(points.size(), 96000u);
    std::string changedInside = points;
    for (size_t b = 40000; b < 40000 + 16384; ++b)
        changedInside[b] = static_cast<char>(changedInside[b] ^ 0x5a);
    std::string reordered; // the same points written back in the other order
    for (size_t r = points.size() / 16; r-- > 0;)
        reordered += points.substr(r * 16, 16);
    const std::string pair1 = "varnel: pair result results/pair_1.txt (scans 1 and 2) is stale: "
                              "scan 2's point file survey_002_001_A.bov has changed since the pair "
                              "job read it\n";
    const std::string pair10 = "varnel: pair result results/pair_10.txt (scans 2 and 7) is stale: "
                               "scan 2's point file survey_002_001_A.bov has changed since the "
                               "pair job read it\n";
    for (const auto &[name, bytes] :
         {std::pair<const char *, std::string>{"16 KB changed inside", changedInside},
          {"reconverted in another order", reordered}}) {
        SCOPED_TRACE(name);
        spit(scan2, bytes);
        const std::map<std::string, std::string> before = filesOf(folder);
        const ProgramRun gathered =
            varnel(folder, {"--mode", "1", "--gather", "results", "survey.csv"});
        EXPECT_EQ(gathered.status, 1);
        EXPECT_NE(gathered.err.find(pair1), std::string::npos) << gathered.err;
        EXPECT_NE(gathered.err.find(pair10), std::string::npos) << gathered.err;
        EXPECT_NE(gathered.err.find("varnel: 6 of 16 pair results refused: nothing written\n"),
                  std::string::npos)
            << gathered.err;
        EXPECT_EQ(gathered.err.find("pair_2.txt"), std::string::npos)
            << "scans 1 and 3 are as read";
        EXPECT_TRUE(filesOf(folder) == before) << "nothing written";
    }
    // A row of the database changed: its pairs name it before the database as a whole.
    spit(scan2, points);
    std::string database = seven_scans::database();
    const size_t row2 = database.find("512003.000,5400001.000,101.6,");
    ASSERT_NE(row2, std::string::npos) << database;
    database.replace(row2 + 23, 5, "101.7"); // scan 2 a decimetre higher
    spit(folder / "survey.csv", database);
    const ProgramRun gathered =
        varnel(folder, {"--mode", "1", "--gather", "results", "survey.csv"});
    EXPECT_EQ(gathered.status, 1);
    EXPECT_NE(gathered.err.find("varnel: pair result results/pair_1.txt (scans 1 and 2) is stale: "
                                "their rows of the scan database have changed since the pair job "
                                "ran\n"),
              std::string::npos)
        << gathered.err;
    EXPECT_NE(gathered.err.find("varnel: pair result results/pair_2.txt is foreign: made for "
                                "another scan database\n"),
              std::string::npos)
        << gathered.err;
    // Back as they were, the results are this survey's again.
    spit(folder / "survey.csv", seven_scans::database());
    EXPECT_EQ(varnel(folder, {"--mode", "1", "--gather", "results", "survey.csv"}).status, 3);
    // A table of that gather changed since (as a run stopped between its renames leaves it)
    // is named by the next gather before it writes the table again.
    spit(folder / "survey_reg.csv", slurp(folder / "survey_reg.csv") + "\n");
    const ProgramRun again = varnel(folder, {"--mode", "1", "--gather", "results", "survey.csv"});
    EXPECT_EQ(again.status, 3);
    EXPECT_NE(again.err.find("varnel: warning: survey_reg.csv is not the table the last run wrote "
                             "(run record of "),
              std::string::npos)
        << again.err;
    EXPECT_EQ(again.err.find("AdjustmentReport.csv is not"), std::string::npos) << again.err;
}

// A result file that cannot be written is named with the reason, and a
// folder without result files names every one.
TEST_F(VarnelPairJobs, AResultThatCannotBeWrittenOrFoundIsNamed) {
    const fs::path folder = survey("unwritable");
    spit(folder / "results", "a file, not a folder");
    const ProgramRun job =
        varnel(folder, {"--mode", "2", "--pair", "1", "--into", "results", "survey.csv"});
    EXPECT_EQ(job.status, 1);
    EXPECT_NE(job.err.find("varnel: pair job 1: results/pair_1.txt could not be written\n"
                           "results/pair_1.txt: Not a directory\n"),
              std::string::npos)
        << job.err;
    EXPECT_EQ(slurp(folder / "results"), "a file, not a folder");

    // A folder of results that is a link to one elsewhere is refused; that one stays empty.
    fs::create_directory(folder / "elsewhere");
    fs::create_directory_symlink("elsewhere", folder / "linked");
    const ProgramRun linked =
        varnel(folder, {"--mode", "2", "--pair", "1", "--into", "linked", "survey.csv"});
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find("varnel: pair job 1: cannot write into linked: it is a symbolic "
                              "link (pair results go only into a folder of their own)\n"),
              std::string::npos)
        << linked.err;
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));

    const ProgramRun gathered =
        varnel(folder, {"--mode", "2", "--gather", "nowhere", "survey.csv"});
    EXPECT_EQ(gathered.status, 1);
    EXPECT_NE(gathered.err.find("varnel: pair result nowhere/pair_1.txt is missing\n"),
              std::string::npos);
    EXPECT_NE(gathered.err.find("varnel: pair result nowhere/pair_16.txt is missing\n"
                                "varnel: 16 of 16 pair results refused: nothing written\n"),
              std::string::npos)
        << gathered.err;
    EXPECT_FALSE(fs::exists(folder / "survey_rms.csv"));
}

// Options of pair jobs go with one run mode 1 or 2, each with its value.
TEST_F(VarnelPairJobs, CommandLinesThatMakeNoSenseAreRefused) {
    const fs::path folder = survey("refused");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *err; // the first line
    };
    const Case cases[] = {
        {{"--list-pairs", "survey.csv"},
         2,
         "varnel: --list-pairs, --pair and --gather go with --mode 1 or --mode 2\n"},
        {{"--mode", "3", "--list-pairs", "survey.csv"},
         2,
         "varnel: --mode 3: pair jobs are those of run mode 1 or 2 alone\n"},
        {{"--mode", "1,2", "--gather", "results", "survey.csv"},
         2,
         "varnel: --mode 1,2: pair jobs are those of run mode 1 or 2 alone\n"},
        {{"--mode", "1", "--list-pairs", "--gather", "results", "survey.csv"},
         2,
         "varnel: give one of --list-pairs, --pair and --gather\n"},
        {{"--mode", "1", "--pair", "2", "survey.csv"},
         2,
         "varnel: --pair K needs --into DIR, the folder of its result file\n"},
        {{"--mode", "1", "--into", "results", "survey.csv"},
         2,
         "varnel: --into DIR goes with --pair K\n"},
        {{"--mode", "1", "--pair", "0", "--into", "results", "survey.csv"},
         2,
         "varnel: --pair: \"0\" is not a job number (1 or more)\n"},
        {{"--mode", "1", "--pair", "x1", "--into", "results", "survey.csv"},
         2,
         "varnel: --pair: \"x1\" is not a job number (1 or more)\n"},
        {{"--mode", "1", "--gather", "", "survey.csv"},
         2,
         "varnel: --into and --gather need a folder\n"},
        {{"--mode", "1", "--pair", "17", "--into", "results", "survey.csv"},
         2,
         "varnel: --pair 17: the survey has 16 pair jobs (--list-pairs lists them)\n"},
    };
    const std::map<std::string, std::string> before = filesOf(folder);
    for (const Case &c : cases) {
        const ProgramRun run = varnel(folder, c.args);
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        EXPECT_EQ(run.status, c.status) << shown;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << shown << run.err;
    }
    EXPECT_TRUE(filesOf(folder) == before);
    EXPECT_FALSE(fs::exists(folder / "results"));
}

} // namespace
