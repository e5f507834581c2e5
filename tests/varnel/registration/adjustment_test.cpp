/*
 * Checks how registered pairs turn into a height and yaw correction per scan, and how the
 * corrections reach a CSV report. Scans are built first and put into a run, then linked in both
 * directions, because linking writes into slots of scans already there. Some tests read the
 * computed adjustment directly. Others write the report and compare its whole text, then the
 * scans' poses, since a successful write also moves the scans.
 */
#include "varnel/registration/adjustment.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

using namespace varnel;

namespace {

// A scan placed by its GPS record: its GZ less the global offset's z is its
// position z (values exact in binary, so the difference is exactly 0).
ScanRecord placedScan(int32_t PID, double z, double oz, double SDGZ) {
    ScanRecord s{};
    s.position = Vec3{0, 0, z};
    // Starting both positions equal makes any later difference between them the applied
    // correction.
    s.adjustedPosition = s.position;
    s.GZ = z + oz;
    s.SDGZ = SDGZ;
    s.PID = PID;
    s.Yaw = s.loadedYaw = 0.25;
    return s;
}

// Registers scans i and k as the pair driver does: dZ seen from i, negated for k.
void pairUp(RunState &run, uint32_t i, uint32_t k, double dZ, double rotI, double rotK,
            uint32_t numpts, double rms = 0.01) {
    // Slots are chosen by the partner's index in run.scans, not by its PID. The two rotations are
    // passed separately, so they need not mirror each other, while rms and numpts are shared, so
    // both directions pass or fail the thresholds together.
    pairResultSlot(run.scans[i], k) = PairResult{0, 0, dZ, rotI, rms, numpts};
    pairResultSlot(run.scans[k], i) = PairResult{0, 0, -dZ, rotK, rms, numpts};
}

using AdjustmentReport = ScratchTest;

TEST_F(AdjustmentReport, OneGoodPairSplitsItsHeightByTheGpsWeights) {
    for (double oz : {0.0, 512000.0}) { // whatever the global offset
        RunState run;
        run.globalOffset.z = oz;
        run.scans = {placedScan(7, 5.25, oz, 0.02), placedScan(8, 6.5, oz, 0.02)};
        pairUp(run, 0, 1, 0.2, 0.001, -0.002, 5000);
        const fs::path report = dir / "AdjustmentReport.csv";
        writeAdjustmentReport(run, report.c_str());
        // Equal SDGZ halves the 0.2 into +0.1 and -0.1. The report gives yaw in degrees (0.001 rad
        // is 0.057296), while Yaw itself stays in radians.
        EXPECT_EQ(slurp(report), "ID,dYAW,dZ\n"
                                 "7,0.057296,0.100000\n"
                                 "8,-0.114592,-0.100000\n")
            << oz;
        EXPECT_NEAR(run.scans[0].adjustedPosition.z, 5.35, 1e-12);
        EXPECT_NEAR(run.scans[1].adjustedPosition.z, 6.4, 1e-12);
        EXPECT_DOUBLE_EQ(run.scans[0].Yaw, 0.251);
        EXPECT_DOUBLE_EQ(run.scans[1].Yaw, 0.248);
        EXPECT_EQ(run.scans[0].position.z, 5.25) << "the working position is kept";
    }
}

TEST_F(AdjustmentReport, TheYawIsTheRotationsMeanWeightedByPointCounts) {
    RunState run;
    run.scans = {placedScan(1, 0, 0, 0.02), placedScan(2, 0, 0, 0.02), placedScan(3, 0, 0, 0.02)};
    pairUp(run, 0, 1, 0, 0.003, 0, 3000);
    pairUp(run, 0, 2, 0, 0.001, 0, 1001);
    const ScanAdjustment a = computeScanAdjustment(run, 0);
    ASSERT_TRUE(a.adjusted);
    // (9 + 1.001) / 4001 is about 0.0025; an unweighted mean would give 0.002.
    EXPECT_DOUBLE_EQ(a.dYaw, (3000 * 0.003 + 1001 * 0.001) / 4001);
}

TEST(AdjustmentSlots, OnlyGoodPairsCount) {
    struct Case {
        const char *what;
        int32_t MINNUMPTS;
        uint32_t numpts;
        double rms;
        bool adjusted;
    };
    // Both limits are strict. The negative rows pin down signedness: compared as signed numbers, 0
    // would exceed -1000 and 4000000000 would exceed -1.
    const Case cases[] = {
        {"count above MINNUMPTS, rms below RMSTHRESH", 1000, 1001, 0.039, true},
        {"count equal to MINNUMPTS", 1000, 1000, 0.01, false},
        {"rms equal to RMSTHRESH", 1000, 5000, 0.04, false},
        {"a never registered slot", -1000, 0, 0.01, false},
        {"a negative MINNUMPTS admits no pair", -1, 4000000000u, 0.01, false},
        {"MINNUMPTS 0 admits any counted pair", 0, 1, 0.01, true},
    };
    for (const Case &c : cases) {
        RunState run;
        // RMSTHRESH keeps its default here, so the rms rows depend on that default being 0.04.
        run.settings.MINNUMPTS = c.MINNUMPTS;
        run.scans = {placedScan(1, 0, 0, 0.02), placedScan(2, 0, 0, 0.02)};
        pairUp(run, 0, 1, 0.2, 0.001, -0.001, c.numpts, c.rms);
        EXPECT_EQ(computeScanAdjustment(run, 0).adjusted, c.adjusted) << c.what;
        EXPECT_EQ(computeScanAdjustment(run, 1).adjusted, c.adjusted) << c.what;
    }
}

TEST_F(AdjustmentReport, AScanWithoutGoodPairsGetsNoRowAndKeepsItsPose) {
    RunState run;
    run.scans = {placedScan(1, 2, 0, 0.02), placedScan(2, 3, 0, 0.02), placedScan(3, 4, 0, 0.02)};
    pairUp(run, 0, 1, 0.2, 0.001, -0.001, 5000);
    // Scan 2 keeps its good pair with scan 1, so its row comes from that pair alone; scan 3 has no
    // other pair.
    pairUp(run, 1, 2, 0.2, 0.001, -0.001, 5000, 0.5); // rms too high
    const fs::path report = dir / "AdjustmentReport.csv";
    writeAdjustmentReport(run, report.c_str());
    EXPECT_EQ(slurp(report), "ID,dYAW,dZ\n1,0.057296,0.100000\n2,-0.057296,-0.100000\n");
    EXPECT_EQ(run.scans[2].adjustedPosition.z, 4);
    EXPECT_EQ(run.scans[2].Yaw, 0.25);

    RunState one;
    one.scans = {placedScan(1, 2, 0, 0.02)};
    // Reusing the path also shows that the earlier rows are replaced, leaving just the header.
    writeAdjustmentReport(one, report.c_str());
    EXPECT_EQ(slurp(report), "ID,dYAW,dZ\n");
}

TEST_F(AdjustmentReport, AHeightDeviationWithoutWeightNeverGivesNotANumber) {
    // Scan 1's partners: scan 2 (SDGZ 0.02, dZ 0.2) and scan 3, whose SDGZ
    // gives no weight. Scan 3 itself takes its GPS height as exact.
    const double kInf = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // A check on the square alone would miss -0.02, whose square is an ordinary 0.0004, whereas
    // 1e-200 is positive but its square underflows to 0.
    for (double bad : {0.0, -0.02, kInf, kNaN, 1e-200}) {
        RunState run;
        run.scans = {placedScan(1, 2, 0, 0.02), placedScan(2, 3, 0, 0.02),
                     placedScan(3, 4, 0, bad)};
        pairUp(run, 0, 1, 0.2, 0.002, -0.002, 1500);
        pairUp(run, 0, 2, 0.6, 0.004, -0.004, 1500);
        const fs::path report = dir / "AdjustmentReport.csv";
        writeAdjustmentReport(run, report.c_str());
        // Scan 3's 0.6 is left out of scan 1's height, yet its rotation still counts: (0.002 +
        // 0.004) / 2 is 0.003 rad, or 0.171887 degrees.
        EXPECT_EQ(slurp(report), "ID,dYAW,dZ\n"
                                 "1,0.171887,0.100000\n"
                                 "2,-0.114592,-0.100000\n"
                                 "3,-0.229183,0.000000\n")
            << "SDGZ " << bad;
        EXPECT_EQ(run.scans[2].adjustedPosition.z, 4) << "SDGZ " << bad;
        EXPECT_DOUBLE_EQ(run.scans[2].Yaw, 0.25 - 0.004) << "the yaw is still adjusted";
    }
}

TEST_F(AdjustmentReport, AReportThatCannotBeCreatedEndsTheRunFirst) {
    RunState run;
    run.scans = {placedScan(1, 2, 0, 0.02), placedScan(2, 3, 0, 0.02)};
    pairUp(run, 0, 1, 0.2, 0.001, -0.001, 5000);
    fs::create_directory(dir / "AdjustmentReport.csv"); // a folder where the report goes
    const std::string path = (dir / "AdjustmentReport.csv").string();
    const double yaw = run.scans[0].Yaw, z = run.scans[0].adjustedPosition.z;
    const Outcome folder = writeAdjustmentReport(run, path.c_str());
    EXPECT_EQ(folder.kind, Outcome::NotOpened);
    EXPECT_EQ(folder.path, path);
    EXPECT_EQ(run.scans[0].Yaw, yaw) << "no scan is changed before the report exists";
    EXPECT_EQ(run.scans[0].adjustedPosition.z, z);
    // On Linux this device opens normally but fails writes for lack of space, which separates
    // NotWritten from the NotOpened case above.
    const Outcome full = writeAdjustmentReport(run, "/dev/full");
    EXPECT_EQ(full.kind, Outcome::NotWritten);
    EXPECT_EQ(full.path, "/dev/full");
}

} // namespace
