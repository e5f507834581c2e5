// The run log: created empty, and a log that cannot be kept ends the run.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "varnel/app/console.h"
#include "varnel/setup/run_log.h"

using namespace varnel;

// Opens and closes the run log in a scratch directory and compares the outcomes with the messages
// printed for them. RunState links the calls: a test sets names.runLog, openRunLog fills the
// runLog handle, and closeRunLog takes it back and leaves null, also when it fails.
struct RunLog : ScratchTest {
    RunState run;
};

TEST_F(RunLog, ReplacesAnOldLogWithAnEmptyOne) {
    run.names.runLog = (dir / "site_log.txt").string();
    spit(run.names.runLog, "an old run\n");
    ASSERT_TRUE(openRunLog(run).ok());
    ASSERT_NE(run.runLog, nullptr);
    EXPECT_TRUE(closeRunLog(run).ok());
    EXPECT_EQ(run.runLog, nullptr);
    EXPECT_EQ(slurp(run.names.runLog), "");
    EXPECT_TRUE(closeRunLog(run).ok()); // closing twice does nothing
}

TEST_F(RunLog, ALogThatCannotBeCreatedOrWrittenEndsTheRun) {
    fs::create_directory(dir / "folder_log.txt");
    run.names.runLog = (dir / "folder_log.txt").string();
    const Outcome created = openRunLog(run);
    EXPECT_EQ(run.runLog, nullptr);
    EXPECT_EQ(capture([&] { msgRunAborted(created); }).out,
              "Unable to open file: " + run.names.runLog +
                  "\nPlease verify the location of the file and try again. ABORTING PROGRAM!!!\n");

    // /dev/full opens normally but refuses what is written to it. The text may wait in the stdio
    // buffer until the log is closed, so closeRunLog has to report the failure.
    fs::create_symlink("/dev/full", dir / "full_log.txt");
    run.names.runLog = (dir / "full_log.txt").string();
    ASSERT_TRUE(openRunLog(run).ok());
    fprintf(run.runLog, "a pair whose files cannot be read\n");
    const Outcome written = closeRunLog(run);
    EXPECT_EQ(run.runLog, nullptr);
    EXPECT_EQ(capture([&] { msgRunAborted(written); }).out,
              "Unable to write file: " + run.names.runLog +
                  "\nPlease verify the location of the file and try again. ABORTING PROGRAM!!!\n");
}
