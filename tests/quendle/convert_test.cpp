/*
 * Checks the conversion of 32-byte input records to 16-byte points, first the rule for the
 * output's name, then whole files. Each file test lets makeInput build the input in a scratch
 * folder, runs convertRecords on two open streams, and then compares the status, the count and
 * what is left on disk. The count starts at a value other than the expected one, so a call that
 * never sets it fails.
 */
#include "quendle/convert.h"

#include <cstring>

#include "quendle/xyz_record.h"
#include "tests/support/run_program.h"

using namespace pointfiles;
using namespace quendle;

// The last four characters go whatever they are: "a/b.c" loses "/b.c" and becomes "a.bov". Fewer
// than four give false and leave the name untouched.
TEST(OutputName, DropsFourCharactersAndAppendsBov) {
    struct Case {
        const char *arg, *name; // name nullptr: no output name
    };
    const Case cases[] = {
        {"points.xyz", "points.bov"},
        {"scan.bin", "scan.bov"},
        {"dir/p.xyz", "dir/p.bov"},
        {"abcd", ".bov"},
        {"a/b.c", "a.bov"},
        {"x.bov", "x.bov"},
        {"abc", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        std::string name = "unchanged";
        EXPECT_EQ(outputNameFor(c.arg, name), c.name != nullptr) << c.arg;
        EXPECT_EQ(name, c.name ? c.name : "unchanged") << c.arg;
    }
}

struct ConvertRecords : ScratchTest {
    // A file of `n` records, record i holding the point (i, -i, i/2) and word i.
    fs::path makeInput(uint32_t n, size_t extraBytes = 0) {
        // The 0x55 filler stays in bytes 28 to 31 of each record and in the extra bytes, so data
        // taken from there shows up as wrong values.
        std::string bytes(n * kXyzRecordBytes + extraBytes, '\x55');
        for (uint32_t i = 0; i < n; ++i) {
            const double xyz[3] = {double(i), -double(i), i / 2.0};
            memcpy(&bytes[i * 32], xyz, 24); // the host is little-endian in these tests
            memcpy(&bytes[i * 32 + 24], &i, 4);
        }
        const fs::path p = dir / "in.xyz";
        spit(p, bytes);
        return p;
    }
};

TEST_F(ConvertRecords, ConvertsEveryRecordAcrossBlocks) {
    // 12293 is no multiple of 4096, so the last block is a partial one. The 17 extra bytes are
    // less than a record and must add no point.
    const uint32_t n = 3 * 4096 + 5;
    FILE *in = fopen(makeInput(n, 17).c_str(), "rb");
    FILE *out = fopen((dir / "out.bov").c_str(), "wb");
    ASSERT_TRUE(in && out);
    uint64_t converted = 1;
    EXPECT_EQ(convertRecords(in, out, n, converted), FileStatus::Done);
    EXPECT_EQ(converted, n);
    fclose(in);
    // Closing flushes the buffered points; the file read back below would otherwise lack its tail.
    fclose(out);
    const std::string bytes = slurp(dir / "out.bov");
    ASSERT_EQ(bytes.size(), size_t{n} * 16);
    for (uint32_t i = 0; i < n; ++i) {
        BovPoint p;
        memcpy(&p, &bytes[i * 16], 16);
        // Whole numbers and halves up to 12292 fit a float exactly, so plain equality is right
        // here.
        ASSERT_EQ(p.x, float(i)) << i;
        ASSERT_EQ(p.y, -float(i)) << i;
        ASSERT_EQ(p.z, float(i / 2.0)) << i;
        ASSERT_EQ(p.slot, i) << i;
    }
}

TEST_F(ConvertRecords, AShortInputIsAReadFailure) {
    FILE *in = fopen(makeInput(5000).c_str(), "rb");
    FILE *out = fopen((dir / "out.bov").c_str(), "wb");
    ASSERT_TRUE(in && out);
    uint64_t converted = 0;
    EXPECT_EQ(convertRecords(in, out, 6000, converted), FileStatus::NotRead);
    EXPECT_EQ(converted, 5000u) << "what was read is written";
    fclose(in);
    fclose(out);
    EXPECT_EQ(fs::file_size(dir / "out.bov"), 5000u * 16);
}

TEST_F(ConvertRecords, ARefusedWriteIsAWriteFailure) {
    FILE *in = fopen(makeInput(10).c_str(), "rb");
    FILE *out = fopen("/dev/full", "wb");
    ASSERT_TRUE(in && out);
    // Without a buffer the 160 bytes fail inside convertRecords; buffered, they would fail only at
    // fclose, after the status was returned.
    setvbuf(out, nullptr, _IONBF, 0);
    uint64_t converted = 7;
    EXPECT_EQ(convertRecords(in, out, 10, converted), FileStatus::NotWritten);
    EXPECT_EQ(converted, 0u);
    fclose(in);
    fclose(out);
}

TEST_F(ConvertRecords, NoRecordsWritesNothing) {
    FILE *in = fopen(makeInput(0, 31).c_str(), "rb");
    FILE *out = fopen((dir / "out.bov").c_str(), "wb");
    ASSERT_TRUE(in && out);
    uint64_t converted = 7;
    EXPECT_EQ(convertRecords(in, out, 0, converted), FileStatus::Done);
    EXPECT_EQ(converted, 0u);
    fclose(in);
    fclose(out);
    EXPECT_EQ(fs::file_size(dir / "out.bov"), 0u);
}
