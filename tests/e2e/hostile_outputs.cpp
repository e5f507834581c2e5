// Every program's outputs when a write cannot finish: under a file-size
// limit whose signal is ignored (each write past it fails, as on a full
// disk), under the same limit with its signal (the process dies in the middle
// of the write, as under a kill), with /dev/full in place of a merged file,
// with a second run at the same time, and with an output named like an
// input. Afterwards each output holds its old bytes or the whole new file,
// never a cut one; only a ".partial" file holds the whole records of a cut
// point file.
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "pointfiles/bov.h"
#include "tests/e2e/hostile_files.h"
#include "tests/e2e/tarvik_run.h"
#include "tests/support/las_bytes.h"

namespace {

const std::string kHeader = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID";
const std::string kRow5 =
    "512345.678,5001234.5,99.2,0,0,0,512345.678,5001234.5,99.2,0,0.01,0.01,0.02,0,5,12,A1";
const std::string kRow6 =
    "512355.678,5001234.5,99.2,0,0,0,512355.678,5001234.5,99.2,0,0.01,0.01,0.02,0,6,12,A2";

// BOV records of a 3 m x 3 m ground patch with a 2 m wall, 10 cm apart, in
// the frame of a scanner `dx` metres east of the patch's origin.
std::string patchBov(float dx) {
    std::vector<Xyz> points;
    for (int i = 0; i < 30; ++i)
        for (int k = 0; k < 30; ++k) {
            points.push_back({0.1f * i - dx, 0.1f * k, -1.5f});
            if (k < 20)
                points.push_back({0.1f * i - dx, 3.0f, -1.5f + 0.1f * k});
        }
    return bovBytes(points);
}

// Two scans 10 m apart that both see the patch, and varnel started through
// a link in the folder (so that the settings are read from there).
void writeSurvey(const fs::path &dir) {
    spit(dir / "db.csv", kHeader + "\n" + kRow5 + "\n" + kRow6 + "\n");
    spit(dir / "db_005_012_A1.bov", patchBov(0));
    spit(dir / "db_006_012_A2.bov", patchBov(10));
    spit(dir / "ipcreg.txt", "MINNUMPTS 100\nLASEXPORT 1\nPLYEXPORT 1\n");
    fs::create_symlink(VARNEL_EXE, dir / "varnel");
}

// Every file of a --mode 1,2,3,4,5,7 run on writeSurvey but the run log, which
// is written as the run goes (a log keeps what happened up to a kill).
// After the registration of the list, tables are named after the updated
// database and exports carry "_updated".
const std::vector<std::string> kVarnelOutputs = {
    "db_reg.csv",
    "AdjustmentReport.csv",
    "db_updated.csv",
    "db_updated_rms.csv",
    "db_005_012_A1_updated_sop.dat",
    "db_006_012_A2_updated_sop.dat",
    "db_005_012_A1_updated_adj.txt",
    "db_005_012_A1_updated_adj.las",
    "db_005_012_A1_updated_adj.ply",
    "db_006_012_A2_updated_adj.txt",
    "db_006_012_A2_updated_adj.las",
    "db_006_012_A2_updated_adj.ply",
    "ControlPoints_updated.csv",
    "db_005_012_A1_updated_t.csv",
    "db_006_012_A2_updated_t.csv",
    "db_005_012_A1_updatedALL.bov",
    "db_005_012_A1_updatedALL.boh",
    "db_005_012_A1_updatedALL.las",
    "db_005_012_A1_updatedALL.ply",
};
const std::vector<std::string> kVarnelArgs = {"--mode", "1,2,3,4,5,7", "db.csv"};

// The files of `dir` whose names hold ".tmp": temporary outputs left behind.
std::vector<std::string> temporaryFiles(const fs::path &dir) {
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().find(".tmp") != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

// One program, its inputs and the outputs it writes.
struct OutputsCase {
    std::string exe, argv0; // argv0: how it is started ("" for exe itself)
    std::vector<std::string> args;
    std::function<void(const fs::path &)> prepare;
    std::vector<std::string> outputs;
    std::vector<uint64_t> limits; // file-size limits in bytes, each cutting some output
    // Whole bytes other than the unlimited run's (a page that names a picture
    // it could not write); none when null.
    std::function<bool(const std::string &output, const std::string &bytes)> alsoWhole;
};

struct HostileOutputs : ScratchTest {
    // Runs `c` once without a limit to learn each output's whole bytes, then
    // under each limit, its signal ignored and not, in a fresh folder whose
    // outputs hold old bytes: afterwards each holds the old bytes or the
    // whole new ones. An ignored signal leaves no temporary file behind.
    void expectOldOrWhole(const OutputsCase &c) {
        const fs::path reference = dir / "reference";
        fs::create_directories(reference);
        c.prepare(reference);
        const ProgramRun whole = runProgram(c.exe, c.args, "", reference, c.argv0);
        ASSERT_NE(whole.status, 128 + SIGXFSZ) << whole.err;
        std::map<std::string, std::string> complete;
        for (const std::string &o : c.outputs) {
            ASSERT_TRUE(fs::is_regular_file(reference / o)) << o << whole.err;
            complete[o] = slurp(reference / o);
        }
        int run = 0;
        for (const uint64_t limit : c.limits) {
            for (const bool killed : {false, true}) {
                SCOPED_TRACE(testing::Message() << "limit " << limit << (killed ? ", killed" : ""));
                const fs::path d = dir / ("run" + std::to_string(run++));
                fs::create_directories(d);
                c.prepare(d);
                for (const std::string &o : c.outputs) {
                    fs::create_directories((d / o).parent_path());
                    spit(d / o, "old " + o);
                }
                const ProgramRun r =
                    runWithFileSizeLimit(c.exe, c.args, "", d, limit, killed, 60, c.argv0);
                EXPECT_NE(r.status, 128 + SIGALRM) << "hung";
                if (killed) {
                    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
                } else {
                    EXPECT_EQ(temporaryFiles(d), std::vector<std::string>{}) << r.err;
                }
                size_t old = 0;
                for (const std::string &o : c.outputs) {
                    const std::string now = slurp(d / o);
                    // An output that is gone was not written either.
                    old += now == "old " + o || !fs::exists(d / o);
                    const bool isWhole = now == complete[o] || (c.alsoWhole && c.alsoWhole(o, now));
                    EXPECT_TRUE(now == "old " + o || isWhole)
                        << o << " holds " << now.size() << " bytes, the whole file "
                        << complete[o].size();
                }
                EXPECT_GT(old, 0u) << "the limit cut no output";
            }
        }
    }
};

} // namespace

// Ticket: the updated database of 40 rows was cut to 24 whole rows by a full
// disk, and the next run loaded 24 scans with status 0; a kill left 0 bytes.
TEST_F(HostileOutputs, VarnelOutputsHoldTheirOldBytesOrTheWholeNewFile) {
    OutputsCase c;
    c.exe = VARNEL_EXE;
    c.argv0 = "./varnel";
    c.args = kVarnelArgs;
    c.prepare = writeSurvey;
    c.outputs = kVarnelOutputs;
    c.limits = {0, 100, 200, 300, 1000, 30000, 50000, 60000, 100000};
    expectOldOrWhole(c);
}

// The dense solver's registration writes the sigma file beside the
// adjustment report; the run record, whose times differ from run to run, is
// whole JSON or its old bytes.
TEST_F(HostileOutputs, DenseSolverOutputsHoldTheirOldBytesOrTheWholeNewFile) {
    OutputsCase c;
    c.exe = VARNEL_EXE;
    c.argv0 = "./varnel";
    c.args = {"--mode", "1", "db.csv"};
    c.prepare = [](const fs::path &d) {
        writeSurvey(d);
        spit(d / "ipcreg.txt", "MINNUMPTS 100\nSOLVER 1\n");
    };
    c.outputs = {"db_reg.csv", "AdjustmentReport.csv", "db_updated.csv", "db_sigma.csv",
                 "db_run.json"};
    // A record that cannot be written takes the earlier one away: none is there then.
    c.alsoWhole = [](const std::string &output, const std::string &bytes) {
        return output == "db_run.json" && (bytes.empty() || nlohmann::json::accept(bytes));
    };
    c.limits = {0, 100, 300, 1000};
    expectOldOrWhole(c);
}

// A pair job killed half-way, or stopped by a full disk, leaves no cut result
// file for the gather to read.
TEST_F(HostileOutputs, APairJobsResultFileHoldsItsOldBytesOrTheWholeNewFile) {
    OutputsCase c;
    c.exe = VARNEL_EXE;
    c.argv0 = "./varnel";
    c.args = {"--mode", "1", "--pair", "1", "--into", "jobs", "db.csv"};
    c.prepare = writeSurvey;
    c.outputs = {"jobs/pair_1.txt"};
    c.limits = {0, 100, 1000};
    expectOldOrWhole(c);
}

TEST_F(HostileOutputs, ConverterOutputsHoldTheirOldBytesOrTheWholeNewFile) {
    std::vector<Xyz> points;
    std::string text;
    LasLayout las;
    for (int i = 0; i < 100; ++i) {
        points.push_back({static_cast<float>(i), 1, 2});
        text += std::to_string(480000 + i) + ".25 5000456.5 95.2\n"; // offset: a BOH file too
        las.records.push_back({{i, 2 * i, 3}});
    }
    std::string xyz;
    for (int i = 0; i < 100; ++i) {
        const double record[4] = {1.0 * i, 2.0, 3.0, 0.0};
        xyz.append(reinterpret_cast<const char *>(record), sizeof record);
    }
    OutputsCase tarvik;
    tarvik.exe = TARVIK_EXE;
    tarvik.args = {"--no-filter", "a.txt", "b.bov", "c.rxp", "d.las"};
    tarvik.prepare = [&](const fs::path &d) {
        spit(d / "a.txt", text);
        spit(d / "b.bov", bovBytes(points));
        spit(d / "c.rxp", scanStreamBytes(points));
        spit(d / "d.las", lasBytes(las));
    };
    tarvik.outputs = {"a.bov", "a.boh", "b.txt", "c.bov", "d.bov"};
    tarvik.limits = {0, 10, 100, 1000, 1599, 2000};
    expectOldOrWhole(tarvik);

    OutputsCase quendle;
    quendle.exe = QUENDLE_EXE;
    quendle.args = {"--strict", "p.xyz"};
    quendle.prepare = [&](const fs::path &d) { spit(d / "p.xyz", xyz); };
    quendle.outputs = {"p.bov"};
    quendle.limits = {0, 100, 1599};
    expectOldOrWhole(quendle);
}

#ifdef SURVEY_REPORT_EXE
TEST_F(HostileOutputs, ReportFilesHoldTheirOldBytesOrTheWholeNewFile) {
    OutputsCase c;
    c.exe = SURVEY_REPORT_EXE;
    c.args = {"db.csv"};
    c.prepare = [](const fs::path &d) {
        writeSurvey(d);
        ASSERT_EQ(runProgram(VARNEL_EXE, {"--mode", "1,2", "db.csv"}, "", d, "./varnel").status, 0);
    };
    for (const char *f : {"index.html", "network.svg", "pairs.csv", "scans.csv", "crop_before.png",
                          "crop_after.png", "section_before.png", "section_after.png"})
        c.outputs.push_back(std::string("db_report/") + f);
    c.limits = {0, 200, 5000, 6000};
    // The page is written last and names the pictures that could not be written.
    c.alsoWhole = [](const std::string &output, const std::string &bytes) {
        const std::string end = "</body>\n</html>\n";
        return output == "db_report/index.html" && bytes.size() > end.size() &&
               bytes.compare(bytes.size() - end.size(), end.size(), end) == 0;
    };
    expectOldOrWhole(c);
}
#endif

// A merged export that fails on one of its files (a full disk) leaves none
// of them under its final name; the BOV file's whole records and its header
// are kept as ".partial", the exchange files removed. The old merged files
// stay as they were. Ticket: ALL.ply stayed a valid PLY of the scans written
// so far and ALL.bov kept the first scans, and only the LAS file was named.
TEST_F(HostileOutputs, AMergedExportThatFailsLeavesNoMergedFile) {
    const std::vector<std::string> merged = {"db_005_012_A1ALL.bov", "db_005_012_A1ALL.boh",
                                             "db_005_012_A1ALL.las", "db_005_012_A1ALL.ply"};
    for (const std::string &full : merged) {
        for (const bool seeded : {false, true}) {
            SCOPED_TRACE(full + (seeded ? ", old merged files" : ""));
            const fs::path d = dir / (full + (seeded ? ".seeded" : ""));
            fs::create_directories(d);
            writeSurvey(d);
            for (const std::string &m : merged)
                if (seeded && m != full)
                    spit(d / m, "old " + m);
            makeFullDiskLink(d / full);
            const ProgramRun r =
                runBounded((d / "varnel").string(), {"--mode", "7", "db.csv"}, "", d);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find("Unable to write file: " + full + "\n"), std::string::npos)
                << r.out;
            EXPECT_NE(r.err.find(full + ": No space left on device\n"), std::string::npos) << r.err;
            for (const std::string &m : merged) {
                if (m == full)
                    continue;
                if (seeded) {
                    EXPECT_EQ(slurp(d / m), "old " + m);
                } else {
                    EXPECT_FALSE(fs::exists(d / m)) << m;
                }
            }
            // The header and the BOV file come first: only a later failure finds records to keep.
            const bool kept = full == merged[2] || full == merged[3];
            EXPECT_EQ(fs::exists(d / "db_005_012_A1ALL.bov.partial"), kept);
            EXPECT_EQ(fs::exists(d / "db_005_012_A1ALL.boh.partial"), kept);
            if (kept) {
                EXPECT_EQ(fs::file_size(d / "db_005_012_A1ALL.bov.partial") % 16, 0u);
                EXPECT_NE(r.err.find("db_005_012_A1ALL.bov is left as it was; the whole records "
                                     "written are kept in db_005_012_A1ALL.bov.partial\n"),
                          std::string::npos)
                    << r.err;
            }
            EXPECT_FALSE(fs::exists(d / "db_005_012_A1ALL.las.partial"));
            EXPECT_FALSE(fs::exists(d / "db_005_012_A1ALL.ply.partial"));
            EXPECT_EQ(temporaryFiles(d), std::vector<std::string>{});
        }
    }
}

