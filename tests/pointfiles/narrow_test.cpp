#include "pointfiles/narrow.h"

#include <cstring>
#include <limits>

#include <gtest/gtest.h>

using namespace pointfiles;

namespace {

uint32_t bitsOf(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

} // namespace

TEST(NarrowToFloat, RoundsToNearestWithTiesToEven) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        double in;
        float out;
    };
    const Case cases[] = {
        {480123.456789, 480123.46875f},
        {5000123.25, 5000123.0f}, // a tie: the even neighbour
        {5000123.75, 5000124.0f}, // a tie the other way
        {5000123.2500001, 5000123.5f},
        {98.5, 98.5f},
        {1.0 + 0x1p-24, 1.0f},                // half an ulp above 1: tie, down to even
        {1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f}, // tie between odd and even: up
        {-(1.0 + 3 * 0x1p-24), -(1.0f + 0x1p-22f)},
        {1e40, inf},
        {-1e40, -inf},
        {static_cast<double>(FLT_MAX), FLT_MAX},
        {static_cast<double>(FLT_MAX) + 0x1p103, inf}, // the tie rounds to inf
        {std::nextafter(static_cast<double>(FLT_MAX) + 0x1p103, 0.0), FLT_MAX}, // just below it
        {-(static_cast<double>(FLT_MAX) + 0x1p103), -inf},
        {std::numeric_limits<double>::infinity(), inf},
        {1e-50, 0.0f},
        {-1e-50, -0.0f},
        {0x1p-149, 0x1p-149f}, // the smallest subnormal float
    };
    for (const Case &c : cases)
        EXPECT_EQ(bitsOf(narrowToFloat(c.in)), bitsOf(c.out)) << c.in;
}

TEST(NarrowToFloat, NotANumberStaysNotANumber) {
    EXPECT_TRUE(std::isnan(narrowToFloat(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(narrowToFloat(-std::numeric_limits<double>::quiet_NaN())));
}
