/*
 * Decodes a record field by field from its bytes, so the buffer needs no alignment, then narrows
 * the three coordinates to float and carries the word over unchanged.
 */
#include "quendle/xyz_record.h"

#include <cstdint>
#include <cstring>

#include "pointfiles/narrow.h"

namespace quendle {

// Assembled byte by byte, the value is the same on any host.
static uint64_t littleEndianAt(const unsigned char *b, int width) {
    uint64_t v = 0;
    // Starts at the most significant byte: 01 02 with width 2 gives 2, then 0x0201.
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

static double doubleAt(const unsigned char *b) {
    const uint64_t bits = littleEndianAt(b, 8);
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

pointfiles::BovPoint convertXyzRecord(const unsigned char record[kXyzRecordBytes]) {
    pointfiles::BovPoint p;
    p.x = pointfiles::narrowToFloat(doubleAt(record));
    p.y = pointfiles::narrowToFloat(doubleAt(record + 8));
    p.z = pointfiles::narrowToFloat(doubleAt(record + 16));
    p.slot = static_cast<uint32_t>(littleEndianAt(record + 24, 4));
    return p;
}

} // namespace quendle
