/*
 * Compares the hand-written scanReal, scanInteger and parsePointLine with the C library's sscanf,
 * which serves as the reference. Each text goes through both, and the outcome, the value and the
 * number of characters taken must agree. A fixed table of awkward spellings and a seeded run of
 * random texts feed the same three helpers. One more test writes its expected results out by hand
 * for numbers that break off midway.
 */
#include "pointfiles/scan_conversions.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "pointfiles/text_points.h"
#include "tests/support/scan_text.h"

using namespace pointfiles;

namespace {

// What sscanf makes of `text` with "%lf%n" or "%i%n", next to what the hand
// conversion makes of it: the same outcome, the same value bits, the same
// characters taken.
void expectRealLikeSscanf(const std::string &text) {
    double expected = 0, got = 0;
    // Only a completed conversion reaches %n, so -1 means that nothing was counted.
    int used = -1;
    const int n = sscanf(text.c_str(), "%lf%n", &expected, &used);
    const char *p = text.c_str();
    const ScanResult r = scanReal(p, got);
    ASSERT_EQ(r == ScanResult::Converted, n == 1) << '"' << text << '"';
    if (n != 1) {
        // sscanf returns EOF when the text ends before a conversion and 0 when a character does
        // not fit, so " " and "e5" must fail differently.
        EXPECT_EQ(r == ScanResult::EndOfInput, n == EOF) << '"' << text << '"';
        return;
    }
    // Comparing bytes lets a NaN match itself and tells -0.0 from 0.0, neither of which == would
    // do.
    EXPECT_EQ(memcmp(&expected, &got, sizeof got), 0)
        << '"' << text << "\" " << expected << " " << got;
    EXPECT_EQ(p - text.c_str(), used) << '"' << text << '"';
}

// %i takes the base from the prefix: "017" gives 15, "0x1F" gives 31, and "08" gives 0 with the 8
// left unread. For numbers too large for an int, the expected value is whatever the C library
// stores.
void expectIntegerLikeSscanf(const std::string &text) {
    int expected = 0, got = 0, used = -1;
    const int n = sscanf(text.c_str(), "%i%n", &expected, &used);
    const char *p = text.c_str();
    const ScanResult r = scanInteger(p, got);
    ASSERT_EQ(r == ScanResult::Converted, n == 1) << '"' << text << '"';
    if (n != 1) {
        EXPECT_EQ(r == ScanResult::EndOfInput, n == EOF) << '"' << text << '"';
        return;
    }
    EXPECT_EQ(got, expected) << '"' << text << '"';
    EXPECT_EQ(p - text.c_str(), used) << '"' << text << '"';
}

void expectPointLineLikeSscanf(const std::string &line) {
    double e[3] = {0, 0, 0}, g[3] = {-1, -1, -1};
    char s1, s2;
    // All five items must convert. "1.2.3" yields only 1.2, the second dot as separator and 3, so
    // it is no point.
    const bool expected = sscanf(line.c_str(), "%lf%c%lf%c%lf", &e[0], &s1, &e[1], &s2, &e[2]) == 5;
    ASSERT_EQ(parsePointLine(line.c_str(), g), expected) << '"' << line << '"';
    if (expected) {
        EXPECT_EQ(memcmp(e, g, sizeof g), 0) << '"' << line << '"';
    }
}

// The spellings where a hand-written number scanner most easily parts from
// the C library's.
const char *const kTrickyNumbers[] = {
    "",
    " ",
    "\t\n",
    "1",
    "-1",
    "+1",
    "-",
    "+",
    "+-1",
    ".",
    "-.",
    ".5",
    "5.",
    "1.2.3",
    "1e",
    "1e+",
    "1e-",
    "1e+-2",
    "1E5",
    "1e5e5",
    "1e5.5",
    "e5",
    ".e5",
    "0x",
    "-0x",
    "0x1",
    "0x1p3",
    "0X1P-3",
    "0x.",
    "0x.8",
    "0xp1",
    "0x1e",
    "0x1e+3",
    "0xg",
    "0.5e",
    "00",
    "08",
    "09",
    "017",
    "0x1F",
    "nan",
    "NAN",
    "-nan",
    "nan(1)",
    "na",
    "n",
    "inf",
    "-INF",
    "in",
    "i",
    "infinity",
    "INFINITY",
    "infin",
    "infi",
    "infx",
    "1e400",
    "-1e400",
    "1e-400",
    "2147483648",
    "-2147483649",
    "4294967297",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775808",
    "-9223372036854775809",
    "99999999999999999999999",
    "0x7fffffffffffffffff",
    " \v\f\r12,",
    "1,2,3",
    "1 2 3",
    "1,,3",
    "1.5;2.5;3.5",
    "\x80",
    "1\x80",
    "12345678901234567890123456789012345"
    "67890123456789012345678901234567890123456789012345678901234567890123456789012345678901234"
    "567890.5e1",
};

} // namespace

TEST(ScanConversions, TrickySpellingsConvertAsSscanfDoes) {
    for (const char *text : kTrickyNumbers) {
        expectRealLikeSscanf(text);
        expectIntegerLikeSscanf(text);
        expectPointLineLikeSscanf(text);
    }
}

TEST(ScanConversions, TakenCharactersOfBrokenNumbers) {
    // A number strtod takes only the start of converts, and the rest is gone
    // all the same; an "i" after "inf" must become "infinity".
    const struct {
        const char *text;
        bool converts;
        // Counted from the start of the text; not looked at when `converts` is false.
        int taken;
    } kCases[] = {{"1e+,", true, 3}, {"0x.,", true, 3}, {"infix", false, 0},
                  {"inf,", true, 3}, {"0x", false, 0},  {"- 1", false, 0}};
    for (const auto &c : kCases) {
        const char *p = c.text;
        double v = 0;
        ASSERT_EQ(scanReal(p, v) == ScanResult::Converted, c.converts) << c.text;
        if (c.converts) {
            EXPECT_EQ(p - c.text, c.taken) << c.text;
        }
    }
    const char *p = "0xg";
    // Starts at -1 so that the 0 checked below must have been stored by the call.
    int i = -1;
    ASSERT_EQ(scanInteger(p, i), ScanResult::Converted);
    EXPECT_EQ(i, 0);
    EXPECT_STREQ(p, "g") << "the x is taken even without a digit after it";
}

TEST(ScanConversions, RandomTextConvertsAsSscanfDoes) {
    std::mt19937 rng(20261225);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = randomScanText(rng, 8);
        expectRealLikeSscanf(text);
        expectIntegerLikeSscanf(text);
        expectPointLineLikeSscanf(text);
        // A failed ASSERT leaves only the helper it stands in, so the loop has to stop itself
        // after the first mismatch.
        if (HasFatalFailure())
            return;
    }
}
