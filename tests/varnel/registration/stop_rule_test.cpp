/*
 * Checks the two decisions that end the dense registration of a pair: whether a pass has settled,
 * and whether the finished pair is kept. Each test walks a table whose rows stand alone, feeding
 * plain numbers to judgePass or pairRejection, so no clouds or solver are needed. Rows sit on
 * either side of each limit, which pins down the limits and whether they are inclusive. Where
 * several grounds for refusal hold at once, the expected code also fixes their order.
 */
#include "varnel/registration/dense/stop_rule.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::dense;

namespace {

// A pass is judged by how far its step moves a point (each yaw at the
// farthest accepted point from its own scan, plus the shift's length)
// against a share of its residuals' spread, floored for noiseless scenes.
TEST(StopRule, JudgesTheStepsMovementAgainstTheResidualsSpread) {
    Settings s;
    s.MAXDISTFINAL = 0.1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double mad = 0.002; // spread 1.4826 × 2 mm
    // The movements in the table are mostly fixed numbers while this bound follows the constant.
    // The 1e-4 row must pass and the 3e-4 row must fail against a spread of 2.9652 mm, so
    // kStopShareOfSpread has to stay between about 0.034 and 0.101.
    const double bound = kStopShareOfSpread * 1.4826 * mad;
    const struct {
        const char *what;
        // Yaw of A, yaw of B, then the three shift components. For "yaws add", 2e-6 × 10 + 2e-6 ×
        // 20 gives 6e-5; for the shift, 3e-5 and 4e-5 give a length of 5e-5.
        double step[5];
        double farA, farB, mad;
        bool finalWindow;
        double movement, bound;
        bool converged;
    } cases[] = {
        {"yaw of A at A's farthest point",
         {1e-5, 0, 0, 0, 0},
         10,
         30,
         mad,
         true,
         1e-4,
         bound,
         true},
        {"yaw of B at B's farthest point",
         {0, -1e-5, 0, 0, 0},
         10,
         30,
         mad,
         true,
         3e-4,
         bound,
         false},
        {"yaws add", {2e-6, 2e-6, 0, 0, 0}, 10, 20, mad, true, 6e-5, bound, true},
        {"the shift's length", {0, 0, 3e-5, 4e-5, 0}, 10, 10, mad, true, 5e-5, bound, true},
        {"just at the bound", {0, 0, bound, 0, 0}, 10, 10, mad, true, bound, bound, true},
        {"just above it",
         {0, 0, 1.001 * bound, 0, 0},
         10,
         10,
         mad,
         true,
         1.001 * bound,
         bound,
         false},
        {"a tiny step on a narrowing window",
         {1e-9, 0, 0, 0, 0},
         10,
         10,
         mad,
         false,
         1e-8,
         bound,
         false},
        {"noiseless: the floor",
         {0, 0, 4e-6, 0, 0},
         10,
         10,
         0,
         true,
         4e-6,
         kStopShareOfSpread * kStopSpreadFloor * 0.1,
         true},
        {"noiseless, above the floor's bound",
         {0, 0, 6e-6, 0, 0},
         10,
         10,
         0,
         true,
         6e-6,
         kStopShareOfSpread * kStopSpreadFloor * 0.1,
         false},
        {"a step that is not a number", {nan, 0, 0, 0, 0}, 10, 10, mad, true, nan, bound, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const PassJudgement j = judgePass(s, c.step, c.farA, c.farB, c.mad, c.finalWindow);
        // A NaN never compares as near to anything, itself included, so that row needs its own
        // check.
        if (std::isnan(c.movement))
            EXPECT_TRUE(std::isnan(j.movement));
        else
            EXPECT_NEAR(j.movement, c.movement, 1e-15);
        EXPECT_NEAR(j.bound, c.bound, 1e-15);
        // A small movement is not enough: the narrowing-window row moves only 1e-8 and must still
        // be refused. The row at the bound itself must pass, so the comparison is inclusive.
        EXPECT_EQ(j.converged, c.converged);
    }
}

// A pair is refused for the first of: not converged, overlap lost,
// uncertain (a standard error, as a length, not finite or too large).
TEST(StopRule, RefusesAPairForTheFirstReasonThatHolds) {
    Settings s;
    s.MAXDISTFINAL = 0.1; // standard errors must stay below 5 mm
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *what;
        bool converged;
        // Keeping exactly half passes (0.4 of 0.8), while 0.39 of 0.8 does not. With both shares 0
        // the half rule alone would be met, so an empty overlap has to be refused as well.
        double shareStart, shareEnd;
        double sigmaYawB, sigmaZ;
        uint8_t rejection;
    } cases[] = {
        {"good", true, 0.8, 0.7, 1e-5, 0.001, kPairAccepted},
        {"still moving", false, 0.8, 0.7, 1e-5, 0.001, kPairNotConverged},
        {"still moving and lost", false, 0.8, 0.1, inf, 0.001, kPairNotConverged},
        {"half the overlap kept", true, 0.8, 0.4, 1e-5, 0.001, kPairAccepted},
        {"less than half kept", true, 0.8, 0.39, 1e-5, 0.001, kPairOverlapLost},
        {"nothing kept", true, 0, 0, 1e-5, 0.001, kPairOverlapLost},
        {"a yaw uncertain at the lever", true, 0.8, 0.7, 6e-4, 0.001, kPairUncertain},
        {"a height uncertain", true, 0.8, 0.7, 1e-5, 0.006, kPairUncertain},
        {"an infinite standard error", true, 0.8, 0.7, inf, 0.001, kPairUncertain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DensePairResult r;
        r.converged = c.converged;
        r.shareStart = c.shareStart;
        r.shareEnd = c.shareEnd;
        r.lever = 10; // 6e-4 rad is 6 mm there
        // A yaw error counts as a length at the lever, so 1e-5 rad is only 0.1 mm, whereas the
        // height error on the next line is already a length.
        r.sigma[kYawB] = c.sigmaYawB;
        r.sigma[kShiftZ] = c.sigmaZ;
        EXPECT_EQ(pairRejection(s, r), c.rejection);
    }
}

} // namespace
