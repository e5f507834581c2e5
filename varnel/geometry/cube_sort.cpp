#include "varnel/geometry/cube_sort.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace varnel {

// Records are handled as bytes and copied with memcpy, so the storage of one
// record type may serve as working space for another without aliasing.
using Histogram = uint32_t[4][256];

// A (key, position) pair: the key in the high half, so the pair sorts by key.
constexpr size_t kPairBytes = 8;

static inline uint64_t loadPair(const unsigned char *p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

static inline void storePair(unsigned char *p, uint32_t key, uint32_t position) {
    const uint64_t v = static_cast<uint64_t>(key) << 32 | position;
    memcpy(p, &v, sizeof v);
}

static inline void countKey(Histogram &h, uint32_t key) {
    ++h[0][key & 0xff];
    ++h[1][key >> 8 & 0xff];
    ++h[2][key >> 16 & 0xff];
    ++h[3][key >> 24];
}

// Sorts n records of `Size` bytes in `data` by key(record), stably, one pass
// per key byte that is not the same in every record, alternating between
// `data` and `scratch` (n · Size bytes each). The result ends in `data`.
template <size_t Size, class Key>
static void radixPasses(unsigned char *data, unsigned char *scratch, uint32_t n, const Histogram &h,
                        Key key) {
    unsigned char *src = data;
    unsigned char *dst = scratch;
    for (int byte = 0; byte < 4; ++byte) {
        const uint32_t *count = h[byte];
        const int shift = 8 * byte;
        if (count[(key(src) >> shift) & 0xff] == n)
            continue; // every record shares this byte: the pass would copy in order
        size_t next[256];
        size_t at = 0;
        for (int b = 0; b < 256; ++b) {
            next[b] = at;
            at += count[b];
        }
        for (size_t i = 0; i < n; ++i) {
            const unsigned char *rec = src + i * Size;
            memcpy(dst + next[(key(rec) >> shift) & 0xff]++ * Size, rec, Size);
        }
        unsigned char *t = src;
        src = dst;
        dst = t;
    }
    if (src != data)
        memcpy(data, src, static_cast<size_t>(n) * Size);
}

static uint32_t slotOf(const unsigned char *rec) {
    uint32_t slot;
    memcpy(&slot, rec + offsetof(BovPoint, slot), sizeof slot);
    return slot;
}

static uint32_t pairKey(const unsigned char *rec) {
    return static_cast<uint32_t>(loadPair(rec) >> 32);
}

void sortBovBySlot(BovPoint *raw, uint32_t count, void *scratch) {
    if (count < 2)
        return;
    Histogram h = {};
    for (uint32_t i = 0; i < count; ++i)
        countKey(h, raw[i].slot);
    radixPasses<sizeof(BovPoint)>(reinterpret_cast<unsigned char *>(raw),
                                  static_cast<unsigned char *>(scratch), count, h, slotOf);
}

// Rearranges points so that place j receives the point that stood at the
// position held by pair j, following each cycle of the permutation once. A
// visited place is marked by setting its pair's position to itself.
static void permuteByPairs(GridPoint *points, unsigned char *pairs, uint32_t count) {
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t from = static_cast<uint32_t>(loadPair(pairs + s * kPairBytes));
        if (from == s)
            continue;
        const GridPoint held = points[s];
        uint32_t j = s;
        for (;;) {
            unsigned char *pj = pairs + static_cast<size_t>(j) * kPairBytes;
            from = static_cast<uint32_t>(loadPair(pj));
            storePair(pj, 0, j);
            if (from == s) {
                points[j] = held;
                break;
            }
            points[j] = points[from];
            j = from;
        }
    }
}

void sortGridPointsByCube(GridPoint *points, uint32_t count) {
    if (count < 2)
        return;
    const size_t pairBytes = static_cast<size_t>(count) * kPairBytes;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[2 * pairBytes]);
    Histogram h = {};
    for (uint32_t i = 0; i < count; ++i) {
        storePair(buffer.get() + i * kPairBytes, points[i].cube, i);
        countKey(h, points[i].cube);
    }
    radixPasses<kPairBytes>(buffer.get(), buffer.get() + pairBytes, count, h, pairKey);
    permuteByPairs(points, buffer.get(), count);
}

void moveIntoGridSorted(const BovPoint *raw, uint32_t count, const PoseMatrix &pose,
                        const CubeGrid &grid, GridPoint *out) {
    if (count == 0)
        return;
    // out's 32 bytes per point hold the 8-byte pairs in the first quarter and
    // the sort's working space in the second.
    unsigned char *pairs = reinterpret_cast<unsigned char *>(out);
    const size_t pairBytes = static_cast<size_t>(count) * kPairBytes;
    Histogram h = {};
    for (uint32_t i = 0; i < count; ++i) {
        double p[3];
        movePoint(pose, raw[i].x, raw[i].y, raw[i].z, p);
        const uint32_t cube = assignCubeIndex(grid, p[0], p[1], p[2]);
        storePair(pairs + i * kPairBytes, cube, i);
        countKey(h, cube);
    }
    radixPasses<kPairBytes>(pairs, pairs + pairBytes, count, h, pairKey);
    // Fill from the end: out[j] covers bytes [32j, 32j + 32), the pairs still
    // to be read after it, 0 .. j - 1, lie below byte 8j <= 32j, and pair j
    // itself is read before out[j] is written.
    for (uint32_t j = count; j-- > 0;) {
        const uint64_t pair = loadPair(pairs + static_cast<size_t>(j) * kPairBytes);
        const uint32_t from = static_cast<uint32_t>(pair);
        double p[3];
        movePoint(pose, raw[from].x, raw[from].y, raw[from].z, p);
        out[j] = GridPoint{p[0], p[1], p[2], static_cast<uint32_t>(pair >> 32)};
    }
}

} // namespace varnel
