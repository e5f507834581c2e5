// varnel handed broken scan databases, settings files and outputs it cannot
// write: each run ends with the documented message and status, in bounded
// time, and never claims a file it could not write.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pointfiles/bov.h"
#include "tests/e2e/hostile_files.h"

using namespace pointfiles;

namespace {

const std::string kHeader = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID";
// Two rows that parse; GPSCORR 0 keeps each scan where the row puts it.
const std::string kRow5 =
    "512345.678,5001234.5,99.2,0,0,0,512345.678,5001234.5,99.2,0,0.01,0.01,0.02,0,5,12,A1";
const std::string kRow6 =
    "512355.678,5001234.5,99.2,0,0,0,512355.678,5001234.5,99.2,0,0.01,0.01,0.02,0,6,12,A2";
const std::string kName5 = "db_005_012_A1.bov";
const std::string kName6 = "db_006_012_A2.bov";

// Menu answer 9 runs no operation: the database is loaded, listed and
// placed, the run log created, and the run closes.
const std::string kNoOperation = "9\n\n\n";

const std::string kAbortLine =
    "Please verify the location of the file and try again. ABORTING PROGRAM!!!\n";

struct VarnelHostile : ScratchTest {
    // Started through a link in the scratch folder, so that the settings are
    // read from there.
    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_symlink(VARNEL_EXE, dir / "varnel");
    }
    ProgramRun varnel(const std::vector<std::string> &args, const std::string &answers) {
        return runBounded((dir / "varnel").string(), args, answers, dir);
    }
};

// The scan file names the run listed, one per line, between the list's head
// and the check pause.
std::string listedScans(const std::string &out) {
    const std::string head = "Files to be processed:  \n\n";
    const size_t from = out.find(head);
    const size_t to = out.find(" Please check");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return "<no list>";
    return out.substr(from + head.size(), to - from - head.size());
}

std::string loadingLine(long counted) {
    return "Loading " + std::to_string(counted) + " Scans from file db.csv \n\n";
}

// A run of `count` characters in pieces of at most 1023: how many pieces the
// readers count for it.
long pieces(size_t count) { return static_cast<long>((count + 1022) / 1023); }

struct DatabaseCase {
    const char *name;
    std::string content;
    long counted; // the loading line's count; -1: not checked. A header behind a
                  // byte-order mark no longer starts with "X", so it counts.
    std::string listed;
};

} // namespace

// A database that holds odd bytes loads the rows that parse and skips the
// others in silence; nothing crashes and the run ends normally.
TEST_F(VarnelHostile, OddDatabasesLoadTheRowsThatParse) {
    const std::string longTail(60000, 'z'); // long, but within the longest line read
    const std::string row5Nul = kRow5 + std::string("\0junk", 5);
    const std::string row6Nul = "512355.678," + std::string(1, '\0') + kRow6.substr(11);
    const DatabaseCase cases[] = {
        {"empty file", "", 0, ""},
        {"binary garbage", binaryGarbage(1 << 16), -1, ""},
        {"a line of 60000 characters",
         kHeader + "\n" + kRow5 + " " + longTail + "\n" + kRow6 + "\n",
         pieces(kRow5.size() + 1 + longTail.size() + 1) + 1, kName5 + " \n" + kName6 + " \n"},
        {"NUL bytes", kHeader + "\n" + row5Nul + "\n" + row6Nul + "\n", 2, kName5 + " \n"},
        {"CRLF line ends", kHeader + "\r\n" + kRow5 + "\r\n" + kRow6 + "\r\n", 2,
         kName5 + " \n" + kName6 + " \n"},
        {"byte-order mark before the header", "\xEF\xBB\xBF" + kHeader + "\n" + kRow5 + "\n", 2,
         kName5 + " \n"},
        {"byte-order mark without a header: line 1 is dropped anyway",
         "\xEF\xBB\xBF" + kRow5 + "\n" + kRow6 + "\n", 2, kName6 + " \n"},
        {"nan and inf coordinates: the row is left out with a warning",
         kHeader + "\n1e308,inf,nan,0,0,0,1e308,-inf,nan,0,1,1,1,0,5,12,A1\n" + kRow6 + "\n", 2,
         kName6 + " \n"},
        {"1e308 coordinates",
         kHeader + "\n1e308,0,1e308,0,0,0,1e308,0,-1e308,0,1,1,1,0,5,12,A1\n" + kRow6 + "\n", 2,
         kName5 + " \n" + kName6 + " \n"},
        {"a truncated last row", kHeader + "\n" + kRow5 + "\n" + kRow6.substr(0, 30), 2,
         kName5 + " \n"},
    };
    for (const DatabaseCase &c : cases) {
        SCOPED_TRACE(c.name);
        spit(dir / "db.csv", c.content);
        const ProgramRun run = varnel({"db.csv"}, kNoOperation);
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.counted >= 0) {
            EXPECT_NE(run.out.find(loadingLine(c.counted)), std::string::npos) << run.out;
        }
        EXPECT_EQ(listedScans(run.out), c.listed);
        EXPECT_NE(run.out.find("100 percent complete \n"), std::string::npos);
        EXPECT_TRUE(fs::exists(dir / "db_log.txt"));
        EXPECT_EQ(slurp(dir / "db.csv"), c.content) << "the database must stay as it was";
    }
}

