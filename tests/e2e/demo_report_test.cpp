// The demo's report: reading varnel's tables as varnel writes them, and
// joining them with the truth.

#include <cmath>

#include "report/tables.h"
#include "tests/support/run_program.h"

using namespace report;

namespace {

// Checks the path from varnel's CSV tables to the printed report. The reader tests pass table text
// through scratch files, or lines held in memory, and compare the parsed rows or the refusal with
// what is expected. The joining test skips the files: it fills truth, database, adjustment and RMS
// rows by hand, joins them into scan and pair outcomes, and prints those into a memory buffer. The
// angle test covers the wrapping that the yaw differences of that join depend on.
struct ReportTables : ScratchTest {
    std::string file(const char *name, const std::string &content) {
        spit(dir / name, content);
        return (dir / name).string();
    }
};

TEST_F(ReportTables, ReadVarnelsTablesAsVarnelWritesThem) {
    std::vector<RmsRow> rms;
    ASSERT_TRUE(readRmsTable(
        file(
            "s_rms.csv",
            "scanA,scanB,rmsAB,npBA,rmsAB,npBA,rmswave,spacing,range,MaxCompDist,dxAB,dyAB,dzAB,dxBA,dyBA,"
            "dzBA,RotA1,RotA2,RotB1,RotB2,num_iters \n"
            "1,2,0.012000,5000,0.014000,4000,0.012889,29.900000,0.000000,0.250000,0.000100,0.000200,"
            "-0.030000,0.000000,0.000000,0.030000,0.010000,0.020000,0.030000,0.040000,1\n"
            "1,3,999.000000,0,999.000000,0,-nan,42.900000,0.000000,0.250000,0.000000,0.000000,0.000000,"
            "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,1\n"),
        rms));
    // The header line is not counted as a row. It repeats the names rmsAB and npBA, so names alone
    // cannot tell the two directions apart: 0.014 is the fifth value and has to arrive as rmsBA.
    ASSERT_EQ(rms.size(), 2u);
    EXPECT_EQ(rms[0].scanB, 2);
    EXPECT_EQ(rms[0].countAB, 5000);
    // Exact comparison works here because the parsed text and the literal round to the same
    // double.
    EXPECT_EQ(rms[0].rmsBA, 0.014);
    EXPECT_EQ(rms[0].weighted, 0.012889);
    EXPECT_EQ(rms[0].spacing, 29.9);
    EXPECT_TRUE(std::isnan(rms[1].weighted)) << "a pair without correspondences prints -nan";

    std::vector<RegistrationRow> reg;
    ASSERT_TRUE(readRegistrationTable(
        file("s_reg.csv",
             "scanA,rotationA,scanB,rotationB,dX,dY,dZ,rms,numpts,num_iters,dist \n"
             "1,-0.124000,2,0.297000,0.000000,0.000000,0.013000,0.004100,23000,7,29.900000\n"),
        reg));
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].rotationB, 0.297);
    EXPECT_EQ(reg[0].dZ, 0.013);
    EXPECT_EQ(reg[0].numpts, 23000);
    EXPECT_EQ(reg[0].iterations, 7);

    std::vector<AdjustmentRow> adj;
    ASSERT_TRUE(readAdjustmentReport(
        file("AdjustmentReport.csv", "ID,dYAW,dZ\n3,-0.188000,0.021000\n"), adj));
    ASSERT_EQ(adj.size(), 1u);
    EXPECT_EQ(adj[0].PID, 3);
    EXPECT_EQ(adj[0].dYAW, -0.188);
    // After a run with ADJUSTXY 1 the rows carry the horizontal shift too.
    ASSERT_TRUE(readAdjustmentReport(file("AdjustmentReport.csv",
                                          "ID,dYAW,dZ,dX,dY\n3,-0.188000,0.021000,0.020255,"
                                          "-0.028167\n"),
                                     adj));
    // The same vector still held the row of the three-column table, so a size of 1 shows that a
    // read replaces earlier rows instead of adding to them.
    ASSERT_EQ(adj.size(), 1u);
    EXPECT_TRUE(adj[0].hasXY);
    EXPECT_EQ(adj[0].dZ, 0.021);
    EXPECT_EQ(adj[0].dY, -0.028167);

    std::vector<DatabaseRow> db;
    ASSERT_TRUE(readScanDatabase(
        file("s_updated.csv",
             "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
             "480627.905700,5000491.095500,337.381600,-0.487726,0.520934,106.055613,480627.905700,"
             "5000491.095500,337.381600,0.209000,0.010000,0.010000,0.020000,0,1,1,A\n"),
        db));
    ASSERT_EQ(db.size(), 1u);
    EXPECT_EQ(db[0].Yaw, 106.055613);
    EXPECT_EQ(db[0].GPSCORR, 0);
    EXPECT_EQ(db[0].LID, "A");
}

