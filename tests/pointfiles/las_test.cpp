/*
 * Checks the parsing of LAS headers, the scaling of stored coordinates and the LAS export on files
 * built in memory. The header tests start from a small valid layout, turn it into bytes with
 * lasBytes and, where a fault is wanted, overwrite fields at fixed header offsets. A header must
 * parse without a fault before its scales, offsets and point offset serve to decode a record. The
 * export test goes the other way: record first, then bounds, then header, and the joined bytes
 * pass through the same parser.
 */
#include "pointfiles/las.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/support/las_bytes.h"

using namespace pointfiles;

namespace {

// A fileSize of 0 stands for the length of `bytes`. The parsed header is dropped, since callers
// want only the fault.
LasFault faultOf(const std::string &bytes, uint64_t fileSize = 0) {
    LasHeader h;
    return parseLasHeader(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                          fileSize ? fileSize : bytes.size(), h);
}

LasLayout twoPoints() {
    LasLayout s;
    s.records = {{{1, 2, 3}}, {{-4, 5, 6}}};
    return s;
}

} // namespace

TEST(LasHeader, AcceptsEveryVersionAndFormatItHas) {
    // Lengths are the smallest for their format except in the last row, where 26 bytes are format
    // 0's 20 plus 6 extra ones.
    const struct {
        uint8_t minor, format;
        uint16_t length;
    } rows[] = {{0, 0, 20}, {1, 1, 28}, {2, 3, 34}, {3, 5, 63},  {4, 6, 30},
                {4, 7, 36}, {4, 8, 38}, {4, 9, 59}, {4, 10, 67}, {2, 0, 26}};
    for (const auto &r : rows) {
        LasLayout s = twoPoints();
        s.minor = r.minor;
        s.format = r.format;
        s.recordLength = r.length;
        const std::string bytes = lasBytes(s);
        LasHeader h;
        EXPECT_EQ(parseLasHeader(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                 bytes.size(), h),
                  LasFault::None)
            << "1." << int(r.minor) << " format " << int(r.format);
        EXPECT_EQ(h.pointCount, 2u) << "1." << int(r.minor) << " format " << int(r.format);
        EXPECT_EQ(h.recordLength, r.length);
    }
}