// A database that cannot be opened ends the run with the fatal file message
// and status 1, before any output is created.
TEST_F(VarnelHostile, DatabaseThatCannotBeOpenedAborts) {
    struct {
        const char *name;
        void (*make)(const fs::path &);
    } cases[] = {
        {"a folder", [](const fs::path &p) { fs::create_directory(p); }},
        {"a dangling link", makeDanglingLink},
        {"missing", [](const fs::path &) {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "db.csv");
        c.make(dir / "db.csv");
        const ProgramRun run = varnel({"db.csv"}, kNoOperation);
        EXPECT_EQ(run.status, 1);
        const std::string tail = "Unable to open file: db.csv\n" + kAbortLine;
        ASSERT_GE(run.out.size(), tail.size());
        EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
        EXPECT_FALSE(fs::exists(dir / "db_log.txt"));
    }
}

// Odd settings files: a file that cannot be opened falls back to the
// defaults with its message; odd lines set what they name and nothing else.
TEST_F(VarnelHostile, OddSettingsFilesSetOnlyWhatTheyName) {
    struct SettingsCase {
        const char *name;
        std::string content; // "" with `folder` or `dangling` set: no file
        bool folder, dangling;
        int maxIter, numPpc;
    };
    const SettingsCase cases[] = {
        {"a folder", "", true, false, 5, 10},
        {"a dangling link", "", false, true, 5, 10},
        {"binary garbage", binaryGarbage(1 << 16), false, false, 5, 10},
        {"a line of 60000 characters", "MAXITER 7 " + std::string(60000, 'y') + "\nNUMPPC 12\n",
         false, false, 7, 12},
        {"NUL bytes", std::string("MAXITER\0 9\nNUMPPC 12\n", 21), false, false, 5, 12},
        {"CRLF line ends", "MAXITER 7\r\nNUMPPC 12\r\n", false, false, 7, 12},
        {"byte-order mark hides the first key", "\xEF\xBB\xBFMAXITER 7\nNUMPPC 12\n", false, false,
         5, 12},
    };
    spit(dir / "db.csv", kHeader + "\n" + kRow5 + "\n");
    for (const SettingsCase &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "ipcreg.txt");
        if (c.folder)
            fs::create_directory(dir / "ipcreg.txt");
        else if (c.dangling)
            makeDanglingLink(dir / "ipcreg.txt");
        else
            spit(dir / "ipcreg.txt", c.content);
        const ProgramRun run = varnel({"db.csv"}, kNoOperation);
        EXPECT_EQ(run.status, 0);
        const bool unreadable = c.folder || c.dangling;
        EXPECT_EQ(run.out.find("Could not open master input file " + (dir / "ipcreg.txt").string() +
                               "\nMake sure this file is in the same directory as the program "
                               "\nUSING DEFAULT VALUES!!!!\n") != std::string::npos,
                  unreadable)
            << run.out;
        EXPECT_NE(run.out.find("   Number of iterations for rotations:  " +
                               std::to_string(c.maxIter) + " \n"),
                  std::string::npos);
        EXPECT_NE(run.out.find("       Points per cube for registration: " +
                               std::to_string(c.numPpc) + " \n"),
                  std::string::npos);
        EXPECT_EQ(listedScans(run.out), kName5 + " \n");
    }
}

