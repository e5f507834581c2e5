// Scan database rows are scanned by hand; the C library's sscanf with the
// row format the loader always used is the reference for which rows load,
// what they hold and which column a refused row fails at.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/scan_text.h"
#include "varnel/setup/scan_database.h"

using namespace varnel;

namespace {

// What sscanf makes of a row: its count, the values, and the LID.
struct SscanfRow {
    int got;
    double v[13];
    int ids[3];
    bool parses;
    std::string LID;
};

// Each %c takes exactly one character as the separator, whatever it is, and the blank after it
// skips white space before the next column. The final %n notes where the LID would start.
SscanfRow scanWithSscanf(const char *line) {
    SscanfRow r{};
    char sep[16];
    int lidAt = -1;
    r.got = sscanf(line,
                   "%lf%c %lf%c %lf%c %lf%c %lf%c %lf%c %lf%c %lf%c %lf%c %lf%c %lf%c "
                   "%lf%c %lf%c %i%c %i%c %i%c %n",
                   &r.v[0], &sep[0], &r.v[1], &sep[1], &r.v[2], &sep[2], &r.v[3], &sep[3], &r.v[4],
                   &sep[4], &r.v[5], &sep[5], &r.v[6], &sep[6], &r.v[7], &sep[7], &r.v[8], &sep[8],
                   &r.v[9], &sep[9], &r.v[10], &sep[10], &r.v[11], &sep[11], &r.v[12], &sep[12],
                   &r.ids[0], &sep[13], &r.ids[1], &sep[14], &r.ids[2], &sep[15], &lidAt);
    // A full row stores 16 values and 16 separators, hence 32; %n adds nothing to the count.
    if (r.got == 32 && lidAt >= 0) {
        const char *begin = line + lidAt, *end = begin;
        while (*end && !isspace(static_cast<unsigned char>(*end)))
            ++end;
        r.LID.assign(begin, end);
    }
    // A row that ends right after its 16th separator has no LID and counts as refused.
    r.parses = !r.LID.empty();
    return r;
}

// Compares bits because == would call a NaN unequal to itself and 0.0 equal to -0.0.
bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

void expectRowLikeSscanf(const std::string &line) {
    const SscanfRow e = scanWithSscanf(line.c_str());
    ScanRecord r{};
    ASSERT_EQ(parseScanRow(line.c_str(), r), e.parses) << '"' << line << '"';
    const ScanRowCheck check = checkScanRow(line.c_str());
    ASSERT_EQ(check.parses, e.parses) << '"' << line << '"';
    if (!e.parses) {
        EXPECT_EQ(check.empty, e.got < 0) << '"' << line << '"';
        // Two conversions make a column, counted from 0: 13 good columns and then "-" give 26, and
        // 27 / 2 = 13. A value with no separator after it, like a final 16, gives 31 and so points
        // to the next column, 16.
        EXPECT_EQ(check.column, e.got < 0 ? 0 : std::min((e.got + 1) / 2, 16))
            << '"' << line << '"';
        return;
    }
    const double read[] = {r.position.x, r.position.y, r.position.z, r.GX,   r.GY,
                           r.GZ,         r.GH,         r.SDGX,       r.SDGY, r.SDGZ};
    // Positions in e.v of the values in read, in the same order; columns 3 to 5 are not compared.
    const int columns[] = {0, 1, 2, 6, 7, 8, 9, 10, 11, 12};
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(sameBits(read[i], e.v[columns[i]]))
            << '"' << line << "\" column " << columns[i];
    EXPECT_EQ(r.GPSCORR, e.ids[0]) << '"' << line << '"';
    EXPECT_EQ(r.PID, e.ids[1]) << '"' << line << '"';
    EXPECT_EQ(r.BSID, e.ids[2]) << '"' << line << '"';
    EXPECT_EQ(r.LID, e.LID) << '"' << line << '"';
}

} // namespace

TEST(ScanRowScan, RowsLoadAsSscanfLoadsThem) {
    // The row with 1.5 still loads: %i stops after the 1, the point serves as its separator, 5 and
    // 15 fill the next two columns and the LID becomes "16,A".
    for (const char *line :
         {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,A\n", "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16; A",
          "1 2 3 4 5 6 7 8 9 10 11 12 13 0x1F 017 -9 A B",
          "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
          "1,2,3,4,5,6,7,8,9,10,11,12,13,1.5,15,16,A", "1e+,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,A",
          "nan,inf,-infinity,4,5,6,7,8,9,10,11,12,13,"
          "99999999999,-99999999999,0x,A",
          "", "   ", " \n", "-", "1,2,3,4,5,6,7,8,9,10,11,12,13,-,1,2,A"})
        expectRowLikeSscanf(line);
    // Random rows: mostly numbers and separators, some fields broken.
    const char *const kFields[] = {"0", "1.5", "-2", "512345.25", "1e3", "0x10", "08", "nan", "17"};
    const char *const kSeparators[] = {",", ";", "\t", " ", ", ", ",,", "x", ""};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coin(0, 9), field(0, 8), separator(0, 7);
    // An ASSERT leaves only the helper it stands in, so the loop checks for a fatal failure itself
    // to stop at that row.
    for (int i = 0; i < 5000 && !HasFatalFailure(); ++i) {
        std::string line;
        for (int column = 0; column < 17; ++column) {
            line += coin(rng) < 8 ? kFields[field(rng)] : randomScanText(rng, 3);
            line += coin(rng) < 8 ? "," : kSeparators[separator(rng)];
        }
        expectRowLikeSscanf(line);
    }
}
