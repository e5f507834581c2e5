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

// Little-endian fields of a byte buffer, whatever the host.
inline uint16_t u16At(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t u32At(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t u64At(const uint8_t *p) {
    return u32At(p) | static_cast<uint64_t>(u32At(p + 4)) << 32;
}

inline void putU16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace pointfiles
