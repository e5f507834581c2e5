// The fast "%f" formatter against the C library's own printf as the oracle.
#include "tarvik/fixed_format.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

using namespace tarvik;

static std::string viaPrintf(float v) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%f", static_cast<double>(v));
    return buffer;
}

static std::string viaFormatter(float v) {
    char buffer[kFixedFloatChars];
    return std::string(buffer, formatFixed6(v, buffer));
}

static float fromBits(uint32_t bits) {
    float v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

TEST(FormatFixed6, MatchesPrintfOnEdgeValues) {
    const float edges[] = {
        0.0f,        -0.0f,       1.5f,       -2.25f,      1000.125f,  0.1f,         95.2f,
        480123.75f,  5000456.5f,
        0.0078125f, // an exact tie, rounded down to the even 0.007812
        0.0234375f, // an exact tie, rounded up to the even 0.023438
        0.0000005f, // just below half a millionth
        0.00000051f, -0.0000004f, 0.9999995f, 0.99999994f, 9.9999995f, 999999.94f,   16777216.0f,
        16777217.0f, FLT_MAX,     -FLT_MAX,   FLT_MIN,     -FLT_MIN,   FLT_TRUE_MIN, HUGE_VALF,
        -HUGE_VALF,  NAN,         -NAN,       3e38f,       1e-30f,
    };
    for (float v : edges)
        EXPECT_EQ(viaFormatter(v), viaPrintf(v)) << "bits " << std::hex << [&] {
            uint32_t b;
            memcpy(&b, &v, 4);
            return b;
        }();
}

TEST(FormatFixed6, MatchesPrintfOnEveryExponent) {
    std::mt19937 rng(20240611); // fixed seed: a failure repeats
    for (uint32_t exponent = 0; exponent <= 0xFF; ++exponent) {
        for (int i = 0; i < 2000; ++i) {
            const uint32_t bits =
                (static_cast<uint32_t>(rng() & 1) << 31) | (exponent << 23) | (rng() & 0x7FFFFF);
            const float v = fromBits(bits);
            ASSERT_EQ(viaFormatter(v), viaPrintf(v)) << "bits " << std::hex << bits;
        }
    }
}

TEST(FormatFixed6, MatchesPrintfAroundEveryRoundingBoundary) {
    // Floats next to k + 0.5 millionths, where rounding turns, for small and large k.
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const double k = static_cast<double>(rng() % 100000000u) * (i % 2 ? 1.0 : 1e-3);
        const float near = static_cast<float>((k + 0.5) / 1e6);
        for (float v : {near, nextafterf(near, 0.0f), nextafterf(near, 1e9f), -near})
            ASSERT_EQ(viaFormatter(v), viaPrintf(v)) << v;
    }
}
