// pointfiles/laz_layered.h: the item coders of LAZ's layered chunks (LAS
// 1.4 point formats 6 to 8 as LASzip's "version 3" items): the 30-byte
// point, RGB (with NIR for format 8) and extra bytes. Each field group has
// its own range-coded layer, so a chunk's layers are independent streams
// whose sizes precede them; a layer whose field never changes in the chunk
// is left out (size 0) and keeps the first point's value. Points predict
// from the last point of their scanner channel: each of the four channels
// has its own state, made from the point before the first switch to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pointfiles/laz_coder.h"
#include "pointfiles/laz_pointwise.h"

namespace pointfiles {

// The fields of a point format 6 record the coder reads.
struct LazPoint14 {
    int32_t x = 0, y = 0, z = 0;
    uint16_t intensity = 0;
    uint8_t returnNumber = 0, numberOfReturns = 0;
    uint8_t classFlags = 0, channel = 0, scanDirection = 0, edge = 0;
    uint8_t classification = 0, userData = 0;
    int16_t scanAngle = 0;
    uint16_t pointSource = 0;
    int64_t gpsTime = 0;        // the bits of the double
    bool gpsTimeChange = false; // the coder's: whether this point's time changed
};

struct LazPoint14Context {
    bool used = false;
    LazPoint14 last;
    uint16_t lastIntensity[8] = {};
    LazMedian5 lastX[12], lastY[12];
    int32_t lastZ[8] = {};
    LazSymbolModel changedValues[8], scannerChannel, returnGpsSame;
    std::vector<LazSymbolModel> numberOfReturns, returnNumber; // 16 each, made when wanted
    LazIntegerCoder dx, dy, z, intensity, scanAngle, pointSource;
    std::vector<LazSymbolModel> classification, flags, userData; // 64 each
    LazGpsTimeCoder gps;
};

struct LazColourContext {
    bool used = false;
    uint16_t last[4] = {};
    LazSymbolModel byteUsed, diff[6], nirUsed, nirDiff[2];
};

struct LazBytesContext {
    bool used = false;
    std::vector<uint8_t> last;
    std::vector<LazSymbolModel> diff;
};

// The point layers, in the order of their sizes in a chunk.
enum LazLayer : uint32_t {
    kLayerXY,
    kLayerZ,
    kLayerClass,
    kLayerFlags,
    kLayerIntensity,
    kLayerScanAngle,
    kLayerUserData,
    kLayerPointSource,
    kLayerGpsTime,
    kPointLayers
};

// One chunk's coder of records of `colourBytes` (0, 6 RGB, 8 RGB and NIR)
// after the 30 bytes, then `extraBytes`.
struct LazLayeredCoder {
    uint32_t colourBytes = 0, extraBytes = 0;
    uint32_t current = 0; // the channel of the last point
    LazPoint14Context points[4];
    LazColourContext colours[4];
    LazBytesContext bytes[4];
    std::vector<LazDecoder> decoders; // one per layer
    std::vector<LazEncoder> encoders;
    std::vector<std::string> streams; // the encoders' bytes
    std::vector<uint8_t> changed;     // per layer: it is coded in this chunk
    // A decoded point came on a channel new in its chunk: the colour and
    // extra bytes of such points are those our coder predicts, which may not
    // be LASzip's (see docs/file-formats.md).
    bool newChannelDecoded = false;
};

// Layers of the chunk: 9, then 1 for RGB or 2 for RGB and NIR, then one per extra byte.
uint32_t lazLayerCount(const LazLayeredCoder &c);

void setLayeredFormat(LazLayeredCoder &c, uint32_t colourBytes, uint32_t extraBytes);

// Starts a chunk from its first record (stored raw before the layers).
void initLayered(LazLayeredCoder &c, const uint8_t *record);

// Decoding: `sizes` of lazLayerCount layers, whose bytes follow one another
// from `data`, already checked to lie within the chunk.
void startLayerDecoders(LazLayeredCoder &c, const uint8_t *data, const uint32_t *sizes);
// Whether a layer decoder read beyond its bytes.
bool layersOverrun(const LazLayeredCoder &c);
void decodeLayered(LazLayeredCoder &c, uint8_t *record);

void startLayerEncoders(LazLayeredCoder &c);
void encodeLayered(LazLayeredCoder &c, const uint8_t *record);
// Appends the layers' sizes and then their bytes to `out`.
void finishLayers(LazLayeredCoder &c, std::string &out);

} // namespace pointfiles
