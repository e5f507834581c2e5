// Hostile inputs, each run in bounded time. Files that are no regular file
// (a fifo without a writer, /dev/zero, a folder) handed to every program in
// every place it reads a file: the documented line for a file it cannot open
// and one line that names the file and what it is (before, a fifo hung the
// open and /dev/zero was read until memory ran out). Lines without an end,
// and THREADS and MAXMEMORY values no run can take.
#include <cstdlib>
#include <sys/stat.h>

#include "tests/e2e/hostile_files.h"

namespace {

struct NotRegular {
    const char *kind; // as the programs name it
    void (*make)(const fs::path &);
};

const NotRegular kNotRegular[] = {
    {"a fifo", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0) << p; }},
    {"a device", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); }},
    {"a folder", [](const fs::path &p) { fs::create_directory(p); }},
};

std::string refusal(const std::string &name, const char *kind) {
    return name + " is " + kind + ", not a regular file: it is not read\n";
}

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

const std::string kHeader = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID";
const std::string kRow5 =
    "512345.678,5001234.5,99.2,0,0,0,512345.678,5001234.5,99.2,0,0.01,0.01,0.02,0,5,12,A1";
const std::string kRow6 =
    "512355.678,5001234.5,99.2,0,0,0,512355.678,5001234.5,99.2,0,0.01,0.01,0.02,0,6,12,A2";
const std::string kAbort = "Unable to open file: %s\n"
                           "Please verify the location of the file and try again. "
                           "ABORTING PROGRAM!!!\n";

std::string abortLines(const std::string &name) {
    std::string text = kAbort;
    text.replace(text.find("%s"), 2, name);
    return text;
}

struct HostileInputs : ScratchTest {
    void fresh() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_symlink(VARNEL_EXE, dir / "varnel");
    }
    ProgramRun varnel(const std::vector<std::string> &args, const std::string &answers) {
        return runBounded((dir / "varnel").string(), args, answers, dir);
    }
};

} // namespace

// The scan database and a text point file of run mode 8 are files the run
// cannot do without: the fatal file lines and status 1, nothing created.
TEST_F(HostileInputs, VarnelDatabaseAndDatasetsAbort) {
    for (const NotRegular &k : kNotRegular) {
        SCOPED_TRACE(k.kind);
        fresh();
        k.make(dir / "db.csv");
        ProgramRun run = varnel({"db.csv"}, "9\n\n\n");
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(has(run.out, abortLines("db.csv"))) << run.out;
        EXPECT_EQ(run.err, refusal("db.csv", k.kind));
        EXPECT_FALSE(fs::exists(dir / "db_log.txt"));

        if (std::string(k.kind) == "a fifo") {
            // A writer waiting at the fifo: before, the first of two opens took
            // its rows, and the second waited for a writer that was gone.
            spit(dir / "rows.csv", kHeader + "\n" + kRow5 + "\n");
            const std::string writer = "cd '" + dir.string() +
                                       "' && (timeout 20 sh -c 'cat rows.csv > db.csv' "
                                       ">/dev/null 2>&1 &)";
            ASSERT_EQ(std::system(writer.c_str()), 0);
            run = varnel({"db.csv"}, "9\n\n\n");
            EXPECT_EQ(run.status, 1) << run.out;
            EXPECT_EQ(run.err, refusal("db.csv", k.kind));
        }

        fresh();
        spit(dir / "a.txt", "1 2 3\n");
        k.make(dir / "b.txt");
        run = varnel({"a.txt", "b.txt"}, "8\n\n");
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(has(run.out, abortLines("b.txt"))) << run.out;
        EXPECT_TRUE(has(run.err, refusal("b.txt", k.kind))) << run.err;
    }
}