// Values that are not numbers, or too large for any survey, are taken as
// written and printed as the C library prints them.
TEST_F(VarnelHostile, NanAndInfiniteSettingsArePrintedAsRead) {
    spit(dir / "ipcreg.txt", "ZMIN nan\nZMAX inf\ndCX 1e308\n");
    spit(dir / "db.csv", kHeader + "\n" + kRow5 + "\n");
    const ProgramRun run = varnel({"db.csv"}, kNoOperation);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("     nan < z < inf \n"), std::string::npos) << run.out;
    // 1e308 as "%lf" prints it: every digit of the double, then six decimals.
    const std::string big =
        "1000000000000000010979063629440455417404923096773118463368106829031575854049114915371633289784946888"
        "9906124966972117251561159028374314008832830700919814604603127166450293302718569748969958855904333838"
        "4466165001178426897626212945177628091195786707458122783970171784415105291802893207873272974885715430223118336.000000";
    EXPECT_NE(run.out.find("       dx = " + big + ", dy = 1.000000, dz = 1.000000 \n"),
              std::string::npos);
}

// A run log that cannot be created ends the run with the fatal file message
// naming it.
TEST_F(VarnelHostile, RunLogThatCannotBeCreatedAborts) {
    spit(dir / "db.csv", kHeader + "\n" + kRow5 + "\n");
    for (void (*make)(const fs::path &) :
         {makeUnderRegularFileLink, +[](const fs::path &p) { fs::create_directory(p); }}) {
        fs::remove_all(dir / "db_log.txt");
        make(dir / "db_log.txt");
        const ProgramRun run = varnel({"db.csv"}, kNoOperation);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("Unable to open file: db_log.txt\n" + kAbortLine), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("100 percent complete"), std::string::npos);
    }
}

