// tests/support/las_bytes.h: small LAS files built byte by byte, so that a
// test states exactly which field is wrong.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A LAS file of `records` (stored integers), every field settable.
struct LasLayout {
    uint8_t major = 1, minor = 2;
    uint8_t format = 0;
    uint16_t recordLength = 20;
    double scale[3] = {0.01, 0.01, 0.01};
    double offset[3] = {0, 0, 0};
    std::vector<std::array<int32_t, 3>> records;
    int64_t statedCount = -1; // the header's count; -1: the number of records
    // The bytes of record i after its coordinates, where given (cut to the record).
    std::vector<std::string> tails;
};

inline void putLe(std::string &b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
}

inline void putDouble(std::string &b, size_t at, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    putLe(b, at, bits, 8);
}

inline std::string lasBytes(const LasLayout &s) {
    const size_t headerSize = s.minor <= 2 ? 227 : s.minor == 3 ? 235 : 375;
    std::string b(headerSize, '\0');
    std::memcpy(&b[0], "LASF", 4);
    b[24] = static_cast<char>(s.major);
    b[25] = static_cast<char>(s.minor);
    putLe(b, 94, headerSize, 2);
    putLe(b, 96, headerSize, 4);
    b[104] = static_cast<char>(s.format);
    putLe(b, 105, s.recordLength, 2);
    const uint64_t count = s.statedCount < 0 ? s.records.size() : uint64_t(s.statedCount);
    if (s.format < 6)
        putLe(b, 107, count, 4);
    if (headerSize == 375)
        putLe(b, 247, count, 8);
    for (int a = 0; a < 3; ++a) {
        putDouble(b, 131 + 8 * a, s.scale[a]);
        putDouble(b, 155 + 8 * a, s.offset[a]);
    }
    for (const auto &r : s.records) {
        std::string rec(s.recordLength, '\0');
        for (int a = 0; a < 3; ++a)
            putLe(rec, 4 * a, static_cast<uint32_t>(r[a]), 4);
        const size_t i = &r - s.records.data();
        if (i < s.tails.size())
            rec.replace(12, std::min(s.tails[i].size(), rec.size() - 12),
                        s.tails[i].substr(0, rec.size() - 12));
        b += rec;
    }
    return b;
}
