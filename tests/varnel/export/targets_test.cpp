/*
 * Checks the four artificial target points of each scan: the scanner's origin and one point 100
 * units out on each axis. Every scan gets its own "_t.csv" in scanner coordinates beside its BOV
 * name, and the same points, moved by its pose and the offset, are collected in a single
 * ControlPoints.csv in the current directory. The matching IDs in the two files pair the points. A
 * failed scan file is reported and passed over, while a failed ControlPoints.csv ends the run.
 */
#include "varnel/export/targets.h"

#include "tests/varnel/export/export_fixture.h"
#include "varnel/export/exports.h"

using namespace pointfiles;
using namespace varnel;

struct TargetFiles : ExportTest {};

// The points are in scanner coordinates, so this text depends only on the PID 7 in the IDs and
// serves for any pose.
static const char kScannerTargets7[] = "X,Y,Z,ID\n"
                                       "0.000000,0.000000,0.000000,7_origin\n"
                                       "100.000000,0.000000,0.000000,7_X\n"
                                       "0.000000,100.000000,0.000000,7_Y\n"
                                       "0.000000,0.000000,100.000000,7_Z\n";

TEST_F(TargetFiles, LevelScanGivesAxisPointsAroundItsPosition) {
    RunState run;
    run.globalOffset = {500000, 5000000, 0};
    run.scans = {scan("scans_005_012_A1.bov", {1, 2, 3}, 0, 7)};
    testing::internal::CaptureStdout();
    // The position and offset are added to every point: the origin lands at 500000 + 1 = 500001,
    // and the X point at 500101.
    writeArtificialTargets(run, run.globalOffset);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Writing ArtificialTargets for 1 scans....\n");
    EXPECT_EQ(slurp(dir / "scans_005_012_A1_t.csv"), kScannerTargets7);
    EXPECT_EQ(slurp(dir / "ControlPoints.csv"), "X,Y,Z,ID\n"
                                                "500001.000000,5000002.000000,3.000000,7_origin\n"
                                                "500101.000000,5000002.000000,3.000000,7_X\n"
                                                "500001.000000,5000102.000000,3.000000,7_Y\n"
                                                "500001.000000,5000002.000000,103.000000,7_Z\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"ControlPoints.csv", "scans_005_012_A1_t.csv"}));
}

TEST_F(TargetFiles, YawTurnsTheAxisPointsAndEveryScanStartsFromScannerCoordinates) {
    RunState run;
    run.globalOffset = {500000, 5000000, 0};
    // The second scan sits at the origin without rotation. If it started from the points already
    // moved for the first, its rows would carry that scan's turn and its shift of (1, 2, 3).
    run.scans = {scan("a.bov", {1, 2, 3}, kQuarterTurn, 7), scan("b.bov", {0, 0, 0}, 0, 8)};
    testing::internal::CaptureStdout();
    writeArtificialTargets(run, run.globalOffset);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Writing ArtificialTargets for 2 scans....\n");
    // The yaw must not reach this file: it is the same text as for a level scan.
    EXPECT_EQ(slurp(dir / "a_t.csv"), kScannerTargets7);
    EXPECT_EQ(slurp(dir / "b_t.csv"), "X,Y,Z,ID\n"
                                      "0.000000,0.000000,0.000000,8_origin\n"
                                      "100.000000,0.000000,0.000000,8_X\n"
                                      "0.000000,100.000000,0.000000,8_Y\n"
                                      "0.000000,0.000000,100.000000,8_Z\n");
    // Yaw 90: the X point lies +100 in y, the Y point -100 in x of the origin.
    EXPECT_EQ(slurp(dir / "ControlPoints.csv"), "X,Y,Z,ID\n"
                                                "500001.000000,5000002.000000,3.000000,7_origin\n"
                                                "500001.000000,5000102.000000,3.000000,7_X\n"
                                                "499901.000000,5000002.000000,3.000000,7_Y\n"
                                                "500001.000000,5000002.000000,103.000000,7_Z\n"
                                                "500000.000000,5000000.000000,0.000000,8_origin\n"
                                                "500100.000000,5000000.000000,0.000000,8_X\n"
                                                "500000.000000,5000100.000000,0.000000,8_Y\n"
                                                "500000.000000,5000000.000000,100.000000,8_Z\n");
}

TEST_F(TargetFiles, TransformReadsEachPointWholeBeforeReplacingIt) {
    // Roll 90 about x: y goes to z and z to -y; a point updated coordinate by
    // coordinate would feed its new y into its z.
    TargetSet t = scannerTargetSet();
    transformTargetPoints(t, buildPoseMatrix(kQuarterTurn, 0, 0, 1.0, 1, 2, 3));
    // The rows are origin, X, Y and Z. The Y point (0, 100, 0) turns to (0, 0, 100) and then moves
    // to (1, 2, 103). With its y already replaced by 2, z would come out as 2 + 3 = 5.
    const double expected[4][3] = {{1, 2, 3}, {101, 2, 3}, {1, 2, 103}, {1, -98, 3}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The quarter turn is rounded, so products such as 100 x 6e-17 leave tiny remainders, far
        // below this tolerance.
        EXPECT_NEAR(t.points[i].x, expected[i][0], 1e-12);
        EXPECT_NEAR(t.points[i].y, expected[i][1], 1e-12);
        EXPECT_NEAR(t.points[i].z, expected[i][2], 1e-12);
    }
}

TEST_F(TargetFiles, EmptyTableGivesTheHeaderAlone) {
    RunState run;
    testing::internal::CaptureStdout();
    writeArtificialTargets(run, {0, 0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Writing ArtificialTargets for 0 scans....\n");
    // ControlPoints.csv is created with its header even when there are no scans, unlike the merged
    // BOV export, which then writes nothing.
    EXPECT_EQ(slurp(dir / "ControlPoints.csv"), "X,Y,Z,ID\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"ControlPoints.csv"});
}

TEST_F(TargetFiles, UnwritableScanFileIsReportedAndItsControlPointsStillWritten) {
    for (Blocked b : {Blocked::MissingFolder, Blocked::FolderInPlace, Blocked::FullDisk}) {
        SCOPED_TRACE(blockedName(b));
        // Both scan files are cleared so that the obstacle can be put in place and an old b_t.csv
        // cannot pass the check below.
        fs::remove_all(dir / "a_t.csv");
        fs::remove_all(dir / "b_t.csv");
        const bool gone = b == Blocked::MissingFolder;
        const fs::path blocked = dir / (gone ? "gone/a_t.csv" : "a_t.csv");
        prepareBlocked(b, blocked);
        RunState run;
        run.scans = {scan(gone ? "gone/a.bov" : "a.bov", {0, 0, 0}, 0, 1),
                     scan("b.bov", {0, 0, 0}, 0, 2)};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        writeArtificialTargets(run, {0, 0, 0});
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), blockedLine(b, blocked));
        // Nine characters cover exactly the header line and its newline, enough to show that the
        // second scan's file was written.
        EXPECT_EQ(slurp(dir / "b_t.csv").substr(0, 9), "X,Y,Z,ID\n");
        const std::string control = slurp(dir / "ControlPoints.csv");
        // One header and four points for each of two scans make 9 lines, so the scan with the
        // blocked file has lost none of its control points.
        EXPECT_EQ(std::count(control.begin(), control.end(), '\n'), 9);
        EXPECT_NE(control.find("0.000000,0.000000,0.000000,1_origin\n"), std::string::npos);
    }
}

TEST_F(TargetFiles, UnwritableControlPointsEndsTheRun) {
    // MissingFolder is left out because this file always goes to the current directory, which
    // exists.
    for (Blocked b : {Blocked::FolderInPlace, Blocked::FullDisk}) {
        SCOPED_TRACE(blockedName(b));
        fs::remove_all(dir / "ControlPoints.csv");
        prepareBlocked(b, dir / "ControlPoints.csv");
        RunState run;
        run.scans = {scan("a.bov", {0, 0, 0})};
        // The file is opened by its bare name, so the message shows "ControlPoints.csv" without
        // the scratch folder, although the obstacle was placed by full path.
        EXPECT_FATAL_FILE(writeArtificialTargets(run, {0, 0, 0}),
                          blockedLine(b, "ControlPoints.csv"));
    }
}
