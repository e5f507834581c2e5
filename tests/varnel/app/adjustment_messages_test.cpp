// The survey adjustment's lines on standard error: the test, the pairs that
// fail their w-test, a survey whose orientation nothing fixes, and the
// status-3 line of a failed test, with either model.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "varnel/app/console.h"

using namespace varnel;

namespace {

// The figures are chosen to show the rounding in the expected lines: -17.83 is printed as -17.8,
// 0.0175 as 17.5 mm and 0.0143 as 14 mm. The flagged pair's third value is 2 without the
// horizontal model, and its line then reads "on its height".
NetworkTest failedTest(bool horizontal) {
    NetworkTest t;
    t.horizontal = horizontal;
    t.made = true;
    t.redundancy = 35;
    t.varianceFactor = 41.2;
    t.bound = 1.64;
    t.passed = false;
    t.largestMisfit = 0.0143;
    t.flagged.push_back(PairMisfit{4, 5, horizontal ? 0 : 2, -17.83, 0.0017, 0.0175});
    return t;
}

TEST(AdjustmentMessages, SayTheTestItsFlaggedPairsAndAFreeOrientation) {
    NetworkTest fixed = failedTest(false);
    EXPECT_EQ(capture([&] { msgAdjustmentTest(fixed); }).err,
              "Adjustment: global test failed: variance factor 41.2, 99 % bound 1.64, redundancy "
              "35\n"
              "Adjustment: pair 4 5 fails its w-test: w -17.83 on its height, 17.5 mm\n");
    // The factor 41.2 still exceeds the bound 1.64 here, so "passed" in the output shows that the
    // message follows `passed` and does not compare the two numbers itself. The orientation line
    // has to come before the test's line.
    NetworkTest free = failedTest(true);
    free.orientationFixed = false;
    free.passed = true;
    free.flagged.clear();
    EXPECT_EQ(capture([&] { msgAdjustmentTest(free); }).err,
              "Adjustment: the survey's orientation is fixed by nothing (no horizontal GNSS "
              "standard deviation and SDYAW 0): its yaw, x and y standard deviations are inf\n"
              "Adjustment: global test passed: variance factor 41.2, 99 % bound 1.64, redundancy "
              "35\n");
    // A default result must read as not made and must not report a free orientation either, since
    // this single line is the whole expected text.
    EXPECT_EQ(capture([] { msgAdjustmentTest(NetworkTest{}); }).err,
              "Adjustment: global test not made: the survey has no redundancy\n");
}

TEST(AdjustmentMessages, AFailedTestEndsTheRunWithItsFactorBoundAndMisfit) {
    EXPECT_EQ(capture([] { msgGlobalTestFailed(failedTest(false)); }).err,
              "varnel: incomplete: the survey fails its global test (variance factor 41.2, 99 % "
              "bound 1.64): the scans' GNSS positions disagree with the clouds by up to 14 mm; "
              "with horizontal GNSS errors of a centimetre or more set ADJUSTXY 1\n");
    // With the horizontal model the same figures give another ending, without the advice to set
    // ADJUSTXY.
    EXPECT_EQ(capture([] { msgGlobalTestFailed(failedTest(true)); }).err,
              "varnel: incomplete: the survey fails its global test (variance factor 41.2, 99 % "
              "bound 1.64): its pairs and GNSS positions disagree by up to 14 mm\n");
}

} // namespace
