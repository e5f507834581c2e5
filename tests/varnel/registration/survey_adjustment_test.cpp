#include "varnel/registration/survey_adjustment.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "varnel/registration/adjustment_summary.h"
#include "varnel/registration/dense_solver.h"

using namespace varnel;

namespace {

// A scan whose GPS height differs from its placed height by `gpsDifference`.
ScanRecord scanWith(int32_t PID, double SDGZ, double gpsDifference, size_t scanCount) {
    ScanRecord s{};
    s.position = s.adjustedPosition = Vec3{0, 0, 1.5};
    s.GZ = 1.5 + gpsDifference;
    s.SDGZ = SDGZ;
    s.PID = PID;
    s.Yaw = s.loadedYaw = 0.25;
    s.pairResults.assign(scanCount, PairResult{});
    return s;
}

// Stores a pair result of scans i < k as the plane solver leaves it.
void pairUp(RunState &run, uint32_t i, uint32_t k, double yawI, double yawK, double dZ,
            const double information[6], double rms = 0.01, uint32_t numpts = 5000) {
    DensePairResult r;
    r.pose[kYawA] = yawI;
    r.pose[kYawB] = yawK;
    r.pose[kShiftZ] = dZ;
    r.rms = rms;
    r.count = static_cast<int32_t>(numpts);
    // information over (yaw A, yaw B, dZ), upper triangle row by row
    const int upper[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (int e = 0; e < 6; ++e)
        r.information[informationEntry(upper[e][0], upper[e][1])] = information[e];
    densePairSlots(r, run.scans[i].pairResults[k], run.scans[k].pairResults[i]);
}

// Two scans, one pair that sees only heights and yaws apart: the yaws are
// the pair's, the heights split the pair's dZ against both GPS priors. With
// weights wA = 1/0.02², wB = 1/0.04² and the pair's W, the heights solve
// wA·zA + W·(zA − zB − h) = 0 and wB·zB − W·(zA − zB − h) = 0.
TEST(SurveyAdjustment, TwoScansSplitThePairsHeightByGpsAndPairWeights) {
    RunState run;
    run.scans = {scanWith(1, 0.02, 0, 2), scanWith(2, 0.04, 0, 2)};
    const double W = 1e4, h = 0.03;
    const double information[6] = {1e6, 0, 0, 1e6, 0, W};
    pairUp(run, 0, 1, 0.001, -0.002, h, information);
    const std::vector<ScanAdjustment> a = computeSurveyAdjustment(run);
    const double wA = 2500, wB = 625, D = wA * wB + W * (wA + wB);
    ASSERT_TRUE(a[0].adjusted && a[1].adjusted);
    EXPECT_NEAR(a[0].dYaw, 0.001, 1e-14);
    EXPECT_NEAR(a[1].dYaw, -0.002, 1e-14);
    EXPECT_NEAR(a[0].dZ, W * h * wB / D, 1e-12);
    EXPECT_NEAR(a[1].dZ, -W * h * wA / D, 1e-12);
}

// Four scans in a ring (and one diagonal), each pair reporting the applied
// corrections exactly with a full information matrix, and GPS heights that
// agree: every correction is recovered, in whichever order each slot keeps
// it. A fifth scan's only pair is above RMSTHRESH: no row, no change. Scan
// 3's SDGZ is 0: its GPS height adds nothing, its pairs still place it.
using SurveyAdjustmentReport = ScratchTest;
TEST_F(SurveyAdjustmentReport, ARingWithConsistentPairsRecoversTheAppliedCorrections) {
    const double yaw[4] = {0.0012, -0.0007, 0.0031, -0.0018};
    const double dz[4] = {0.021, -0.013, 0.034, -0.042};
    RunState run;
    for (int s = 0; s < 4; ++s)
        run.scans.push_back(scanWith(s + 1, s == 2 ? 0 : 0.02, dz[s], 5));
    run.scans.push_back(scanWith(5, 0.02, 0.05, 5));
    const int pairs[5][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}};
    for (int p = 0; p < 5; ++p) {
        const int i = pairs[p][0], k = pairs[p][1];
        // symmetric positive definite, correlated, different per pair
        const double information[6] = {4e8 + p, 1e8, 2e5 * (p + 1), 3e8, -1e5, 2e6 + 1e5 * p};
        pairUp(run, i, k, yaw[i], yaw[k], dz[i] - dz[k], information);
    }
    const double some[6] = {1e8, 0, 0, 1e8, 0, 1e6};
    pairUp(run, 3, 4, 0.5, 0.5, 0.5, some, 0.09);

    ASSERT_TRUE(writeSurveyAdjustment(run, (dir / "AdjustmentReport.csv").c_str()).ok());
    for (int s = 0; s < 4; ++s) {
        EXPECT_NEAR(run.scans[s].Yaw, 0.25 + yaw[s], 1e-10) << s;
        EXPECT_NEAR(run.scans[s].adjustedPosition.z, 1.5 + dz[s], 1e-10) << s;
    }
    EXPECT_EQ(run.scans[4].Yaw, 0.25);
    EXPECT_EQ(run.scans[4].adjustedPosition.z, 1.5);
    EXPECT_EQ(slurp(dir / "AdjustmentReport.csv"), "ID,dYAW,dZ\n"
                                                   "1,0.068755,0.021000\n"
                                                   "2,-0.040107,-0.013000\n"
                                                   "3,0.177617,0.034000\n"
                                                   "4,-0.103132,-0.042000\n");
}

TEST_F(SurveyAdjustmentReport, AReportThatCannotBeCreatedChangesNoScan) {
    RunState run;
    run.scans = {scanWith(1, 0.02, 0, 2), scanWith(2, 0.02, 0, 2)};
    const double information[6] = {1e6, 0, 0, 1e6, 0, 1e4};
    pairUp(run, 0, 1, 0.001, -0.002, 0.03, information);
    fs::create_directory(dir / "AdjustmentReport.csv");
    const Outcome o = writeSurveyAdjustment(run, (dir / "AdjustmentReport.csv").c_str());
    EXPECT_EQ(o.kind, Outcome::NotOpened);
    EXPECT_EQ(run.scans[0].Yaw, 0.25);
    EXPECT_EQ(run.scans[1].adjustedPosition.z, 1.5);
}

// What the adjustment leaves out: pairs by RMSTHRESH and by MINNUMPTS with
// their ranges; a pair that fails both counts in both; a pair never
// registered counts nowhere; one registered with nothing to compare (rms 999,
// no points) fails both.
TEST(AdjustmentSummary, CountsTheScansAdjustedAndThePairsLeftOut) {
    RunState run;
    for (int s = 0; s < 6; ++s)
        run.scans.push_back(scanWith(s + 1, 0.02, 0, 6));
    const double none[6] = {};
    pairUp(run, 0, 1, 0, 0, 0, none, 0.01, 5000); // good
    pairUp(run, 1, 2, 0, 0, 0, none, 0.12, 4000); // rms
    pairUp(run, 2, 3, 0, 0, 0, none, 0.05, 3000); // rms
    pairUp(run, 3, 4, 0, 0, 0, none, 0.01, 800);  // points
    pairUp(run, 4, 5, 0, 0, 0, none, 999.0, 0);   // both
    const AdjustmentSummary s = summarizeAdjustment(run);
    EXPECT_EQ(s.scans, 6u);
    EXPECT_EQ(s.adjusted, 2u);
    EXPECT_EQ(s.byRms.pairs, 3u);
    EXPECT_EQ(s.byRms.rmsLow, 0.05);
    EXPECT_EQ(s.byRms.rmsHigh, 999.0);
    EXPECT_EQ(s.byRms.pointsLow, 0u);
    EXPECT_EQ(s.byRms.pointsHigh, 4000u);
    EXPECT_EQ(s.byCount.pairs, 2u);
    EXPECT_EQ(s.byCount.pointsLow, 0u);
    EXPECT_EQ(s.byCount.pointsHigh, 800u);
    EXPECT_EQ(s.byCount.rmsLow, 0.01);
}

} // namespace
