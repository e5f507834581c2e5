/*
 * Writes small BOV files into the fixture's folder, runs exportScansAsText over a RunState and
 * compares each scan's _adj.txt with the expected text, character for character. A record's x, y
 * and z are turned and shifted by the scan's pose, then the offset passed as second argument is
 * added. Console output is captured around each export, and a capture has to be ended before the
 * same stream is captured again. The failure cases share one pattern: a bad scan comes first or in
 * the middle, and a good one after it must still be exported.
 */
#include "tests/varnel/export/export_fixture.h"
#include "varnel/export/exports.h"

using namespace pointfiles;
using namespace varnel;

struct TextExport : ExportTest {};

TEST_F(TextExport, WritesFullSurveyCoordinatesScanByScan) {
    // The fourth value of each record (9, 4) is nonzero on purpose: it must leave no trace in the
    // text. The coordinates are exact in binary, so six decimals can be compared as text.
    writeBov("a.bov", {{1.5f, 2.5f, 3.5f, 9}, {-1.0f, 0.0f, 0.25f, 4}});
    writeBov("b.bov", {{1.0f, 0.0f, 0.0f, 0}});
    RunState run;
    // Were this added on top of the offset passed below, the first x would read 960011.5 instead
    // of 1.5 + 10 + 480000 = 480011.5.
    run.settings.TRANSX = 480000; // not the text export's business
    run.globalOffset = {480000, 5000000, 0};
    run.scans = {scan("a.bov", {10, 20, 5}), scan("b.bov", {-3, 4, 1.5}, kQuarterTurn)};
    testing::internal::CaptureStdout();
    exportScansAsText(run, run.globalOffset);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Preparing data for export.... \n");
    EXPECT_EQ(slurp(dir / "a_adj.txt"), "#X,Y,Z\n"
                                        "480011.500000 5000022.500000 8.500000\n"
                                        "480009.000000 5000020.000000 5.250000\n");
    // Yaw 90 turns the scanner's x axis onto survey y.
    EXPECT_EQ(slurp(dir / "b_adj.txt"), "#X,Y,Z\n"
                                        "479997.000000 5000005.000000 1.500000\n");
}

TEST_F(TextExport, MissingPointFileGivesHeaderOnlyAndTheNextScanItsOwnPoints) {
    writeBov("a.bov", {{1, 1, 1, 0}});
    writeBov("c.bov", {{2, 0, 0, 0}, {0, 0, 2, 0}});
    RunState run;
    // The middle scan has its own position so that points left over from a.bov would show up in
    // b_adj.txt, as 6 6 6. The last scan has more points than the first, so a stale count would
    // show too.
    run.scans = {scan("a.bov", {0, 0, 0}), scan("b.bov", {5, 5, 5}),
                 scan("c.bov", {10, 0, 0}, kQuarterTurn)};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    exportScansAsText(run, {0, 0, 0});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open input file " +
                                                          (dir / "b.bov").string() +
                                                          ".  Skipping to next! \n\n");
    EXPECT_EQ(slurp(dir / "a_adj.txt"), "#X,Y,Z\n1.000000 1.000000 1.000000\n");
    EXPECT_EQ(slurp(dir / "b_adj.txt"), "#X,Y,Z\n");
    EXPECT_EQ(slurp(dir / "c_adj.txt"), "#X,Y,Z\n10.000000 2.000000 0.000000\n"
                                        "10.000000 0.000000 2.000000\n");
}

