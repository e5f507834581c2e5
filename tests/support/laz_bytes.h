// tests/support/laz_bytes.h: LAZ files made with our own writer, from
// point records that exercise every field a point format has (returns,
// scanner channels, GPS times that jump between sequences, colours, extra
// bytes), in chunks of any size, fixed or varying.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pointfiles/laz.h"
#include "tests/support/las_bytes.h"

// The bytes of a record of each point format before its extra bytes.
inline uint16_t lazFieldBytes(uint8_t format) {
    static const uint16_t bytes[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
    // The table is indexed directly, so format must be 0 to 10.
    return bytes[format];
}

// `count` records of `format` with `extra` extra bytes, from a fixed seed;
// with `channels` the LAS 1.4 formats switch between scanner channels.
inline std::string lazTestRecords(uint8_t format, uint16_t extra, size_t count, uint32_t seed = 1,
                                  bool channels = true) {
    // Length is also the stride between records: format 3 with 5 extra bytes gives 34 + 5 = 39.
    const uint16_t length = static_cast<uint16_t>(lazFieldBytes(format) + extra);
    std::string out(count * length, '\0');
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state](uint32_t below) {
        // Every draw advances this one state, so adding, dropping or moving a call to next changes
        // the values drawn after it. The low 8 bits are dropped because they repeat soonest in
        // such a generator; below must not be zero.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    int32_t x = 100000, y = -50000, z = 3000;
    // r equal to n makes the first record start a new pulse.
    uint32_t n = 1, r = 1, channel = 0, source = 7;
    double time = 4.0e5;
    double times[2] = {4.0e5, 9.0e8};
    uint16_t rgb[4] = {1000, 2000, 3000, 400};
    const bool extended = format >= 6;
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = reinterpret_cast<uint8_t *>(&out[i * length]);
        if (r >= n) { // a new pulse
            // The limits of 15 and 7 fit the 4-bit and 3-bit return fields packed into byte 14
            // below.
            n = 1 + next(extended ? 15 : 7);
            r = 1;
            x += static_cast<int32_t>(next(2001)) - 1000;
            y += static_cast<int32_t>(next(2001)) - 1000;
            // Now and then a time in the other of two far-apart sequences.
            const int sequence = next(10) == 0 ? 1 : 0;
            times[sequence] += 1e-5 * (1 + next(3));
            time = times[sequence];
            if (next(50) == 0)
                time = times[sequence] += 1e7; // a jump beyond 32 bits of the double
        } else {
            // A further return of the same pulse keeps its time and its base x and y.
            ++r;
        }
        if (next(200) == 0)
            source = next(65536);
        // The channel stays within 0 to 3, the two bits it has in byte 15. Without channels it
        // remains 0.
        if (extended && next(300) == 0 && channels)
            channel = next(4);
        z += static_cast<int32_t>(next(201)) - 100;
        auto put = [p](size_t at, uint64_t v, int bytes) {
            for (int k = 0; k < bytes; ++k)
                p[at + k] = static_cast<uint8_t>(v >> (8 * k));
        };
        // The jitter of 0 to 10 goes only into the stored value, so x itself does not drift
        // between returns.
        put(0, static_cast<uint32_t>(x + static_cast<int32_t>(next(11))), 4);
        put(4, static_cast<uint32_t>(y), 4);
        put(8, static_cast<uint32_t>(z), 4);
        put(12, next(4) == 0 ? 0 : 100 + next(5000), 2);
        uint64_t timeBits;
        memcpy(&timeBits, &time, 8);
        // Tracks the end of the fields written so far, where colours and then extra bytes go.
        size_t at;
        if (!extended) {
            // Return 2 of 3 gives 2 | 3 << 3 = 26, before the two flag bits.
            p[14] = static_cast<uint8_t>(r | n << 3 | next(2) << 6 | (next(20) == 0) << 7);
            p[15] = static_cast<uint8_t>(next(3) == 0 ? 2 : 1 + next(6));
            p[16] = static_cast<uint8_t>(static_cast<int8_t>(static_cast<int>(next(61)) - 30));
            p[17] = static_cast<uint8_t>(next(8) == 0 ? next(256) : 0);
            put(18, source, 2);
            at = 20;
            if (format == 1 || format == 3) {
                put(20, timeBits, 8);
                at = 28;
            }
        } else {
            // Four bits each here: return 2 of 3 gives 2 | 3 << 4 = 50.
            p[14] = static_cast<uint8_t>(r | n << 4);
            p[15] =
                static_cast<uint8_t>(next(16) | channel << 4 | next(2) << 6 | (next(20) == 0) << 7);
            p[16] = static_cast<uint8_t>(next(3) == 0 ? 2 : next(40));
            p[17] = static_cast<uint8_t>(next(8) == 0 ? next(256) : 0);
            put(18,
                static_cast<uint16_t>(static_cast<int16_t>(static_cast<int>(next(30001)) - 15000)),
                2);
            put(20, source, 2);
            put(22, timeBits, 8);
            at = 30;
        }
        const bool colour = format == 2 || format == 3 || format == 7 || format == 8;
        if (colour) {
            // About a quarter of the records repeat the last colour; the others step each value by
            // -256 to 255, wrapping at 16 bits.
            if (next(4) != 0)
                for (uint16_t &c : rgb)
                    c = static_cast<uint16_t>(c + next(512) - 256);
            // Grey affects only what is stored; rgb keeps its three values for the next record.
            const bool grey = next(5) == 0;
            for (int k = 0; k < 3; ++k)
                put(at + 2 * k, grey ? rgb[0] : rgb[k], 2);
            at += 6;
            if (format == 8) {
                put(at, rgb[3], 2);
                at += 2;
            }
        }
        // The first extra byte counts records modulo 256, so record 300 holds 44; the others are
        // mostly a constant 9.
        for (uint16_t k = 0; k < extra; ++k)
            p[at + k] = static_cast<uint8_t>(k == 0 ? i : next(4) == 0 ? next(256) : 9);
    }
    return out;
}

