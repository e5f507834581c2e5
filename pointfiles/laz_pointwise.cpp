/*
 * Turns point items into entropy-coded symbols and back by coding how they differ from remembered
 * state. An init function loads a coder from a raw item; after that the encode and decode
 * functions walk the same fields in the same order. Both sides pick models and contexts from
 * values the decoder already knows at that step, then update medians, last values and time
 * sequences alike. A change to a prediction, a context or the order of steps therefore has to be
 * made on both sides, or the streams no longer match.
 */
#include "pointfiles/laz_pointwise.h"

#include <cmath>
#include <cstring>

#include "pointfiles/byte_order.h"
#include "pointfiles/laz_tables.h"

namespace pointfiles {

namespace {

int32_t i32At(const uint8_t *p) {
    // Built byte by byte, lowest first, so host byte order and alignment do not matter. The
    // widening to unsigned comes before the shift, since a top byte of 128 or more would otherwise
    // reach an int's sign bit.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}
void putI32(uint8_t *p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int64_t i64At(const uint8_t *p) {
    uint64_t v = 0;
    // Starts at the highest byte, so that byte 0 ends up in the low bits.
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return static_cast<int64_t>(v);
}
void putI64(uint8_t *p, int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Signed overflow is undefined in C++, so the wrap helpers compute modulo 2^32 or 2^64 in unsigned
// types. That makes adding the exact inverse of subtracting: INT32_MIN - 1 wraps to INT32_MAX, and
// adding 1 gives INT32_MIN again.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int64_t wrapAdd64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapSub64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Keeps a difference modulo 256, so it fits one symbol. From 10 to 7 the difference -3 becomes
// 253; the decoder folds 253 + 10 = 263 back to 7.
uint8_t fold(int32_t v) { return static_cast<uint8_t>(v); }
// Holds a predicted colour byte within 0 to 255. Encoder and decoder have to clamp the same
// prediction, or the folded differences restore other values.
int32_t clampByte(int32_t v) { return v <= 0 ? 0 : v >= 255 ? 255 : v; }

// Looks up the model for a previous byte value, so `index` must be below 256. The vector is filled
// on first use and a zero symbol count marks a slot not yet set up. Clearing the vector is thus
// enough to reset all its models.
LazSymbolModel &modelOf(std::vector<LazSymbolModel> &models, uint32_t index, uint32_t symbols) {
    if (models.empty())
        models.resize(256);
    LazSymbolModel &m = models[index];
    if (m.symbols == 0)
        initSymbolModel(m, symbols);
    return m;
}

// The contexts of the coordinates: (n == 1) plus the even part of the bit
// length k, up to a limit.
uint32_t kContext(uint32_t n, uint32_t k, uint32_t limit) {
    // With limit 20, n = 1 and k = 7 give 1 + 6 = 7, and k = 25 gives 1 + 20 = 21. The highest
    // result is limit + 1, so a coder needs limit + 2 contexts.
    return (n == 1) + (k < limit ? k & ~1u : limit);
}

// Bounds of the multiples of the last time difference. Symbols 1 to 499 are the multiple itself,
// 500 stands for 500 or more, 501 to 509 for -1 to -9, and 510 for -10 or less. Symbol 0 means the
// ratio rounds to zero.
constexpr uint32_t kGpsMulti = 500;
constexpr int32_t kGpsMultiMinus = -10;

} // namespace

// Inserts v into the five sorted values and drops one from an end: the largest while `high` is
// set, the smallest otherwise. From five zeros, adding 5, 7 and 6 gives 0 0 0 0 5, then 0 0 0 5 7,
// then 0 0 5 6 7, so the median becomes 5.
void addToMedian(LazMedian5 &m, int32_t v) {
    int32_t *x = m.values;
    if (m.high) {
        if (v < x[2]) {
            // Values move outwards from the far end first; another order would overwrite one
            // before it is copied.
            x[4] = x[3];
            x[3] = x[2];
            if (v < x[0]) {
                x[2] = x[1];
                x[1] = x[0];
                x[0] = v;
            } else if (v < x[1]) {
                x[2] = x[1];
                x[1] = v;
            } else {
                x[2] = v;
            }
        } else {
            if (v < x[3]) {
                x[4] = x[3];
                x[3] = v;
            } else {
                x[4] = v;
            }
            // The flag flips just when v lands on the side that loses a value, which leaves the
            // median in place. An insertion on the other side shifts the median and keeps the
            // flag.
            m.high = false;
        }
    } else {
        // Mirror image of the branch above: the smallest value goes, and a v above the median
        // pulls the median up.
        if (x[2] < v) {
            x[0] = x[1];
            x[1] = x[2];
            if (x[4] < v) {
                x[2] = x[3];
                x[3] = x[4];
                x[4] = v;
            } else if (x[3] < v) {
                x[2] = x[3];
                x[3] = v;
            } else {
                x[2] = v;
            }
        } else {
            if (x[1] < v) {
                x[0] = x[1];
                x[1] = v;
            } else {
                x[0] = v;
            }
            m.high = true;
        }
    }
}

// --- the 20-byte point ---

void initPoint10(LazPoint10Coder &c, const uint8_t *item) {
    for (int i = 0; i < 16; ++i) {
        c.lastXDiff[i] = LazMedian5{};
        c.lastYDiff[i] = LazMedian5{};
        c.lastIntensity[i] = 0;
        // There are 8 heights against 16 medians, so i / 2 clears them twice over.
        c.lastHeight[i / 2] = 0;
    }
    // Six change bits make 64 possible symbols.
    initSymbolModel(c.changedValues, 64);
    // Four contexts, for the map value m capped at 3.
    initIntegerCoder(c.intensity, 16, 4);
    initSymbolModel(c.scanAngle[0], 256);
    initSymbolModel(c.scanAngle[1], 256);
    initIntegerCoder(c.pointSource, 16);
    initIntegerCoder(c.dx, 32, 2);
    // kContext with limit 20 reaches 21, hence 22 contexts; z uses limit 18 and so needs 20.
    initIntegerCoder(c.dy, 32, 22);
    initIntegerCoder(c.z, 32, 20);
    // Emptied rather than set up again, as modelOf remakes a model when it is next wanted.
    c.bitByte.clear();
    c.classification.clear();
    c.userData.clear();
    memcpy(c.last, item, 20);
    c.last[12] = c.last[13] = 0; // the intensity predicts from zero
}

void decodePoint10(LazPoint10Coder &c, LazDecoder &d, uint8_t *item) {
    uint8_t *last = c.last;
    // A bit per field that differs from its prediction: 32 for byte 14, 16 intensity, 8
    // classification, 4 scan angle, 2 user data, 1 point source. Coordinates have no bit and are
    // coded for every point.
    const uint32_t changed = decodeSymbol(d, c.changedValues);
    uint32_t r, n, m, l;
    if (changed) {
        // Byte 14 has to be decoded first: it holds r and n, which select m and l below, and bit
        // 6, which selects the scan angle model.
        if (changed & 32)
            last[14] = static_cast<uint8_t>(decodeSymbol(d, modelOf(c.bitByte, last[14], 256)));
        r = last[14] & 7;
        n = last[14] >> 3 & 7;
        m = kLazReturnMap[n][r];
        l = kLazReturnLevel[n][r];
        if (changed & 16) {
            const uint16_t v = static_cast<uint16_t>(
                decodeInteger(c.intensity, d, c.lastIntensity[m], m < 3 ? m : 3));
            c.lastIntensity[m] = v;
            putU16(last + 12, v);
        } else {
            // A clear bit means equal to the last intensity with the same m, which may differ from
            // the previous point's when byte 14 has changed.
            putU16(last + 12, c.lastIntensity[m]);
        }
        if (changed & 8)
            last[15] =
                static_cast<uint8_t>(decodeSymbol(d, modelOf(c.classification, last[15], 256)));
        if (changed & 4) {
            // The byte's new bit 6 picks the model, as in the encoder, and the sum wraps modulo
            // 256.
            const uint32_t v = decodeSymbol(d, c.scanAngle[last[14] >> 6 & 1]);
            last[16] = fold(static_cast<int32_t>(v + last[16]));
        }
        if (changed & 2)
            last[17] = static_cast<uint8_t>(decodeSymbol(d, modelOf(c.userData, last[17], 256)));
        if (changed & 1)
            putU16(last + 18,
                   static_cast<uint16_t>(decodeInteger(c.pointSource, d, u16At(last + 18))));
    } else {
        // Byte 14 is unchanged here, so m is the previous point's and bytes 12 and 13 already hold
        // lastIntensity[m]. For the first coded point this rests on initPoint10 having zeroed
        // both.
        r = last[14] & 7;
        n = last[14] >> 3 & 7;
        m = kLazReturnMap[n][r];
        l = kLazReturnLevel[n][r];
    }
    // The median of recent x differences under the same m predicts this one.
    int32_t diff = decodeInteger(c.dx, d, medianOf(c.lastXDiff[m]), n == 1);
    putI32(last, wrapAdd(i32At(last), diff));
    addToMedian(c.lastXDiff[m], diff);
    // The context comes from the bit length dx has just used, so x must be coded before y, and
    // both before z, which takes the mean of the two.
    diff = decodeInteger(c.dy, d, medianOf(c.lastYDiff[m]), kContext(n, c.dx.k, 20));
    putI32(last + 4, wrapAdd(i32At(last + 4), diff));
    addToMedian(c.lastYDiff[m], diff);
    // Height is predicted as a value, not as a difference, from the last point with the same level
    // l.
    const int32_t z =
        decodeInteger(c.z, d, c.lastHeight[l], kContext(n, (c.dx.k + c.dy.k) / 2, 18));
    putI32(last + 8, z);
    c.lastHeight[l] = z;
    memcpy(item, last, 20);
}

void encodePoint10(LazPoint10Coder &c, LazEncoder &e, const uint8_t *item) {
    uint8_t *last = c.last;
    // Taken from the new item, since the decoder has already restored byte 14 when it looks up m
    // and l.
    const uint32_t r = item[14] & 7, n = item[14] >> 3 & 7;
    const uint32_t m = kLazReturnMap[n][r], l = kLazReturnLevel[n][r];
    const uint16_t intensity = u16At(item + 12);
    // Intensity is compared with lastIntensity[m] and the other fields with the previous point,
    // matching what the decoder falls back on when a bit is clear.
    const uint32_t changed = (last[14] != item[14]) << 5 | (c.lastIntensity[m] != intensity) << 4 |
                             (last[15] != item[15]) << 3 | (last[16] != item[16]) << 2 |
                             (last[17] != item[17]) << 1 | (u16At(last + 18) != u16At(item + 18));
    encodeSymbol(e, c.changedValues, changed);
    if (changed & 32)
        encodeSymbol(e, modelOf(c.bitByte, last[14], 256), item[14]);
    if (changed & 16) {
        encodeInteger(c.intensity, e, c.lastIntensity[m], intensity, m < 3 ? m : 3);
        c.lastIntensity[m] = intensity;
    }
    if (changed & 8)
        encodeSymbol(e, modelOf(c.classification, last[15], 256), item[15]);
    if (changed & 4)
        encodeSymbol(e, c.scanAngle[item[14] >> 6 & 1], fold(item[16] - last[16]));
    if (changed & 2)
        encodeSymbol(e, modelOf(c.userData, last[17], 256), item[17]);
    if (changed & 1)
        encodeInteger(c.pointSource, e, u16At(last + 18), u16At(item + 18));
    int32_t diff = wrapSub(i32At(item), i32At(last));
    encodeInteger(c.dx, e, medianOf(c.lastXDiff[m]), diff, n == 1);
    addToMedian(c.lastXDiff[m], diff);
    diff = wrapSub(i32At(item + 4), i32At(last + 4));
    encodeInteger(c.dy, e, medianOf(c.lastYDiff[m]), diff, kContext(n, c.dx.k, 20));
    addToMedian(c.lastYDiff[m], diff);
    const int32_t z = i32At(item + 8);
    encodeInteger(c.z, e, c.lastHeight[l], z, kContext(n, (c.dx.k + c.dy.k) / 2, 18));
    c.lastHeight[l] = z;
    // Has to come last, because the predictions above still read the previous point.
    memcpy(last, item, 20);
}

// --- GPS time ---

void initGpsTimeState(LazGpsTimeCoder &c, int64_t time, bool layered) {
    // Up to four time sequences are tracked, each with its own last time and difference. The first
    // starts from the given time and the other three from zero.
    c.last = c.next = 0;
    for (int i = 0; i < 4; ++i) {
        c.lastDiff[i] = 0;
        c.extremeCount[i] = 0;
        c.lastTime[i] = 0;
    }
    c.lastTime[0] = time;
    // Without the unchanged symbols of the pointwise coder.
    initSymbolModel(c.multi, layered ? 515 : 516);
    // Pointwise symbols are 0 unchanged, 1 a difference, 2 a full time and 3 to 5 a switch of
    // sequence. Layered streams lack the first, so the rest move down by one.
    initSymbolModel(c.zeroDiff, layered ? 5 : 6);
    // Contexts 0 to 7 belong to the kinds of difference, and 8 to the high word of a full time.
    initIntegerCoder(c.time, 32, 9);
}

static void startTimeSequence(LazGpsTimeCoder &c, int64_t time) {
    // The four slots are reused in turn, so a fifth sequence overwrites the oldest. The zero
    // difference sends the next time through the zeroDiff model.
    c.next = (c.next + 1) & 3;
    c.last = c.next;
    c.lastTime[c.last] = time;
    c.lastDiff[c.last] = 0;
    c.extremeCount[c.last] = 0;
}

static void countExtreme(LazGpsTimeCoder &c, int32_t diff) {
    // The fourth extreme difference replaces the reference difference, so one outlier does not
    // spoil the prediction. A multiple of exactly 1 resets the count, while other ordinary
    // multiples leave it as it is.
    if (++c.extremeCount[c.last] > 3) {
        c.lastDiff[c.last] = diff;
        c.extremeCount[c.last] = 0;
    }
}

void decodeGpsTimeSequences(LazGpsTimeCoder &c, LazDecoder &d, bool layered) {
    // `u` is the zeroDiff symbol for a plain difference and `full` the multi symbol for a whole
    // time; both are one lower without the unchanged symbol.
    const uint32_t u = layered ? 0 : 1, full = layered ? 511 : 512;
    // A valid stream switches sequence at most once per time; a damaged
    // one must not loop forever.
    for (int switches = 0; switches < 4; ++switches) {
        // Without a reference difference there is nothing to multiply, so a smaller symbol set is
        // used.
        if (c.lastDiff[c.last] == 0) {
            const uint32_t multi = decodeSymbol(d, c.zeroDiff);
            if (!layered && multi == 0)
                return;
            if (multi == u) {
                const int32_t diff = decodeInteger(c.time, d, 0, 0);
                c.lastDiff[c.last] = diff;
                c.lastTime[c.last] = wrapAdd64(c.lastTime[c.last], diff);
                c.extremeCount[c.last] = 0;
                return;
            }
            if (multi == u + 1) {
                // The high word is predicted from the sequence's last time, while the low word is
                // read as 32 plain bits.
                const int32_t high = decodeInteger(
                    c.time, d,
                    static_cast<int32_t>(static_cast<uint64_t>(c.lastTime[c.last]) >> 32), 8);
                const uint32_t low = readInt(d);
                startTimeSequence(
                    c, static_cast<int64_t>(
                           static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low));
                return;
            }
            // Pointwise symbols 3, 4 and 5 step 1, 2 or 3 sequences on, modulo 4. The loop then
            // reads the time's symbol from that sequence.
            c.last = (c.last + multi - u - 1) & 3;
            continue;
        }
        const uint32_t multi = decodeSymbol(d, c.multi);
        const int32_t lastDiff = c.lastDiff[c.last];
        if (multi == 1) {
            c.lastTime[c.last] =
                wrapAdd64(c.lastTime[c.last], decodeInteger(c.time, d, lastDiff, 1));
            c.extremeCount[c.last] = 0;
            return;
        }
        if (multi <= kGpsMulti - kGpsMultiMinus) {
            int32_t diff;
            if (multi == 0) {
                diff = decodeInteger(c.time, d, 0, 7);
                countExtreme(c, diff);
            } else if (multi < kGpsMulti) {
                diff = decodeInteger(c.time, d, wrapMul(static_cast<int32_t>(multi), lastDiff),
                                     multi < 10 ? 2 : 3);
            } else if (multi == kGpsMulti) {
                diff = decodeInteger(c.time, d, wrapMul(kGpsMulti, lastDiff), 4);
                countExtreme(c, diff);
            } else {
                // Symbol 503 gives 500 - 503 = -3, so the prediction is -3 times the last
                // difference.
                const int32_t back = static_cast<int32_t>(kGpsMulti) - static_cast<int32_t>(multi);
                if (back > kGpsMultiMinus) {
                    diff = decodeInteger(c.time, d, wrapMul(back, lastDiff), 5);
                } else {
                    diff = decodeInteger(c.time, d, wrapMul(kGpsMultiMinus, lastDiff), 6);
                    countExtreme(c, diff);
                }
            }
            c.lastTime[c.last] = wrapAdd64(c.lastTime[c.last], diff);
            return;
        }
        if (!layered && multi == full - 1)
            return; // unchanged
        if (multi == full) {
            const int32_t high = decodeInteger(
                c.time, d, static_cast<int32_t>(static_cast<uint64_t>(c.lastTime[c.last]) >> 32),
                8);
            const uint32_t low = readInt(d);
            startTimeSequence(c,
                              static_cast<int64_t>(
                                  static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low));
            return;
        }
        // Symbols above `full` step on by their excess: pointwise, 513 moves one sequence.
        c.last = (c.last + multi - full) & 3;
    }
    // Reached after four switches without a time. The flag reports the stream as bad, and no
    // stored time has been altered by this call.
    d.overrun = true;
}

static bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

void encodeGpsTimeSequences(LazGpsTimeCoder &c, LazEncoder &e, int64_t time, bool layered) {
    const uint32_t u = layered ? 0 : 1, full = layered ? 511 : 512;
    // Runs at most twice: a switch goes to a sequence whose difference fits 32 bits, and the next
    // round then codes the time and returns.
    for (;;) {
        const int64_t diff64 = wrapSub64(time, c.lastTime[c.last]);
        if (c.lastDiff[c.last] == 0) {
            if (!layered && diff64 == 0) {
                encodeSymbol(e, c.zeroDiff, 0);
                return;
            }
            if (fits32(diff64)) {
                const int32_t diff = static_cast<int32_t>(diff64);
                encodeSymbol(e, c.zeroDiff, u);
                encodeInteger(c.time, e, 0, diff, 0);
                c.lastDiff[c.last] = diff;
                c.extremeCount[c.last] = 0;
                c.lastTime[c.last] = time;
                return;
            }
        } else {
            if (!layered && diff64 == 0) {
                encodeSymbol(e, c.multi, full - 1);
                return;
            }
            if (fits32(diff64)) {
                const int32_t diff = static_cast<int32_t>(diff64);
                const int32_t lastDiff = c.lastDiff[c.last];
                // With a last difference of 1000, a new one of 2100 gives 2.1, so multi is 2 and
                // 2100 is coded against 2000. The decoder reads the multiple from the stream and
                // does not repeat this floating-point step. The divisor is nonzero in this branch.
                const double ratio = std::round(
                    static_cast<double>(static_cast<float>(diff) / static_cast<float>(lastDiff)));
                // Limited before the cast, because converting a double beyond the int32 range is
                // undefined. INT32_MAX as a float is 2147483648, which a last difference of 1
                // would leave just out of range.
                const int32_t multi = ratio > 1e6    ? 1000000
                                      : ratio < -1e6 ? -1000000
                                                     : static_cast<int32_t>(ratio);
                if (multi == 1) {
                    encodeSymbol(e, c.multi, 1);
                    encodeInteger(c.time, e, lastDiff, diff, 1);
                    c.extremeCount[c.last] = 0;
                } else if (multi > 0 && multi < static_cast<int32_t>(kGpsMulti)) {
                    encodeSymbol(e, c.multi, static_cast<uint32_t>(multi));
                    encodeInteger(c.time, e, wrapMul(multi, lastDiff), diff, multi < 10 ? 2 : 3);
                } else if (multi >= static_cast<int32_t>(kGpsMulti)) {
                    encodeSymbol(e, c.multi, kGpsMulti);
                    encodeInteger(c.time, e, wrapMul(kGpsMulti, lastDiff), diff, 4);
                    countExtreme(c, diff);
                } else if (multi < 0 && multi > kGpsMultiMinus) {
                    // The inverse of the decoder's subtraction: -3 becomes symbol 503.
                    encodeSymbol(e, c.multi,
                                 static_cast<uint32_t>(static_cast<int32_t>(kGpsMulti) - multi));
                    encodeInteger(c.time, e, wrapMul(multi, lastDiff), diff, 5);
                } else if (multi < 0) {
                    encodeSymbol(e, c.multi, kGpsMulti - kGpsMultiMinus);
                    encodeInteger(c.time, e, wrapMul(kGpsMultiMinus, lastDiff), diff, 6);
                    countExtreme(c, diff);
                } else {
                    // The new difference is under half the last one, so zero is the better
                    // prediction.
                    encodeSymbol(e, c.multi, 0);
                    encodeInteger(c.time, e, 0, diff, 7);
                    countExtreme(c, diff);
                }
                c.lastTime[c.last] = time;
                return;
            }
        }
        // Beyond 32 bits: maybe the time continues another sequence.
        bool switched = false;
        for (uint32_t i = 1; i < 4 && !switched; ++i) {
            if (fits32(wrapSub64(time, c.lastTime[(c.last + i) & 3]))) {
                // The symbol must go through the current sequence's model before c.last moves,
                // since the decoder has yet to learn of the switch.
                encodeSymbol(e, c.lastDiff[c.last] == 0 ? c.zeroDiff : c.multi,
                             c.lastDiff[c.last] == 0 ? i + u + 1 : full + i);
                c.last = (c.last + i) & 3;
                switched = true;
            }
        }
        if (switched)
            continue;
        // No sequence lies within 32 bits of the time, so it is written whole and starts a new
        // one.
        encodeSymbol(e, c.lastDiff[c.last] == 0 ? c.zeroDiff : c.multi,
                     c.lastDiff[c.last] == 0 ? u + 1 : full);
        encodeInteger(c.time, e,
                      static_cast<int32_t>(static_cast<uint64_t>(c.lastTime[c.last]) >> 32),
                      static_cast<int32_t>(static_cast<uint64_t>(time) >> 32), 8);
        writeInt(e, static_cast<uint32_t>(static_cast<uint64_t>(time)));
        startTimeSequence(c, time);
        return;
    }
}

void initGpsTime11(LazGpsTimeCoder &c, const uint8_t *item) {
    initGpsTimeState(c, i64At(item), false);
}

void decodeGpsTime11(LazGpsTimeCoder &c, LazDecoder &d, uint8_t *item) {
    decodeGpsTimeSequences(c, d, false);
    // The sequence coder leaves its result in the current slot, also when the time is unchanged.
    putI64(item, c.lastTime[c.last]);
}

void encodeGpsTime11(LazGpsTimeCoder &c, LazEncoder &e, const uint8_t *item) {
    encodeGpsTimeSequences(c, e, i64At(item), false);
}

// --- RGB ---

uint32_t rgbChanges(const uint16_t last[3], const uint16_t rgb[3]) {
    // Bits 0 to 5 flag the low and high byte of red, green and blue in turn; bit 6 says the
    // channels differ. From (10, 20, 30) to (12, 12, 12) the low bytes change, giving 1 + 4 + 16 =
    // 21 with bit 6 clear.
    uint32_t sym = 0;
    for (int i = 0; i < 3; ++i) {
        sym |= ((last[i] & 0x00FF) != (rgb[i] & 0x00FF)) << (2 * i);
        sym |= ((last[i] & 0xFF00) != (rgb[i] & 0xFF00)) << (2 * i + 1);
    }
    // Grey: green and blue repeat red.
    sym |= (rgb[0] != rgb[1] || rgb[0] != rgb[2]) << 6;
    return sym;
}

void decodeRgbWith(LazDecoder &d, LazSymbolModel &byteUsed, LazSymbolModel *diff,
                   const uint16_t last[3], uint16_t rgb[3]) {
    const uint32_t sym = decodeSymbol(d, byteUsed);
    int32_t low = last[0] & 0xFF, high = last[0] >> 8;
    if (sym & 1)
        low = fold(static_cast<int32_t>(decodeSymbol(d, diff[0])) + (last[0] & 0xFF));
    if (sym & 2)
        high = fold(static_cast<int32_t>(decodeSymbol(d, diff[1])) + (last[0] >> 8));
    rgb[0] = static_cast<uint16_t>(high << 8 | low);
    // Grey needs no further symbols, even where the green and blue bits are set.
    if (!(sym & 64)) {
        rgb[1] = rgb[2] = rgb[0];
        return;
    }
    // Red's change predicts green's. If red's low byte rose by 4 and green's was 20, green is
    // coded against 24.
    int32_t dl = low - (last[0] & 0xFF);
    int32_t gl = last[1] & 0xFF, bl = last[2] & 0xFF;
    if (sym & 4)
        gl =
            fold(static_cast<int32_t>(decodeSymbol(d, diff[2])) + clampByte(dl + (last[1] & 0xFF)));
    if (sym & 16) {
        // Blue is predicted from the mean change of red and green: +4 and +8 give +6. An unchanged
        // green byte counts as 0, and the division rounds toward zero on both sides.
        dl = (dl + (gl - (last[1] & 0xFF))) / 2;
        bl =
            fold(static_cast<int32_t>(decodeSymbol(d, diff[4])) + clampByte(dl + (last[2] & 0xFF)));
    }
    // The high bytes repeat the scheme, but after the low bytes of green and blue; the encoder
    // writes in that order too.
    int32_t dh = high - (last[0] >> 8);
    int32_t gh = last[1] >> 8, bh = last[2] >> 8;
    if (sym & 8)
        gh = fold(static_cast<int32_t>(decodeSymbol(d, diff[3])) + clampByte(dh + (last[1] >> 8)));
    if (sym & 32) {
        dh = (dh + (gh - (last[1] >> 8))) / 2;
        bh = fold(static_cast<int32_t>(decodeSymbol(d, diff[5])) + clampByte(dh + (last[2] >> 8)));
    }
    rgb[1] = static_cast<uint16_t>(gh << 8 | gl);
    rgb[2] = static_cast<uint16_t>(bh << 8 | bl);
}

void encodeRgbWith(LazEncoder &e, LazSymbolModel &byteUsed, LazSymbolModel *diff,
                   const uint16_t last[3], const uint16_t rgb[3]) {
    const uint32_t sym = rgbChanges(last, rgb);
    encodeSymbol(e, byteUsed, sym);
    // Stay zero when red's byte is unchanged, which equals the difference the decoder computes.
    int32_t dl = 0, dh = 0;
    if (sym & 1) {
        dl = (rgb[0] & 0xFF) - (last[0] & 0xFF);
        encodeSymbol(e, diff[0], fold(dl));
    }
    if (sym & 2) {
        dh = (rgb[0] >> 8) - (last[0] >> 8);
        encodeSymbol(e, diff[1], fold(dh));
    }
    if (!(sym & 64))
        return;
    if (sym & 4)
        encodeSymbol(e, diff[2], fold((rgb[1] & 0xFF) - clampByte(dl + (last[1] & 0xFF))));
    if (sym & 16) {
        dl = (dl + (rgb[1] & 0xFF) - (last[1] & 0xFF)) / 2;
        encodeSymbol(e, diff[4], fold((rgb[2] & 0xFF) - clampByte(dl + (last[2] & 0xFF))));
    }
    if (sym & 8)
        encodeSymbol(e, diff[3], fold((rgb[1] >> 8) - clampByte(dh + (last[1] >> 8))));
    if (sym & 32) {
        dh = (dh + (rgb[1] >> 8) - (last[1] >> 8)) / 2;
        encodeSymbol(e, diff[5], fold((rgb[2] >> 8) - clampByte(dh + (last[2] >> 8))));
    }
}

void initRgb12(LazRgbCoder &c, const uint8_t *item) {
    for (int i = 0; i < 3; ++i)
        c.last[i] = u16At(item + 2 * i);
    // rgbChanges yields seven bits, hence 128 symbols.
    initSymbolModel(c.byteUsed, 128);
    for (LazSymbolModel &m : c.diff)
        initSymbolModel(m, 256);
}

void decodeRgb12(LazRgbCoder &c, LazDecoder &d, uint8_t *item) {
    uint16_t rgb[3];
    // Decoded into a separate array, because the predictions for green and blue still need the
    // previous colour.
    decodeRgbWith(d, c.byteUsed, c.diff, c.last, rgb);
    for (int i = 0; i < 3; ++i) {
        c.last[i] = rgb[i];
        putU16(item + 2 * i, rgb[i]);
    }
}

void encodeRgb12(LazRgbCoder &c, LazEncoder &e, const uint8_t *item) {
    uint16_t rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = u16At(item + 2 * i);
    encodeRgbWith(e, c.byteUsed, c.diff, c.last, rgb);
    memcpy(c.last, rgb, sizeof rgb);
}

// --- extra bytes ---

void initBytes(LazBytesCoder &c, const uint8_t *item, uint32_t count) {
    // The length set here fixes how many bytes later calls read or write per item; with a count of
    // zero they do nothing.
    c.last.assign(item, item + count);
    c.diff.resize(count);
    for (LazSymbolModel &m : c.diff)
        initSymbolModel(m, 256);
}

void decodeBytes(LazBytesCoder &c, LazDecoder &d, uint8_t *item) {
    for (size_t i = 0; i < c.last.size(); ++i) {
        // A byte is predicted from the same position in the previous item, with a model of its own
        // per position.
        c.last[i] = fold(static_cast<int32_t>(c.last[i] + decodeSymbol(d, c.diff[i])));
        item[i] = c.last[i];
    }
}

void encodeBytes(LazBytesCoder &c, LazEncoder &e, const uint8_t *item) {
    for (size_t i = 0; i < c.last.size(); ++i) {
        encodeSymbol(e, c.diff[i], fold(item[i] - c.last[i]));
        // Updated after coding, so the difference above is still taken from the previous item.
        c.last[i] = item[i];
    }
}

} // namespace pointfiles
