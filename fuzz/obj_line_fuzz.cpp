// One line of an OBJ file, and the offset that a first vertex would fix.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarvik/text_conversion.h"

using namespace pointfiles;
using namespace tarvik;

// An offset is 0, or the coordinate's whole thousands: a positive multiple
// of 1000 not above it and less than 1000 below it. Past 2^53 the thousands
// are no longer exact doubles, so only the bounds are checked there.
static bool isOffsetOf(double offset, double v) {
    if (offset == 0)
        return true;
    if (!(offset > 0 && offset <= v && std::isfinite(offset)))
        return false;
    return v >= 0x1p53 || (std::fmod(offset, 1000.0) == 0 && v - offset < 1000.0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size); // adds the NUL
    double xyz[3] = {-7.0, -7.0, -7.0};
    const double untouched[3] = {-7.0, -7.0, -7.0};
    if (!parseObjVertexLine(line.c_str(), xyz)) {
        if (memcmp(xyz, untouched, sizeof xyz) != 0)
            abort(); // a rejected line must leave the output as it was
        return 0;
    }
    if (line[0] != 'v')
        abort();
    const FirstPointOffset first = offsetForFirstPoint(xyz);
    const double offsets[3] = {first.offset.offsetX, first.offset.offsetY, first.offset.offsetZ};
    for (int axis = 0; axis < 3; ++axis)
        if (!isOffsetOf(offsets[axis], xyz[axis]))
            abort();
    if (first.needsHeader != (offsets[0] != 0 || offsets[1] != 0 || offsets[2] != 0))
        abort();
    return 0;
}
