// pointfiles/byte_order.h: the files are little-endian; a big-endian host
// swaps each 4- or 8-byte field on the way in and out.
#pragma once

#include <cstdint>
#include <cstring>

namespace pointfiles {

constexpr bool kHostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Reverses the bytes of the `width`-byte field at `p` (width 4 or 8).
inline void swapField(void *p, size_t width) {
    unsigned char *b = static_cast<unsigned char *>(p);
    for (size_t i = 0; i < width / 2; ++i) {
        const unsigned char t = b[i];
        b[i] = b[width - 1 - i];
        b[width - 1 - i] = t;
    }
}

} // namespace pointfiles
