// tarvik/fixed_format.h: a float printed as C's "%f" prints it widened to
// double (six decimals, exact value rounded half to even), several times
// faster than printf.
#pragma once

#include <cstddef>

namespace tarvik {

// Room enough for any float: a sign, 39 digits, the point and six decimals.
constexpr size_t kFixedFloatChars = 48;

// Writes `value` into `out` (at least kFixedFloatChars bytes) exactly as
// printf("%f", (double)value) does in the default rounding mode, including
// "-0.000000", "inf" and "-nan". Returns the number of characters written;
// no terminating NUL. Never fails.
size_t formatFixed6(float value, char *out);

} // namespace tarvik
