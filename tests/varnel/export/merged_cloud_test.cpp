/*
 * Checks the export that joins the points of all scans into one BOV file, with a header file
 * beside it that holds the offset. The points are turned and moved by each scan's pose and stored
 * as floats without the offset, so header plus record gives the survey coordinate. Both names come
 * from the first scan in the table. An unreadable input is skipped with a message, but a merged
 * file that cannot be made or written ends the run.
 */
#include "tests/varnel/export/export_fixture.h"
#include "varnel/export/exports.h"

using namespace pointfiles;
using namespace varnel;

struct MergedCloud : ExportTest {};

// The header is three raw doubles in x, y, z order, 24 bytes in the host's byte order, with no
// text or count around them.
static std::string headerBytes(double x, double y, double z) {
    const double h[3] = {x, y, z};
    return std::string(reinterpret_cast<const char *>(h), sizeof h);
}

TEST_F(MergedCloud, PointsLessTheOffsetAsFloatsWithSlotsCarried) {
    // The fourth field of a point is opaque to the export and must come through bit for bit;
    // 0xdeadbeef would change if it passed through a float.
    writeBov("site_004_001_A.bov", {{1.5f, 2.5f, 3.5f, 0xdeadbeef}, {0, 0, 0, 7}});
    writeBov("site_005_001_A.bov", {{1, 0, 0, 42}});
    RunState run;
    run.globalOffset = {480000, 5000000, 0};
    // The first point moves to 10 + 1.5 = 11.5, 20 + 2.5 = 22.5 and 5 + 3.5 = 8.5. In the second
    // scan the quarter turn takes (1, 0, 0) to (0, 1, 0), and the position makes it (0.1, -19, 0).
    run.scans = {scan("site_004_001_A.bov", {10, 20, 5}),
                 scan("site_005_001_A.bov", {0.1, -20, 0}, kQuarterTurn)};
    testing::internal::CaptureStdout();
    exportAllInOneBov(run, run.globalOffset);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Preparing data for export.... \n"
              "OFfset = X: 480000.000000 Y: 5000000.000000 Z: 0.000000\n"
              "Loaded 2 points\n"
              "Loaded 1 points\n");
    EXPECT_EQ(slurp(dir / "site_004_001_AALL.boh"), headerBytes(480000, 5000000, 0));
    // 480000.1 - 480000 is taken in double and rounded to the nearest float, 0.1f:
    // narrowing first, or truncating, gives another float.
    EXPECT_EQ(slurp(dir / "site_004_001_AALL.bov"), bovBytes({{11.5f, 22.5f, 8.5f, 0xdeadbeef},
                                                              {10.0f, 20.0f, 5.0f, 7},
                                                              {0.1f, -19.0f, 0.0f, 42}}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"site_004_001_A.bov", "site_004_001_AALL.boh",
                                                   "site_004_001_AALL.bov", "site_005_001_A.bov"}));
}

// Both exports describe the same point: the text holds 512345 + 1 + 0.25 = 512346.25, while the
// merged record holds 1.25 and the header the 512345. Adding header and record must give the text
// values.
TEST_F(MergedCloud, TextExportOfTheSameScanHoldsTheOffset) {
    writeBov("a.bov", {{0.25f, 0.5f, 2, 3}});
    RunState run;
    run.globalOffset = {512345, 5001234, 100};
    run.scans = {scan("a.bov", {1, 2, 3})};
    testing::internal::CaptureStdout();
    exportScansAsText(run, run.globalOffset);
    exportAllInOneBov(run, run.globalOffset);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(slurp(dir / "a_adj.txt"), "#X,Y,Z\n512346.250000 5001236.500000 105.000000\n");
    EXPECT_EQ(slurp(dir / "aALL.bov"), bovBytes({{1.25f, 2.5f, 5, 3}}));
    EXPECT_EQ(slurp(dir / "aALL.boh"), headerBytes(512345, 5001234, 100));
}