// A LAZ file of `records` (of `format`, `extra` extra bytes) in chunks of
// `chunkSize`; with `chunkSizes` the chunks vary and hold those counts.
inline std::string lazFileBytes(uint8_t format, uint16_t extra, const std::string &records,
                                uint32_t chunkSize, const std::vector<uint32_t> &chunkSizes = {}) {
    const uint16_t length = static_cast<uint16_t>(lazFieldBytes(format) + extra);
    const size_t count = records.size() / length;
    LasLayout layout;
    layout.minor = format >= 6 ? 4 : 2;
    layout.format = static_cast<uint8_t>(format);
    layout.recordLength = length;
    // No records are put in the layout, so lasBytes returns a bare header and the count has to be
    // stated here.
    layout.statedCount = static_cast<int64_t>(count);
    layout.scale[0] = layout.scale[1] = layout.scale[2] = 0.001;
    const std::string las = lasBytes(layout);
    pointfiles::LazRecord record;
    record.compressor =
        format >= 6 ? pointfiles::kLazLayeredChunked : pointfiles::kLazPointwiseChunked;
    record.chunkSize = chunkSizes.empty() ? chunkSize : pointfiles::kLazVariableChunks;
    record.items = pointfiles::lazItemsOf(format, length);
    std::string body;
    std::vector<pointfiles::LazChunkEntry> chunks;
    pointfiles::LazChunkCoder coder;
    pointfiles::setLazCoder(coder, record, length);
    size_t done = 0, chunk = 0;
    while (done < count) {
        // Varying sizes are used in rotation and the last chunk is cut short: {3, 5} over 10
        // records gives 3, 5, 2. A fixed chunkSize must be above zero, or done never advances.
        const size_t in = chunkSizes.empty() ? chunkSize : chunkSizes[chunk++ % chunkSizes.size()];
        const size_t take = in < count - done ? in : count - done;
        for (size_t i = 0; i < take; ++i)
            pointfiles::encodeLazRecord(
                coder, reinterpret_cast<const uint8_t *>(&records[(done + i) * length]));
        // Ends the chunk; the same coder then takes the next one without another setLazCoder.
        const std::string bytes = pointfiles::finishLazChunk(coder);
        chunks.push_back({take, bytes.size()});
        body += bytes;
        done += take;
    }
    // Built once just for its length, since the chunk table's position is header plus body. This
    // relies on the header's length not depending on the position passed.
    const std::string header = pointfiles::lazHeaderBytes(las, record, 0);
    const std::string file = pointfiles::lazHeaderBytes(las, record, header.size() + body.size());
    return file + body + pointfiles::lazChunkTableBytes(chunks, !chunkSizes.empty());
}