TEST(LasHeader, NamesTheFaultOfEachBrokenHeader) {
    const std::string good = lasBytes(twoPoints());
    struct Row {
        const char *what;
        std::string bytes;
        LasFault fault;
    };
    std::vector<Row> rows;
    // Each call patches a fresh copy of `good`, so a row carries one altered field and its fault
    // can come from nothing else.
    auto with = [&](size_t at, uint64_t v, int width) {
        std::string b = good;
        putLe(b, at, v, width);
        return b;
    };
    rows.push_back({"no signature", "LASX" + good.substr(4), LasFault::Signature});
    rows.push_back({"empty", "", LasFault::Signature});
    rows.push_back({"cut inside the header", good.substr(0, 200), LasFault::HeaderLength});
    rows.push_back({"version 2.0", with(24, 2, 1), LasFault::Version});
    rows.push_back({"version 1.5", with(25, 5, 1), LasFault::Version});
    // The whole format byte becomes 0x80, and the high bit must be reported as compression rather
    // than as an unknown format 128.
    rows.push_back({"LAZ bit", with(104, 0x80, 1), LasFault::Compressed});
    rows.push_back({"format 11", with(104, 11, 1), LasFault::PointFormat});
    // Format 6 is accepted with minor version 4 in the test above, so the fault here lies in the
    // pairing with the version.
    rows.push_back({"format 6 in LAS 1.2", with(104, 6, 1), LasFault::PointFormat});
    rows.push_back({"header size 100", with(94, 100, 2), LasFault::HeaderLength});
    rows.push_back({"header size beyond the file", with(94, 60000, 2), LasFault::HeaderLength});
    rows.push_back({"record shorter than format 0", with(105, 12, 2), LasFault::RecordLength});
    // Format 0 has 20 bytes: 1024 extra bytes are taken, one more is refused.
    rows.push_back({"record of 1044 bytes", with(105, 1044, 2), LasFault::TooFewPoints});
    // The 1044 row passes the length check and fails later, because its two records would need
    // 2088 bytes, more than the file holds.
    rows.push_back({"record of 1045 bytes", with(105, 1045, 2), LasFault::RecordTooLong});
    rows.push_back({"huge record length", with(105, 65535, 2), LasFault::RecordTooLong});
    // Copies the bit pattern rather than converting the value, so NaN and infinity reach the
    // header intact.
    auto withDouble = [&](size_t at, double v) {
        uint64_t bits;
        memcpy(&bits, &v, sizeof bits);
        return with(at, bits, 8);
    };
    // Scales at 131, 139, 147 and offsets at 155, 163, 171: x, y, z.
    rows.push_back({"x scale 0", withDouble(131, 0.0), LasFault::Scale});
    rows.push_back({"y scale NaN", withDouble(139, NAN), LasFault::Scale});
    rows.push_back({"z scale infinite", withDouble(147, -INFINITY), LasFault::Scale});
    rows.push_back({"x offset 1e300", withDouble(155, 1e300), LasFault::Offset});
    rows.push_back({"z offset NaN", withDouble(171, NAN), LasFault::Offset});
    // The scale is finite and the stored y values are only 2 and 5, giving at most 5e145. The
    // fault therefore depends on the whole 32-bit range: 2^31 * 1e145 is about 2e154.
    rows.push_back(
        {"y scale 1e145: coordinates beyond 1e150", withDouble(139, 1e145), LasFault::Offset});
    rows.push_back(
        {"x offset -1e12, a wide but finite survey", withDouble(155, -1e12), LasFault::None});
    rows.push_back({"points inside the header", with(96, 100, 4), LasFault::PointOffset});
    rows.push_back({"points beyond the file", with(96, 1u << 30, 4), LasFault::PointOffset});
    rows.push_back({"lying count", with(107, 3, 4), LasFault::TooFewPoints});
    rows.push_back({"count of 2^32 - 1", with(107, 0xffffffffu, 4), LasFault::TooFewPoints});
    // One missing byte leaves the second record incomplete, and an incomplete record doesn't count
    // towards the two promised.
    rows.push_back({"a record cut short", good.substr(0, good.size() - 1), LasFault::TooFewPoints});
    for (const Row &r : rows)
        EXPECT_EQ(faultOf(r.bytes), r.fault) << r.what << ": " << lasFaultText(faultOf(r.bytes));
}

TEST(LasHeader, Las14CountsWithItsSixtyFourBitField) {
    LasLayout s = twoPoints();
    s.minor = 4;
    s.format = 6;
    s.recordLength = 30;
    std::string bytes = lasBytes(s);
    putLe(bytes, 107, 0, 4); // format 6 leaves the legacy count 0
    LasHeader h;
    ASSERT_EQ(parseLasHeader(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                             bytes.size(), h),
              LasFault::None);
    EXPECT_EQ(h.pointCount, 2u);
    // 2^40 has its low 32 bits all zero, so a reader that cut the field to 32 bits would see an
    // empty file and report no fault.
    putLe(bytes, 247, uint64_t{1} << 40, 8); // far more than the file holds
    EXPECT_EQ(faultOf(bytes), LasFault::TooFewPoints);
}

