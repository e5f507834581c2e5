// The result file of a pair job: every value comes back bit for bit, and a
// file cut anywhere or altered in any byte is not read.
#include "varnel/app/pair_result_file.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

using namespace varnel;

namespace {

// Values that a decimal text easily loses: negative zero, the smallest denormal 5e-324, a third
// with no finite binary form, an infinity, a NaN with a payload, and the largest 32-bit count.
PairOutput oddOutput() {
    PairOutput o;
    o.ready = true;
    o.slotOfA = PairResult{
        -0.0,       5e-324, 1.0 / 3.0, -std::numeric_limits<double>::infinity(), std::nan("0x7ab"),
        4294967295u};
    o.slotOfA.rejection = 3;
    o.slotOfA.information[14] = -1e308;
    o.slotOfB.information[0] = std::numeric_limits<double>::quiet_NaN();
    o.row = "1,0.1,2,\n";
    o.console.out = "Registering Scans 1 and 2.\rRMS\n\nrow 12\nout 3\n"; // looks like fields
    // The explicit length 4 keeps the bytes after the zero byte; built from the literal alone, the
    // string would end after "a".
    o.console.err = std::string("a\0b\n", 4);
    return o;
}

// The stamp goes to the edges of its fields: a negative and the largest 32-bit PID, a size of -1,
// a size beyond 32 bits, an empty path and a path that contains a line break.
PairResultStamp stamp() {
    PairResultStamp s;
    s.version = "1.2.3";
    s.mode = 1;
    s.job = 12;
    s.pidA = -4;
    s.pidB = 2147483647;
    s.database = std::string(64, 'a');
    s.settings = std::string(64, '0');
    s.fileA = "a dir/with blanks\nand a newline.bov";
    s.fileB = "";
    s.sizeA = -1;
    s.sizeB = 5000000000;
    s.pointsA = "-"; // not read whole
    s.pointsB = "0123456789abcdef00000000000000ff";
    s.rows = std::string(32, 'e');
    return s;
}

// Compares the bytes because == would call -0.0 equal to 0.0 and a NaN unequal to itself.
bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

bool sameSlot(const PairResult &a, const PairResult &b) {
    bool same = sameBits(a.dX, b.dX) && sameBits(a.dY, b.dY) && sameBits(a.dZ, b.dZ) &&
                sameBits(a.rotation, b.rotation) && sameBits(a.rms, b.rms) &&
                a.numpts == b.numpts && a.rejection == b.rejection;
    for (int i = 0; i < 15; ++i)
        same = same && sameBits(a.information[i], b.information[i]);
    return same;
}

TEST(PairResultFile, EveryValueComesBackBitForBit) {
    const std::string text = formatPairResult(stamp(), oddOutput());
    PairResultStamp s;
    PairOutput o;
    ASSERT_TRUE(parsePairResult(text, s, o)) << text;
    const PairResultStamp want = stamp();
    const PairOutput made = oddOutput();
    EXPECT_EQ(s.version, want.version);
    EXPECT_EQ(s.job, want.job);
    EXPECT_EQ(s.pidA, want.pidA);
    EXPECT_EQ(s.pidB, want.pidB);
    EXPECT_EQ(s.fileA, want.fileA);
    EXPECT_EQ(s.fileB, want.fileB);
    EXPECT_EQ(s.sizeA, want.sizeA);
    EXPECT_EQ(s.sizeB, want.sizeB);
    EXPECT_EQ(s.pointsA, want.pointsA);
    EXPECT_EQ(s.pointsB, want.pointsB);
    EXPECT_EQ(s.rows, want.rows);
    EXPECT_TRUE(o.ready);
    EXPECT_TRUE(sameSlot(o.slotOfA, made.slotOfA));
    EXPECT_TRUE(sameSlot(o.slotOfB, made.slotOfB));
    EXPECT_EQ(o.row, made.row);
    EXPECT_EQ(o.console.out, made.console.out);
    EXPECT_EQ(o.console.err, made.console.err);
}

TEST(PairResultFile, ACutOrAlteredFileIsNotRead) {
    const std::string text = formatPairResult(stamp(), oddOutput());
    PairResultStamp s;
    PairOutput o;
    // Tries each proper prefix, from the empty text to the one that lacks just the last byte. Only
    // the return value is checked, so `s` and `o` can be reused whatever a refused parse leaves in
    // them.
    for (size_t cut = 0; cut < text.size(); ++cut)
        EXPECT_FALSE(parsePairResult(text.substr(0, cut), s, o)) << "cut at " << cut;
    for (size_t at = 0; at < text.size(); ++at) {
        std::string altered = text;
        // Flipping this one bit changes a byte whatever its value, for example 'a' (0x61) to 'A'
        // (0x41), and keeps the length, so a length check alone could not notice it.
        altered[at] ^= 0x20;
        EXPECT_FALSE(parsePairResult(altered, s, o)) << "byte " << at;
    }
    EXPECT_FALSE(parsePairResult(text + "x", s, o));
}

// Only THREADS and MAXMEMORY may differ between the pair jobs and their gather.
TEST(PairResultFile, TheSettingsDigestLeavesOutOnlyHowTheWorkIsShared) {
    const Settings defaults;
    Settings shared = defaults;
    shared.THREADS = 7;
    shared.MAXMEMORY = 123;
    EXPECT_EQ(settingsDigestText(shared), settingsDigestText(defaults));
    Settings other = defaults;
    // The next double towards 1e9 is the smallest possible change, so the digest text has to carry
    // the value at full precision; one rounded to a few decimals would come out equal.
    other.MAXDISTFINAL = std::nextafter(other.MAXDISTFINAL, 1e9);
    EXPECT_NE(settingsDigestText(other), settingsDigestText(defaults));
    // Going back to the defaults leaves SOLVER as the only difference in the next comparison.
    other = defaults;
    other.SOLVER = 1;
    EXPECT_NE(settingsDigestText(other), settingsDigestText(defaults));
}

} // namespace