// A second run on the same database, or into the same folder, is refused at
// once: status 1, a message, and nothing written. The test holds the lock a
// first run would hold.
TEST_F(HostileOutputs, ASecondRunIsRefusedAtOnce) {
    const struct {
        const char *what;
        const char *locked; // what the first run holds: "db.csv" or the folder "."
        const char *database;
        const char *message;
    } cases[] = {
        {"same database", "db.csv", "db.csv",
         "varnel: another run is working on db.csv; this run is refused and wrote nothing\n"},
        {"same folder, another database", ".", "other.csv",
         "varnel: another run is writing into this folder; this run is refused and wrote "
         "nothing\n"},
    };
    writeSurvey(dir);
    fs::copy_file(dir / "db.csv", dir / "other.csv");
    std::vector<std::string> before;
    for (const auto &e : fs::directory_iterator(dir))
        before.push_back(e.path().filename().string());
    std::sort(before.begin(), before.end());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = open((dir / c.locked).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        for (const bool menu : {false, true}) {
            const ProgramRun r =
                menu ? runBounded((dir / "varnel").string(), {c.database}, "1\n\n\n", dir)
                     : runBounded((dir / "varnel").string(), {"--mode", "1", c.database}, "", dir);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.message);
            EXPECT_EQ(r.out, "");
        }
        close(fd);
        std::vector<std::string> after;
        for (const auto &e : fs::directory_iterator(dir))
            after.push_back(e.path().filename().string());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << "nothing written, no lock file";
    }
    // Once the first run is over, the next one goes through.
    EXPECT_EQ(runBounded((dir / "varnel").string(), {"--mode", "3", "db.csv"}, "", dir).status, 0);
}

