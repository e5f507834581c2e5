// The pure rules of the converter: which arguments convert how, which OBJ
// lines are points, the offset the first point fixes, and the range filter.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tarvik/driver.h"
#include "tarvik/range_filter.h"
#include "tarvik/text_conversion.h"

using namespace pointfiles;
using namespace tarvik;

// The rows fix the edges of the rule: a name of exactly three characters such as "rxp" still
// matches, a shorter one such as "ab" gives None, and an upper-case ending is not recognised.
TEST(ConversionFor, ChoosesByTheLastThreeCharactersCaseSensitively) {
    const struct {
        const char *arg;
        Conversion conversion;
    } cases[] = {
        {"a.rxp", Conversion::ScanStream},
        {"c.txt", Conversion::TextPoints},
        {"m.obj", Conversion::ObjVertices},
        {"dir/s.bov", Conversion::BovToText},
        {"rxp", Conversion::ScanStream},
        {"b.TXT", Conversion::None},
        {"a.RXP", Conversion::None},
        {"ab", Conversion::None},
        {"", Conversion::None},
        {"a.txt.gz", Conversion::None},
        {"notxt", Conversion::TextPoints}, // only the last three characters count
    };
    for (const auto &c : cases)
        EXPECT_EQ(conversionFor(c.arg), c.conversion) << c.arg;
}

// A point line has a lower-case v in its first column and three readable numbers after the second
// character. Semicolons may separate the numbers, but a blank before a comma makes the line fail,
// and "vt 0.5 0.5" holds one number too few.
TEST(ObjVertexLine, TakesVertexAndNormalLinesOfThreeNumbers) {
    const struct {
        const char *line;
        bool isPoint;
        double x, y, z;
    } cases[] = {
        {"v 1.5 2.5 3.5\n", true, 1.5, 2.5, 3.5},
        {"vn 0 0 1\n", true, 0, 0, 1}, // the second character may be any one
        {"v 1;2;3", true, 1, 2, 3},
        {"v  -4 5e2 6 0.5\n", true, -4, 500, 6}, // a fourth number is ignored
        {"vt 0.5 0.5\n", false, 0, 0, 0},
        {"f 1 2 3\n", false, 0, 0, 0},
        {"V 1 2 3\n", false, 0, 0, 0},
        {" v 1 2 3\n", false, 0, 0, 0},
        {"v 1 ,2,3\n", false, 0, 0, 0},
        {"v\n", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // No row expects -7, so an element that still holds it was not written.
        double xyz[3] = {-7, -7, -7};
        ASSERT_EQ(parseObjVertexLine(c.line, xyz), c.isPoint) << c.line;
        if (c.isPoint) {
            EXPECT_EQ(xyz[0], c.x) << c.line;
            EXPECT_EQ(xyz[1], c.y) << c.line;
            EXPECT_EQ(xyz[2], c.z) << c.line;
        } else {
            // The "v 1 ,2,3" row matters most here: its first number is readable, so a parser that
            // stored values as it went would have changed xyz[0].
            EXPECT_EQ(xyz[0], -7) << c.line << ": a rejected line must not touch the output";
        }
    }
}

TEST(OffsetForFirstPoint, TakesWholeThousandsOfAxesAboveOneThousand) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Just below 2^63 doubles lie 1024 apart: 2^63 - 1024 is 9223372036854774784, its whole
    // thousands are 9223372036854774000, and the double nearest to that is 2^63 - 2048.
    const struct {
        const char *what;
        double xyz[3];
        bool needsHeader;
        double offset[3];
    } cases[] = {
        {"survey coordinates", {480123.75, 5000456.5, 95.2}, true, {480000, 5000000, 0}},
        {"small", {12.5, 3.0, 1.0}, false, {0, 0, 0}},
        {"exactly 1000", {1000.0, 2.0, 3.0}, false, {0, 0, 0}},
        {"just above 1000", {1000.5, 2.0, 3.0}, true, {1000, 0, 0}},
        {"truncated, not rounded", {1999.999, 2.0, 3000.0}, true, {1000, 0, 3000}},
        {"large negative", {-5000000.5, 480123.75, 1.0}, true, {0, 480000, 0}},
        {"beyond 32 bits",
         {3000000123.5, 4294967296789.25, 1.0},
         true,
         {3000000000.0, 4294967296000.0, 0}},
        // The largest double below 2^63: its whole thousands round to the next double down.
        {"largest below 2^63", {0x1p63 - 1024, 2.0, 3.0}, true, {0x1p63 - 2048, 0, 0}},
        {"integer part beyond 64 bits", {0x1p63, 1e300, 3.0}, false, {0, 0, 0}},
        {"not finite", {inf, nan, -inf}, false, {0, 0, 0}},
        {"not finite beside an offset axis", {inf, 5000.5, nan}, true, {0, 5000, 0}},
    };
    for (const auto &c : cases) {
        const FirstPointOffset r = offsetForFirstPoint(c.xyz);
        EXPECT_EQ(r.needsHeader, c.needsHeader) << c.what;
        EXPECT_EQ(r.offset.offsetX, c.offset[0]) << c.what;
        EXPECT_EQ(r.offset.offsetY, c.offset[1]) << c.what;
        EXPECT_EQ(r.offset.offsetZ, c.offset[2]) << c.what;
    }
}

// The bounds are squared, so (30, 40, 0) gives 900 + 1600 = 2500, equal to the upper bound, and is
// kept, while 60 gives 3600 and is dropped. Ordered comparisons with NaN are false, so in mode 1
// such a point must not pass.
TEST(RangeFilter, ComparesSquaredRangeWithBothBoundsIncluded) {
    const RangeFilter on{1, 2.0 * 2.0, 50.0 * 50.0};
    // No squared range is both at least 2500 and at most 4, so even 30 (900) is dropped.
    const RangeFilter reversed{1, 50.0 * 50.0, 2.0 * 2.0};
    // Bounds of zero would drop 1e6 if they were applied, so keeping it shows that mode 2 ignores
    // them.
    const RangeFilter off{2, 0.0, 0.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char *what;
        const RangeFilter &filter;
        double x, y, z;
        bool kept;
    } cases[] = {
        {"range 1", on, 1, 0, 0, false},
        {"range 2", on, 0, 2, 0, true},
        {"range 30", on, 0, 0, -30, true},
        {"range 50", on, 30, 40, 0, true},
        {"range 60", on, 60, 0, 0, false},
        {"range not a number", on, nan, 0, 0, false},
        {"minimum above maximum", reversed, 0, 0, 30, false},
        {"mode 2 keeps everything", off, 1e6, 0, 0, true},
        {"mode 2 keeps not a number", off, nan, 0, 0, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isKeptByRangeFilter(c.filter, c.x, c.y, c.z), c.kept) << c.what;
}
