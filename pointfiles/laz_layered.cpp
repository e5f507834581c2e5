/*
 * Codes one LAS record at a time into separate range-coded layers, or rebuilds it from them, by
 * predicting each field from the last point of the same scanner channel. initLayered seeds the
 * state from a chunk's raw first record, after which decoding runs startLayerDecoders, then
 * decodeLayered per point, and encoding runs startLayerEncoders, encodeLayered per point, then
 * finishLayers. Both directions share the channel contexts in LazLayeredCoder and must pick the
 * same model and update the same state in the same order, or the rest of the chunk decodes to
 * different values. A change to a context, an index or a step in decodeLayered therefore needs its
 * mirror in encodeLayered.
 */
#include "pointfiles/laz_layered.h"

#include <cstring>

#include "pointfiles/byte_order.h"
#include "pointfiles/laz_tables.h"

namespace pointfiles {

namespace {

// Adds through uint32_t because signed overflow is undefined: 2147483647 + 1 gives -2147483648,
// and wrapSub undoes it, so differences between far-apart coordinates survive the round trip.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// Keeps a byte difference modulo 256: going from 250 to 3 is coded as fold(-247) = 9, and the
// decoder gets fold(250 + 9) = 3.
uint8_t fold(int32_t v) { return static_cast<uint8_t>(v); }

// Unpacks the 30 little fields' bytes at fixed offsets. Byte 15 packs four of them: 0x51 gives
// classFlags 1, channel 1, scanDirection 1 and edge 0. putPoint must stay its exact inverse.
LazPoint14 pointOf(const uint8_t *r) {
    LazPoint14 p;
    p.x = static_cast<int32_t>(u32At(r));
    p.y = static_cast<int32_t>(u32At(r + 4));
    p.z = static_cast<int32_t>(u32At(r + 8));
    p.intensity = u16At(r + 12);
    p.returnNumber = r[14] & 15;
    p.numberOfReturns = r[14] >> 4;
    p.classFlags = r[15] & 15;
    p.channel = r[15] >> 4 & 3;
    p.scanDirection = r[15] >> 6 & 1;
    p.edge = r[15] >> 7;
    p.classification = r[16];
    p.userData = r[17];
    p.scanAngle = static_cast<int16_t>(u16At(r + 18));
    p.pointSource = u16At(r + 20);
    // The time stays an integer holding the double's bits, so comparing two times is exact and no
    // rounding can creep in.
    p.gpsTime = static_cast<int64_t>(u32At(r + 22) | static_cast<uint64_t>(u32At(r + 26)) << 32);
    return p;
}

void putPoint(const LazPoint14 &p, uint8_t *r) {
    putU32(r, static_cast<uint32_t>(p.x));
    putU32(r + 4, static_cast<uint32_t>(p.y));
    putU32(r + 8, static_cast<uint32_t>(p.z));
    putU16(r + 12, p.intensity);
    r[14] = static_cast<uint8_t>(p.returnNumber | p.numberOfReturns << 4);
    r[15] =
        static_cast<uint8_t>(p.classFlags | p.channel << 4 | p.scanDirection << 6 | p.edge << 7);
    r[16] = p.classification;
    r[17] = p.userData;
    putU16(r + 18, static_cast<uint16_t>(p.scanAngle));
    putU16(r + 20, p.pointSource);
    const uint64_t t = static_cast<uint64_t>(p.gpsTime);
    putU32(r + 22, static_cast<uint32_t>(t));
    putU32(r + 26, static_cast<uint32_t>(t >> 32));
}

// Sets up a model on its first use, with symbols == 0 marking one not yet made. Clearing the
// vector is thus enough to reset the whole group for a new chunk. The caller keeps index below
// count; nothing here checks it.
LazSymbolModel &lazyModel(std::vector<LazSymbolModel> &models, uint32_t count, uint32_t index,
                          uint32_t symbols) {
    if (models.empty())
        models.resize(count);
    LazSymbolModel &m = models[index];
    if (m.symbols == 0)
        initSymbolModel(m, symbols);
    return m;
}

// Context from the bit length k of earlier corrections: k rounded down to even and capped at
// limit, plus 1 for a single-return pulse. With limit 20, n = 1 and k = 7 give 7, and k = 25 gives
// 21, the highest value, hence the 22 contexts of dy; limit 18 likewise needs the 20 of z.
uint32_t kContext(uint32_t n, uint32_t k, uint32_t limit) {
    return (n == 1) + (k < limit ? k & ~1u : limit);
}

// Makes a channel's state fresh, with `from` as its previous point. `from` may be another
// channel's last point but must not be c.last's own stale value, as the predictions for height,
// intensity and time are all taken from it.
void initPointContext(LazPoint14Context &c, const LazPoint14 &from) {
    c.used = true;
    for (LazSymbolModel &m : c.changedValues)
        initSymbolModel(m, 128);
    // Three symbols suffice because a switch always goes to one of the three other channels.
    initSymbolModel(c.scannerChannel, 3);
    // Thirteen symbols cover the steps of +2 to +14 modulo 16; 0, +1 and +15 have codes of their
    // own in the changed-values symbol.
    initSymbolModel(c.returnGpsSame, 13);
    c.numberOfReturns.clear();
    c.returnNumber.clear();
    initIntegerCoder(c.dx, 32, 2);
    initIntegerCoder(c.dy, 32, 22);
    initIntegerCoder(c.z, 32, 20);
    initIntegerCoder(c.intensity, 16, 4);
    initIntegerCoder(c.scanAngle, 16, 2);
    initIntegerCoder(c.pointSource, 16);
    c.classification.clear();
    c.flags.clear();
    c.userData.clear();
    initGpsTimeState(c.gps, from.gpsTime, true);
    for (int i = 0; i < 12; ++i)
        c.lastX[i] = c.lastY[i] = LazMedian5{};
    for (int i = 0; i < 8; ++i) {
        c.lastIntensity[i] = from.intensity;
        c.lastZ[i] = from.z;
    }
    c.last = from;
    // The copied flag describes a point of the other channel, so it is cleared: a new channel
    // starts as if its time had not just changed.
    c.last.gpsTimeChange = false;
}

void initColourContext(LazColourContext &c, const uint16_t from[4]) {
    c.used = true;
    memcpy(c.last, from, sizeof c.last);
    initSymbolModel(c.byteUsed, 128);
    for (LazSymbolModel &m : c.diff)
        initSymbolModel(m, 256);
    initSymbolModel(c.nirUsed, 4);
    initSymbolModel(c.nirDiff[0], 256);
    initSymbolModel(c.nirDiff[1], 256);
}

void initBytesContext(LazBytesContext &c, const std::vector<uint8_t> &from) {
    c.used = true;
    c.last = from;
    c.diff.resize(from.size());
    for (LazSymbolModel &m : c.diff)
        initSymbolModel(m, 256);
}

uint32_t colourLayers(const LazLayeredCoder &c) {
    return c.colourBytes == 8 ? 2 : c.colourBytes == 6 ? 1 : 0;
}

// The other items follow the point's channel; a channel new in the chunk
// starts from the last values of the channel before it.
void switchItemContexts(LazLayeredCoder &c, uint32_t from, uint32_t to) {
    if (c.colourBytes && !c.colours[to].used)
        initColourContext(c.colours[to], c.colours[from].last);
    if (c.extraBytes && !c.bytes[to].used)
        initBytesContext(c.bytes[to], c.bytes[from].last);
}

} // namespace

// For example, RGB with NIR and 3 extra bytes make 9 + 2 + 3 = 14 layers. Encoders, decoders and
// the size table are all sized by this, so the format must not change within a chunk.
uint32_t lazLayerCount(const LazLayeredCoder &c) {
    return kPointLayers + colourLayers(c) + c.extraBytes;
}

// Comes before initLayered, which uses these widths to find the colours and extra bytes in the
// record.
void setLayeredFormat(LazLayeredCoder &c, uint32_t colourBytes, uint32_t extraBytes) {
    c.colourBytes = colourBytes;
    c.extraBytes = extraBytes;
}

void initLayered(LazLayeredCoder &c, const uint8_t *record) {
    const LazPoint14 first = pointOf(record);
    // Only the first record's channel gets a state now; the others are marked unused so that stale
    // state from an earlier chunk is replaced at the first switch to them.
    for (int i = 0; i < 4; ++i)
        c.points[i].used = c.colours[i].used = c.bytes[i].used = false;
    c.current = first.channel;
    initPointContext(c.points[c.current], first);
    if (c.colourBytes) {
        uint16_t colour[4] = {};
        for (uint32_t i = 0; i < c.colourBytes / 2; ++i)
            colour[i] = u16At(record + 30 + 2 * i);
        initColourContext(c.colours[c.current], colour);
    }
    if (c.extraBytes) {
        const uint8_t *extra = record + 30 + c.colourBytes;
        initBytesContext(c.bytes[c.current], std::vector<uint8_t>(extra, extra + c.extraBytes));
    }
}

// A zero size becomes changed = 0, which makes decodeLayered leave that field at its previous
// value. `sizes` must hold lazLayerCount entries, and the bytes at `data` must outlive the
// decoding, since the decoders point into them.
void startLayerDecoders(LazLayeredCoder &c, const uint8_t *data, const uint32_t *sizes) {
    const uint32_t layers = lazLayerCount(c);
    c.decoders.resize(layers);
    c.changed.assign(layers, 0);
    for (uint32_t i = 0; i < layers; ++i) {
        // The first layer is read even when a damaged chunk gives it no
        // bytes: its decoder then reads beyond them, and is overrun.
        c.changed[i] = sizes[i] != 0;
        initDecoder(c.decoders[i], data, sizes[i]);
        data += sizes[i];
    }
}

// Starting a decoder already reads four bytes, so an empty layer is overrun from the outset; that
// counts only for the coordinates' layer, which is decoded regardless.
bool layersOverrun(const LazLayeredCoder &c) {
    // Layers without bytes are not decoded, the coordinates' always.
    for (size_t i = 0; i < c.decoders.size(); ++i)
        if (c.decoders[i].overrun && (c.changed[i] || i == kLayerXY))
            return true;
    return false;
}

void decodeLayered(LazLayeredCoder &c, uint8_t *record) {
    LazDecoder &xy = c.decoders[kLayerXY];
    const uint32_t before = c.current;
    LazPoint14Context *p = &c.points[c.current];
    // Picks one of 8 models from the previous point: 1 for a first return, 2 for a last return, 4
    // if its time changed. A single return with a new time gives 7. It uses the old channel's
    // point, as the new channel is not known yet.
    const uint32_t lpr = (p->last.returnNumber == 1) +
                         (p->last.returnNumber >= p->last.numberOfReturns ? 2 : 0) +
                         (p->last.gpsTimeChange ? 4 : 0);
    // One 7-bit symbol says what differs: 64 channel, 32 point source, 16 time, 8 scan angle, 4
    // number of returns, and the low two bits how the return number moved.
    const uint32_t changed = decodeSymbol(xy, p->changedValues[lpr]);
    if (changed & 64) {
        // The symbol is the distance to the new channel less one: from channel 3, symbol 0 gives
        // (3 + 0 + 1) % 4 = 0.
        const uint32_t channel = (c.current + decodeSymbol(xy, p->scannerChannel) + 1) % 4;
        if (!c.points[channel].used) {
            initPointContext(c.points[channel], p->last);
            // Once set, the flag stays set across chunks, as initLayered does not clear it.
            c.newChannelDecoded = c.newChannelDecoded || c.colourBytes != 0 || c.extraBytes != 0;
        }
        c.current = channel;
        p = &c.points[channel];
        // A state just copied from another channel still carries that channel's number, which
        // putPoint would otherwise write out.
        p->last.channel = static_cast<uint8_t>(channel);
    }
    // From here the previous point is edited in place into the new one, so a field that is not
    // decoded keeps its value. Old values needed as contexts, such as lastN and lastR, must be
    // saved before they are overwritten.
    LazPoint14 &last = p->last;
    const bool sourceChange = changed & 32, gpsChange = changed & 16, angleChange = changed & 8;
    const uint32_t lastN = last.numberOfReturns, lastR = last.returnNumber;
    uint32_t n = lastN, r = lastR;
    if (changed & 4) {
        n = decodeSymbol(xy, lazyModel(p->numberOfReturns, 16, lastN, 16));
        last.numberOfReturns = static_cast<uint8_t>(n);
    }
    // 1 is one return further, 2 is one back (+15 modulo 16), and 3 is anything else: the number
    // itself if the time changed, otherwise a step of 2 to 14.
    switch (changed & 3) {
    case 1:
        r = (lastR + 1) % 16;
        break;
    case 2:
        r = (lastR + 15) % 16;
        break;
    case 3:
        if (gpsChange)
            r = decodeSymbol(xy, lazyModel(p->returnNumber, 16, lastR, 16));
        else
            r = (lastR + decodeSymbol(xy, p->returnGpsSame) + 2) % 16;
        break;
    default:
        break;
    }
    last.returnNumber = static_cast<uint8_t>(r);
    const uint32_t m = kLazReturnMap16[n][r], l = lazReturnLevel16(n, r);
    // 2 for a first return plus 1 for a last one, so 3 means the only return of its pulse.
    const uint32_t cpr = (r == 1 ? 2 : 0) + (r >= n ? 1 : 0);
    const uint32_t medianAt = m << 1 | gpsChange;

    // The decoded value is the step from the previous x, predicted by the median of recent steps
    // in a similar situation. Decoding also sets dx.k, which the contexts of y and z use, so x, y
    // and z must keep this order.
    int32_t diff = decodeInteger(p->dx, xy, medianOf(p->lastX[medianAt]), n == 1);
    last.x = wrapAdd(last.x, diff);
    addToMedian(p->lastX[medianAt], diff);
    diff = decodeInteger(p->dy, xy, medianOf(p->lastY[medianAt]), kContext(n, p->dx.k, 20));
    last.y = wrapAdd(last.y, diff);
    addToMedian(p->lastY[medianAt], diff);
    if (c.changed[kLayerZ]) {
        // Height is predicted from the last height at the same return level, not from a step. Its
        // context averages the bit lengths of the x and y corrections: 9 and 12 give 10.
        last.z = decodeInteger(p->z, c.decoders[kLayerZ], p->lastZ[l],
                               kContext(n, (p->dx.k + p->dy.k) / 2, 18));
        p->lastZ[l] = last.z;
    }
    if (c.changed[kLayerClass]) {
        // The old class's low five bits, doubled, plus 1 for an only return, stay below 64: class
        // 2 with cpr 3 gives 5.
        const uint32_t ccc = ((last.classification & 0x1Fu) << 1) + (cpr == 3 ? 1 : 0);
        last.classification = static_cast<uint8_t>(
            decodeSymbol(c.decoders[kLayerClass], lazyModel(p->classification, 64, ccc, 256)));
    }
    if (c.changed[kLayerFlags]) {
        const uint32_t lastFlags = last.edge << 5 | last.scanDirection << 4 | last.classFlags;
        const uint32_t flags =
            decodeSymbol(c.decoders[kLayerFlags], lazyModel(p->flags, 64, lastFlags, 64));
        last.edge = flags >> 5 & 1;
        last.scanDirection = flags >> 4 & 1;
        last.classFlags = flags & 15;
    }
    if (c.changed[kLayerIntensity]) {
        // Intensity is predicted from the last point of like return position and time change, so
        // the eight remembered values are kept apart from last.intensity.
        const uint32_t at = cpr << 1 | gpsChange;
        last.intensity = static_cast<uint16_t>(
            decodeInteger(p->intensity, c.decoders[kLayerIntensity], p->lastIntensity[at], cpr));
        p->lastIntensity[at] = last.intensity;
    }
    if (c.changed[kLayerScanAngle] && angleChange)
        last.scanAngle = static_cast<int16_t>(
            decodeInteger(p->scanAngle, c.decoders[kLayerScanAngle], last.scanAngle, gpsChange));
    if (c.changed[kLayerUserData])
        last.userData = static_cast<uint8_t>(decodeSymbol(
            c.decoders[kLayerUserData], lazyModel(p->userData, 64, last.userData / 4, 256)));
    if (c.changed[kLayerPointSource] && sourceChange)
        last.pointSource = static_cast<uint16_t>(
            decodeInteger(p->pointSource, c.decoders[kLayerPointSource], last.pointSource));
    // The time coder keeps several recent times of its own; the entry it has just made current is
    // this point's time.
    if (c.changed[kLayerGpsTime] && gpsChange) {
        decodeGpsTimeSequences(p->gps, c.decoders[kLayerGpsTime], true);
        last.gpsTime = p->gps.lastTime[p->gps.last];
    }
    putPoint(last, record);
    // Remembered for the lpr context of the channel's next point.
    last.gpsTimeChange = gpsChange;

    // Runs after the point, once the channel is settled, and before the colours and extra bytes
    // are read from that channel's state.
    if (c.current != before)
        switchItemContexts(c, before, c.current);
    // The index advances past a layer even when it is empty, so that later items still meet their
    // own decoder.
    uint32_t layer = kPointLayers;
    if (c.colourBytes) {
        LazColourContext &k = c.colours[c.current];
        if (c.changed[layer]) {
            uint16_t rgb[3];
            decodeRgbWith(c.decoders[layer], k.byteUsed, k.diff, k.last, rgb);
            // Copies only the three colours; last[3] holds the NIR value, which has its own layer.
            memcpy(k.last, rgb, sizeof rgb);
        }
        ++layer;
        if (c.colourBytes == 8) {
            if (c.changed[layer]) {
                LazDecoder &d = c.decoders[layer];
                const uint32_t sym = decodeSymbol(d, k.nirUsed);
                // The two bytes are coded apart, with no carry between them: low byte 0xFE plus a
                // difference of 5 becomes 0x03 and the high byte stays unless bit 2 of the
                // symbol's value is set.
                uint32_t low = k.last[3] & 0xFF, high = k.last[3] >> 8;
                if (sym & 1)
                    low = fold(static_cast<int32_t>(decodeSymbol(d, k.nirDiff[0]) + low));
                if (sym & 2)
                    high = fold(static_cast<int32_t>(decodeSymbol(d, k.nirDiff[1]) + high));
                k.last[3] = static_cast<uint16_t>(high << 8 | low);
            }
            ++layer;
        }
        // Written from the remembered values, so a colour whose layer is empty is still repeated
        // in the record.
        for (uint32_t i = 0; i < c.colourBytes / 2; ++i)
            putU16(record + 30 + 2 * i, k.last[i]);
    }
    if (c.extraBytes) {
        LazBytesContext &b = c.bytes[c.current];
        uint8_t *extra = record + 30 + c.colourBytes;
        for (uint32_t i = 0; i < c.extraBytes; ++i, ++layer) {
            if (c.changed[layer])
                b.last[i] = fold(
                    static_cast<int32_t>(b.last[i] + decodeSymbol(c.decoders[layer], b.diff[i])));
            extra[i] = b.last[i];
        }
    }
}

void startLayerEncoders(LazLayeredCoder &c) {
    const uint32_t layers = lazLayerCount(c);
    // The encoders append to these strings through pointers, so the vector is sized first and must
    // not be resized until finishLayers is done.
    c.streams.assign(layers, std::string());
    c.encoders.resize(layers);
    for (uint32_t i = 0; i < layers; ++i)
        initEncoder(c.encoders[i], c.streams[i]);
    c.changed.assign(layers, 0);
    // The coordinates' layers are always written.
    c.changed[kLayerXY] = c.changed[kLayerZ] = 1;
}

void encodeLayered(LazLayeredCoder &c, const uint8_t *record) {
    const LazPoint14 item = pointOf(record);
    LazEncoder &xy = c.encoders[kLayerXY];
    const uint32_t before = c.current;
    LazPoint14Context *p = &c.points[c.current];
    const uint32_t lpr = (p->last.returnNumber == 1) +
                         (p->last.returnNumber >= p->last.numberOfReturns ? 2 : 0) +
                         (p->last.gpsTimeChange ? 4 : 0);
    const uint32_t channel = item.channel;
    // Compares with the point the decoder will hold after the switch: the target channel's last if
    // it has one, otherwise the current channel's, from which the new state will be copied.
    const LazPoint14 *last = &p->last;
    if (channel != c.current && c.points[channel].used)
        last = &c.points[channel].last;
    const bool sourceChange = item.pointSource != last->pointSource;
    const bool gpsChange = item.gpsTime != last->gpsTime;
    const bool angleChange = item.scanAngle != last->scanAngle;
    const uint32_t lastN = last->numberOfReturns, lastR = last->returnNumber;
    const uint32_t n = item.numberOfReturns, r = item.returnNumber;
    uint32_t changed = (channel != c.current) << 6 | sourceChange << 5 | gpsChange << 4 |
                       angleChange << 3 | (n != lastN) << 2;
    // Neighbours wrap modulo 16, so going from 15 to 0 counts as +1. From 5, a return number of 6
    // gives 1, 4 gives 2 and 2 gives 3.
    if (r != lastR)
        changed |= r == (lastR + 1) % 16 ? 1 : r == (lastR + 15) % 16 ? 2 : 3;
    encodeSymbol(xy, p->changedValues[lpr], changed);
    if (channel != c.current) {
        const int32_t diff = static_cast<int32_t>(channel) - static_cast<int32_t>(c.current);
        // Maps the other three channels to 0 to 2: from 3 to 0 the difference is -3, coded as 0;
        // from 0 to 2 it is 2, coded as 1.
        encodeSymbol(xy, p->scannerChannel, static_cast<uint32_t>(diff > 0 ? diff - 1 : diff + 3));
        if (!c.points[channel].used)
            initPointContext(c.points[channel], p->last);
        c.current = channel;
        p = &c.points[channel];
        last = &p->last;
    }
    if (changed & 4)
        encodeSymbol(xy, lazyModel(p->numberOfReturns, 16, lastN, 16), n);
    if ((changed & 3) == 3) {
        if (gpsChange) {
            encodeSymbol(xy, lazyModel(p->returnNumber, 16, lastR, 16), r);
        } else {
            // The inverse of the decoder's step: from 5 to 2 the difference is -3, coded as 11,
            // and (5 + 11 + 2) % 16 is 2 again.
            const int32_t diff = static_cast<int32_t>(r) - static_cast<int32_t>(lastR);
            encodeSymbol(xy, p->returnGpsSame,
                         static_cast<uint32_t>(diff > 1 ? diff - 2 : diff + 14));
        }
    }
    const uint32_t m = kLazReturnMap16[n][r], l = lazReturnLevel16(n, r);
    const uint32_t cpr = (r == 1 ? 2 : 0) + (r >= n ? 1 : 0);
    const uint32_t medianAt = m << 1 | gpsChange;

    int32_t diff = wrapSub(item.x, last->x);
    encodeInteger(p->dx, xy, medianOf(p->lastX[medianAt]), diff, n == 1);
    addToMedian(p->lastX[medianAt], diff);
    diff = wrapSub(item.y, last->y);
    encodeInteger(p->dy, xy, medianOf(p->lastY[medianAt]), diff, kContext(n, p->dx.k, 20));
    addToMedian(p->lastY[medianAt], diff);
    encodeInteger(p->z, c.encoders[kLayerZ], p->lastZ[l], item.z,
                  kContext(n, (p->dx.k + p->dy.k) / 2, 18));
    p->lastZ[l] = item.z;

    // Which fields stay constant is known only at the chunk's end, so class, flags, intensity and
    // user data are encoded for each point while `changed` records whether a value ever differed.
    // Point source, scan angle and time are coded only for points flagged in the changed-values
    // symbol, just as the decoder reads them.
    const uint32_t ccc = ((last->classification & 0x1Fu) << 1) + (cpr == 3 ? 1 : 0);
    encodeSymbol(c.encoders[kLayerClass], lazyModel(p->classification, 64, ccc, 256),
                 item.classification);
    c.changed[kLayerClass] |= item.classification != last->classification;
    const uint32_t lastFlags = last->edge << 5 | last->scanDirection << 4 | last->classFlags;
    const uint32_t flags = item.edge << 5 | item.scanDirection << 4 | item.classFlags;
    encodeSymbol(c.encoders[kLayerFlags], lazyModel(p->flags, 64, lastFlags, 64), flags);
    c.changed[kLayerFlags] |= flags != lastFlags;
    const uint32_t at = cpr << 1 | gpsChange;
    encodeInteger(p->intensity, c.encoders[kLayerIntensity], p->lastIntensity[at], item.intensity,
                  cpr);
    p->lastIntensity[at] = item.intensity;
    c.changed[kLayerIntensity] |= item.intensity != last->intensity;
    if (angleChange) {
        encodeInteger(p->scanAngle, c.encoders[kLayerScanAngle], last->scanAngle, item.scanAngle,
                      gpsChange);
        c.changed[kLayerScanAngle] = 1;
    }
    encodeSymbol(c.encoders[kLayerUserData], lazyModel(p->userData, 64, last->userData / 4, 256),
                 item.userData);
    c.changed[kLayerUserData] |= item.userData != last->userData;
    if (sourceChange) {
        encodeInteger(p->pointSource, c.encoders[kLayerPointSource], last->pointSource,
                      item.pointSource);
        c.changed[kLayerPointSource] = 1;
    }
    if (gpsChange) {
        encodeGpsTimeSequences(p->gps, c.encoders[kLayerGpsTime], item.gpsTime, true);
        c.changed[kLayerGpsTime] = 1;
    }
    // Must follow the last use of `last`, which points at this same object.
    p->last = item;
    p->last.gpsTimeChange = gpsChange;

    if (c.current != before)
        switchItemContexts(c, before, c.current);
    uint32_t layer = kPointLayers;
    if (c.colourBytes) {
        LazColourContext &k = c.colours[c.current];
        uint16_t colour[4] = {};
        for (uint32_t i = 0; i < c.colourBytes / 2; ++i)
            colour[i] = u16At(record + 30 + 2 * i);
        encodeRgbWith(c.encoders[layer], k.byteUsed, k.diff, k.last, colour);
        // Only the 6 bytes of RGB decide this layer; NIR is judged separately below. k.last is
        // replaced after both, as each predicts from it.
        c.changed[layer] |= memcmp(colour, k.last, 6) != 0;
        ++layer;
        if (c.colourBytes == 8) {
            const uint32_t low = colour[3] & 0xFF, high = colour[3] >> 8;
            const uint32_t lastLow = k.last[3] & 0xFF, lastHigh = k.last[3] >> 8;
            const uint32_t sym = (low != lastLow) | (high != lastHigh) << 1;
            encodeSymbol(c.encoders[layer], k.nirUsed, sym);
            if (sym & 1)
                encodeSymbol(c.encoders[layer], k.nirDiff[0],
                             fold(static_cast<int32_t>(low - lastLow)));
            if (sym & 2)
                encodeSymbol(c.encoders[layer], k.nirDiff[1],
                             fold(static_cast<int32_t>(high - lastHigh)));
            c.changed[layer] |= sym != 0;
            ++layer;
        }
        memcpy(k.last, colour, sizeof k.last);
    }
    if (c.extraBytes) {
        LazBytesContext &b = c.bytes[c.current];
        const uint8_t *extra = record + 30 + c.colourBytes;
        for (uint32_t i = 0; i < c.extraBytes; ++i, ++layer) {
            encodeSymbol(c.encoders[layer], b.diff[i], fold(extra[i] - b.last[i]));
            c.changed[layer] |= extra[i] != b.last[i];
            b.last[i] = extra[i];
        }
    }
}

// An unchanged layer is emptied, so its size of 0 tells the decoder to skip it. Finishing comes
// before measuring because finishEncoder still adds bytes, and the sizes for the whole chunk
// precede the first layer's bytes.
void finishLayers(LazLayeredCoder &c, std::string &out) {
    const uint32_t layers = lazLayerCount(c);
    for (uint32_t i = 0; i < layers; ++i) {
        if (c.changed[i])
            finishEncoder(c.encoders[i]);
        else
            c.streams[i].clear();
        uint8_t size[4];
        putU32(size, static_cast<uint32_t>(c.streams[i].size()));
        out.append(reinterpret_cast<const char *>(size), 4);
    }
    for (uint32_t i = 0; i < layers; ++i)
        out += c.streams[i];
}

} // namespace pointfiles