TEST_F(TextExport, ShortFileGivesHeaderOnlyAndTrailingBytesAreIgnored) {
    // A record takes 16 bytes, three floats and a 32-bit number, so 15 bytes hold none. The second
    // file has 40 bytes: two whole records and half of a third. Neither case counts as an error,
    // hence the empty stderr below.
    spit(dir / "short.bov", std::string(15, '\x7f'));
    std::string forty = bovBytes({{1, 2, 3, 0}, {4, 5, 6, 0}});
    forty += std::string(8, '\x7f');
    spit(dir / "forty.bov", forty);
    RunState run;
    run.scans = {scan("short.bov", {0, 0, 0}), scan("forty.bov", {0, 0, 0})};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    exportScansAsText(run, {0, 0, 0});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(slurp(dir / "short_adj.txt"), "#X,Y,Z\n");
    EXPECT_EQ(slurp(dir / "forty_adj.txt"),
              "#X,Y,Z\n1.000000 2.000000 3.000000\n4.000000 5.000000 6.000000\n");
}

TEST_F(TextExport, ScanLargerThanOneMovedBlockKeepsEveryPointInOrder) {
    // Each x is the point's own index, so a point lost, doubled or swapped where two blocks meet
    // changes a line. The y of 0.5 comes from the scan's position alone.
    std::vector<BovPoint> points;
    for (uint32_t i = 0; i < 2500; ++i)
        points.push_back({static_cast<float>(i), 0, 0, i});
    writeBov("big.bov", points);
    RunState run;
    run.scans = {scan("big.bov", {0, 0.5, 0})};
    testing::internal::CaptureStdout();
    exportScansAsText(run, {0, 0, 0});
    testing::internal::GetCapturedStdout();
    std::string expected = "#X,Y,Z\n";
    char line[64];
    for (int i = 0; i < 2500; ++i) {
        snprintf(line, sizeof line, "%d.000000 0.500000 0.000000\n", i);
        expected += line;
    }
    EXPECT_EQ(slurp(dir / "big_adj.txt"), expected);
}

TEST_F(TextExport, EmptyTableCreatesNoFile) {
    RunState run;
    testing::internal::CaptureStdout();
    exportScansAsText(run, {0, 0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Preparing data for export.... \n");
    EXPECT_TRUE(entries().empty());
}

TEST_F(TextExport, UnwritableFileIsReportedAndTheNextScanFollows) {
    writeBov("a.bov", {{1, 2, 3, 0}});
    writeBov("b.bov", {{4, 5, 6, 0}});
    for (Blocked b : {Blocked::FolderInPlace, Blocked::FullDisk}) {
        SCOPED_TRACE(blockedName(b));
        // Clears what the previous round left under either name, be it a file or a folder; a name
        // that does not exist is no error. Without the second removal, b_adj.txt from round one
        // could hide a failed export in round two. The blocking has to be set up after this, or it
        // would be removed again.
        fs::remove_all(dir / "a_adj.txt");
        fs::remove_all(dir / "b_adj.txt");
        RunState run;
        run.scans = {scan("a.bov", {0, 0, 0}), scan("b.bov", {0, 0, 0})};
        prepareBlocked(b, dir / "a_adj.txt");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        exportScansAsText(run, {0, 0, 0});
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), blockedLine(b, dir / "a_adj.txt"));
        EXPECT_EQ(slurp(dir / "b_adj.txt"), "#X,Y,Z\n4.000000 5.000000 6.000000\n");
    }
}

TEST_F(TextExport, OutputUnderMissingFolderIsReportedAfterTheMissingPointFile) {
    writeBov("b.bov", {{4, 5, 6, 0}});
    RunState run;
    // The folder "gone" does not exist, so both reading a.bov and creating a_adj.txt fail. The
    // order of the two messages shows that the point file is tried before the output is opened.
    run.scans = {scan("gone/a.bov", {0, 0, 0}), scan("b.bov", {0, 0, 0})};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    exportScansAsText(run, {0, 0, 0});
    testing::internal::GetCapturedStdout();
    const std::string gone = (dir / "gone").string();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open input file " + gone +
                                                          "/a.bov.  Skipping to next! \n\n"
                                                          "Unable to open file: " +
                                                          gone + "/a_adj.txt\n");
    EXPECT_EQ(slurp(dir / "b_adj.txt"), "#X,Y,Z\n4.000000 5.000000 6.000000\n");
}