// An output that is one of the run's inputs is refused before anything is
// written, however it comes to be named so. Ticket: such inputs were
// overwritten and the run ended with status 0.
TEST_F(HostileOutputs, AnOutputThatIsAnInputIsRefused) {
    const struct {
        const char *what;
        const char *mode;
        std::function<void(const fs::path &)> prepare;
        const char *database;
        std::string err;
    } cases[] = {
        {"a database called AdjustmentReport.csv", "1",
         [](const fs::path &d) {
             fs::rename(d / "db.csv", d / "AdjustmentReport.csv");
             fs::rename(d / "db_005_012_A1.bov", d / "AdjustmentReport_005_012_A1.bov");
             fs::rename(d / "db_006_012_A2.bov", d / "AdjustmentReport_006_012_A2.bov");
         },
         "AdjustmentReport.csv",
         "varnel: output file AdjustmentReport.csv is the input file AdjustmentReport.csv "
         "itself; nothing was written\n"},
        // A second row of PID 5 named A1ALL is refused by the row checks first, so another
        // scan's point file is made the merged name by a hard link.
        {"a scan whose merged name is another scan's point file", "7",
         [](const fs::path &d) {
             fs::create_hard_link(d / "db_006_012_A2.bov", d / "db_005_012_A1ALL.bov");
         },
         "db.csv",
         "varnel: output file db_005_012_A1ALL.bov is the input file db_006_012_A2.bov "
         "itself; nothing was written\n"},
        {"a matrix file that is a link to the database", "3",
         [](const fs::path &d) { fs::create_symlink("db.csv", d / "db_006_012_A2_sop.dat"); },
         "db.csv",
         "varnel: output file db_006_012_A2_sop.dat is the input file db.csv itself; nothing "
         "was written\n"},
        {"a matrix file after the registration of a list, a link to the database", "1,3",
         [](const fs::path &d) {
             fs::create_symlink("db.csv", d / "db_006_012_A2_updated_sop.dat");
         },
         "db.csv",
         "varnel: output file db_006_012_A2_updated_sop.dat is the input file db.csv itself; "
         "nothing was written\n"},
        {"a text export that is a hard link to the settings", "4",
         [](const fs::path &d) {
             fs::create_hard_link(d / "ipcreg.txt", d / "db_005_012_A1_adj.txt");
         },
         "db.csv", "varnel: output file db_005_012_A1_adj.txt is the input file "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path d = dir / c.mode;
        fs::create_directories(d);
        writeSurvey(d);
        c.prepare(d);
        std::map<std::string, std::string> before;
        for (const auto &e : fs::directory_iterator(d))
            before[e.path().filename().string()] = slurp(e.path());
        const ProgramRun r =
            runBounded((d / "varnel").string(), {"--mode", c.mode, c.database}, "", d);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        std::map<std::string, std::string> after;
        for (const auto &e : fs::directory_iterator(d))
            after[e.path().filename().string()] = slurp(e.path());
        EXPECT_EQ(after, before) << "nothing written";
    }
}

// Two arguments of one tarvik run that write the same output: the later is
// refused and the earlier's output stays. Ticket: `tarvik s.txt s.rxp` wrote
// s.bov twice and the second silently won.
TEST_F(HostileOutputs, TwoTarvikInputsWithOneOutputAreRefused) {
    spit(dir / "s.txt", "1 2 3\n");
    spit(dir / "s.rxp", scanStreamBytes({{7, 8, 9}, {4, 5, 6}}));
    fs::create_directory(dir / "sub");
    spit(dir / "sub" / "t.txt", "1 2 3\n");
    const std::string refused =
        "Output file s.bov of s.rxp is also the output of s.txt; s.rxp is not converted.  "
        "Skipping to next! \n\n";
    // With options, a refusal as every other: "Cannot convert FILE: REASON".
    const std::string refusedWithOptions =
        "Cannot convert s.rxp: its output s.bov is also the output of s.txt\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string errLine;
    } cases[] = {
        {{"--no-filter", "s.txt", "s.rxp"}, 3, refusedWithOptions},
        {{"s.txt", "s.rxp"}, 0, refused},
        {{"--no-filter", "sub/t.txt", "./sub/../sub/t.obj"},
         3,
         "Cannot convert ./sub/../sub/t.obj: its output ./sub/../sub/t.bov is also the output of "
         "sub/t.txt\n"},
        {{"sub/t.txt", "./sub/../sub/t.obj"},
         0,
         "Output file ./sub/../sub/t.bov of ./sub/../sub/t.obj is also the output of sub/t.txt; "
         "./sub/../sub/t.obj is not converted.  Skipping to next! \n\n"},
        // With options endings match in any case: S.TXT and s.txt write one output.
        {{"--no-filter", "s.txt", "s.TXT"},
         3,
         "Cannot convert s.TXT: its output s.bov is also the output of s.txt\n"},
        {{"--no-filter", "s.txt", "s.bov"}, 0, ""}, // a BOV file back to text writes s.txt
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        fs::remove(dir / "s.bov");
        const ProgramRun r = runBounded(TARVIK_EXE, c.args, "0\n\n", dir);
        EXPECT_EQ(r.status, c.status);
        if (c.errLine.empty()) {
            EXPECT_EQ(r.err.find("is also the output of"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.errLine), std::string::npos) << r.err;
        }
        if (c.args.back() == "s.rxp") {
            EXPECT_EQ(slurp(dir / "s.bov"), bovBytes({{1, 2, 3}})) << "the first one's output";
        }
    }
}