TEST_F(MergedCloud, MissingPointFileBetweenTwoPresentOnes) {
    writeBov("a.bov", {{1, 2, 3, 1}, {4, 5, 6, 2}});
    writeBov("c.bov", {{1, 0, 0, 3}});
    RunState run;
    // The middle scan has no file. Its position of 9 must not show up anywhere, and the third scan
    // must still be placed by its own pose.
    run.scans = {scan("a.bov", {0, 0, 0}), scan("b.bov", {9, 9, 9}),
                 scan("c.bov", {10, 0, 0}, kQuarterTurn)};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    exportAllInOneBov(run, {0, 0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Preparing data for export.... \n"
              "OFfset = X: 0.000000 Y: 0.000000 Z: 0.000000\n"
              "Loaded 2 points\nLoaded 0 points\nLoaded 1 points\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open input file " +
                                                          (dir / "b.bov").string() +
                                                          ".  Skipping to next! \n\n");
    // A record takes 16 bytes and three points were loaded, so the missing scan leaves no gap.
    EXPECT_EQ(fs::file_size(dir / "aALL.bov"), 16u * 3);
    EXPECT_EQ(fs::file_size(dir / "aALL.boh"), 24u);
    // The cosine of kQuarterTurn is about 6e-17 and not exactly 0, but it vanishes when added to
    // 10, so the bytes can be compared exactly.
    EXPECT_EQ(slurp(dir / "aALL.bov"), bovBytes({{1, 2, 3, 1}, {4, 5, 6, 2}, {10, 1, 0, 3}}));
}

TEST_F(MergedCloud, NamesComeFromTheFirstScanEvenWhenItsFileIsMissing) {
    writeBov("b.bov", {{1, 2, 3, 5}});
    // Five bytes are less than one 16-byte record, so this file counts as 0 points and the export
    // continues.
    spit(dir / "c.bov", "short");
    RunState run;
    run.scans = {scan("first.bov", {0, 0, 0}), scan("b.bov", {0, 0, 0}), scan("c.bov", {0, 0, 0})};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    exportAllInOneBov(run, {0, 0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Preparing data for export.... \n"
              "OFfset = X: 0.000000 Y: 0.000000 Z: 0.000000\n"
              "Loaded 0 points\nLoaded 1 points\nLoaded 0 points\n");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(slurp(dir / "firstALL.bov"), bovBytes({{1, 2, 3, 5}}));
    // The outputs are named after "first" although that file was never there, so the names do not
    // depend on which inputs can be read.
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"b.bov", "c.bov", "firstALL.boh", "firstALL.bov"}));
}

TEST_F(MergedCloud, EmptyTableSaysSoAndWritesNothing) {
    RunState run;
    testing::internal::CaptureStdout();
    // Without a first scan there is no name for the merged files. The offset line is still printed
    // before the export stops.
    exportAllInOneBov(run, {1, 2, 3});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Preparing data for export.... \n"
              "OFfset = X: 1.000000 Y: 2.000000 Z: 3.000000\n"
              "The scan database holds no scans: no merged BOV file is written.\n");
    EXPECT_TRUE(entries().empty());
}

TEST_F(MergedCloud, UnwritableMergedFileEndsTheRun) {
    struct Case {
        const char *blocked; // the merged file that cannot be made
        Blocked how;
    };
    // Each output is blocked in turn, once at the open and once at the write, so the message must
    // name the file that failed and not its partner.
    const Case cases[] = {{"aALL.boh", Blocked::FolderInPlace},
                          {"aALL.boh", Blocked::FullDisk},
                          {"aALL.bov", Blocked::FolderInPlace},
                          {"aALL.bov", Blocked::FullDisk}};
    writeBov("a.bov", {{1, 2, 3, 0}});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.blocked) + ", " + blockedName(c.how));
        // Each round leaves one blocked path and perhaps one real file. remove_all deletes a link
        // to /dev/full itself and not the device.
        fs::remove_all(dir / "aALL.boh");
        fs::remove_all(dir / "aALL.bov");
        prepareBlocked(c.how, dir / c.blocked);
        RunState run;
        run.scans = {scan("a.bov", {0, 0, 0})};
        EXPECT_FATAL_FILE(exportAllInOneBov(run, {0, 0, 0}), blockedLine(c.how, dir / c.blocked));
    }
}

TEST_F(MergedCloud, MergedFilesUnderAMissingFolderEndTheRun) {
    RunState run;
    run.scans = {scan("gone/a.bov", {0, 0, 0})};
    // Neither merged file can be created here, and the message names the .boh, so the header is
    // the first one to fail.
    EXPECT_FATAL_FILE(exportAllInOneBov(run, {0, 0, 0}),
                      blockedLine(Blocked::MissingFolder, dir / "gone/aALL.boh"));
}