// Each row's fields are its own: blanks, tabs and a CR anywhere in a field
// go, and a short field after a long one in the row before reads as itself.
TEST_F(ReportTables, EveryRowIsReadFromItsOwnFields) {
    // Thirteen values, which with the eight in each case make the 21 columns that a row needs.
    const std::string tail = ",0,0.1,0,0,0,0,0,0,0,0,0,0,1";
    const struct {
        const char *row; // scanA to spacing; the tail of zeros follows
        // A carriage return inside a number is dropped, so "0.\r75" gives 0.75, but an empty field
        // or "0.5 0" refuses the whole row.
        bool reads;
        double weighted, spacing;
    } cases[] = {
        {"1,2,0.0120000000000001,5000,0.0140000000000001,4000,0.0128888888888888,29.9", true,
         0.0128888888888888, 29.9},
        {"1,3,1,5,1,5,0.5,3", true, 0.5, 3},
        {" 2 ,\t3\t, 1 ,5, 1,5 , 0.25 ,4 ", true, 0.25, 4},
        {"2,4,1,5,1,5,0.\r75,5", true, 0.75, 5},
        {"2,5,1,5,1,5,,6", false, 0, 0},
        {"2,6,1,5,1,5,0.5 0,6", false, 0, 0},
    };
    std::vector<std::string> lines = {"scanA,scanB,rmsAB,npBA,rmsAB,npBA,rmswave,spacing,range,"
                                      "MaxCompDist,dxAB,dyAB,dzAB,dxBA,dyBA,dzBA,RotA1,RotA2,"
                                      "RotB1,RotB2,num_iters "};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        // The table grows with each accepted case, so a row is parsed after the ones before it:
        // 0.5 follows 0.0128888888888888 and would show any digits left over from it.
        lines.push_back(c.row + tail);
        std::vector<RmsRow> rows;
        std::string message;
        ASSERT_EQ(readRmsTable("t_rms.csv", lines, rows, message), c.reads) << message;
        if (!c.reads) {
            EXPECT_EQ(message, "t_rms.csv, line " + std::to_string(lines.size()) +
                                   ": not a row of 21 comma-separated values");
            // Without this the next case would be refused because of this row, not its own.
            lines.pop_back();
            continue;
        }
        ASSERT_EQ(rows.size(), lines.size() - 1);
        EXPECT_EQ(rows.back().weighted, c.weighted);
        EXPECT_EQ(rows.back().spacing, c.spacing);
    }
}

TEST_F(ReportTables, RefuseMissingFilesAndRowsWithOtherColumns) {
    // Starts with a row so that the empty check at the end also proves that old contents are
    // cleared.
    std::vector<AdjustmentRow> adj{{1, 2.0, 3.0}};
    // The calls under capture use EXPECT, since an ASSERT would return early and leave stderr
    // captured for later tests.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readAdjustmentReport((dir / "missing.csv").string(), adj));
    EXPECT_FALSE(readAdjustmentReport(file("short.csv", "ID,dYAW,dZ\n1,0.1,0.2\n2,0.1\n"), adj));
    EXPECT_FALSE(readAdjustmentReport(file("word.csv", "ID,dYAW,dZ\n1,abc,0.2\n"), adj));
    EXPECT_FALSE(readAdjustmentReport(file("empty.csv", ""), adj));
    // Three values suffice under the three-column header, but here the header announces dX and dY,
    // so the same row is too short.
    EXPECT_FALSE(readAdjustmentReport(file("xy_short.csv", "ID,dYAW,dZ,dX,dY\n1,0.1,0.2\n"), adj));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot read " + (dir / "missing.csv").string()), std::string::npos) << err;
    EXPECT_NE(err.find("short.csv, line 3:"), std::string::npos) << err;
    EXPECT_NE(err.find("word.csv, line 2:"), std::string::npos) << err;
    EXPECT_TRUE(adj.empty()) << "a refused table leaves no rows behind";
}