// The settings file falls back to the defaults with its documented lines; a
// scan's point file is named for what it is at the check, and the pairs it
// is in are skipped as for a file that cannot be opened.
TEST_F(HostileInputs, VarnelSettingsAndScanFilesAreSkipped) {
    for (const NotRegular &k : kNotRegular) {
        SCOPED_TRACE(k.kind);
        fresh();
        k.make(dir / "ipcreg.txt");
        spit(dir / "db.csv", kHeader + "\n" + kRow5 + "\n" + kRow6 + "\n");
        spit(dir / "db_006_012_A2.bov", std::string(64, '\0'));
        k.make(dir / "db_005_012_A1.bov");
        const ProgramRun run = varnel({"db.csv"}, "2\n\n\n");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(has(run.out,
                        "Could not open master input file " + (dir / "ipcreg.txt").string() + "\n"))
            << run.out;
        EXPECT_TRUE(has(run.err, refusal((dir / "ipcreg.txt").string(), k.kind))) << run.err;
        EXPECT_TRUE(has(run.err, "varnel: warning: scan file db_005_012_A1.bov is " +
                                     std::string(k.kind) +
                                     ", not a regular file: it is not read\n"))
            << run.err;
        EXPECT_FALSE(has(run.err, "is missing")) << run.err;
        EXPECT_TRUE(has(run.err, refusal("db_005_012_A1.bov", k.kind) +
                                     "Could not open input file db_005_012_A1.bov.  Skipping to "
                                     "next! \n\n"))
            << run.err;
    }
}

// The settings file found beside the database (the program lives elsewhere)
// and the text files tarvik looks into before converting: named for what
// they are and never read, so a fifo never hangs the look.
TEST_F(HostileInputs, SettingsBesideTheDatabaseAndSniffedTextAreNamed) {
    for (const NotRegular &k : kNotRegular) {
        SCOPED_TRACE(k.kind);
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "data");
        fs::create_symlink(VARNEL_EXE, dir / "bin" / "varnel");
        k.make(dir / "data" / "ipcreg.txt");
        spit(dir / "data" / "db.csv", kHeader + "\n" + kRow5 + "\n");
        ProgramRun run =
            runBounded((dir / "bin" / "varnel").string(), {"--mode", "3", "data/db.csv"}, "", dir);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(has(run.err, refusal("data/ipcreg.txt", k.kind))) << run.err;
        EXPECT_TRUE(has(run.err, "the defaults are used")) << run.err;

        k.make(dir / "in.txt");
        run = runBounded(TARVIK_EXE, {"--no-filter", "in.txt"}, "", dir);
        EXPECT_EQ(run.status, 1);
        const std::string why = std::string(k.kind) == "a folder"
                                    ? "Is a directory"
                                    : "it is " + std::string(k.kind) + ", not a regular file";
        EXPECT_EQ(run.err, "Cannot convert in.txt: it cannot be opened (" + why + ")\n");
        EXPECT_FALSE(fs::exists(dir / "in.bov"));
    }
}

// Every input kind of tarvik and quendle: the file's documented line, what it
// is, no output, and the next argument still converted.
TEST_F(HostileInputs, ConvertersSkipThemAndGoOn) {
    struct {
        const char *input;
        const char *line; // the documented line for an input that cannot be opened
    } tarvikInputs[] = {
        {"in.txt", "Unable to open data file at in.txt \n"},
        {"in.obj", "Unable to open data file at in.obj \n"},
        {"in.las", "Unable to open data file at in.las \n"},
        {"in.ptx", "Unable to open data file at in.ptx \n"},
        {"in.bov", "Could not open input file in.bov.  Skipping to next! \n\n"},
        {"in.rxp", ""},
    };
    for (const NotRegular &k : kNotRegular) {
        SCOPED_TRACE(k.kind);
        for (const auto &t : tarvikInputs) {
            SCOPED_TRACE(t.input);
            fs::remove_all(dir);
            fs::create_directories(dir);
            k.make(dir / t.input);
            spit(dir / "ok.txt", "1 2 3\n");
            const ProgramRun run = runBounded(TARVIK_EXE, {t.input, "ok.txt"}, "0\n\n", dir);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(has(run.out + run.err, t.line)) << run.out << run.err;
            EXPECT_TRUE(has(run.err, refusal(t.input, k.kind))) << run.err;
            EXPECT_EQ(fs::file_size(dir / "ok.bov"), 16u) << "the next argument is converted";
        }
        fs::remove_all(dir);
        fs::create_directories(dir);
        k.make(dir / "in.xyz");
        const ProgramRun run = runBounded(QUENDLE_EXE, {"in.xyz"}, "", dir);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, refusal("in.xyz", k.kind) +
                               "Could not open input file in.xyz.  Skipping to "
                               "next! \n\n");
        EXPECT_FALSE(fs::exists(dir / "in.bov"));
    }
}

