/*
 * Checks the 4 x 4 scanner-to-survey matrices, written as text beside each scan's BOV name with
 * "_sop.dat" in place of the extension. Each test fills a RunState by hand, passes an offset to
 * writeScanMatrices and compares the files byte by byte. The rotation comes from the scan's
 * angles, and the last column is its adjusted position plus the offset. A file that cannot be
 * written is reported on stderr and the remaining scans are still handled.
 */
#include "tests/varnel/export/export_fixture.h"
#include "varnel/export/exports.h"

using namespace pointfiles;
using namespace varnel;

struct MatrixFiles : ExportTest {};

TEST_F(MatrixFiles, LevelScanGivesIdentityWithFullTranslation) {
    RunState run;
    // The offset is added to the scan position in the last column: 480000 + 10 = 480010 and
    // 5000000 + 20 = 5000020.
    run.globalOffset = {480000, 5000000, 0};
    run.scans = {scan("site_004_001_A.bov", {10, 20, 5})};
    testing::internal::CaptureStdout();
    writeScanMatrices(run, run.globalOffset);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Writing Transform Matricies for 1 scans....\n");
    // Element (2,0) is -(sin pitch), so a level scan carries a negative zero there.
    EXPECT_EQ(slurp(dir / "site_004_001_A_sop.dat"),
              "1.0000000000 0.0000000000 0.0000000000 480010.0000000000 \n"
              "0.0000000000 1.0000000000 0.0000000000 5000020.0000000000 \n"
              "-0.0000000000 0.0000000000 1.0000000000 5.0000000000 \n"
              "0.0000000000 0.0000000000 0.0000000000 1.0000000000 \n");
}

TEST_F(MatrixFiles, OffsetLessTransXYLeavesTheLocalTranslation) {
    RunState run;
    run.settings.TRANSX = 480000;
    run.settings.TRANSY = 5000000;
    run.globalOffset = {480000, 5000000, 0};
    run.scans = {scan("a.bov", {10, 20, 5})};
    // What the driver hands over in run mode 3.
    const Vec3 offset{run.globalOffset.x - run.settings.TRANSX,
                      run.globalOffset.y - run.settings.TRANSY, run.globalOffset.z};
    testing::internal::CaptureStdout();
    writeScanMatrices(run, offset);
    // GetCapturedStdout also ends the capture, so it is needed even where the text is not
    // compared; a later capture could not start otherwise.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(slurp(dir / "a_sop.dat"), "1.0000000000 0.0000000000 0.0000000000 10.0000000000 \n"
                                        "0.0000000000 1.0000000000 0.0000000000 20.0000000000 \n"
                                        "-0.0000000000 0.0000000000 1.0000000000 5.0000000000 \n"
                                        "0.0000000000 0.0000000000 0.0000000000 1.0000000000 \n");
}

TEST_F(MatrixFiles, RowsAreWrittenRowByRowForEachScan) {
    RunState run;
    run.globalOffset = {100, 200, 10};
    // The two scans differ in both rotation and position, so values carried from one matrix to the
    // next would show. For the second, z is 10 - 1 = 9.
    run.scans = {scan("a.bov", {1, 2, 3}, kQuarterTurn), scan("b.bov", {0.5, 0.25, -1})};
    // scan() takes only a yaw, so the pitch is set afterwards. With cos 30 = 0.8660254038 and sin
    // 30 = 0.5, element (0,2) is 0.5 and element (2,0) is -0.5.
    run.scans[1].Pitch = 0.5235987755982988; // 30 degrees
    testing::internal::CaptureStdout();
    writeScanMatrices(run, run.globalOffset);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Writing Transform Matricies for 2 scans....\n");
    // Yaw 90: the scanner's x axis is survey y, so row 0 reads (0, -1, 0).
    EXPECT_EQ(slurp(dir / "a_sop.dat"), "0.0000000000 -1.0000000000 0.0000000000 101.0000000000 \n"
                                        "1.0000000000 0.0000000000 0.0000000000 202.0000000000 \n"
                                        "-0.0000000000 0.0000000000 1.0000000000 13.0000000000 \n"
                                        "0.0000000000 0.0000000000 0.0000000000 1.0000000000 \n");
    EXPECT_EQ(slurp(dir / "b_sop.dat"), "0.8660254038 0.0000000000 0.5000000000 100.5000000000 \n"
                                        "0.0000000000 1.0000000000 0.0000000000 200.2500000000 \n"
                                        "-0.5000000000 0.0000000000 0.8660254038 9.0000000000 \n"
                                        "0.0000000000 0.0000000000 0.0000000000 1.0000000000 \n");
    // No BOV file was ever written in this test, and the two matrices are the only entries.
    EXPECT_EQ(entries(), (std::vector<std::string>{"a_sop.dat", "b_sop.dat"}))
        << "matrix files need no point file";
}

TEST_F(MatrixFiles, EmptyTableCreatesNoFile) {
    RunState run;
    testing::internal::CaptureStdout();
    writeScanMatrices(run, {0, 0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Writing Transform Matricies for 0 scans....\n");
    EXPECT_TRUE(entries().empty());
}

TEST_F(MatrixFiles, UnwritableFileIsReportedAndTheNextScanFollows) {
    for (Blocked b : {Blocked::MissingFolder, Blocked::FolderInPlace, Blocked::FullDisk}) {
        SCOPED_TRACE(blockedName(b));
        // The previous round leaves a folder or a link under this name, and an old b_sop.dat could
        // satisfy the last check, so both are removed before the new obstacle is set up.
        fs::remove_all(dir / "a_sop.dat");
        fs::remove_all(dir / "b_sop.dat");
        // Output names follow the BOV name, so a scan under "gone/" sends its matrix to a folder
        // that does not exist.
        const bool gone = b == Blocked::MissingFolder;
        RunState run;
        run.scans = {scan(gone ? "gone/a.bov" : "a.bov", {1, 2, 3}), scan("b.bov", {4, 5, 6})};
        const fs::path blocked = dir / (gone ? "gone/a_sop.dat" : "a_sop.dat");
        prepareBlocked(b, blocked);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        writeScanMatrices(run, {0, 0, 0});
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), blockedLine(b, blocked));
        // The second scan's matrix must be complete, which shows that the failure on the first did
        // not end the loop.
        EXPECT_EQ(slurp(dir / "b_sop.dat"),
                  "1.0000000000 0.0000000000 0.0000000000 4.0000000000 \n"
                  "0.0000000000 1.0000000000 0.0000000000 5.0000000000 \n"
                  "-0.0000000000 0.0000000000 1.0000000000 6.0000000000 \n"
                  "0.0000000000 0.0000000000 0.0000000000 1.0000000000 \n");
    }
}
