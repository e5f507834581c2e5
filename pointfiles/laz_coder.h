// pointfiles/laz_coder.h: the entropy coder of LAZ files: a 32-bit
// range (arithmetic) coder over bytes with adaptive symbol and bit models,
// the raw-bits words written through the same range, and the integer coder
// that LASzip's items use for corrections to a prediction (the bit length of
// the correction as a symbol, then its value). The decoder reads a chunk's
// bytes from memory and never reads past them: a read beyond the end yields
// zeros and marks the decoder overrun, which the caller reports as a damaged
// stream. The encoder appends to a byte string. Models adapt exactly as the
// decoder's do, so that any LASzip decoder reads what the encoder writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pointfiles {

constexpr uint32_t kLazMinLength = 0x01000000u; // the range is renormalised below this
constexpr uint32_t kLazMaxLength = 0xFFFFFFFFu;
constexpr uint32_t kLazBitLengthShift = 13; // bit models: probabilities of 13 bits
constexpr uint32_t kLazBitMaxCount = 1u << 13;
constexpr uint32_t kLazSymLengthShift = 15; // symbol models: distributions of 15 bits
constexpr uint32_t kLazSymMaxCount = 1u << 15;

// An adaptive model of `symbols` (2 to 2048) symbols. The decoder's table
// speeds up the search for models of more than 16 symbols.
struct LazSymbolModel {
    uint32_t symbols = 0, lastSymbol = 0;
    uint32_t totalCount = 0, updateCycle = 0, symbolsUntilUpdate = 0;
    uint32_t tableSize = 0, tableShift = 0;
    std::vector<uint32_t> distribution, symbolCount, decoderTable;
};
void initSymbolModel(LazSymbolModel &m, uint32_t symbols);
void updateSymbolModel(LazSymbolModel &m);

// An adaptive model of one bit.
struct LazBitModel {
    uint32_t bit0Count = 1, bitCount = 2, bit0Prob = 1u << (kLazBitLengthShift - 1);
    uint32_t updateCycle = 4, bitsUntilUpdate = 4;
};
void initBitModel(LazBitModel &m);
void updateBitModel(LazBitModel &m);

struct LazDecoder {
    const uint8_t *next = nullptr, *end = nullptr;
    uint32_t value = 0, length = 0;
    bool overrun = false; // a byte was wanted beyond the end
};

// Starts decoding the `size` bytes at `data` (reads the first four).
void initDecoder(LazDecoder &d, const uint8_t *data, size_t size);

inline uint8_t decoderByte(LazDecoder &d) {
    if (d.next < d.end)
        return *d.next++;
    d.overrun = true;
    return 0;
}

inline void renormDecoder(LazDecoder &d) {
    do {
        d.value = d.value << 8 | decoderByte(d);
    } while ((d.length <<= 8) < kLazMinLength);
}

inline uint32_t decodeBit(LazDecoder &d, LazBitModel &m) {
    const uint32_t x = m.bit0Prob * (d.length >> kLazBitLengthShift);
    const uint32_t sym = d.value >= x;
    if (sym == 0) {
        d.length = x;
        ++m.bit0Count;
    } else {
        d.value -= x;
        d.length -= x;
    }
    if (d.length < kLazMinLength)
        renormDecoder(d);
    if (--m.bitsUntilUpdate == 0)
        updateBitModel(m);
    return sym;
}

inline uint32_t decodeSymbol(LazDecoder &d, LazSymbolModel &m) {
    uint32_t n, sym, x, y = d.length;
    if (!m.decoderTable.empty()) {
        d.length >>= kLazSymLengthShift;
        const uint32_t dv = d.value / d.length;
        const uint32_t t = dv >> m.tableShift;
        // A damaged stream may point beyond the table's last entry.
        if (t >= m.tableSize) {
            sym = m.decoderTable[m.tableSize];
            n = m.symbols;
        } else {
            sym = m.decoderTable[t];
            n = m.decoderTable[t + 1] + 1;
        }
        while (n > sym + 1) {
            const uint32_t k = (sym + n) >> 1;
            if (m.distribution[k] > dv)
                n = k;
            else
                sym = k;
        }
        x = m.distribution[sym] * d.length;
        if (sym != m.lastSymbol)
            y = m.distribution[sym + 1] * d.length;
    } else {
        x = sym = 0;
        d.length >>= kLazSymLengthShift;
        n = m.symbols;
        uint32_t k = n >> 1;
        do {
            const uint32_t z = d.length * m.distribution[k];
            if (z > d.value) {
                n = k;
                y = z;
            } else {
                sym = k;
                x = z;
            }
        } while ((k = (sym + n) >> 1) != sym);
    }
    d.value -= x;
    d.length = y - x;
    if (d.length < kLazMinLength)
        renormDecoder(d);
    ++m.symbolCount[sym];
    if (--m.symbolsUntilUpdate == 0)
        updateSymbolModel(m);
    return sym;
}

