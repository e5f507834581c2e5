// pointfiles/narrow.h: double to float as the BOV writers store coordinates.
#pragma once

#include <cfloat>
#include <cmath>

// Rounds `v` to the nearest float (ties to even). Values beyond the float
// range become an infinity of the same sign, as IEEE 754 narrowing does; the
// explicit test keeps that defined behaviour for every compiler and sanitizer.
inline float narrowToFloat(double v) {
    // The largest double that still rounds to FLT_MAX: FLT_MAX plus half an ulp.
    constexpr double kLimit = static_cast<double>(FLT_MAX) * (1.0 + 0x1p-25);
    if (v >= kLimit)
        return HUGE_VALF;
    if (v <= -kLimit)
        return -HUGE_VALF;
    return static_cast<float>(v); // NaN stays NaN
}
