// tarvik's run: banner, filter question, dispatch by ending, time lines and
// the closing pause.
#include "tests/e2e/tarvik_run.h"

struct TarvikDriver : ScratchTest {};

TEST_F(TarvikDriver, WithoutArgumentsPrintsTheStartAndTheClose) {
    // The first line of input answers the filter question with no, and the empty line is the Enter
    // the closing prompt waits for.
    const ProgramRun r = runProgram(TARVIK_EXE, {}, "0\n\n", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTarvikStart + "Total Time: 0 s\nFinished!!!! Press Enter to close...");
    EXPECT_EQ(r.err, "");
}

TEST_F(TarvikDriver, EndOfInputNeverHangsTheRun) {
    // The inputs end at the filter question, at the minimum prompt and at the maximum prompt in
    // turn; each must still reach the closing lines with status 0.
    for (const char *answers : {"", "1\n", "1\n5\n"}) {
        const ProgramRun r = runProgram(TARVIK_EXE, {}, answers, dir);
        EXPECT_EQ(r.status, 0) << answers;
        EXPECT_NE(r.out.find("Total Time: 0 s\nFinished!!!! Press Enter to close..."),
                  std::string::npos)
            << answers;
    }
}

TEST_F(TarvikDriver, EveryArgumentGetsItsTimeLineAndOnlyKnownEndingsConvert) {
    spit(dir / "c.txt", "1 2 3\n");
    spit(dir / "b.TXT", "1 2 3\n");
    const TarvikRun r = runTarvik(dir, {"b.TXT", "c.txt", "ab", "x.RXP"});
    // b.TXT exists, so its ending alone refuses it, while ab and x.RXP were never created and
    // still get the same message: the name is judged before the file is opened.
    EXPECT_EQ(r.body, "Cannot Convert file b.TXT\n0 s to Convert b.TXT:\n"
                      "Data Structure Size = 16\nLoading file c.txt \n"
                      "Completed converting 1 of 1 points in file c.txt\n0 s to Convert c.txt:\n"
                      "Cannot Convert file ab\n0 s to Convert ab:\n"
                      "Cannot Convert file x.RXP\n0 s to Convert x.RXP:\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dir / "b.bov"));
    expectBovRecords(dir / "c.bov", {{1, 2, 3}});
}
