// tarvik converting BOV files back into text point files.
#include <chrono>
#include <cstdio>
#include <fstream>

#include "tests/e2e/tarvik_run.h"

struct TarvikBov : ScratchTest {};

TEST_F(TarvikBov, FortyByteFileGivesTwoLinesAndIgnoresItsTail) {
    // Two records of 16 bytes and a tail of 8 make 40 bytes; 40 / 16 gives 2 points and the tail
    // is left over.
    spit(dir / "p.bov",
         bovBytes({{1.5f, -2.25f, 1000.125f}, {0.1f, -0.0f, 3e38f}}, 7) + std::string(8, '\x7f'));
    const TarvikRun r = runTarvik(dir, {"p.bov"});
    EXPECT_EQ(r.body, "file size: 40\nnumpts: 2\nWriting 2 points to file p.txt \n"
                      "0 s to Convert p.bov:\n");
    EXPECT_EQ(r.err, "2 points successfully loaded! \n2 points successfully written! \n");
    // Six decimals show what a float really holds: the negative zero keeps its sign, and 3e38
    // prints as the nearest float, digit for digit.
    EXPECT_EQ(slurp(dir / "p.txt"), "1.500000 -2.250000 1000.125000\n"
                                    "0.100000 -0.000000 "
                                    "300000000549775575777803994281145270272.000000\n");
}

TEST_F(TarvikBov, FileShorterThanOneRecordGivesAnEmptyTextFile) {
    // Ten bytes are less than one record of 16, so the count is 0, yet the run still goes through
    // loading and writing.
    spit(dir / "s.bov", std::string(10, '\1'));
    const TarvikRun r = runTarvik(dir, {"s.bov"});
    EXPECT_EQ(r.body, "file size: 10\nnumpts: 0\nWriting 0 points to file s.txt \n"
                      "0 s to Convert s.bov:\n");
    EXPECT_EQ(r.err, "0 points successfully loaded! \n0 points successfully written! \n");
    EXPECT_EQ(slurp(dir / "s.txt"), "");
}

TEST_F(TarvikBov, ConvertingBackOverwritesTheSourceWithReducedCoordinates) {
    // The first argument's conversion creates scan.bov, which the second argument then reads, so
    // their order matters. The offset 480000, 5000000, 0 is taken off on the way in and not added
    // back: 480123.75 returns as 123.75. The height 95.2 returns as 95.199997, its nearest float.
    spit(dir / "scan.txt", "480123.75 5000456.5 95.2\n480000.5 5000001 -3\n");
    const TarvikRun r = runTarvik(dir, {"scan.txt", "scan.bov"});
    EXPECT_EQ(r.body, "Data Structure Size = 16\nLoading file scan.txt \n"
                      " Offset by 480000.000000 5000000.000000 0.000000\n"
                      "Completed converting 2 of 2 points in file scan.txt\n"
                      "0 s to Convert scan.txt:\n"
                      "file size: 32\nnumpts: 2\nWriting 2 points to file scan.txt \n"
                      "0 s to Convert scan.bov:\n");
    EXPECT_EQ(r.err, "2 points successfully loaded! \n2 points successfully written! \n");
    EXPECT_EQ(slurp(dir / "scan.txt"), "123.750000 456.500000 95.199997\n"
                                       "0.500000 1.000000 -3.000000\n");
}

TEST_F(TarvikBov, MissingFileStillGivesAnEmptyTextFile) {
    const TarvikRun r = runTarvik(dir, {"m.bov"});
    // No size or count is printed, since the file could not be opened, but the writing step still
    // runs with 0 points.
    EXPECT_EQ(r.body, "Writing 0 points to file m.txt \n0 s to Convert m.bov:\n");
    EXPECT_EQ(r.err, "Could not open input file m.bov.  Skipping to next! \n\n"
                     "0 points successfully written! \n");
    // Checked apart from the content, so the test does not rest on what slurp gives for a missing
    // file.
    EXPECT_TRUE(fs::exists(dir / "m.txt"));
    EXPECT_EQ(slurp(dir / "m.txt"), "");
}

