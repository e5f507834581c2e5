// varnel's LAZ exports (LASEXPORT 2): the records, header, records before
// the points and coordinate system of the LAS export of the same run,
// compressed in chunks of 50 000 points; decoded by our reader and by
// laz-perf (LASzip's decoder), whatever THREADS says.
#include <cstring>

#include "pointfiles/laz.h"
#include "tests/support/laz_perf.h"
#include "tests/support/run_program.h"

namespace {

// Two scans placed from GPS, the first with more points than a chunk holds.
const char kDatabase[] = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
                         "481000.25,5001000.5,5,0,0,0,481000.25,5001000.5,5,0,0.01,0.01,0.02,0,"
                         "1,1,A\n"
                         "481020,5001010,6,1.5,-2,123.4,481020,5001010,6,0,0.01,0.01,0.02,0,2,1,"
                         "A\n";

// The same seed gives the same text in each folder, which is what lets the tests compare exports
// across folders. With spread 60, x and y lie from -30 to 30, and z from -2 to 10.
std::string textPoints(size_t count, uint32_t seed, double spread) {
    std::string text;
    uint32_t s = seed;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        // Drops the low 8 bits, the least random ones of such a generator, and scales the other 24
        // to a number from 0 to just under 1.
        return (s >> 8) / double(1 << 24);
    };
    char line[96];
    for (size_t i = 0; i < count; ++i) {
        snprintf(line, sizeof line, "%.4f %.4f %.4f\n", next() * spread - spread / 2,
                 next() * spread - spread / 2, next() * 12 - 2);
        text += line;
    }
    return text;
}

struct Decoded {
    pointfiles::LazFault fault = pointfiles::LazFault::None;
    std::string records;
};

// Opens the file in memory and reads as many records as its header counts, stopping at the first
// fault. The source only points into `file`, which has to outlive the reader.
Decoded decodeLaz(const std::string &file) {
    Decoded d;
    pointfiles::LazSource source;
    source.data = reinterpret_cast<const uint8_t *>(file.data());
    source.size = file.size();
    pointfiles::LazReader reader;
    pointfiles::LasFault lasFault;
    d.fault = pointfiles::openLaz(reader, source, lasFault);
    EXPECT_EQ(lasFault, pointfiles::LasFault::None);
    std::vector<uint8_t> record(reader.header.recordLength);
    for (uint64_t i = 0; i < reader.header.pointCount && d.fault == pointfiles::LazFault::None;
         ++i) {
        d.fault = pointfiles::readLazRecord(reader, record.data());
        // The buffer is appended even when the read has just failed, so callers must check `fault`
        // before they rely on `records`.
        d.records.append(reinterpret_cast<const char *>(record.data()), record.size());
    }
    return d;
}

uint32_t u32At(const std::string &b, size_t at) {
    uint32_t v;
    // Copies the bytes because `at` need not be aligned for a uint32_t. LAS numbers are
    // little-endian, so this reads them correctly on a little-endian host; four bytes must remain
    // from `at`.
    memcpy(&v, &b[at], 4);
    return v;
}

struct VarnelLaz : ScratchTest {
    void SetUp() override {
        ScratchTest::SetUp();
        for (const char *folder : {"las", "laz", "laz1"}) {
            const fs::path d = dir / folder;
            fs::create_directory(d);
            spit(d / "scans.csv", kDatabase);
            // 61234 points fill one chunk of 50 000 and leave 11234 for a second; the 3001 of the
            // other scan fit in one.
            spit(d / "scans_001_001_A.txt", textPoints(61234, 7, 60));
            spit(d / "scans_002_001_A.txt", textPoints(3001, 8, 900));
            // Has to run before varnel does below, as varnel works from the point files made of
            // these texts.
            runProgram(TARVIK_EXE, {"--no-filter", "scans_001_001_A.txt", "scans_002_001_A.txt"},
                       "", d);
            fs::create_symlink(VARNEL_EXE, d / "varnel");
        }
        spit(dir / "las" / "ipcreg.txt", "LASEXPORT 1\nEPSG 32633\n");
        // Differs from laz1 in THREADS alone, so a difference between those two folders' exports
        // comes from the thread count.
        spit(dir / "laz" / "ipcreg.txt", "LASEXPORT 2\nEPSG 32633\nTHREADS 4\n");
        spit(dir / "laz1" / "ipcreg.txt", "LASEXPORT 2\nEPSG 32633\nTHREADS 1\n");
        for (const char *folder : {"las", "laz", "laz1"})
            for (int mode : {4, 7})
                EXPECT_EQ(runProgram(VARNEL_EXE, {"scans.csv"}, std::to_string(mode) + "\n\n\n",
                                     dir / folder, (dir / folder / "varnel").string())
                              .status,
                          0)
                    << folder << " " << mode;
    }
};