// Statuses and reasons of --mode exports: 0 all done, 1 nothing written, 3
// some files or scans missing, each with the path and the system's reason on
// stderr. Without --mode, the documented status 0 and lines stay.
TEST_F(HostileOutputs, ExportStatusesSayWhatHappened) {
    const struct {
        const char *what;
        const char *mode;
        std::function<void(const fs::path &)> prepare;
        int status;
        std::vector<std::string> errLines;
    } cases[] = {
        {"merged export, one point file unreadable",
         "7",
         [](const fs::path &d) { fs::remove(d / "db_006_012_A2.bov"); },
         3,
         {"Could not open input file db_006_012_A2.bov.  Skipping to next! \n\n"
          "db_006_012_A2.bov: No such file or directory\n",
          "varnel: incomplete: the point files of 1 scans could not be read (named above); the "
          "exports hold no points of them\n"}},
        {"text export, every file a folder",
         "4",
         [](const fs::path &d) {
             for (const char *f :
                  {"db_005_012_A1_adj.txt", "db_005_012_A1_adj.las", "db_005_012_A1_adj.ply",
                   "db_006_012_A2_adj.txt", "db_006_012_A2_adj.las", "db_006_012_A2_adj.ply"})
                 fs::create_directory(d / f);
         },
         1,
         {"Unable to open file: db_005_012_A1_adj.txt\ndb_005_012_A1_adj.txt: Is a directory\n",
          "varnel: failed: none of the 6 export files could be written (named above)\n"}},
        {"matrices, one file under a regular file",
         "3",
         [](const fs::path &d) { makeUnderRegularFileLink(d / "db_006_012_A2_sop.dat"); },
         3,
         {"Unable to open file: db_006_012_A2_sop.dat\ndb_006_012_A2_sop.dat: Not a directory\n",
          "varnel: incomplete: 1 of the 2 export files could not be written (named above)\n"}},
        {"everything written", "3,5", [](const fs::path &) {}, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path d = dir / c.mode;
        fs::create_directories(d);
        writeSurvey(d);
        c.prepare(d);
        const ProgramRun r =
            runBounded((d / "varnel").string(), {"--mode", c.mode, "db.csv"}, "", d);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string &line : c.errLines)
            EXPECT_NE(r.err.find(line), std::string::npos) << line << "\nin:\n" << r.err;
        if (c.errLines.empty()) {
            EXPECT_EQ(r.err.find("varnel: incomplete"), std::string::npos) << r.err;
        }
        // The run record says what the status says, and why.
        const nlohmann::json record = nlohmann::json::parse(slurp(d / "db_run.json"));
        EXPECT_EQ(record["exitStatus"], c.status);
        EXPECT_EQ(record["incomplete"].empty(), c.status == 0) << record["incomplete"];
        if (std::string(c.mode).find(',') != std::string::npos)
            continue;
        // The menu run of the same mode: status 0, and no reason or closing lines.
        fs::remove_all(d / "db_log.txt");
        const ProgramRun menu =
            runBounded((d / "varnel").string(), {"db.csv"}, std::string(c.mode) + "\n\n\n", d);
        EXPECT_EQ(menu.status, 0);
        EXPECT_EQ(menu.err.find(": No such file"), std::string::npos) << menu.err;
        EXPECT_EQ(menu.err.find(": Is a directory"), std::string::npos) << menu.err;
        EXPECT_EQ(menu.err.find(": Not a directory"), std::string::npos) << menu.err;
        EXPECT_EQ(menu.err.find("varnel: incomplete"), std::string::npos) << menu.err;
        EXPECT_EQ(menu.err.find("varnel: failed"), std::string::npos) << menu.err;
    }
}

