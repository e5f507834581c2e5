// The values a row of the scan database may not hold, and the LIDs that
// cannot stand in a file name inside the database's folder.
#include <string>

#include <gtest/gtest.h>

#include "survey/scan_rows.h"

using namespace survey;

namespace {

// A whole row with `yaw` as its Yaw, `gx` as its GX and `ids` after GPSCORR.
std::string row(const std::string &yaw, const std::string &gx, const std::string &ids) {
    return "1,2,3,0,0," + yaw + "," + gx + ",2,3,0,0.02,0.02,0.02,0," + ids + "\n";
}

} // namespace

TEST(ScanRowValues, EachFaultNamesItsColumnAndTheValueAsWritten) {
    const struct {
        std::string line;
        ScanValueFault fault;
        int column;
        const char *text;
    } cases[] = {
        {row("12.5", "1", "7,1,A"), ScanValueFault::None, -1, ""},
        {row("1e308", "-1e308", "2147483647,-2147483648,A"), ScanValueFault::None, -1, ""},
        {row("nan", "1", "7,1,A"), ScanValueFault::NotFinite, 5, "nan"},
        {row("0", "-INF", "7,1,A"), ScanValueFault::NotFinite, 6, "-INF"},
        {row("1e999", "1", "7,1,A"), ScanValueFault::NotFinite, 5, "1e999"},
        {row("0", "1", "99999999999,1,A"), ScanValueFault::OutOfRange, 14, "99999999999"},
        {row("0", "1", "2147483648,1,A"), ScanValueFault::OutOfRange, 14, "2147483648"},
        {row("0", "1", "7,-2147483649,A"), ScanValueFault::OutOfRange, 15, "-2147483649"},
        {row("0", "1", "7,0x1ffffffff,A"), ScanValueFault::OutOfRange, 15, "0x1ffffffff"},
        {row("0", "1", "7,1,/../../ESC"), ScanValueFault::UnsafeLid, 16, "/../../ESC"},
        // The first fault in column order is named.
        {row("nan", "1", "99999999999,1,../x"), ScanValueFault::NotFinite, 5, "nan"},
        {"1;2;3;0;0;0;inf;2;3;0;0;0;0;0;7;1;A\n", ScanValueFault::NotFinite, 6, "inf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ScanRow parsed;
        ASSERT_TRUE(parseScanRow(c.line.c_str(), parsed));
        ASSERT_TRUE(checkScanRowWhole(c.line.c_str()).whole);
        const ScanRowValues v = checkScanRowValues(c.line.c_str());
        EXPECT_EQ(v.fault, c.fault);
        EXPECT_EQ(v.column, c.column);
        EXPECT_EQ(v.text, c.text);
    }
}

TEST(ScanRowValues, ALidIsSafeOnlyWithoutPathCharacters) {
    for (const char *lid : {"A", "A1", "east.wall", "-", "a_b-c", "\xC3\xA9"})
        EXPECT_TRUE(isSafeLid(lid)) << lid;
    for (const char *lid :
         {"/ESC", "a/b", "a\\b", "..", "a..b", "../x", "a b", "a\tb", "a\x01", "a\x7f", ""})
        EXPECT_FALSE(isSafeLid(lid)) << lid;
}

// The rows a database gives are the ones the checks let through, each with
// its line; every row left out is noted with its reason.
TEST(ScanRows, TheTableKeepsOnlyRowsEveryCheckLetsThrough) {
    const std::string text = "X,Y,Z\n" + row("0", "1", "1,1,A") + row("nan", "1", "2,1,B") + "\n" +
                             row("0", "1", "3,1,../C") + row("0", "1", "4.5,1,D") +
                             row("0", "1", "5,1,E spare");
    FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    ASSERT_NE(in, nullptr);
    ScanRows table;
    std::vector<ScanRowProblem> problems;
    uint64_t tooLong = 0;
    ASSERT_TRUE(readScanRows(in, table, &problems, tooLong));
    fclose(in);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].line, 2u);
    EXPECT_EQ(table.rows[0].row.LID, "A");
    EXPECT_EQ(table.rows[1].line, 7u);
    EXPECT_EQ(table.rows[1].row.LID, "E");
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0].values.fault, ScanValueFault::NotFinite);
    EXPECT_EQ(problems[0].line, 3u);
    EXPECT_TRUE(problems[1].check.empty);
    EXPECT_EQ(problems[2].values.fault, ScanValueFault::UnsafeLid);
    EXPECT_EQ(problems[2].line, 5u);
    EXPECT_FALSE(problems[3].wholeness.whole);
    EXPECT_EQ(problems[3].line, 6u);
}