namespace {

// A flat patch of 20 x 20 points, 25 cm apart at height `z`: 16 points in
// each of 25 cubes, enough for the RMS of two datasets.
std::string patchPoints(const char *lineEnd, double z = 0.5) {
    std::string text;
    char line[64];
    for (int i = 0; i < 20; ++i)
        for (int k = 0; k < 20; ++k) {
            snprintf(line, sizeof line, "%.2f %.2f %.2f%s", 0.25 * i + 0.01, 0.25 * k + 0.01, z,
                     lineEnd);
            text += line;
        }
    return text;
}

// The RMS line of a run of the two datasets, or "" when none was printed.
std::string rmsLine(const std::string &out) {
    const size_t at = out.find("RMS = ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at + 1);
}

} // namespace

// The RMS of two datasets where the second file, 2 cm above the first,
// holds its points among odd bytes: the points that parse give the clean
// file's result, and whatever does not parse changes nothing.
TEST_F(VarnelHostile, OddSecondDatasetGivesTheCleanResult) {
    const std::string clean = patchPoints("\n", 0.52);
    spit(dir / "a.txt", patchPoints("\n"));
    spit(dir / "b.txt", clean);
    const std::string expected = rmsLine(varnel({"a.txt", "b.txt"}, "8\n\n").out);
    ASSERT_EQ(expected.substr(0, 10), "RMS = 0.01") << "a real comparison: " << expected;

    const DatabaseCase cases[] = {
        {"binary garbage", binaryGarbage(1 << 16) + "\n" + clean, -1, ""},
        {"a line of 60000 characters", std::string(60000, 'q') + "\n" + clean, -1, ""},
        {"NUL bytes", std::string("\0\0\0\n", 4) + clean + std::string("1\0 2 3\n", 7), -1, ""},
        {"CRLF line ends", patchPoints("\r\n", 0.52), -1, ""},
        {"byte-order mark before the header", "\xEF\xBB\xBF#X,Y,Z\n" + clean, -1, ""},
        {"nan, inf and 1e308 coordinates",
         "inf 0 0.5\n0.3 nan 0.5\n1e308 1e308 1e308\n-1e308 0 0.5\n0 0 nan\n" + clean, -1, ""},
        {"a truncated last line", clean + "0.5 0.5", -1, ""},
    };
    for (const DatabaseCase &c : cases) {
        SCOPED_TRACE(c.name);
        spit(dir / "b.txt", c.content);
        const ProgramRun run = varnel({"a.txt", "b.txt"}, "8\n\n");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(rmsLine(run.out), expected) << run.out.substr(run.out.find("Preparing"));
        EXPECT_NE(run.out.find("100 percent complete \n"), std::string::npos);
    }
}

// A dataset that holds no point, or that cannot be opened: the documented
// message, and no RMS is claimed.
TEST_F(VarnelHostile, MissingOrEmptyDatasetGivesNoRms) {
    spit(dir / "a.txt", patchPoints("\n"));
    spit(dir / "empty.txt", "");
    fs::create_directory(dir / "folder.txt");
    makeDanglingLink(dir / "dangling.txt");

    const ProgramRun empty = varnel({"a.txt", "empty.txt"}, "8\n\n");
    EXPECT_EQ(empty.status, 0);
    EXPECT_NE(empty.out.find("NO POINTS in file!!!!!  \nFinished loading 0 points\n"),
              std::string::npos);
    EXPECT_EQ(rmsLine(empty.out), "");

    for (const char *bad : {"folder.txt", "dangling.txt"}) {
        SCOPED_TRACE(bad);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"a.txt", bad}, std::vector<std::string>{bad, "a.txt"}}) {
            const ProgramRun run = varnel(args, "8\n\n");
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.out.find("Unable to open file: " + std::string(bad) + "\n" + kAbortLine),
                      std::string::npos)
                << run.out;
            EXPECT_EQ(rmsLine(run.out), "");
        }
    }
}

namespace {

// BOV records of a 3 m x 3 m ground patch with a 2 m wall, 10 cm apart, in
// the frame of a scanner at `dx` metres east of the patch's origin.
std::string patchBov(float dx) {
    std::string bytes;
    auto add = [&](float x, float y, float z) {
        const BovPoint p{x - dx, y, z, 0};
        bytes.append(reinterpret_cast<const char *>(&p), sizeof p);
    };
    for (int i = 0; i < 30; ++i)
        for (int k = 0; k < 30; ++k) {
            add(0.1f * i, 0.1f * k, -1.5f);
            if (k < 20)
                add(0.1f * i, 3.0f, -1.5f + 0.1f * k);
        }
    return bytes;
}

// A survey of two scans 10 m apart that both see the patch: db.csv with its
// point files (unless `withPoints` is false).
void writeSurvey(const fs::path &dir, bool withPoints = true) {
    spit(dir / "db.csv", kHeader + "\n" + kRow5 + "\n" + kRow6 + "\n");
    if (withPoints) {
        spit(dir / kName5, patchBov(0));
        spit(dir / kName6, patchBov(10));
    }
}

// One output of one run mode, and whether the run can do without it.
struct OutputCase {
    const char *mode; // the menu answer
    const char *output;
    bool fatal;             // the run stops; else the next scan's file is still written
    const char *otherScans; // a per-scan output: the other scan's file of that kind
    bool withPoints = true; // false: the scans' point files are missing
};

} // namespace