// A write that fails names the system's reason of the call that failed, not
// of a later flush or close ("Input/output error"): on a full disk (a
// file-size limit whose signal is ignored: EFBIG) each per-scan LAS and PLY
// export says "File too large".
TEST_F(HostileOutputs, AFailedExportWriteGivesTheReasonOfTheWriteThatFailed) {
    writeSurvey(dir);
    const ProgramRun r = runWithFileSizeLimit((dir / "varnel").string(), {"--mode", "4", "db.csv"},
                                              "", dir, 8192, false, 60, "./varnel");
    EXPECT_EQ(r.status, 1) << r.err;
    for (const char *name : {"db_005_012_A1_adj.las", "db_005_012_A1_adj.ply",
                             "db_006_012_A2_adj.las", "db_006_012_A2_adj.ply"}) {
        const std::string said =
            "Unable to write file: " + std::string(name) + "\n" + name + ": File too large\n";
        EXPECT_NE(r.err.find(said), std::string::npos) << said << "\nin:\n" << r.err;
    }
    EXPECT_EQ(r.err.find("Input/output error"), std::string::npos) << r.err;
}

// Ticket: with a few KB free after the tables, varnel warned that the run
// record could not be written and ended with status 0, and the record of an
// earlier run (its settings, its status) stayed beside the new tables. Now
// the earlier record goes: under --mode the run is incomplete (status 3) and
// says why; at the menu it is a warning and the documented status stays.
TEST_F(HostileOutputs, ARunRecordThatCannotBeWrittenTakesTheEarlierOneAway) {
    writeSurvey(dir);
    const std::string varnel = (dir / "varnel").string();
    const ProgramRun earlier =
        runBounded(varnel, {"--set", "MAXITER=7", "--mode", "2", "db.csv"}, "", dir);
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    const std::string earlierRecord = slurp(dir / "db_run.json");
    // Room for the tables, not for the record.
    const uint64_t limit = 2 * fs::file_size(dir / "db_rms.csv");
    ASSERT_LT(limit, earlierRecord.size());
    const std::string said = "the run record db_run.json could not be written (File too large); "
                             "no record of an earlier run is left beside this run's files\n";
    for (const bool unattended : {true, false}) {
        SCOPED_TRACE(unattended ? "--mode" : "the menu");
        spit(dir / "db_run.json", earlierRecord);
        fs::remove(dir / "db_rms.csv");
        const ProgramRun r =
            unattended
                ? runWithFileSizeLimit(varnel, {"--mode", "2", "db.csv"}, "", dir, limit, false)
                : runWithFileSizeLimit(varnel, {"db.csv"}, "2\n\n\n", dir, limit, false);
        EXPECT_EQ(r.status, unattended ? 3 : 0) << r.err;
        EXPECT_NE(r.err.find((unattended ? "varnel: incomplete: " : "varnel: warning: ") + said),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(fs::is_regular_file(dir / "db_rms.csv")) << "the tables were written";
        EXPECT_FALSE(fs::exists(dir / "db_run.json")) << "no other run's record beside them";
        EXPECT_EQ(temporaryFiles(dir), std::vector<std::string>{});
    }
}

// The reason line of tarvik and quendle with options, after the documented
// line that a file could not be opened; without options the bytes stay. An
// input tarvik cannot open is refused with its reason in the one line.
TEST_F(HostileOutputs, ConvertersGiveTheReasonOnlyWithOptions) {
    fs::create_directory(dir / "q.bov");
    spit(dir / "q.txt", "1 2 3\n");
    const ProgramRun with = runBounded(TARVIK_EXE, {"--no-filter", "q.txt", "m.txt"}, "", dir);
    EXPECT_EQ(with.status, 1);
    EXPECT_EQ(with.err, "Could not open output file q.bov.  Skipping to next! \n\n"
                        "q.bov: Is a directory\n"
                        "Cannot convert m.txt: it cannot be opened (No such file or directory)\n");
    const ProgramRun without = runBounded(TARVIK_EXE, {"q.txt", "m.txt"}, "0\n\n", dir);
    EXPECT_EQ(without.status, 0);
    EXPECT_EQ(without.err, "Could not open output file q.bov.  Skipping to next! \n\n");

    const ProgramRun strict = runBounded(QUENDLE_EXE, {"--strict", "m.xyz"}, "", dir);
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, "Could not open input file m.xyz.  Skipping to next! \n\n"
                          "m.xyz: No such file or directory\n");
    const ProgramRun plain = runBounded(QUENDLE_EXE, {"m.xyz"}, "", dir);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "Could not open input file m.xyz.  Skipping to next! \n\n");
}
