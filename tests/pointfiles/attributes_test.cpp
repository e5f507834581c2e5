// The attribute file beside a BOV file: what a writer puts down reads back
// field for field, and a file that does not belong to its BOV file is not
// read at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pointfiles/attributes.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Tests build their file pairs in the folder `dir` that ScratchTest gives. The BOV count and the
// attribute count are set apart, so a test can make the two files disagree.
struct Attributes : ScratchTest {
    // A BOV file of `records` zero records and its attribute file of `fields`.
    void writeScan(const fs::path &bov, uint64_t records, uint32_t fields,
                   const std::vector<pointfiles::PointAttributes> &values) {
        // The unnamed stream closes at the end of this statement, so all bytes are in the file
        // before anything reads it. Two records make 32 bytes.
        std::ofstream(bov, std::ios::binary) << std::string(records * 16, '\0');
        FILE *out = fopen(pointfiles::attributeNameFor(bov.string()).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // The header's count comes from `values`, not from `records`. ASSERT_TRUE returns from the
        // function it stands in, which is why this helper returns void.
        ASSERT_TRUE(pointfiles::writeAttributeHeader(out, fields, values.size()));
        for (const pointfiles::PointAttributes &a : values)
            ASSERT_TRUE(pointfiles::writeAttributeRecord(out, a));
        // Closing flushes the buffered records; the tests read or append to the file by its name
        // right after.
        fclose(out);
    }
};

} // namespace

TEST(AttributeName, ReplacesTheLastCharacter) {
    EXPECT_EQ(pointfiles::attributeNameFor("dir/scan.bov"), "dir/scan.boa");
    // An empty name has no last character to replace and stays empty.
    EXPECT_EQ(pointfiles::attributeNameFor(""), "");
}

TEST(AttributeHeader, HoldsItsFieldsCountAndTheBovFilesLength) {
    const std::string h = pointfiles::attributeHeaderBytes(5, 3);
    // Numbers are little-endian: the fields in 4 bytes after the signature, the count in 8, then
    // the BOV length in 8, which follows from the count as 3 * 16 = 48.
    const unsigned char expected[32] = {'B', 'O', 'A', '1', 5, 0, 0, 0, 3,  0, 0, 0, 0, 0, 0, 0,
                                        48,  0,   0,   0,   0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    // The length is given because a string built from the pointer alone would end at the first
    // zero byte.
    EXPECT_EQ(h, std::string(reinterpret_cast<const char *>(expected), 32));
}

TEST_F(Attributes, RecordsReadBackFieldForField) {
    const fs::path bov = dir / "s.bov";
    pointfiles::PointAttributes a, b;
    // 65535 fills 16 bits and 40000 would turn negative in a signed 16-bit read. The time needs a
    // double: a float would round it to 123456792.
    a.intensity = 65535;
    a.red = 1;
    a.green = 2;
    a.blue = 40000;
    a.gpsTime = 123456789.125;
    b.intensity = 7;
    b.gpsTime = -0.5;
    writeScan(bov, 2, pointfiles::kAttributeAll, {a, b});
    const pointfiles::ScanAttributes r = pointfiles::readScanAttributes(bov.string(), 2);
    ASSERT_EQ(r.status, pointfiles::AttributeStatus::Done);
    EXPECT_EQ(r.fields, pointfiles::kAttributeAll);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].intensity, 65535);
    EXPECT_EQ(r.records[0].red, 1);
    EXPECT_EQ(r.records[0].green, 2);
    EXPECT_EQ(r.records[0].blue, 40000);
    EXPECT_EQ(r.records[0].gpsTime, 123456789.125);
    EXPECT_EQ(r.records[1].intensity, 7);
    EXPECT_EQ(r.records[1].gpsTime, -0.5);
    // With the third argument true only the header's facts come back: status and fields are set,
    // the records stay empty.
    const pointfiles::ScanAttributes header = pointfiles::readScanAttributes(bov.string(), 2, true);
    EXPECT_EQ(header.status, pointfiles::AttributeStatus::Done);
    EXPECT_EQ(header.fields, pointfiles::kAttributeAll);
    EXPECT_TRUE(header.records.empty());
}

TEST_F(Attributes, AScanWithoutTheFileHasNone) {
    // 32 bytes are the two records asked for, so only the missing attribute file can decide the
    // status.
    std::ofstream(dir / "s.bov", std::ios::binary) << std::string(32, '\0');
    const pointfiles::ScanAttributes r =
        pointfiles::readScanAttributes((dir / "s.bov").string(), 2);
    EXPECT_EQ(r.status, pointfiles::AttributeStatus::Absent);
    EXPECT_EQ(r.fields, 0u);
}

TEST_F(Attributes, AFileThatDoesNotMatchItsBovFileIsNotRead) {
    const pointfiles::PointAttributes one;
    const fs::path bov = dir / "s.bov";
    const std::string boa = pointfiles::attributeNameFor(bov.string());
    // Each row breaks one thing and leaves the rest matching. In the first, 3 BOV records stand
    // against 2 attribute records; in the last, fields 9 is 8 + 1, where the other rows use 1.
    const struct {
        const char *what;
        uint64_t bovRecords; // the BOV file's records (its bytes are 16 each)
        uint64_t bovExtra;   // bytes after its last whole record
        uint64_t attributeRecords;
        uint32_t fields;
        std::string tail; // bytes appended to the attribute file
    } rows[] = {
        {"another count", 3, 0, 2, 1, ""},
        {"a BOV file with a cut record", 2, 5, 2, 1, ""},
        {"a record too many", 2, 0, 2, 1, std::string(16, '\0')},
        {"a cut record", 2, 0, 2, 1, "x"},
        {"an unknown field", 2, 0, 2, 9, ""},
    };
    for (const auto &row : rows) {
        // Both files are written anew for each row, so bytes appended for one row never reach the
        // next.
        writeScan(bov, row.bovRecords, row.fields,
                  std::vector<pointfiles::PointAttributes>(row.attributeRecords, one));
        // Five extra bytes make the BOV file 37 bytes long where the attribute header expects 32.
        std::ofstream(bov, std::ios::binary | std::ios::app) << std::string(row.bovExtra, '\0');
        std::ofstream(boa, std::ios::binary | std::ios::app) << row.tail;
        const pointfiles::ScanAttributes r =
            pointfiles::readScanAttributes(bov.string(), row.bovRecords);
        EXPECT_EQ(r.status, pointfiles::AttributeStatus::Mismatch) << row.what;
        EXPECT_EQ(r.fields, 0u) << row.what;
        EXPECT_TRUE(r.records.empty()) << row.what;
    }
    // As long as a header, but it starts with BOV1 instead of BOA1. The BOV file still holds the
    // last row's two records.
    std::ofstream(boa, std::ios::binary) << "BOV1" << std::string(28, '\0');
    EXPECT_EQ(pointfiles::readScanAttributes(bov.string(), 2).status,
              pointfiles::AttributeStatus::Mismatch);
    EXPECT_EQ(pointfiles::attributeMismatchText(bov.string()),
              "Warning: attribute file " + boa + " does not match its point file " + bov.string() +
                  "; its attributes are left out.\n");
}
