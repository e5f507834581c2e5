// Which operations each menu answer runs, and the offsets the exports get.
#include <gtest/gtest.h>

#include "varnel/app/run_menu.h"

using namespace varnel;

TEST(RunMenu, EachAnswerRunsItsOperationsAndSixRunsOneToFive) {
    // Answer 6 is not the plain union of the rows for 1 to 5: row 1 carries kOpAdjust and this
    // mask leaves it out, so a full run registers the scans without moving them.
    const uint32_t oneToFive = kOpRegister | kOpEvaluate | kOpMatrices | kOpTextExport | kOpTargets;
    const struct {
        int32_t answer;
        uint32_t operations;
    } cases[] = {
        {1, kOpRegister | kOpAdjust}, // only run mode 1 adjusts the scans
        {2, kOpEvaluate},
        {3, kOpMatrices},
        {4, kOpTextExport},
        {5, kOpTargets},
        {6, oneToFive},
        {7, kOpMergedBov},
        {8, kOpTwoDatasets},
        {0, 0},
        {9, 0},
        {-1, 0},
        {16, 0},
    };
    // Answers outside 1 to 8, negative ones included, must map to 0, which means no operation
    // runs.
    for (const auto &c : cases)
        EXPECT_EQ(operationsOf(c.answer), c.operations) << "answer " << c.answer;
}

TEST(RunMenu, OnlyTheMatrixFilesLoseTheTranslationSettings) {
    RunState run;
    run.globalOffset = Vec3{512000, 5001000, 100};
    run.settings.TRANSX = 12.5;
    run.settings.TRANSY = -3;
    const Vec3 matrices = exportOffsetFor(run, kOpMatrices);
    // 512000 - 12.5 = 511987.5 and 5001000 - (-3) = 5001003; z has no such setting and passes
    // through. These values are exact in binary, so plain equality holds.
    EXPECT_EQ(matrices.x, 511987.5);
    EXPECT_EQ(matrices.y, 5001003.0);
    EXPECT_EQ(matrices.z, 100.0);
    for (uint32_t operation : {kOpTextExport, kOpTargets, kOpMergedBov}) {
        const Vec3 o = exportOffsetFor(run, operation);
        EXPECT_EQ(o.x, 512000.0) << operation;
        EXPECT_EQ(o.y, 5001000.0) << operation;
        EXPECT_EQ(o.z, 100.0) << operation;
    }
}