TEST_F(ReportTables, OutcomesJoinTruthUpdatedDatabaseAndAdjustment) {
    std::vector<TruthRow> truth(2);
    truth[0].PID = 1;
    truth[0].Yaw = 359.95;
    truth[0].Z = 100.0;
    truth[0].yawError = 0.2;
    truth[0].heightError = 0.03;
    truth[1].PID = 2;
    truth[1].Yaw = 10.0;
    truth[1].yawError = -0.1;
    truth[1].heightError = -0.02;
    std::vector<DatabaseRow> updated(2);
    updated[0].PID = 1;
    updated[0].Yaw = 0.06; // past north: 0.11 degrees from the truth
    updated[0].Z = 100.004;
    updated[1].PID = 2;
    updated[1].Yaw = 9.9;
    updated[1].Z = -0.02;
    // Only scan 1 has a row, which leaves scan 2 as the case without a correction.
    const std::vector<AdjustmentRow> adjustment{{1, -0.09, -0.026}};
    const std::vector<ScanOutcome> scans = scanOutcomes(truth, updated, adjustment);
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_TRUE(scans[0].adjusted);
    // What remains is updated minus truth, wrapped: 0.06 - 359.95 = -359.89, which becomes 0.11.
    // For scan 2 it is 9.9 - 10.0 = -0.1.
    EXPECT_NEAR(scans[0].yawRemaining, 0.11, 1e-9);
    EXPECT_NEAR(scans[0].heightRemaining, 0.004, 1e-9);
    EXPECT_EQ(scans[0].yawCorrection, -0.09);
    EXPECT_FALSE(scans[1].adjusted);
    EXPECT_NEAR(scans[1].yawRemaining, -0.1, 1e-9);

    // The fifth value of a row is the one that an outcome returns as `after`. Pair 1-3 is left out
    // of the second table and of the registration.
    const std::vector<RmsRow> before{{1, 2, 0, 0, 0.08, 30, 0, 0}, {1, 3, 0, 0, 0.09, 45, 0, 0}};
    const std::vector<RmsRow> after{{1, 2, 0, 0, 0.004, 30, 0, 0}};
    RegistrationRow reg;
    reg.scanA = 1;
    reg.scanB = 2;
    const std::vector<PairOutcome> pairs = pairOutcomes(before, after, {reg});
    // Each row of the earlier table gives an outcome, even when nothing matches it later.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_TRUE(pairs[0].registered && pairs[0].hasAfter);
    EXPECT_EQ(pairs[0].after, 0.004);
    EXPECT_FALSE(pairs[1].registered || pairs[1].hasAfter);

    char buffer[4096] = {};
    // One byte less than the buffer is offered, so the last zero stays and the text is terminated
    // even if the report fills the stream.
    FILE *out = fmemopen(buffer, sizeof buffer - 1, "w");
    ASSERT_NE(out, nullptr);
    printReport(out, scans, pairs);
    // Closing flushes the stream; the buffer may lack text before that.
    fclose(out);
    const std::string text = buffer;
    // Sums of absolute values, so opposite signs do not cancel: 0.2 + 0.1 = 0.3 before and 0.11 +
    // 0.1 = 0.21 after.
    EXPECT_NE(text.find("total |yaw error|: 0.3000 before, 0.2100 after"), std::string::npos)
        << text;
    EXPECT_NE(text.find("     2  "), std::string::npos) << text;
    EXPECT_NE(text.find("none"), std::string::npos)
        << "a scan without a good pair shows no correction";
    EXPECT_NE(text.find("missing   (not registered)"), std::string::npos) << text;

    // Of rows of one scan or one pair (as A-B) the last holds; B-A is another pair.
    const std::vector<ScanOutcome> again =
        scanOutcomes(truth, {updated[0], updated[1], updated[0]},
                     {{1, -0.09, -0.026}, {2, 0.1, 0.02}, {1, -0.08, -0.025}});
    // Scan 1 has two adjustment rows, -0.09 and then -0.08, and the later one counts.
    EXPECT_EQ(again[0].yawCorrection, -0.08);
    EXPECT_EQ(again[1].heightCorrection, 0.02);
    EXPECT_NEAR(again[0].yawRemaining, 0.11, 1e-9);
    // Names pair 1-3 the other way round, which must not mark it as registered.
    RegistrationRow reversed;
    reversed.scanA = 3;
    reversed.scanB = 1;
    const std::vector<PairOutcome> twice = pairOutcomes(
        before, {after[0], {2, 1, 0, 0, 0.007, 30, 0, 0}, {1, 2, 0, 0, 0.005, 30, 0, 0}},
        {reversed});
    // The 0.007 of 2-1 is passed over, and 0.005 replaces the 0.004 given earlier for 1-2.
    EXPECT_EQ(twice[0].after, 0.005);
    EXPECT_FALSE(twice[0].registered);
    EXPECT_FALSE(twice[1].registered || twice[1].hasAfter);
}

TEST(ReportAngles, WrapIntoHalfOpenCircle) {
    // The range is above -180 up to and including 180, so -180 turns into 180 while 180 stays.
    // 540.25 loses one turn to 180.25, which is still past the end, and a second gives -179.75.
    const double cases[][2] = {{0.0, 0.0},     {359.9, -0.1},   {-359.9, 0.1},
                               {180.0, 180.0}, {-180.0, 180.0}, {540.25, 180.25 - 360.0},
                               {720.5, 0.5}};
    for (const auto &c : cases)
        EXPECT_NEAR(wrapDegrees(c[0]), c[1], 1e-9) << c[0];
}

} // namespace
