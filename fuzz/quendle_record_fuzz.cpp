// quendle's record conversion, each whole 32 bytes of the input one record.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pointfiles/byte_order.h"
#include "quendle/xyz_record.h"

using namespace pointfiles;
using namespace quendle;

// `f` is `v` rounded to a float: NaN for NaN, the same sign, an infinity only
// beyond the float range, and otherwise within half a float step of `v`.
static bool isNarrowingOf(float f, double v) {
    if (std::isnan(v) || std::isnan(f))
        return std::isnan(v) && std::isnan(f);
    if (std::signbit(f) != std::signbit(v))
        return false;
    if (std::isinf(f))
        return std::fabs(v) > FLT_MAX;
    const double step = std::fmax(std::fabs(v) * 0x1p-24, 0x1p-150);
    return std::fabs(static_cast<double>(f) - v) <= step;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (size_t at = 0; at + kXyzRecordBytes <= size; at += kXyzRecordBytes) {
        const BovPoint p = convertXyzRecord(data + at);
        const float got[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis) {
            double v;
            memcpy(&v, data + at + 8 * axis, 8);
            if (!kHostIsLittleEndian)
                swapField(&v, 8);
            if (!isNarrowingOf(got[axis], v))
                abort();
        }
        uint32_t slot;
        memcpy(&slot, data + at + 24, 4);
        if (!kHostIsLittleEndian)
            swapField(&slot, 4);
        if (p.slot != slot)
            abort(); // the slot word is carried bit for bit
    }
    return 0;
}
