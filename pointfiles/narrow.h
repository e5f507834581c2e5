// pointfiles/narrow.h: double to float as the BOV writers store coordinates.
#pragma once

#include <cfloat>
#include <cmath>

namespace pointfiles {

// Rounds `v` to the nearest float (ties to even). Values beyond the float
// range become an infinity of the same sign, as IEEE 754 narrowing does; the
// explicit test keeps that defined behaviour for every compiler and sanitizer.
inline float narrowToFloat(double v) {
    // FLT_MAX plus half its ulp: the tie, which rounds to even, that is to infinity.
    constexpr double kLimit = static_cast<double>(FLT_MAX) + 0x1p103;
    if (v >= kLimit)
        return HUGE_VALF;
    if (v <= -kLimit)
        return -HUGE_VALF;
    return static_cast<float>(v); // NaN stays NaN
}

} // namespace pointfiles
