// Which operations each menu answer runs, and the offsets the exports get.
#include <gtest/gtest.h>

#include "varnel/setup/run_modes.h"

// Compares the table of menu answers with runModeIncludes for operations 1 to 8, and the offset
// that exportOffsetFor derives from the run state for four kinds of output. Answers outside 1 to 8
// run nothing.
TEST(RunModes, EachAnswerRunsItsOperationsAndSixRunsOneToFive) {
    // Row: the answer; columns: does it run operation 1 .. 8?
    const struct {
        int32_t answer;
        bool runs[8];
    } cases[] = {
        {1, {1, 0, 0, 0, 0, 0, 0, 0}},  {2, {0, 1, 0, 0, 0, 0, 0, 0}},
        {3, {0, 0, 1, 0, 0, 0, 0, 0}},  {4, {0, 0, 0, 1, 0, 0, 0, 0}},
        {5, {0, 0, 0, 0, 1, 0, 0, 0}},  {6, {1, 1, 1, 1, 1, 0, 0, 0}},
        {7, {0, 0, 0, 0, 0, 0, 1, 0}},  {8, {0, 0, 0, 0, 0, 0, 0, 1}},
        {9, {0, 0, 0, 0, 0, 0, 0, 0}},  {-1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {16, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases)
        for (int32_t operation = 1; operation <= 8; ++operation)
            EXPECT_EQ(runModeIncludes(c.answer, operation), c.runs[operation - 1])
                << "answer " << c.answer << ", operation " << operation;
}

// The translation is subtracted from the global offset for the matrices: 512000 - 12.5 = 511987.5,
// and 5001000 - (-3) = 5001003. Z has no such setting and stays at 100. These values are exact in
// binary, so plain equality holds.
TEST(RunModes, OnlyTheMatrixFilesLoseTheTranslationSettings) {
    RunState run;
    run.globalOffset = Vec3{512000, 5001000, 100};
    run.settings.TRANSX = 12.5;
    run.settings.TRANSY = -3;
    const Vec3 matrices = exportOffsetFor(run, kWriteMatrices);
    EXPECT_EQ(matrices.x, 511987.5);
    EXPECT_EQ(matrices.y, 5001003.0);
    EXPECT_EQ(matrices.z, 100.0);
    for (int32_t operation : {kExportText, kWriteTargets, kExportMergedBov}) {
        const Vec3 o = exportOffsetFor(run, operation);
        EXPECT_EQ(o.x, 512000.0) << operation;
        EXPECT_EQ(o.y, 5001000.0) << operation;
        EXPECT_EQ(o.z, 100.0) << operation;
    }
}