// Every output of every run mode, pointed at a full disk, at a name under a
// regular file and at a folder: a message naming the file, and nothing that
// passes for a finished run. Outputs the run needs stop it with status 1;
// a scan's own export is skipped and the next scan's is written.
TEST_F(VarnelHostile, OutputsThatCannotBeWrittenAreNamed) {
    const OutputCase outputs[] = {
        {"1", "db_reg.csv", true, nullptr},
        {"1", "AdjustmentReport.csv", true, nullptr},
        {"1", "db_updated.csv", true, nullptr},
        {"1", "db_log.txt", true, nullptr, false},
        {"2", "db_rms.csv", true, nullptr},
        {"3", "db_005_012_A1_sop.dat", false, "db_006_012_A2_sop.dat"},
        {"4", "db_005_012_A1_adj.txt", false, "db_006_012_A2_adj.txt"},
        {"5", "db_005_012_A1_t.csv", false, "db_006_012_A2_t.csv"},
        {"5", "ControlPoints.csv", true, nullptr},
        {"7", "db_005_012_A1ALL.bov", true, nullptr},
        {"7", "db_005_012_A1ALL.boh", true, nullptr},
    };
    struct {
        const char *name;
        void (*make)(const fs::path &);
    } ways[] = {
        {"full disk", makeFullDiskLink},
        {"under a regular file", makeUnderRegularFileLink},
        {"a folder", [](const fs::path &p) { fs::create_directory(p); }},
    };
    for (const OutputCase &o : outputs) {
        for (const auto &w : ways) {
            // The run log holds nothing to write unless a pair's files are
            // missing; one that cannot be created is tested above.
            if (!o.withPoints && std::string(w.name) != "full disk")
                continue;
            SCOPED_TRACE(std::string("run mode ") + o.mode + ", " + o.output + ", " + w.name);
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::create_symlink(VARNEL_EXE, dir / "varnel");
            writeSurvey(dir, o.withPoints);
            w.make(dir / o.output);
            const ProgramRun run = varnel({"db.csv"}, std::string(o.mode) + "\n\n\n");
            const std::string both = run.out + run.err;
            const bool named = both.find("Unable to open file: " + std::string(o.output) + "\n") !=
                                   std::string::npos ||
                               both.find("Unable to write file: " + std::string(o.output) + "\n") !=
                                   std::string::npos;
            EXPECT_TRUE(named) << run.err << run.out.substr(run.out.find("Files to be"));
            if (o.fatal) {
                EXPECT_EQ(run.status, 1);
                EXPECT_NE(run.out.find(kAbortLine), std::string::npos);
                EXPECT_EQ(run.out.find("100 percent complete"), std::string::npos);
            } else {
                EXPECT_EQ(run.status, 0);
                EXPECT_NE(run.out.find("100 percent complete \n"), std::string::npos);
                EXPECT_TRUE(fs::is_regular_file(dir / o.otherScans));
                EXPECT_GT(slurp(dir / o.otherScans).size(), 0u);
            }
            EXPECT_EQ(slurp(dir / "db.csv"), kHeader + "\n" + kRow5 + "\n" + kRow6 + "\n");
        }
    }
}