TEST_F(TarvikBov, TextFileThatFailsIsReportedAndTheRunGoesOn) {
    const std::string bov = bovBytes({{1, 2, 3}, {4, 5, 6}});
    const std::string loaded = "file size: 32\nnumpts: 2\n";
    // Here out and err hold what p.bov alone should print, up to its timing line; the lines for
    // q.bov are added in the loop. The folder and the link to the input are refused before
    // "Writing" appears. /dev/full can be opened and fails on the write, so that case has the
    // line.
    const struct {
        const char *what;
        void (*prepare)(const fs::path &);
        std::string out, err;
    } cases[] = {
        {"text file is a folder", [](const fs::path &d) { fs::create_directory(d / "p.txt"); },
         loaded,
         "2 points successfully loaded! \n"
         "Could not open output file p.txt.  Skipping to next! \n\n"},
        {"text file on a full disk",
         [](const fs::path &d) { fs::create_symlink("/dev/full", d / "p.txt"); },
         loaded + "Writing 2 points to file p.txt \n",
         "2 points successfully loaded! \n"
         "Error writing output file p.txt: No space left on device\n"},
        {"text file is the BOV file itself",
         [](const fs::path &d) { fs::create_symlink("p.bov", d / "p.txt"); }, loaded,
         "2 points successfully loaded! \n"
         "Output file p.txt is the input file p.bov itself and is left unchanged.  "
         "Skipping to next! \n\n"},
    };
    // A good second input, to show that the run carries on after p.bov has failed.
    spit(dir / "q.bov", bovBytes({{7, 8, 9}}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's folder or link, as creating the next one would fail on an
        // existing name. For a link, remove_all deletes the link and not its target.
        fs::remove_all(dir / "p.txt");
        // Written afresh so that damage done in one case cannot carry over into the next.
        spit(dir / "p.bov", bov);
        c.prepare(dir);
        const TarvikRun r = runTarvik(dir, {"p.bov", "q.bov"});
        EXPECT_EQ(r.body, c.out + "0 s to Convert p.bov:\n" +
                              "file size: 16\nnumpts: 1\nWriting 1 points to file q.txt \n"
                              "0 s to Convert q.bov:\n");
        EXPECT_EQ(r.err,
                  c.err + "1 points successfully loaded! \n1 points successfully written! \n");
        // This matters most in the link case, where opening p.txt for writing would empty p.bov.
        EXPECT_EQ(slurp(dir / "p.bov"), bov) << "the input is never touched";
        EXPECT_EQ(slurp(dir / "q.txt"), "7.000000 8.000000 9.000000\n");
    }
}

TEST_F(TarvikBov, FileOfMoreRecordsThanAReaderHoldsIsRefused) {
    // Sparse: 2^32 + 1 records take no room on disk, and are never loaded.
    fs::resize_file((spit(dir / "big.bov", ""), dir / "big.bov"), (1ull << 36) + 16);
    const TarvikRun r = runTarvik(dir, {"big.bov"});
    // 68719476752 / 16 is 4294967297, two more than the limit of 2^32 - 1. Cut to 32 bits the
    // count would read 1, so the full number here shows that it was not cut.
    EXPECT_EQ(r.body, "file size: 68719476752\nnumpts: 4294967297\n0 s to Convert big.bov:\n");
    EXPECT_EQ(r.err, "Input file big.bov holds 4294967297 points, more than 4294967295.  "
                     "Skipping to next! \n\n");
    // The refusal comes before the output is opened, unlike a missing input, which leaves an empty
    // text file.
    EXPECT_FALSE(fs::exists(dir / "big.txt"));
    fs::remove(dir / "big.bov");
}

// Sizes and counts past 32 bits: a sparse BOV of just over 2 GiB converts to
// text completely. Writes about 3.6 GB of text, removed afterwards.
TEST_F(TarvikBov, FileOfMoreThanTwoGibibytesConvertsCompletely) {
    SKIP_IF_SLOW_TESTS_OFF();
    // 134217729 records take 2147483664 bytes, just past the signed 32-bit maximum of 2147483647.
    // The tail brings the file to 2147483672.
    const uint64_t records = (1ull << 27) + 1; // 2^31 + 16 bytes
    const fs::path bov = dir / "big.bov";
    {
        // The inner scope closes the stream, so everything is flushed before tarvik reads the
        // file.
        std::ofstream f(bov, std::ios::binary);
        f << bovBytes({{1.5f, -2.25f, 1000.125f}});
        // Seeking past the end and writing there leaves a gap that reads as zeros, which become
        // the records between the first and the last.
        f.seekp(static_cast<std::streamoff>((records - 1) * 16));
        f << bovBytes({{-4, 5.5f, 6}}) << std::string(8, '\1'); // a tail past the last record
    }
    const auto start = std::chrono::steady_clock::now();
    const TarvikRun r = runTarvik(dir, {"big.bov"});
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time is recorded for information and not judged.
    RecordProperty("seconds", std::to_string(seconds));
    const std::string head = "file size: 2147483672\nnumpts: 134217729\n"
                             "Writing 134217729 points to file big.txt \n";
    // The elapsed seconds vary between runs, so the output is compared up to the timing line, and
    // that line is then searched for without its number.
    EXPECT_EQ(r.body.substr(0, head.size()), head);
    EXPECT_NE(r.body.find(" s to Convert big.bov:\n", head.size()), std::string::npos) << r.body;
    EXPECT_EQ(r.err, "134217729 points successfully loaded! \n"
                     "134217729 points successfully written! \n");

    // Every record between the first and the last is all zeros: 27 bytes a line.
    const std::string first = "1.500000 -2.250000 1000.125000\n";
    const std::string last = "-4.000000 5.500000 6.000000\n";
    const std::string zero = "0.000000 0.000000 0.000000\n";
    const fs::path text = dir / "big.txt";
    // 31 + 134217727 * 27 + 28 = 3623878688 bytes. The size shows that no line was lost without
    // reading the whole text.
    EXPECT_EQ(fs::file_size(text), first.size() + (records - 2) * zero.size() + last.size());
    std::ifstream t(text, std::ios::binary);
    std::string line;
    std::getline(t, line);
    EXPECT_EQ(line + "\n", first);
    std::getline(t, line);
    EXPECT_EQ(line + "\n", zero);
    // The length is made signed before it is negated; a negated size_t would wrap to a huge
    // positive offset. This lands 55 bytes before the end, at the start of the last two lines.
    t.seekg(-static_cast<std::streamoff>(zero.size() + last.size()), std::ios::end);
    std::string tail(zero.size() + last.size(), '\0');
    t.read(&tail[0], static_cast<std::streamsize>(tail.size()));
    EXPECT_EQ(tail, zero + last);
    t.close();
    // The checks above are EXPECTs, so a failed one still reaches this removal of the large files.
    fs::remove(text);
    fs::remove(bov);
}
