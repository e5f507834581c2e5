// The run log: created empty, and a log that cannot be kept ends the run.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/varnel/setup/console_capture.h"
#include "varnel/setup/run_log.h"

struct RunLog : ScratchTest {
    RunState run;
};

TEST_F(RunLog, ReplacesAnOldLogWithAnEmptyOne) {
    run.names.runLog = (dir / "site_log.txt").string();
    spit(run.names.runLog, "an old run\n");
    openRunLog(run);
    ASSERT_NE(run.runLog, nullptr);
    closeRunLog(run);
    EXPECT_EQ(run.runLog, nullptr);
    EXPECT_EQ(slurp(run.names.runLog), "");
    closeRunLog(run); // closing twice does nothing
}

TEST_F(RunLog, ALogThatCannotBeCreatedOrWrittenEndsTheRun) {
    fs::create_directory(dir / "folder_log.txt");
    run.names.runLog = (dir / "folder_log.txt").string();
    EXPECT_EXIT(
        {
            ConsoleCapture console(dir, "");
            openRunLog(run);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(slurp(dir / "capture.out"),
              "Unable to open file: " + run.names.runLog +
                  "\nPlease verify the location of the file and try again. ABORTING PROGRAM!!!\n");

    fs::create_symlink("/dev/full", dir / "full_log.txt");
    run.names.runLog = (dir / "full_log.txt").string();
    EXPECT_EXIT(
        {
            ConsoleCapture console(dir, "");
            openRunLog(run);
            fprintf(run.runLog, "a pair whose files cannot be read\n");
            closeRunLog(run);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(slurp(dir / "capture.out"),
              "Unable to write file: " + run.names.runLog +
                  "\nPlease verify the location of the file and try again. ABORTING PROGRAM!!!\n");
}