// A line that never ends (70 000 characters without a line end, as in a file
// that is no text): every line reader stops there and names the file and the
// line. Before, the readers took it piece by piece as endless short lines.
TEST_F(HostileInputs, AnEndlessLineStopsTheReaderNamingTheLine) {
    const std::string endless(70000, 'z');
    const std::string tooLong =
        ": the line is longer than 65536 characters: the file is not read past it\n";

    fresh();
    spit(dir / "db.csv", kHeader + "\n" + kRow5 + "\n" + endless);
    ProgramRun run = varnel({"db.csv"}, "9\n\n\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "db.csv:3" + tooLong);
    EXPECT_TRUE(has(run.out, abortLines("db.csv"))) << run.out;

    // The settings before the line are taken; at the menu it is a warning,
    // under --mode an error.
    fresh();
    spit(dir / "ipcreg.txt", "MAXITER 7\n" + endless + "\nNUMPPC 12\n");
    spit(dir / "db.csv", kHeader + "\n" + kRow5 + "\n");
    const std::string settings = (dir / "ipcreg.txt").string();
    run = varnel({"db.csv"}, "9\n\n\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.err, "varnel: warning: " + settings + ":2" + tooLong)) << run.err;
    EXPECT_TRUE(has(run.out, "   Number of iterations for rotations:  7 \n"));
    EXPECT_TRUE(has(run.out, "       Points per cube for registration: 10 \n"));
    fs::remove(dir / "db_log.txt");
    run = varnel({"--mode", "3", "db.csv"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, "varnel: error: " + settings + ":2" + tooLong)) << run.err;
    EXPECT_FALSE(fs::exists(dir / "db_log.txt"));

    fresh();
    spit(dir / "a.txt", "1 2 3\n");
    spit(dir / "b.txt", "#X,Y,Z\n" + endless);
    run = varnel({"a.txt", "b.txt"}, "8\n\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, "b.txt:2" + tooLong)) << run.err;
    EXPECT_TRUE(has(run.out, abortLines("b.txt"))) << run.out;

    // tarvik keeps the points before the line and goes on with the next file.
    for (const char *input : {"in.txt", "in.obj"}) {
        SCOPED_TRACE(input);
        fresh();
        const std::string point = input[3] == 't' ? "1 2 3\n" : "v 1 2 3\n";
        spit(dir / input, point + endless + "\n" + point);
        spit(dir / "ok.txt", "1 2 3\n");
        run = runBounded(TARVIK_EXE, {input, "ok.txt"}, "0\n\n", dir);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(has(run.err, std::string(input) + ":2" + tooLong)) << run.err;
        EXPECT_EQ(fs::file_size(dir / "ok.bov"), 16u);
    }
}

// The program as a whole: a refused THREADS or MAXMEMORY stops a run of
// --mode with status 1 before anything is written; at the menu the run goes on.
TEST_F(HostileInputs, RefusedThreadsAndMemoryStopOnlyAnUnattendedRun) {
    for (const char *line : {"THREADS -1", "THREADS 99999999999", "MAXMEMORY -1"}) {
        SCOPED_TRACE(line);
        fresh();
        spit(dir / "ipcreg.txt", std::string(line) + "\n");
        spit(dir / "db.csv", kHeader + "\n" + kRow5 + "\n");
        ProgramRun run = varnel({"--mode", "3", "db.csv"}, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(has(run.err, "varnel: error: ")) << run.err;
        EXPECT_FALSE(fs::exists(dir / "db_log.txt"));
        run = varnel({"db.csv"}, "3\n\n\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(has(run.err, "varnel: warning: ")) << run.err;
        EXPECT_TRUE(fs::exists(dir / "db_005_012_A1_sop.dat"));
    }
}