// Names without extension, as each is looked up as .las and as .laz: one export for each scan,
// then the merged one.
const char *const kExports[] = {"scans_001_001_A_adj", "scans_002_001_A_adj", "scans_001_001_AALL"};

} // namespace

TEST_F(VarnelLaz, EachLazExportHoldsTheRecordsAndHeaderOfItsLasExport) {
    for (const char *name : kExports) {
        const std::string las = slurp(dir / "las" / (std::string(name) + ".las"));
        const std::string laz = slurp(dir / "laz" / (std::string(name) + ".laz"));
        // 375 bytes is the size of a LAS 1.4 header. Stopping here on a shorter file keeps the
        // reads at fixed offsets below inside the string.
        ASSERT_GT(las.size(), 375u) << name;
        EXPECT_FALSE(fs::exists(dir / "laz" / (std::string(name) + ".las"))) << name;
        // In a LAS header, byte 96 starts the offset to the points, byte 100 the count of records
        // before them, and byte 104 is the point format.
        const uint32_t lasPoints = u32At(las, 96), lazPoints = u32At(laz, 96);
        const Decoded d = decodeLaz(laz);
        EXPECT_EQ(d.fault, pointfiles::LazFault::None) << name;
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
        // The LAS side runs to the end of the file, so bytes after its last point would fail too.
        EXPECT_TRUE(d.records == las.substr(lasPoints)) << name;
        // The header as the LAS file's but for the compressed format, the
        // offset to the points and the count of records before them.
        for (size_t i = 0; i < 375; ++i)
            if ((i < 96 || i > 103) && i != 104) {
                EXPECT_EQ(las[i], laz[i]) << name << " header byte " << i;
            }
        // Point format 6 with the top bit set, LASzip's mark of compressed points: 0x80 + 6 =
        // 0x86.
        EXPECT_EQ(static_cast<uint8_t>(laz[104]), 0x86) << name;
        EXPECT_EQ(u32At(laz, 100), u32At(las, 100) + 1) << name;
        // The LAS file's records (the slot word's description, the WKT)
        // come first, then LASzip's.
        EXPECT_EQ(laz.compare(375, lasPoints - 375, las, 375, lasPoints - 375), 0) << name;
        // LASzip's record starts where the LAS file's points would. Its name follows two reserved
        // bytes, hence the + 2.
        EXPECT_EQ(laz.compare(lasPoints + 2, 14, "laszip encoded"), 0) << name;
        EXPECT_GT(lazPoints, lasPoints);
    }
    // The merged export: more than a chunk, compressed to under 30 %.
    const uintmax_t las = fs::file_size(dir / "las" / "scans_001_001_AALL.las");
    const uintmax_t laz = fs::file_size(dir / "laz" / "scans_001_001_AALL.laz");
    // The 30 % limit in whole numbers: for a LAS file of 1000 bytes, the LAZ file may have 299 at
    // most.
    EXPECT_LT(laz * 10, las * 3) << laz << " of " << las;
}

TEST_F(VarnelLaz, TheLazExportsAreTheSameForAnyThreads) {
    for (const char *name : kExports)
        EXPECT_TRUE(slurp(dir / "laz" / (std::string(name) + ".laz")) ==
                    slurp(dir / "laz1" / (std::string(name) + ".laz")))
            << name;
}

// The first test decodes with the project's own reader, which could share a mistake with the
// writer; an independent decoder would show it.
TEST_F(VarnelLaz, LazPerfDecodesTheLasExportsRecords) {
    const std::string decoder = lazPerfDir();
    if (decoder.empty())
        GTEST_SKIP() << "laz-perf is not installed: run scripts/test, or . scripts/lib.sh; "
                        "need_npm_laz";
    for (const char *name : kExports) {
        const fs::path laz = dir / "laz" / (std::string(name) + ".laz");
        const std::string records = lazPerfRecords(decoder, laz);
        // An empty result is taken as a failed decode and stops the test before the comparison.
        ASSERT_FALSE(records.empty()) << "laz-perf could not decode " << name;
        const std::string las = slurp(dir / "las" / (std::string(name) + ".las"));
        EXPECT_TRUE(records == las.substr(u32At(las, 96))) << name;
    }
}
