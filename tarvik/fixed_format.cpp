/*
 * Prints a float with six decimals using integer arithmetic alone, so no rounding creeps in on the
 * way. formatFixed6 splits the bits into a mantissa and a power of two, scales to millionths,
 * rounds once, and leaves the digits before the point to writeDigits. Infinities, NaNs and whole
 * numbers from 2^23 up leave early.
 */
#include "tarvik/fixed_format.h"

#include <cstdint>
#include <cstring>

namespace tarvik {

// Writes the decimal digits of `v` at `out`; returns how many.
static size_t writeDigits(unsigned __int128 v, char *out) {
    char digits[40];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    for (size_t i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}

size_t formatFixed6(float value, char *out) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    size_t n = 0;
    if (bits >> 31)
        out[n++] = '-';
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t fraction = bits & 0x7FFFFF;
    if (exponent == 0xFF) {
        memcpy(out + n, fraction ? "nan" : "inf", 3);
        return n + 3;
    }
    // |value| = mantissa * 2^power exactly.
    const uint64_t mantissa = exponent ? (fraction | 0x800000u) : fraction;
    // 150 is the exponent bias 127 plus 23 fraction bits: 1.0 is 2^23 * 2^-23.
    const int power = exponent ? static_cast<int>(exponent) - 150 : -149;
    uint64_t whole, millionths;
    if (power >= 0) {
        // The largest power is 104, so the 24-bit mantissa just fits into 128 bits.
        n += writeDigits(static_cast<unsigned __int128>(mantissa) << power, out + n);
        memcpy(out + n, ".000000", 7);
        return n + 7;
    }
    const int shift = -power;
    // mantissa * 10^6 < 2^44: from a shift of 46 on the value rounds to 0.
    if (shift >= 46) {
        whole = 0;
        millionths = 0;
    } else {
        const uint64_t scaled = mantissa * 1000000u;
        uint64_t q = scaled >> shift;
        const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
        const uint64_t half = uint64_t{1} << (shift - 1);
        // 0.0078125 is 7812.5 millionths, a tie; 7812 is even and stays, giving 0.007812.
        if (rest > half || (rest == half && (q & 1))) // exact ties go to the even neighbour
            ++q;
        whole = q / 1000000u;
        millionths = q % 1000000u;
    }
    n += writeDigits(whole, out + n);
    out[n++] = '.';
    // Filled from the right, so leading zeros are kept.
    for (int i = 5; i >= 0; --i) {
        out[n + static_cast<size_t>(i)] = static_cast<char>('0' + millionths % 10);
        millionths /= 10;
    }
    return n + 6;
}

} // namespace tarvik
