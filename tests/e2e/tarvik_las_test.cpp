// tarvik on LAS input: the real scans convert with their header's count and
// bounds, small built files pin the coordinates, and broken or compressed
// files (compressed ones without their LASzip record) are refused before
// anything is written.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pointfiles/las.h"
#include "tests/e2e/tarvik_run.h"
#include "tests/support/las_bytes.h"

namespace {

// Runs the converter on LAS files in a scratch directory and checks what it prints and writes. A
// test links or builds its input in dir, calls runTarvik, then reads the .bov records and, where
// an offset was taken off, the .boh header beside them. For the real scans the expected values
// come from the file's own header; for built files they follow from the raw integers, scales and
// offsets put into a LasLayout. The refusal cases start from one good file and alter single header
// fields at their byte positions.
struct TarvikLas : ScratchTest {};

// The header of a real file, read by our own parser (its checks are tested apart).
pointfiles::LasHeader headerOf(const fs::path &path) {
    const std::string bytes = slurp(path);
    pointfiles::LasHeader h;
    // An ASSERT cannot be used here because it returns without a value. After a parse fault the
    // test is marked failed but goes on with whatever h holds.
    EXPECT_EQ(pointfiles::parseLasHeader(reinterpret_cast<const uint8_t *>(bytes.data()),
                                         bytes.size(), bytes.size(), h),
              pointfiles::LasFault::None);
    return h;
}

} // namespace

TEST_F(TarvikLas, RealScansConvertWithTheirHeadersCountAndBounds) {
    const fs::path real = SURVEY_REALDATA;
    for (const char *name : {"autzen_trim", "pine_plot"}) {
        const fs::path source = real / (std::string(name) + ".las");
        // The skip leaves the whole test, so if one scan is missing the scans after it in the list
        // are not tried either.
        if (!fs::exists(source))
            GTEST_SKIP() << "the real scans are missing: put " << source
                         << " in place (see shared/realdata/README.md)";
        fs::create_symlink(source,
                           dir / (std::string(name) + ".las")); // read in place, never copied
        const pointfiles::LasHeader h = headerOf(source);
        const TarvikRun r = runTarvik(dir, {std::string(name) + ".las"});
        EXPECT_NE(r.body.find("Completed converting " + std::to_string(h.pointCount) + " of " +
                              std::to_string(h.pointCount) + " points in file " + name + ".las\n"),
                  std::string::npos)
            << r.body;
        const std::string bov = slurp(dir / (std::string(name) + ".bov"));
        // This must stop the test on a mismatch: the loop below copies pointCount records out of
        // bov and would read past its end if the file were shorter.
        ASSERT_EQ(bov.size(), h.pointCount * sizeof(BovPoint)) << name;
        // Without a .boh file the records already hold full coordinates, so adding zero is right
        // for them.
        std::array<double, 3> offset{0, 0, 0};
        if (fs::exists(dir / (std::string(name) + ".boh")))
            offset = readBoh(dir / (std::string(name) + ".boh"));
        // Starting from the infinities lets the first point set both bounds, whatever its sign.
        double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (size_t i = 0; i < h.pointCount; ++i) {
            BovPoint p;
            std::memcpy(&p, bov.data() + i * sizeof p, sizeof p);
            // The sum is made in double. Near 5000000 neighbouring floats are 0.5 apart, which
            // would swamp the 0.005 tolerance below.
            const double v[3] = {p.x + offset[0], p.y + offset[1], p.z + offset[2]};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], v[a]);
                hi[a] = std::max(hi[a], v[a]);
            }
        }
        for (int a = 0; a < 3; ++a) { // float records of offset-reduced values: a few mm
            EXPECT_NEAR(lo[a], h.minimum[a], 0.005) << name << " axis " << a;
            EXPECT_NEAR(hi[a], h.maximum[a], 0.005) << name << " axis " << a;
        }
    }
}

TEST_F(TarvikLas, CoordinatesAreScaledOffsetAndThenConvertedAsTextPointsAre) {
    LasLayout s;
    s.minor = 4;
    s.format = 6;
    s.recordLength = 34; // extra bytes after the format's 30
    s.scale[0] = s.scale[1] = s.scale[2] = 0.001;
    s.offset[0] = 480000;
    s.offset[1] = 5000000;
    // The first x is 123750 * 0.001 + 480000 = 480123.75, stored as 123.75 once 480000 is taken
    // off. The second is 479999, below that offset, and is stored as -1: one offset serves the
    // whole file.
    s.records = {{{123750, 456500, 95200}}, {{-1000, 0, 0}}};
    spit(dir / "scan.las", lasBytes(s));
    const TarvikRun r = runTarvik(dir, {"scan.las"});
    // The whole text is compared, so an added or reordered line fails the test, and so does a run
    // that reports more than 0 seconds.
    EXPECT_EQ(r.body, "Data Structure Size = 16\n"
                      "Loading file scan.las \n"
                      " Offset by 480000.000000 5000000.000000 0.000000\n"
                      "Completed converting 2 of 2 points in file scan.las\n"
                      "0 s to Convert scan.las:\n");
    EXPECT_EQ(r.err, "");
    expectBovRecords(dir / "scan.bov", {{123.75f, 456.5f, 95.2f}, {-1.0f, 0.0f, 0.0f}});
    EXPECT_EQ(readBoh(dir / "scan.boh"), (std::array<double, 3>{480000, 5000000, 0}));
}

