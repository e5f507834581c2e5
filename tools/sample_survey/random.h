// tools/sample_survey/random.h: the generator's own random numbers, so that a
// seed gives the same survey with every compiler and standard library.
#pragma once

#include <cmath>
#include <cstdint>

// SplitMix64: turns one 64-bit seed into a well-mixed sequence; used to seed
// the main generator and to derive independent streams.
inline uint64_t splitMix64(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// xoshiro256**: the stream every random choice of the generator draws from.
struct Random {
    uint64_t s[4];
    bool hasSpare = false; // Box-Muller makes normal deviates in pairs
    double spare = 0.0;
};

// A generator seeded from `seed` and `stream`: equal arguments give equal
// sequences; different streams give unrelated ones.
inline Random makeRandom(uint64_t seed, uint64_t stream) {
    Random r;
    uint64_t state = seed ^ (stream * 0xd1b54a32d192ed03ULL);
    for (uint64_t &word : r.s)
        word = splitMix64(state);
    return r;
}

inline uint64_t rotateLeft(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// The next 64 random bits.
inline uint64_t nextBits(Random &r) {
    const uint64_t result = rotateLeft(r.s[1] * 5, 7) * 9;
    const uint64_t t = r.s[1] << 17;
    r.s[2] ^= r.s[0];
    r.s[3] ^= r.s[1];
    r.s[1] ^= r.s[2];
    r.s[0] ^= r.s[3];
    r.s[2] ^= t;
    r.s[3] = rotateLeft(r.s[3], 45);
    return result;
}

// A uniform value in [0, 1) with 53 random bits.
inline double uniform01(Random &r) { return static_cast<double>(nextBits(r) >> 11) * 0x1p-53; }

// A uniform value in [lo, hi).
inline double uniformIn(Random &r, double lo, double hi) { return lo + (hi - lo) * uniform01(r); }

// +1 or -1 with equal chance.
inline double randomSign(Random &r) { return (nextBits(r) >> 63) ? 1.0 : -1.0; }

// A normal deviate of mean 0 and standard deviation 1 (Box-Muller).
inline double normal01(Random &r) {
    if (r.hasSpare) {
        r.hasSpare = false;
        return r.spare;
    }
    const double u1 = 1.0 - uniform01(r); // in (0, 1]: the logarithm stays finite
    const double u2 = uniform01(r);
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 6.283185307179586 * u2;
    r.spare = radius * std::sin(angle);
    r.hasSpare = true;
    return radius * std::cos(angle);
}
