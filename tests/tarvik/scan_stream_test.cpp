// tarvik converting scanner streams through the stand-in library, end to end.
#include <cmath>

#include "tests/e2e/tarvik_run.h"

using namespace pointfiles;

#ifdef TARVIK_SCANIFC_STANDIN

// Runs tarvik on scanner streams and checks what it prints and which point files it leaves. Tests
// first write their inputs into the scratch folder with `spit`, then call `runTarvik`, then
// compare `body`, `err` and the files beside the input. `completed` supplies the text expected for
// a scanner file that converts. The failing cases also place an older point file or a second
// argument, to show that one bad file neither destroys earlier output nor stops the run.
struct TarvikScan : ScratchTest {};

// `counts` is put in as it stands, written points before points read: "4 of 7" gives "Completed
// converting 4 of 7 points". Scanner files print no "Loading file" line, unlike the text files
// expected further down.
static std::string completed(const std::string &counts, const std::string &name) {
    return "Data Structure Size = 16\nCompleted converting " + counts + " points in file " + name +
           "\n0 s to Convert " + name + ":\n";
}

TEST_F(TarvikScan, StreamWithoutPointsGivesAnEmptyPointFile) {
    // The eight letters alone are a valid stream of no points, so the conversion completes with "0
    // of 0" instead of failing.
    spit(dir / "s.rxp", "SCANSTRM");
    const TarvikRun r = runTarvik(dir, {"s.rxp"});
    EXPECT_EQ(r.body, completed("0 of 0", "s.rxp"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(dir / "s.bov"), "");
    EXPECT_FALSE(fs::exists(dir / "s.boh"));
}

TEST_F(TarvikScan, CopiesCoordinatesUnchangedAndFiltersByRange) {
    // Ranges 1, 2, about 4.1, 30, 50, 60 and not a number; never an offset.
    spit(dir / "s.rxp", scanStreamBytes({{1, 0, 0},
                                         {0, 2, 0},
                                         {1.1f, 2.2f, 3.3f},
                                         {0, 0, -30},
                                         {30, 40, 0},
                                         {60, 0, 0},
                                         {NAN, 0, 0}}));
    // The answers switch the filter on and set the limits 2 and 50. Both limits are inclusive: (0,
    // 2, 0) and (30, 40, 0), whose range is sqrt(900 + 1600) = 50, are kept. Ranges 1 and 60 and
    // the NaN point drop out, which leaves 4 of 7 in their stream order.
    const TarvikRun on = runTarvik(dir, {"s.rxp"}, "1\n2\n50\n");
    EXPECT_EQ(on.body, kRangePrompts + completed("4 of 7", "s.rxp"));
    expectBovRecords(dir / "s.bov", {{0, 2, 0}, {1.1f, 2.2f, 3.3f}, {0, 0, -30}, {30, 40, 0}});

    // Coordinates this large must come back as the same floats. At 5000456.5 neighbouring floats
    // are 0.5 apart, so even a small shift on the way would show.
    spit(dir / "far.rxp", scanStreamBytes({{480123.75f, 5000456.5f, 95.2f}}));
    // After the answer 0 the limits are not asked for, so the expected body has no range prompts.
    const TarvikRun off = runTarvik(dir, {"far.rxp"}, "0\n");
    EXPECT_EQ(off.body, completed("1 of 1", "far.rxp"));
    expectBovRecords(dir / "far.bov", {{480123.75f, 5000456.5f, 95.2f}});
    EXPECT_FALSE(fs::exists(dir / "far.boh"));
}

TEST_F(TarvikScan, ManyBlocksAreAllCopied) {
    std::vector<Xyz> points;
    // The running x makes each point distinct, so a block lost, repeated or out of order would
    // show in the records.
    for (int i = 0; i < 2500; ++i)
        points.push_back({static_cast<float>(i), 0.5f, -1.0f});
    spit(dir / "s.rxp", scanStreamBytes(points));
    const TarvikRun r = runTarvik(dir, {"s.rxp"});
    EXPECT_EQ(r.body, completed("2500 of 2500", "s.rxp"));
    expectBovRecords(dir / "s.bov", points);
}

// The records written before the failure are kept under a name that says
// so; the point file's name keeps what it held.
TEST_F(TarvikScan, ReadFailureKeepsTheRecordsWrittenBeforeAsPartial) {
    std::vector<Xyz> points;
    for (int i = 0; i < 1030; ++i)
        points.push_back({static_cast<float>(i), 1, 2});
    // The second read meets the end inside a point: it delivers the whole
    // points before it, and the next read fails.
    spit(dir / "s.rxp", scanStreamBytes(points) + "12345");
    // A good second file shows that the run goes on after the read failure.
    spit(dir / "t.txt", "1 2 3\n");
    spit(dir / "s.bov", bovBytes({{9, 9, 9}}));
    const TarvikRun r = runTarvik(dir, {"s.rxp", "t.txt"});
    // The failed file gets no "Completed" line, but its time line is still printed.
    EXPECT_EQ(r.body, "Data Structure Size = 16\n0 s to Convert s.rxp:\n"
                      "Data Structure Size = 16\nLoading file t.txt \n"
                      "Completed converting 1 of 1 points in file t.txt\n0 s to Convert t.txt:\n");
    EXPECT_EQ(r.err, "Error reading s.rxp\n"
                     "s.bov is left as it was; the whole records written are kept in "
                     "s.bov.partial\n");
    // All 1030 whole points are expected, including those delivered by the short read just before
    // the failing one.
    expectBovRecords(dir / "s.bov.partial", points);
    EXPECT_EQ(slurp(dir / "s.bov"), bovBytes({{9, 9, 9}}));
}

// Ticket: the point file was created before the stream was opened, so a
// scanner file that could not be read emptied a good point file.
TEST_F(TarvikScan, FileTheLibraryCannotOpenLeavesThePointFileAsItWas) {
    // The word SCANSTRM does occur in this text, but not at its start, so finding it somewhere in
    // the file must not be enough.
    spit(dir / "real.rxp", "vendor scan data that is no SCANSTRM stream");
    spit(dir / "real.bov", bovBytes({{1, 2, 3}}));
    const struct {
        const char *name, *reason;
    } cases[] = {
        {"real.rxp", "it does not begin with SCANSTRM"},
        {"missing.rxp", "cannot open it: No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TarvikRun r = runTarvik(dir, {c.name});
        EXPECT_EQ(r.body, "Data Structure Size = 16\n" + std::string(c.name) +
                              " is not a SCANSTRM point stream (" + c.reason +
                              "); real scanner files need the vendor's scan-interface library\n"
                              "0 s to Convert " +
                              c.name + ":\n");
        EXPECT_EQ(r.err, "Cannot open: " + std::string(c.name) + "\n");
        // Swaps the last three characters: "real.rxp" becomes "real.bov".
        const std::string bov =
            std::string(c.name).replace(std::string(c.name).size() - 3, 3, "bov");
        // Only real.rxp had a point file before the run, and that one must keep its bytes. For
        // missing.rxp none may appear.
        if (bov == "real.bov") {
            EXPECT_EQ(slurp(dir / bov), bovBytes({{1, 2, 3}}));
        } else {
            EXPECT_FALSE(fs::exists(dir / bov));
        }
    }
}

TEST_F(TarvikScan, PointFileThatFailsEndsThisFileOnly) {
    const std::string stream = scanStreamBytes({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    const struct {
        const char *what;
        // Puts the obstacle in place of s.bov. The lambdas capture nothing, so they convert to
        // plain function pointers.
        void (*prepare)(const fs::path &);
        const char *out, *err;
    } cases[] = {
        {"point file is a folder", [](const fs::path &d) { fs::create_directory(d / "s.bov"); }, "",
         "Could not open output file s.bov.  Skipping to next! \n\n"},
        {"point file on a full disk",
         [](const fs::path &d) { fs::create_symlink("/dev/full", d / "s.bov"); },
         "Completed converting 0 of 3 points in file s.rxp\n",
         "Error writing output file s.bov: No space left on device\n"},
        {"point file is the scanner file itself",
         [](const fs::path &d) { fs::create_symlink("s.rxp", d / "s.bov"); }, "",
         "Output file s.bov is the input file s.rxp itself and is left unchanged.  "
         "Skipping to next! \n\n"},
    };
    spit(dir / "ok.rxp", scanStreamBytes({{1, 1, 1}}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The order matters. `create_symlink` throws when the name is taken, so the last case's
        // s.bov goes first; `remove_all` deletes a link itself and not its target. The stream is
        // written before `prepare`, as the last case links s.bov to it.
        fs::remove_all(dir / "s.bov");
        spit(dir / "s.rxp", stream);
        c.prepare(dir);
        const TarvikRun r = runTarvik(dir, {"s.rxp", "ok.rxp"});
        // ok.rxp must convert in each case. On /dev/full the open succeeds and the writes fail,
        // hence "0 of 3": three points read, none written.
        EXPECT_EQ(r.body, "Data Structure Size = 16\n" + std::string(c.out) +
                              "0 s to Convert s.rxp:\n" + completed("1 of 1", "ok.rxp"));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(slurp(dir / "s.rxp"), stream) << "the input is never touched";
    }
}

TEST_F(TarvikScan, ArgumentsConvertInOrderEachByItsEnding) {
    spit(dir / "a.rxp", scanStreamBytes({{1, 2, 3}}));
    spit(dir / "b.TXT", "1 2 3\n");
    spit(dir / "c.txt", "4 5 6\n");
    // The ending is matched by case: b.TXT is refused while c.txt converts, and the refusal does
    // not stop the files after it.
    const TarvikRun r = runTarvik(dir, {"a.rxp", "b.TXT", "c.txt"});
    EXPECT_EQ(r.body, completed("1 of 1", "a.rxp") +
                          "Cannot Convert file b.TXT\n0 s to Convert b.TXT:\n"
                          "Data Structure Size = 16\nLoading file c.txt \n"
                          "Completed converting 1 of 1 points in file c.txt\n"
                          "0 s to Convert c.txt:\n");
    expectBovRecords(dir / "a.bov", {{1, 2, 3}});
    expectBovRecords(dir / "c.bov", {{4, 5, 6}});
    EXPECT_FALSE(fs::exists(dir / "b.bov"));
}

#endif // TARVIK_SCANIFC_STANDIN