// Broken point files of a scan: registration, evaluation and the point
// exports go on with what they can read, and the outputs hold whole records
// and one text line per record read.
TEST_F(VarnelHostile, BrokenScanPointFilesAreSkippedOrReadWhole) {
    std::string special(32, '\0');
    const float values[8] = {NAN, INFINITY, -INFINITY, 0, 3.4e38f, -3.4e38f, 1e-45f, 0};
    memcpy(&special[0], values, 32);
    struct {
        const char *name;
        std::string content; // "" with `make` set: no file, `make` puts one in place
        void (*make)(const fs::path &);
        size_t records;
        bool pairPrepared; // false: the pair is logged as one whose files cannot be read
    } cases[] = {
        {"empty file", "", nullptr, 0, false},
        {"a folder", "", [](const fs::path &p) { fs::create_directory(p); }, 0, false},
        {"a dangling link", "", makeDanglingLink, 0, false},
        {"binary garbage", binaryGarbage(1 << 16), nullptr, 1 << 12, true},
        {"a truncated last record", patchBov(0) + std::string(9, '\x42'), nullptr, 1500, true},
        {"nan, infinities and the float range's ends", special, nullptr, 2, true},
    };
    const size_t otherRecords = patchBov(10).size() / 16;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_symlink(VARNEL_EXE, dir / "varnel");
        writeSurvey(dir);
        fs::remove(dir / kName5);
        if (c.make)
            c.make(dir / kName5);
        else
            spit(dir / kName5, c.content);

        for (const char *mode : {"1", "2", "4", "7"}) {
            SCOPED_TRACE(std::string("run mode ") + mode);
            const ProgramRun run = varnel({"db.csv"}, std::string(mode) + "\n\n\n");
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("100 percent complete \n"), std::string::npos);
            if (mode[0] == '1' || mode[0] == '2') {
                const std::string log = slurp(dir / "db_log.txt");
                EXPECT_EQ(log.find("Unable to open files: " + kName5 + " \n") == std::string::npos,
                          c.pairPrepared)
                    << log;
            }
        }
        // The last two runs left the text export and the merged cloud.
        const std::string text = slurp(dir / "db_005_012_A1_adj.txt");
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), 1 + c.records);
        EXPECT_EQ(fs::file_size(dir / "db_005_012_A1ALL.bov"), 16 * (c.records + otherRecords));
        EXPECT_EQ(fs::file_size(dir / "db_005_012_A1ALL.boh"), 24u);
    }
}

// A file size limit inside a record (1000 bytes: 62 records and half of the
// 63rd) makes the disk take part of a record of the merged cloud, as a nearly
// full disk can: the run stops, and the file keeps whole records.
TEST_F(VarnelHostile, AMergedCloudCutInsideARecordKeepsWholeRecordsAsPartial) {
    writeSurvey(dir);
    const ProgramRun run =
        runBounded("/bin/sh",
                   {"-c", "trap '' XFSZ; exec prlimit --fsize=1000 \"$0\" \"$@\"",
                    (dir / "varnel").string(), "db.csv"},
                   "7\n\n\n", dir);
    // The limit cuts the captured console too, so only the status and the
    // file tell; OutputsThatCannotBeWrittenAreNamed checks the message.
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(dir / "db_005_012_A1ALL.bov")) << "no cut file under the final name";
    EXPECT_FALSE(fs::exists(dir / "db_005_012_A1ALL.boh"));
    EXPECT_EQ(fs::file_size(dir / "db_005_012_A1ALL.bov.partial"), 62u * 16);
    EXPECT_EQ(fs::file_size(dir / "db_005_012_A1ALL.boh.partial"), 24u);
}

// A large MAXITER ("iterate until converged") must cost memory only for the
// iterations a pair runs. The yaw histories were once allocated at MAXITER
// doubles each before the first pair, so MAXITER 1000000000 asked for 16 GB
// and the run died of std::bad_alloc (status 134; without the limit below,
// the kernel killed it for lack of memory).
TEST_F(VarnelHostile, LargeMaxIterCostsOnlyTheIterationsRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit allows";
#endif
    writeSurvey(dir);
    spit(dir / "ipcreg.txt", "MAXITER 1000000000\n");
    // 2 GiB of address space: far more than two scans of 1500 points need.
    const ProgramRun run =
        runBounded("/usr/bin/prlimit", {"--as=2147483648", (dir / "varnel").string(), "db.csv"},
                   "1\n\n\n", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("100 percent complete \n"), std::string::npos);
}
