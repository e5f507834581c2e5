// quendle/xyz_record.h: the 32-byte binary XYZ input record and its BOV form.
#pragma once

#include <cstddef>

#include "pointfiles/bov.h"

namespace quendle {

// Input record layout: little-endian doubles x, y, z at offsets 0, 8 and 16,
// a 32-bit word at 24 that the output carries, 4 ignored bytes at 28.
constexpr size_t kXyzRecordBytes = 32;

// The BOV record of one input record: x, y and z rounded to the nearest float
// (ties to even, beyond the float range an infinity of the same sign, NaN
// stays NaN) and `slot` the word at offset 24, bit for bit. Reads exactly
// kXyzRecordBytes bytes; cannot fail.
pointfiles::BovPoint convertXyzRecord(const unsigned char record[kXyzRecordBytes]);

} // namespace quendle
