/*
 * Checks the conversion of a single 32-byte record. makeRecord lays out the doubles, the word and
 * the filler byte by byte, convertXyzRecord turns them into a point, and the coordinates are
 * compared by bit pattern, or with isnan where no one pattern is expected.
 */
#include "quendle/xyz_record.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

using namespace pointfiles;
using namespace quendle;

namespace {

// Shifting takes the low byte first whatever the host's own byte order is.
void putLittleEndian(unsigned char *b, uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
        b[i] = static_cast<unsigned char>(v >> (8 * i));
}

// An input record with the given doubles, word at 24 and filler at 28.
void makeRecord(unsigned char r[32], double x, double y, double z, uint32_t word,
                uint32_t filler = 0) {
    const double xyz[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        uint64_t bits;
        memcpy(&bits, &xyz[i], 8);
        putLittleEndian(r + 8 * i, bits, 8);
    }
    putLittleEndian(r + 24, word, 4);
    putLittleEndian(r + 28, filler, 4);
}

// Comparing bits tells -0.0f from 0.0f, which == treats as equal.
uint32_t bitsOf(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

} // namespace

TEST(ConvertXyzRecord, NarrowsEachCoordinateAndCarriesTheWord) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        double x, y, z;
        uint32_t word, filler;
        float fx, fy, fz;
    };
    // Floats near 480123 lie 0.03125 apart, so .456789 becomes .46875. Near 5000123 they lie 0.5
    // apart: .25 and .75 are ties and go to the even neighbour, 5000123.0 and 5000124.0. 1e40
    // overflows to infinity and 1e-50 underflows to zero.
    const Case cases[] = {
        {480123.456789, 5000123.25, 98.5, 7, 0, 480123.46875f, 5000123.0f, 98.5f},
        {1e40, -1e40, 0.0, 0, 0, inf, -inf, 0.0f},
        {-0.0, 1e-50, -5000123.75, 0xffffffffu, 0xffffffffu, -0.0f, 0.0f, -5000124.0f},
        {1.0, 2.0, 3.0, 0x80000001u, 0x12345678u, 1.0f, 2.0f, 3.0f}, // the filler is ignored
    };
    for (const Case &c : cases) {
        unsigned char r[32];
        makeRecord(r, c.x, c.y, c.z, c.word, c.filler);
        const BovPoint p = convertXyzRecord(r);
        EXPECT_EQ(bitsOf(p.x), bitsOf(c.fx)) << c.x;
        EXPECT_EQ(bitsOf(p.y), bitsOf(c.fy)) << c.y;
        EXPECT_EQ(bitsOf(p.z), bitsOf(c.fz)) << c.z;
        EXPECT_EQ(p.slot, c.word);
    }
}

TEST(ConvertXyzRecord, NotANumberStaysNotANumber) {
    unsigned char r[32];
    makeRecord(r, std::nan(""), 1, -std::nan(""), 3);
    const BovPoint p = convertXyzRecord(r);
    EXPECT_TRUE(std::isnan(p.x));
    EXPECT_EQ(p.y, 1.0f);
    EXPECT_TRUE(std::isnan(p.z));
}