TEST_F(TarvikLas, RangeFilterAppliesToTheScaledCoordinates) {
    LasLayout s;
    s.scale[0] = s.scale[1] = s.scale[2] = 0.5;
    // Scaled by 0.5 the first point is (6, 8, 0), exactly at the upper limit, which is kept. Its
    // raw integers have a length of 20, so filtering before scaling would drop it. The second
    // becomes (6, 8, 0.5), at about 10.01.
    s.records = {{{12, 16, 0}}, {{12, 16, 1}}, {{2, 0, 0}}}; // ranges 10, just above 10, 1
    spit(dir / "scan.las", lasBytes(s));
    // The answers switch the range filter on and set its limits to 0 and 10.
    const TarvikRun r = runTarvik(dir, {"scan.las"}, "1\n0\n10\n");
    EXPECT_NE(r.body.find("Completed converting 2 of 3 points in file scan.las\n"),
              std::string::npos)
        << r.body;
    expectBovRecords(dir / "scan.bov", {{6, 8, 0}, {1, 0, 0}});
}

TEST_F(TarvikLas, HostileFilesAreRefusedNamingTheFaultAndWriteNothing) {
    LasLayout s;
    s.records = {{{1, 2, 3}}, {{4, 5, 6}}};
    const std::string good = lasBytes(s);
    std::string lying = good, huge = good, laz = good, zeroScale = good, nanScale = good,
                infiniteScale = good, farOffset = good;
    // Copies the double in the machine's own byte order, which matches the LAS file on a
    // little-endian machine. The caller must leave eight bytes after the position.
    const auto putDouble = [](std::string &b, size_t at, double v) { memcpy(&b[at], &v, 8); };
    // The x, y and z scale factors are doubles at bytes 131, 139 and 147, followed by the x offset
    // at 155. Spoiling a different axis in each file shows that the message names the right one.
    putDouble(zeroScale, 131, 0.0);
    putDouble(nanScale, 139, NAN);
    putDouble(infiniteScale, 147, INFINITY);
    // The value is finite, so a test for finiteness alone would let it through; the refusal comes
    // from the limit on the coordinates.
    putDouble(farOffset, 155, 1e300);
    putLe(lying, 107, 1000000, 4);
    // Two records of 65535 bytes would not fit in this file either, so the expected message also
    // pins that the record length is reported ahead of the point count.
    putLe(huge, 105, 65535, 2);
    // The low bits still say point format 0 and the name ends in .las, so the compression has to
    // be noticed from the header byte.
    laz[104] = static_cast<char>(0x80); // compressed, but without LASzip's record
    const struct {
        const char *name;
        // A std::string keeps the zero bytes of a LAS header, where a C string would end at the
        // first.
        std::string bytes;
        const char *message;
    } rows[] = {
        {"truncated.las", good.substr(0, 100),
         "Cannot convert LAS file truncated.las: its header is shorter than its LAS version's or "
         "longer than the file. Nothing was written.\n"},
        {"lying.las", lying,
         "Cannot convert LAS file lying.las: it holds fewer point records than its header counts. "
         "Nothing was written.\n"},
        {"huge.las", huge,
         "Cannot convert LAS file huge.las: its point record length 65535 is more than 1024 bytes "
         "beyond point format 0's 20. Nothing was written.\n"},
        {"zero.las", zeroScale,
         "Cannot convert LAS file zero.las: its x scale factor is 0, not a finite number other "
         "than 0. Nothing was written.\n"},
        {"nan.las", nanScale,
         "Cannot convert LAS file nan.las: its y scale factor is nan, not a finite number other "
         "than 0. Nothing was written.\n"},
        {"inf.las", infiniteScale,
         "Cannot convert LAS file inf.las: its z scale factor is inf, not a finite number other "
         "than 0. Nothing was written.\n"},
        {"far.las", farOffset,
         "Cannot convert LAS file far.las: its x offset 1e+300 gives coordinates that are not "
         "finite or beyond 1e150. Nothing was written.\n"},
        {"renamed.las", laz,
         "Cannot convert LAS file renamed.las: it has no LASzip record (laszip encoded, 22204) "
         "describing its compression. Nothing was written.\n"},
        {"text.las", "1 2 3\n",
         "Cannot convert LAS file text.las: it does not start with the LAS signature LASF. "
         "Nothing was written.\n"},
    };
    for (const auto &row : rows) {
        spit(dir / row.name, row.bytes);
        const TarvikRun r = runTarvik(dir, {row.name});
        EXPECT_EQ(r.err, row.message) << row.name;
        // The rows have different names, so an output found here comes from this row's run.
        EXPECT_FALSE(fs::exists(dir / (fs::path(row.name).stem().string() + ".bov"))) << row.name;
    }
}

TEST_F(TarvikLas, AMissingFileIsNamedAndTheNextArgumentFollows) {
    LasLayout s;
    // With the layout's own scale these integers become 1, 2 and 3, a scale of 0.01.
    s.records = {{{100, 200, 300}}};
    spit(dir / "b.las", lasBytes(s));
    const TarvikRun r = runTarvik(dir, {"a.las", "b.las"});
    const std::string missing = "Data Structure Size = 16\nUnable to open data file at a.las \n";
    // Only the start is compared, since the report on b.las follows. The message about the missing
    // file is expected in the body, not in the error text.
    EXPECT_EQ(r.body.substr(0, missing.size()), missing);
    expectBovRecords(dir / "b.bov", {{1, 2, 3}});
    EXPECT_FALSE(fs::exists(dir / "a.bov"));
}
