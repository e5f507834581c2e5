// pointfiles/laz_pointwise.h: the item coders of LAZ's pointwise chunks
// (LAS point formats 0 to 5 as LASzip's "version 2" items): the 20-byte
// point, the GPS time, RGB colour and extra bytes. Each item predicts from
// the previous point of its chunk: a chunk's first point is stored raw and
// starts every item (initItem), and every later point is coded item after
// item in one range-coded stream. Encoder and decoder share the state, so a
// round trip through both restores the records byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "pointfiles/laz_coder.h"

namespace pointfiles {

// Median of the last five values, kept sorted as they arrive.
struct LazMedian5 {
    int32_t values[5] = {0, 0, 0, 0, 0};
    bool high = true;
};
void addToMedian(LazMedian5 &m, int32_t v);
inline int32_t medianOf(const LazMedian5 &m) { return m.values[2]; }

// The 20 bytes of point formats 0 to 5 before their further fields.
struct LazPoint10Coder {
    uint8_t last[20] = {};
    uint16_t lastIntensity[16] = {};
    LazMedian5 lastXDiff[16], lastYDiff[16];
    int32_t lastHeight[8] = {};
    LazSymbolModel changedValues;
    LazIntegerCoder intensity, pointSource, dx, dy, z;
    LazSymbolModel scanAngle[2];
    // Made when first wanted: one model per previous value.
    std::vector<LazSymbolModel> bitByte, classification, userData;
};

struct LazGpsTimeCoder {
    uint32_t last = 0, next = 0;
    int64_t lastTime[4] = {};
    int32_t lastDiff[4] = {};
    int32_t extremeCount[4] = {};
    LazSymbolModel multi, zeroDiff;
    LazIntegerCoder time;
};

struct LazRgbCoder {
    uint16_t last[3] = {};
    LazSymbolModel byteUsed, diff[6];
};

struct LazBytesCoder {
    std::vector<uint8_t> last;
    std::vector<LazSymbolModel> diff;
};

void initPoint10(LazPoint10Coder &c, const uint8_t *item);
void decodePoint10(LazPoint10Coder &c, LazDecoder &d, uint8_t *item);
void encodePoint10(LazPoint10Coder &c, LazEncoder &e, const uint8_t *item);

void initGpsTime11(LazGpsTimeCoder &c, const uint8_t *item);
void decodeGpsTime11(LazGpsTimeCoder &c, LazDecoder &d, uint8_t *item);
void encodeGpsTime11(LazGpsTimeCoder &c, LazEncoder &e, const uint8_t *item);

void initRgb12(LazRgbCoder &c, const uint8_t *item);
void decodeRgb12(LazRgbCoder &c, LazDecoder &d, uint8_t *item);
void encodeRgb12(LazRgbCoder &c, LazEncoder &e, const uint8_t *item);

void initBytes(LazBytesCoder &c, const uint8_t *item, uint32_t count);
void decodeBytes(LazBytesCoder &c, LazDecoder &d, uint8_t *item);
void encodeBytes(LazBytesCoder &c, LazEncoder &e, const uint8_t *item);

// Shared with the layered coders: the colour coding of one point, given
// the previous colour, and the GPS time's sequences (the layered ones have
// no "unchanged" symbol: their point layer says when the time changed).
uint32_t rgbChanges(const uint16_t last[3], const uint16_t rgb[3]);
void decodeRgbWith(LazDecoder &d, LazSymbolModel &byteUsed, LazSymbolModel *diff,
                   const uint16_t last[3], uint16_t rgb[3]);
void encodeRgbWith(LazEncoder &e, LazSymbolModel &byteUsed, LazSymbolModel *diff,
                   const uint16_t last[3], const uint16_t rgb[3]);
void decodeGpsTimeSequences(LazGpsTimeCoder &c, LazDecoder &d, bool layered);
void encodeGpsTimeSequences(LazGpsTimeCoder &c, LazEncoder &e, int64_t time, bool layered);
void initGpsTimeState(LazGpsTimeCoder &c, int64_t time, bool layered);

} // namespace pointfiles
