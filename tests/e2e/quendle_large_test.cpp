// quendle on an input past 2 GiB: sizes and counts that do not fit 32 bits
// are printed as they are, and every record is converted.
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/run_program.h"

namespace {

// Writes `bytes` at `offset` of `path`; false on any failure.
bool writeAt(const fs::path &path, uint64_t offset, const std::string &bytes) {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                    static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

// `size` bytes of `path` from `offset` ("" when they cannot be read).
std::string readAt(const fs::path &path, uint64_t offset, size_t size) {
    std::string bytes(size, '\0');
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "";
    const bool ok =
        pread(fd, bytes.data(), size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    close(fd);
    return ok ? bytes : "";
}

// An input record (host little-endian) and the BOV record it becomes.
std::string xyzRecord(double x, double y, double z, uint32_t word) {
    std::string r(32, '\0');
    const double xyz[3] = {x, y, z};
    memcpy(&r[0], xyz, 24);
    memcpy(&r[24], &word, 4);
    return r;
}
std::string bovRecord(float x, float y, float z, uint32_t slot) {
    std::string r(16, '\0');
    const float xyz[3] = {x, y, z};
    memcpy(&r[0], xyz, 12);
    memcpy(&r[12], &slot, 4);
    return r;
}

} // namespace

// The big files go even when the test fails: a kept gigabyte helps nobody.
struct QuendleLarge : ScratchTest {
    void TearDown() override {
        fs::remove(dir / "big.xyz");
        fs::remove(dir / "big.bov");
        ScratchTest::TearDown();
    }
};

TEST_F(QuendleLarge, InputPastTwoGibibytesIsConvertedWhole) {
    SKIP_IF_SLOW_TESTS_OFF();
    const uint64_t size = (uint64_t{1} << 31) + 69; // 2^26 + 2 records and 5 bytes more
    const uint64_t count = size / 32;
    const fs::path in = dir / "big.xyz", out = dir / "big.bov";
    spit(in, "");
    fs::resize_file(in, size); // sparse: no disk taken by the zeros
    ASSERT_TRUE(writeAt(in, 0, xyzRecord(1.5, 2.5, 3.5, 11)));
    ASSERT_TRUE(writeAt(in, (uint64_t{1} << 31) - 32, xyzRecord(-7, 8, 9, 22))); // below 2 GiB
    ASSERT_TRUE(writeAt(in, (count - 1) * 32, xyzRecord(480123.456789, 5000123.25, 98.5, 33)));

    const ProgramRun r = runProgram(QUENDLE_EXE, {"big.xyz"}, "", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "file size: 2147483717\nnumpts: 67108866\n");
    EXPECT_EQ(r.err, "67108866 points successfully loaded! \n");
    ASSERT_EQ(fs::file_size(out), count * 16);
    EXPECT_EQ(readAt(out, 0, 16), bovRecord(1.5f, 2.5f, 3.5f, 11));
    EXPECT_EQ(readAt(out, ((uint64_t{1} << 26) - 1) * 16, 16), bovRecord(-7, 8, 9, 22));
    EXPECT_EQ(readAt(out, (uint64_t{1} << 26) * 16, 16), std::string(16, '\0'));
    EXPECT_EQ(readAt(out, (count - 1) * 16, 16), bovRecord(480123.46875f, 5000123.0f, 98.5f, 33));
}