// `bits` (1 to 32) raw bits.
uint32_t readBits(LazDecoder &d, uint32_t bits);
inline uint32_t readInt(LazDecoder &d) {
    const uint32_t low = readBits(d, 16);
    return readBits(d, 16) << 16 | low;
}

struct LazEncoder {
    std::string *out = nullptr;
    uint32_t base = 0, length = kLazMaxLength;
};

// Starts encoding onto the end of `out`.
void initEncoder(LazEncoder &e, std::string &out);
// Writes the last bytes the decoder reads.
void finishEncoder(LazEncoder &e);

void propagateCarry(LazEncoder &e);
inline void renormEncoder(LazEncoder &e) {
    do {
        e.out->push_back(static_cast<char>(e.base >> 24));
        e.base <<= 8;
    } while ((e.length <<= 8) < kLazMinLength);
}

inline void encodeBit(LazEncoder &e, LazBitModel &m, uint32_t sym) {
    const uint32_t x = m.bit0Prob * (e.length >> kLazBitLengthShift);
    if (sym == 0) {
        e.length = x;
        ++m.bit0Count;
    } else {
        const uint32_t before = e.base;
        e.base += x;
        e.length -= x;
        if (before > e.base)
            propagateCarry(e);
    }
    if (e.length < kLazMinLength)
        renormEncoder(e);
    if (--m.bitsUntilUpdate == 0)
        updateBitModel(m);
}

inline void encodeSymbol(LazEncoder &e, LazSymbolModel &m, uint32_t sym) {
    const uint32_t before = e.base;
    if (sym == m.lastSymbol) {
        const uint32_t x = m.distribution[sym] * (e.length >> kLazSymLengthShift);
        e.base += x;
        e.length -= x;
    } else {
        e.length >>= kLazSymLengthShift;
        const uint32_t x = m.distribution[sym] * e.length;
        e.base += x;
        e.length = m.distribution[sym + 1] * e.length - x;
    }
    if (before > e.base)
        propagateCarry(e);
    if (e.length < kLazMinLength)
        renormEncoder(e);
    ++m.symbolCount[sym];
    if (--m.symbolsUntilUpdate == 0)
        updateSymbolModel(m);
}

void writeBits(LazEncoder &e, uint32_t bits, uint32_t sym);
inline void writeInt(LazEncoder &e, uint32_t v) {
    writeBits(e, 16, v & 0xFFFF);
    writeBits(e, 16, v >> 16);
}

// Corrections to a prediction of `bits`-bit integers (32: any 32-bit
// integer) in `contexts` contexts; corrections of more than `bitsHigh` bits
// send their low bits raw.
struct LazIntegerCoder {
    uint32_t bits = 16, contexts = 1, bitsHigh = 8;
    uint32_t corrBits = 0, corrRange = 0;
    int32_t corrMin = 0, corrMax = 0;
    uint32_t k = 0;                         // the bit length of the last correction
    std::vector<LazSymbolModel> bitLengths; // one per context
    LazBitModel corrector0;
    std::vector<LazSymbolModel> correctors; // [1] to [corrBits]
};
void initIntegerCoder(LazIntegerCoder &c, uint32_t bits, uint32_t contexts = 1,
                      uint32_t bitsHigh = 8);

inline int32_t decodeCorrection(LazIntegerCoder &c, LazDecoder &d, uint32_t context) {
    c.k = decodeSymbol(d, c.bitLengths[context]);
    const uint32_t k = c.k;
    if (k == 0)
        return static_cast<int32_t>(decodeBit(d, c.corrector0));
    if (k >= 32)
        return c.corrMin;
    uint32_t v;
    if (k <= c.bitsHigh) {
        v = decodeSymbol(d, c.correctors[k]);
    } else {
        const uint32_t k1 = k - c.bitsHigh;
        v = decodeSymbol(d, c.correctors[k]);
        v = v << k1 | readBits(d, k1);
    }
    // Back from [0, 2^k - 1] to [-(2^k - 1), -2^(k-1)] and [2^(k-1), 2^k].
    if (v >= (1u << (k - 1)))
        return static_cast<int32_t>(v + 1);
    return static_cast<int32_t>(v - ((1u << k) - 1));
}

inline int32_t decodeInteger(LazIntegerCoder &c, LazDecoder &d, int32_t prediction,
                             uint32_t context = 0) {
    const int32_t corr = decodeCorrection(c, d, context);
    int64_t real = static_cast<int64_t>(prediction) + corr;
    if (c.corrRange != 0) {
        if (real < 0)
            real += c.corrRange;
        else if (real >= c.corrRange)
            real -= c.corrRange;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(real));
}

void encodeInteger(LazIntegerCoder &c, LazEncoder &e, int32_t prediction, int32_t real,
                   uint32_t context = 0);

} // namespace pointfiles
