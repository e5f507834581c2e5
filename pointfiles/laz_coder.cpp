/*
 * Codes symbols, bits and integers into a byte string by adaptive range coding, and supplies the
 * setup and raw bit reading for the way back. Models turn running counts into probabilities, the
 * encoder narrows its base and length by them, and integers go out as corrections to a prediction.
 * Both directions must update the models at the same points with the same integer arithmetic, so
 * changing a rounding or a cycle makes existing data unreadable. Output is complete only after
 * finishEncoder.
 */
#include "pointfiles/laz_coder.h"

namespace pointfiles {

void initSymbolModel(LazSymbolModel &m, uint32_t symbols) {
    m.symbols = symbols;
    m.lastSymbol = symbols - 1;
    if (symbols > 16) {
        uint32_t tableBits = 3;
        // Finds the smallest table with at most four symbols per slot on average: 33 symbols need
        // tableBits 4, thus 16 slots. The two spare entries below are needed because
        // updateSymbolModel fills up to index tableSize + 1.
        while (symbols > (1u << (tableBits + 2)))
            ++tableBits;
        m.tableSize = 1u << tableBits;
        m.tableShift = kLazSymLengthShift - tableBits;
        m.decoderTable.assign(m.tableSize + 2, 0);
    } else {
        m.tableSize = m.tableShift = 0;
        m.decoderTable.clear();
    }
    m.distribution.assign(symbols, 0);
    m.symbolCount.assign(symbols, 1);
    m.totalCount = 0;
    // Lets the update below raise the total from 0 to symbols, matching the counts of one each.
    // The real first cycle is set afterwards, 19 for 33 symbols.
    m.updateCycle = symbols;
    updateSymbolModel(m);
    m.symbolsUntilUpdate = m.updateCycle = (symbols + 6) >> 1;
}

void updateSymbolModel(LazSymbolModel &m) {
    // Halve the counts once they reach the limit, keeping every symbol possible.
    if ((m.totalCount += m.updateCycle) > kLazSymMaxCount) {
        m.totalCount = 0;
        for (uint32_t n = 0; n < m.symbols; ++n)
            m.totalCount += (m.symbolCount[n] = (m.symbolCount[n] + 1) >> 1);
    }
    uint32_t sum = 0, s = 0;
    // Dividing first keeps scale * sum within 2^31. Four symbols counted once each give
    // 0x20000000, a quarter of the range.
    const uint32_t scale = 0x80000000u / m.totalCount;
    if (m.tableSize == 0) {
        for (uint32_t k = 0; k < m.symbols; ++k) {
            m.distribution[k] = (scale * sum) >> (31 - kLazSymLengthShift);
            sum += m.symbolCount[k];
        }
    } else {
        for (uint32_t k = 0; k < m.symbols; ++k) {
            m.distribution[k] = (scale * sum) >> (31 - kLazSymLengthShift);
            sum += m.symbolCount[k];
            // A value in slot t belongs to a symbol from decoderTable[t] to decoderTable[t + 1].
            // Symbol 0 starts in slot 0, so k - 1 is never taken for it.
            const uint32_t w = m.distribution[k] >> m.tableShift;
            while (s < w)
                m.decoderTable[++s] = k - 1;
        }
        m.decoderTable[0] = 0;
        while (s <= m.tableSize)
            m.decoderTable[++s] = m.symbols - 1;
    }
    // Updates grow rarer by a quarter each time up to a cap, 312 for 33 symbols.
    m.updateCycle = (5 * m.updateCycle) >> 2;
    const uint32_t maxCycle = (m.symbols + 6) << 3;
    if (m.updateCycle > maxCycle)
        m.updateCycle = maxCycle;
    m.symbolsUntilUpdate = m.updateCycle;
}

void initBitModel(LazBitModel &m) { m = LazBitModel{}; }

void updateBitModel(LazBitModel &m) {
    if ((m.bitCount += m.updateCycle) > kLazBitMaxCount) {
        m.bitCount = (m.bitCount + 1) >> 1;
        m.bit0Count = (m.bit0Count + 1) >> 1;
        // Without this, a one bit would be left with no share of the range and could not be coded.
        if (m.bit0Count == m.bitCount)
            ++m.bitCount;
    }
    const uint32_t scale = 0x80000000u / m.bitCount;
    m.bit0Prob = (m.bit0Count * scale) >> (31 - kLazBitLengthShift);
    m.updateCycle = (5 * m.updateCycle) >> 2;
    if (m.updateCycle > 64)
        m.updateCycle = 64;
    m.bitsUntilUpdate = m.updateCycle;
}

void initDecoder(LazDecoder &d, const uint8_t *data, size_t size) {
    d.next = data;
    d.end = data + size;
    d.overrun = false;
    d.value = 0;
    for (int i = 0; i < 4; ++i)
        d.value = d.value << 8 | decoderByte(d);
    d.length = kLazMaxLength;
}

uint32_t readBits(LazDecoder &d, uint32_t bits) {
    // Wide values are split to leave enough range, low 16 bits first: 24 bits are read as 16, then
    // 8. writeBits uses the same order.
    if (bits > 19) {
        const uint32_t low = readBits(d, 16);
        return readBits(d, bits - 16) << 16 | low;
    }
    d.length >>= bits;
    uint32_t sym = d.value / d.length;
    // Only a damaged stream holds a value beyond the range.
    if (sym >> bits)
        sym = (1u << bits) - 1;
    d.value -= d.length * sym;
    if (d.length < kLazMinLength)
        renormDecoder(d);
    return sym;
}

// Appends after whatever out already holds and keeps a pointer to it, so the string must outlive
// the encoder's use.
void initEncoder(LazEncoder &e, std::string &out) {
    e.out = &out;
    e.base = 0;
    e.length = kLazMaxLength;
}

// Adds one to the number already written: 12 FF FF becomes 13 00 00. It must run before
// renormEncoder sends further bytes.
void propagateCarry(LazEncoder &e) {
    std::string &o = *e.out;
    size_t p = o.size();
    while (p > 0 && static_cast<uint8_t>(o[p - 1]) == 0xFF)
        o[--p] = 0;
    if (p > 0)
        o[p - 1] = static_cast<char>(static_cast<uint8_t>(o[p - 1]) + 1);
}

void finishEncoder(LazEncoder &e) {
    const uint32_t before = e.base;
    bool anotherByte = true;
    // Picks a final base inside the remaining interval. A narrow interval needs one more byte of
    // it, so one zero fewer follows.
    if (e.length > 2 * kLazMinLength) {
        e.base += kLazMinLength;
        e.length = kLazMinLength >> 1;
    } else {
        e.base += kLazMinLength >> 1;
        e.length = kLazMinLength >> 9;
        anotherByte = false;
    }
    if (before > e.base)
        propagateCarry(e);
    renormEncoder(e);
    // The decoder reads four bytes ahead of what it decodes.
    e.out->push_back(0);
    e.out->push_back(0);
    if (anotherByte)
        e.out->push_back(0);
}

void writeBits(LazEncoder &e, uint32_t bits, uint32_t sym) {
    if (bits > 19) {
        writeBits(e, 16, sym & 0xFFFF);
        sym >>= 16;
        bits -= 16;
    }
    const uint32_t before = e.base;
    e.base += sym * (e.length >>= bits);
    // A base smaller than before means the 32 bit sum wrapped.
    if (before > e.base)
        propagateCarry(e);
    if (e.length < kLazMinLength)
        renormEncoder(e);
}

void initIntegerCoder(LazIntegerCoder &c, uint32_t bits, uint32_t contexts, uint32_t bitsHigh) {
    c.bits = bits;
    c.contexts = contexts;
    c.bitsHigh = bitsHigh;
    // With 8 bits, corrections run from -128 to 127. A corrRange of 0 marks the full 32 bit case.
    if (bits > 0 && bits < 32) {
        c.corrBits = bits;
        c.corrRange = 1u << bits;
        c.corrMin = -static_cast<int32_t>(c.corrRange / 2);
        c.corrMax = static_cast<int32_t>(c.corrMin + c.corrRange - 1);
    } else {
        c.corrBits = 32;
        c.corrRange = 0;
        c.corrMin = INT32_MIN;
        c.corrMax = INT32_MAX;
    }
    c.k = 0;
    c.bitLengths.resize(contexts);
    for (LazSymbolModel &m : c.bitLengths)
        initSymbolModel(m, c.corrBits + 1);
    initBitModel(c.corrector0);
    c.correctors.resize(c.corrBits + 1);
    for (uint32_t i = 1; i <= c.corrBits; ++i)
        initSymbolModel(c.correctors[i], i <= bitsHigh ? 1u << i : 1u << bitsHigh);
}

void encodeInteger(LazIntegerCoder &c, LazEncoder &e, int32_t prediction, int32_t real,
                   uint32_t context) {
    int64_t corr = static_cast<int64_t>(real) - prediction;
    if (c.corrRange != 0) {
        // With 8 bits, prediction 100 and real -100 give -200, which becomes 56.
        if (corr < c.corrMin)
            corr += c.corrRange;
        else if (corr > c.corrMax)
            corr -= c.corrRange;
    } else {
        corr = static_cast<int32_t>(static_cast<uint32_t>(corr)); // 32 bits wrap around
    }
    // The tightest [-(2^k - 1), 2^k] that holds the correction.
    const uint32_t magnitude =
        corr <= 0 ? static_cast<uint32_t>(-corr) : static_cast<uint32_t>(corr - 1);
    // A correction of 5 has magnitude 4 and so k = 3, the interval -7 to 8. Corrections 0 and 1
    // give k = 0 and need just one bit.
    uint32_t k = 0;
    for (uint32_t m = magnitude; m; m >>= 1)
        ++k;
    c.k = k;
    encodeSymbol(e, c.bitLengths[context], k);
    if (k == 0) {
        encodeBit(e, c.corrector0, static_cast<uint32_t>(corr));
        return;
    }
    if (k >= 32)
        return; // the one correction of 32 bits: the smallest integer
    // Packs the values new to this k into k bits: for k = 3, -7 to -4 become 0 to 3, and 5 to 8
    // become 4 to 7.
    const uint32_t v =
        corr < 0 ? static_cast<uint32_t>(corr + ((1ll << k) - 1)) : static_cast<uint32_t>(corr - 1);
    if (k <= c.bitsHigh) {
        encodeSymbol(e, c.correctors[k], v);
    } else {
        // Only the top bitsHigh bits are modelled. With bitsHigh 8 and k = 11, v = 1234 codes 154
        // and writes 2 in three raw bits.
        const uint32_t k1 = k - c.bitsHigh;
        encodeSymbol(e, c.correctors[k], v >> k1);
        writeBits(e, k1, v & ((1u << k1) - 1));
    }
}

} // namespace pointfiles