TEST(LasRecord, ScalesAndOffsetsTheStoredIntegersInDoublePrecision) {
    LasLayout s;
    s.scale[0] = 0.001;
    s.scale[1] = 0.01;
    s.scale[2] = 0.5;
    s.offset[0] = 480000;
    s.offset[1] = 5000000;
    s.offset[2] = -10;
    // The smallest 32-bit integer is written as a subtraction because 2147483648 alone doesn't fit
    // an int.
    s.records = {{{123456, -2147483647 - 1, 7}}};
    const std::string bytes = lasBytes(s);
    LasHeader h;
    ASSERT_EQ(parseLasHeader(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                             bytes.size(), h),
              LasFault::None);
    double xyz[3];
    lasRecordCoordinates(h, reinterpret_cast<const uint8_t *>(bytes.data()) + h.offsetToPoints,
                         xyz);
    // Exact equality holds only if the sum is done in double: near 480123 neighbouring floats lie
    // 1/32 apart.
    EXPECT_EQ(xyz[0], 123456 * 0.001 + 480000);
    EXPECT_EQ(xyz[1], -2147483648.0 * 0.01 + 5000000);
    EXPECT_EQ(xyz[2], -6.5);
}

TEST(LasExport, WritesAHeaderAndRecordsOurReaderTakesBack) {
    LasExportHeader out;
    out.offset[0] = 480000;
    out.offset[1] = 5000000;
    out.pointCount = 1;
    out.wkt = "PROJCS[\"x\"]";
    const double xyz[3] = {480123.4564, 5000456.0005, 95.2};
    uint8_t record[kLasExportRecordLength];
    ASSERT_TRUE(lasExportRecord(out, xyz, 513, 0xdeadbeef, record));
    // Bounds come from the coordinates as stored, not from `xyz`: x 480123.4564 is kept as
    // 480123.456, and the exact comparison with h.minimum[0] below would fail on the raw value.
    for (int a = 0; a < 3; ++a)
        out.minimum[a] = out.maximum[a] = lasStoredCoordinate(out, a, xyz[a]);
    const std::string header = lasExportHeaderBytes(out);
    const std::string file = header + std::string(reinterpret_cast<char *>(record), sizeof record);

    LasHeader h;
    ASSERT_EQ(
        parseLasHeader(reinterpret_cast<const uint8_t *>(file.data()), file.size(), file.size(), h),
        LasFault::None);
    EXPECT_EQ(h.pointFormat, 6);
    EXPECT_EQ(h.pointCount, 1u);
    EXPECT_EQ(h.offsetToPoints, header.size());
    double back[3];
    lasRecordCoordinates(h, record, back);
    EXPECT_NEAR(back[0], 480123.456, 1e-9);
    EXPECT_NEAR(back[1], 5000456.001, 1e-9); // rounded to the nearest millimetre
    EXPECT_NEAR(back[2], 95.2, 1e-9);
    EXPECT_EQ(back[0], h.minimum[0]);
    // 513 is 0x0201, so its two bytes differ and a swapped order would read back as 258.
    EXPECT_EQ(record[20] | record[21] << 8, 513);
    // In format 6 the low four bits hold the return number and the high four the number of
    // returns: first of one.
    EXPECT_EQ(record[14], 0x11);
    EXPECT_NE(header.find("LASF_Projection"), std::string::npos);
    EXPECT_NE(header.find("PROJCS[\"x\"]"), std::string::npos);
    EXPECT_EQ(lasExportHeaderBytes(out).size(), header.size()) << "rewritten in place at the end";
}

TEST(LasExport, RefusesCoordinatesBeyondThirtyTwoBitsOfMillimetres) {
    LasExportHeader out;
    uint8_t record[kLasExportRecordLength] = {};
    const double far[3] = {2147484.0, 0, 0}; // 2^31 mm and a bit from the offset
    EXPECT_FALSE(lasExportRecord(out, far, 1, 0, record));
    // NaN compares false with both limits, so a check that only looks for values outside the range
    // would let it through.
    const double nan[3] = {0, 0, std::nan("")};
    EXPECT_FALSE(lasExportRecord(out, nan, 1, 0, record));
    // 2147483.0 is 2147483000 mm, just under the limit of 2147483647, and both signs must pass.
    const double near[3] = {2147483.0, -2147483.0, 0};
    EXPECT_TRUE(lasExportRecord(out, near, 1, 0, record));
}
