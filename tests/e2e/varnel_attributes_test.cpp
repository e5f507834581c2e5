// varnel's LAS, LAZ and PLY exports carry the attribute file beside a BOV
// file: intensity and GPS time in LAS point format 6, colour in format 7
// when some scan of the file has it, PLY properties after the slot word.
// A scan without the file exports as it always has, and a file that does
// not match its BOV file is warned about and left out.
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "pointfiles/attributes.h"
#include "pointfiles/bov.h"
#include "pointfiles/e57.h"
#include "pointfiles/laz.h"
#include "tests/support/laz_perf.h"
#include "tests/support/run_program.h"

namespace {

// Every test here reads exports that the fixture has already made. SetUp fills five folders with
// the same database and the same two scans, runs varnel in mode 4 and then mode 7 in each, and
// gathers the error streams. Point and attribute values are pure functions of the point index, so
// a test recomputes what it expects instead of keeping it. The LAS, LAZ and PLY checks cut raw
// fields out of file bytes at fixed offsets, or compare one folder's export with another's byte
// for byte. The last tests give the exports to decoders from outside the project, and are skipped
// where those are not installed.
const char kDatabase[] = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
                         "481000.25,5001000.5,5,0,0,0,481000.25,5001000.5,5,0,0.01,0.01,0.02,0,"
                         "1,1,A\n"
                         "481020,5001010,6,1.5,-2,123.4,481020,5001010,6,0,0.01,0.01,0.02,0,2,1,"
                         "A\n";

// Points in scan 1 and scan 2. A merged export holds 1000 records: scan 1's at 0 to 699, scan 2's
// from 700 on.
constexpr size_t kFirst = 700, kSecond = 300;

// The attributes of point i, used both to write the file and to check the exports. Point 3, for
// example, has intensity 111, red 273, green 65532, blue 1023 and time 100000.75. No product wraps
// for the 700 points in use: the largest is 699 * 91 = 63609.
pointfiles::PointAttributes attributesOf(size_t i) {
    pointfiles::PointAttributes a;
    a.intensity = static_cast<uint16_t>(i * 37);
    a.red = static_cast<uint16_t>(i * 91);
    a.green = static_cast<uint16_t>(65535 - i);
    // The low byte is always 255, so an export that rounds to eight bits instead of taking the
    // high byte shows up: 1023 >> 8 is 3, while rounding would give 4.
    a.blue = static_cast<uint16_t>(256 * (i % 256) + 255);
    // Quarter steps are exact in a double, which lets the tests compare times with == rather than
    // a tolerance.
    a.gpsTime = 1e5 + 0.25 * static_cast<double>(i);
    return a;
}

// Writes `count` points on one straight line, spread by `seed`. As 997 is prime, i * seed % 997
// does not repeat within the 700 or 300 points written here. The function returns void because
// ASSERT_TRUE needs that.
void writeBov(const fs::path &path, size_t count, uint32_t seed) {
    std::vector<pointfiles::BovPoint> points(count);
    for (size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i * seed % 997);
        // The slot is the point's index in its own file, so it starts again at 0 in the second
        // scan. The export checks use it to tell that records kept their order.
        points[i] = {t * 0.01f - 5, t * 0.007f + 1, t * 0.003f, static_cast<uint32_t>(i)};
    }
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_TRUE(out && pointfiles::writeBovRecords(out, points.data(), count));
    fclose(out);
}

// Writes the attribute file that belongs to `bov`. `count` is given apart from the BOV file's own
// count so that the "stale" folder can have 699 records beside 700 points.
void writeAttributes(const fs::path &bov, size_t count, uint32_t fields) {
    FILE *out = fopen(pointfiles::attributeNameFor(bov.string()).c_str(), "wb");
    ASSERT_TRUE(out && pointfiles::writeAttributeHeader(out, fields, count));
    for (size_t i = 0; i < count; ++i) {
        pointfiles::PointAttributes a = attributesOf(i);
        // A record has room for colour whatever the header's fields say, so colour that is not
        // announced is written as zero.
        if (!(fields & pointfiles::kAttributeColour))
            a.red = a.green = a.blue = 0;
        ASSERT_TRUE(pointfiles::writeAttributeRecord(out, a));
    }
    fclose(out);
}

// Reads an unsigned little-endian number of up to eight bytes: 0x39 0x30 gives 0x3039, or 12345.
// Going through uint8_t keeps bytes from 0x80 up from being sign-extended into the higher bits.
// The index is not checked, so callers compare sizes first.
uint64_t le(const std::string &b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k)
        v |= static_cast<uint64_t>(static_cast<uint8_t>(b[at + k])) << (8 * k);
    return v;
}

// Rebuilds the bit pattern and copies it into a double, so `at` needs no alignment; the PLY time,
// for one, lies at byte 37 of its vertex.
double doubleAt(const std::string &b, size_t at) {
    const uint64_t bits = le(b, at, 8);
    double v;
    memcpy(&v, &bits, 8);
    return v;
}

// The point records of a LAS export and their length.
struct LasPoints {
    uint8_t format = 0;
    uint16_t length = 0;
    std::string records;
};

// Takes the point format, record length and point offset from the LAS header. `records` runs from
// that offset to the end of the file, so a test of its size also shows that nothing follows the
// points.
LasPoints lasPointsOf(const std::string &las) {
    LasPoints p;
    // A LAS 1.4 header is 375 bytes. A shorter or empty file gives format 0 and no records, which
    // the callers' checks then report.
    if (las.size() < 375)
        return p;
    p.format = static_cast<uint8_t>(las[104]);
    p.length = static_cast<uint16_t>(le(las, 105, 2));
    p.records = las.substr(le(las, 96, 4));
    return p;
}

// Unpacks a LAZ file into the plain records a LAS file would hold, one after another. The reader
// works on the bytes of `file`, with no copy made here. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value.
std::string lazRecordsOf(const std::string &file) {
    pointfiles::LazSource source;
    source.data = reinterpret_cast<const uint8_t *>(file.data());
    source.size = file.size();
    pointfiles::LazReader reader;
    pointfiles::LasFault lasFault;
    EXPECT_EQ(pointfiles::openLaz(reader, source, lasFault), pointfiles::LazFault::None);
    std::string records;
    std::vector<uint8_t> record(reader.header.recordLength);
    for (uint64_t i = 0; i < reader.header.pointCount; ++i) {
        EXPECT_EQ(pointfiles::readLazRecord(reader, record.data()), pointfiles::LazFault::None);
        records.append(reinterpret_cast<const char *>(record.data()), record.size());
    }
    return records;
}

// The same survey in folders that differ only in their attribute files and
// settings: "colour" (scan 1 with every field), "plain" (none), "grey" (scan
// 1 with intensity and GPS time), "laz" (as colour, LAZ exports), "stale"
// (scan 1's file of another count).
struct VarnelAttributes : ScratchTest {
    std::map<std::string, std::string> err; // each folder's error stream, both runs
    void SetUp() override {
        ScratchTest::SetUp();
        const struct {
            const char *folder;
            // Zero means that no attribute file is written.
            uint32_t fields;
            // Records in scan 1's attribute file; it differs from the scan's 700 points on purpose
            // only in "stale".
            size_t records;
            const char *settings;
        } folders[] = {{"colour", pointfiles::kAttributeAll, kFirst,
                        "LASEXPORT 1\nPLYEXPORT 1\nE57EXPORT 1\n"},
                       {"plain", 0, 0, "LASEXPORT 1\nPLYEXPORT 1\nE57EXPORT 1\n"},
                       {"grey", pointfiles::kAttributeIntensity | pointfiles::kAttributeGpsTime,
                        kFirst, "LASEXPORT 1\nPLYEXPORT 1\n"},
                       {"laz", pointfiles::kAttributeAll, kFirst, "LASEXPORT 2\nTHREADS 3\n"},
                       {"stale", pointfiles::kAttributeAll, kFirst - 1,
                        "LASEXPORT 1\nPLYEXPORT 1\nE57EXPORT 1\n"}};
        for (const auto &f : folders) {
            const fs::path d = dir / f.folder;
            fs::create_directory(d);
            spit(d / "scans.csv", kDatabase);
            spit(d / "ipcreg.txt", f.settings);
            writeBov(d / "scans_001_001_A.bov", kFirst, 7);
            writeBov(d / "scans_002_001_A.bov", kSecond, 11);
            if (f.fields != 0)
                writeAttributes(d / "scans_001_001_A.bov", f.records, f.fields);
            fs::create_symlink(VARNEL_EXE, d / "varnel");
            // The mode is typed as the first answer on standard input. Both runs share the folder,
            // so the tests find the files of the two modes side by side.
            for (int mode : {4, 7}) {
                const ProgramRun r =
                    runProgram(VARNEL_EXE, {"scans.csv"}, std::to_string(mode) + "\n\n\n", d,
                               (d / "varnel").string());
                // This holds for "stale" too: an attribute file that does not match costs a
                // warning, not the exit status.
                EXPECT_EQ(r.status, 0) << f.folder << " " << mode;
                err[f.folder] += r.err;
            }
        }
    }
    std::string file(const char *folder, const std::string &name) {
        return slurp(dir / folder / name);
    }
};

// Checks the LAS records of the first scan's points from `first` on: each
// carries its attributes (colour only in format 7), and its slot last.
void expectCarried(const LasPoints &p, size_t first, bool colour, const char *what) {
    // Offsets 12, 22 and 30 are those of intensity, GPS time and red in LAS formats 6 and 7. With
    // a length of 40, point 2 starts at byte 80 and its time at byte 102.
    for (size_t i = 0; i < kFirst; ++i) {
        const size_t at = (first + i) * p.length;
        const pointfiles::PointAttributes a = attributesOf(i);
        ASSERT_EQ(le(p.records, at + 12, 2), a.intensity) << what << " point " << i;
        ASSERT_EQ(doubleAt(p.records, at + 22), a.gpsTime) << what << " point " << i;
        if (colour) {
            ASSERT_EQ(le(p.records, at + 30, 2), a.red) << what << " point " << i;
            ASSERT_EQ(le(p.records, at + 32, 2), a.green) << what << " point " << i;
            ASSERT_EQ(le(p.records, at + 34, 2), a.blue) << what << " point " << i;
        }
        // Counting from the record's end suits both formats: the slot follows the 30 standard
        // bytes of format 6 (length 34) and the 36 of format 7 (length 40).
        ASSERT_EQ(le(p.records, at + p.length - 4, 4), i) << what << " slot of point " << i;
    }
}

} // namespace

TEST_F(VarnelAttributes, LasExportsCarryTheAttributesAndColourChangesTheFormat) {
    const LasPoints own = lasPointsOf(file("colour", "scans_001_001_A_adj.las"));
    EXPECT_EQ(own.format, 7);
    EXPECT_EQ(own.length, 40);
    ASSERT_EQ(own.records.size(), kFirst * 40u);
    expectCarried(own, 0, true, "scan 1");

    // One format serves the whole file, so scan 1's colour also gives scan 2's records the longer
    // layout.
    const LasPoints merged = lasPointsOf(file("colour", "scans_001_001_AALL.las"));
    EXPECT_EQ(merged.format, 7);
    ASSERT_EQ(merged.records.size(), (kFirst + kSecond) * 40u);
    expectCarried(merged, 0, true, "merged");
    for (size_t i = 0; i < kSecond; ++i) { // the scan without attributes: zeros, its slot
        const size_t at = (kFirst + i) * 40;
        // The zeros are built by count, since a literal "\0" passed as a C string would be empty.
        ASSERT_EQ(merged.records.compare(at + 12, 2, std::string(2, '\0')), 0) << i;
        ASSERT_EQ(merged.records.compare(at + 22, 8, std::string(8, '\0')), 0) << i;
        ASSERT_EQ(merged.records.compare(at + 30, 6, std::string(6, '\0')), 0) << i;
        ASSERT_EQ(le(merged.records, at + 36, 4), i) << i;
    }

    // No scan of this folder has colour, so the merged file stays in format 6 and its records are
    // six bytes shorter.
    const LasPoints grey = lasPointsOf(file("grey", "scans_001_001_AALL.las"));
    EXPECT_EQ(grey.format, 6);
    EXPECT_EQ(grey.length, 34);
    expectCarried(grey, 0, false, "merged without colour");
}

TEST_F(VarnelAttributes, AScanWithoutTheFileExportsAsItAlwaysHas) {
    // Scan 2 has no attribute file in either folder, and the text and BOV exports of scan 1 hold
    // no attributes, so the bytes must agree. The existence test keeps two absent files from
    // passing as equal.
    for (const char *name :
         {"scans_002_001_A_adj.las", "scans_002_001_A_adj.ply", "scans_002_001_A_adj.txt",
          "scans_001_001_A_adj.txt", "scans_001_001_AALL.bov"})
        EXPECT_TRUE(fs::exists(dir / "plain" / name) && file("colour", name) == file("plain", name))
            << name;
    // A file that does not match its BOV file: warned about, left out.
    for (const char *name :
         {"scans_001_001_A_adj.las", "scans_001_001_A_adj.ply", "scans_001_001_AALL.las",
          "scans_001_001_AALL.ply", "scans_001_001_AALL.e57", "scans_001_001_AALL_adj.e57"})
        EXPECT_TRUE(fs::exists(dir / "plain" / name) && file("stale", name) == file("plain", name))
            << name;
    const std::string warning = "Warning: attribute file scans_001_001_A.boa does not match its "
                                "point file scans_001_001_A.bov; its attributes are left out.\n";
    EXPECT_NE(err["stale"].find(warning), std::string::npos) << err["stale"];
    // Neither a missing attribute file nor a matching one may be mentioned on the error stream.
    EXPECT_EQ(err["plain"].find("attribute"), std::string::npos) << err["plain"];
    EXPECT_EQ(err["colour"].find("attribute"), std::string::npos) << err["colour"];
}

// The "laz" folder has the inputs of "colour", so unpacking its exports must give the LAS records
// byte for byte, slot included, even with THREADS 3.
TEST_F(VarnelAttributes, LazExportsHoldTheRecordsOfTheLasExports) {
    for (const char *name : {"scans_001_001_A_adj", "scans_002_001_A_adj", "scans_001_001_AALL"}) {
        const std::string laz = file("laz", std::string(name) + ".laz");
        ASSERT_GT(laz.size(), 375u) << name;
        EXPECT_TRUE(lazRecordsOf(laz) ==
                    lasPointsOf(file("colour", std::string(name) + ".las")).records)
            << name;
    }
    // LAZ marks compressed points by setting the top bit of the format byte: 0x80 | 7 is 0x87.
    EXPECT_EQ(static_cast<uint8_t>(file("laz", "scans_001_001_AALL.laz")[104]), 0x87);
}

TEST_F(VarnelAttributes, PlyExportsNameAndHoldTheAttributes) {
    const std::string ply = file("colour", "scans_001_001_AALL.ply");
    const size_t end = ply.find("end_header\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(ply.find("property uint slot\n"
                       "property ushort intensity\n"
                       "property uchar red\n"
                       "property uchar green\n"
                       "property uchar blue\n"
                       "property double gps_time\n"
                       "end_header\n"),
              std::string::npos);
    // 11 is the length of "end_header\n"; the binary vertices start right behind it.
    const std::string body = ply.substr(end + 11);
    // 32 bytes up to and including the slot, then intensity, three colour bytes and the time: 45
    // bytes with no padding.
    const size_t vertex = 32 + 2 + 3 + 8;
    ASSERT_EQ(body.size(), (kFirst + kSecond) * vertex);
    for (size_t i = 0; i < kFirst; ++i) {
        const pointfiles::PointAttributes a = attributesOf(i);
        const size_t at = i * vertex;
        ASSERT_EQ(le(body, at + 28, 4), i) << i;
        ASSERT_EQ(le(body, at + 32, 2), a.intensity) << i;
        // PLY colours are single bytes, the high byte of each 16-bit value.
        ASSERT_EQ(le(body, at + 34, 1), a.red >> 8u) << i;
        ASSERT_EQ(le(body, at + 35, 1), a.green >> 8u) << i;
        ASSERT_EQ(le(body, at + 36, 1), a.blue >> 8u) << i;
        ASSERT_EQ(doubleAt(body, at + 37), a.gpsTime) << i;
    }
    // Without colour, the time property comes straight after intensity.
    const std::string grey = file("grey", "scans_001_001_A_adj.ply");
    EXPECT_NE(grey.find("property uint slot\n"
                        "property ushort intensity\n"
                        "property double gps_time\n"
                        "end_header\n"),
              std::string::npos);
}

TEST_F(VarnelAttributes, E57ExportsHoldIntensityAndColourOfTheScansThatHaveThem) {
    const fs::path path = dir / "colour" / "scans_001_001_AALL.e57";
    FILE *in = fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    pointfiles::E57File e57;
    std::string fault;
    ASSERT_TRUE(pointfiles::openE57(in, e57, fault)) << fault;
    ASSERT_EQ(e57.scans.size(), 2u);
    EXPECT_TRUE(e57.scans[0].hasIntensity && e57.scans[0].hasColour);
    EXPECT_FALSE(e57.scans[1].hasIntensity || e57.scans[1].hasColour);
    pointfiles::E57PointReader reader;
    pointfiles::startE57Points(e57, 0, reader);
    std::vector<pointfiles::E57Point> points, batch;
    // The round that sets `done` may still bring points, so the batch is appended before the loop
    // looks at the flag.
    for (bool done = false; !done;) {
        ASSERT_TRUE(pointfiles::nextE57Points(reader, batch, done, fault)) << fault;
        points.insert(points.end(), batch.begin(), batch.end());
    }
    fclose(in);
    ASSERT_EQ(points.size(), kFirst);
    for (size_t i = 0; i < kFirst; ++i) {
        const pointfiles::PointAttributes a = attributesOf(i);
        // E57 intensity is scaled to 0..1. One step of the 16-bit value is about 1.5e-5, so the
        // tolerance cannot hide a neighbouring value.
        ASSERT_NEAR(points[i].intensity, a.intensity / 65535.0, 1e-6) << i;
        ASSERT_EQ(points[i].rgb[0], a.red >> 8) << i;
        ASSERT_EQ(points[i].rgb[1], a.green >> 8) << i;
        ASSERT_EQ(points[i].rgb[2], a.blue >> 8) << i;
    }
}

// Our own reader could share a mistake with our writer; laz-perf is a separate decoder, and must
// arrive at the same records.
TEST_F(VarnelAttributes, LazPerfDecodesTheColouredLasRecords) {
    const std::string decoder = lazPerfDir();
    if (decoder.empty())
        GTEST_SKIP() << "laz-perf is not installed: run scripts/test, or . scripts/lib.sh; "
                        "need_npm_laz";
    for (const char *name : {"scans_001_001_A_adj", "scans_001_001_AALL"}) {
        const fs::path laz = dir / "laz" / (std::string(name) + ".laz");
        const std::string records = lazPerfRecords(decoder, laz);
        ASSERT_FALSE(records.empty()) << "laz-perf could not decode " << name;
        EXPECT_TRUE(records == lasPointsOf(file("colour", std::string(name) + ".las")).records)
            << name;
    }
}

// web-e57, a reader we did not write, prints each point as "x y z r g b".
TEST_F(VarnelAttributes, WebE57ReadsTheColourOfTheE57Export) {
    const fs::path modules = SURVEY_READERS_DIR;
    if (!fs::exists(modules / "node_modules" / "web-e57"))
        GTEST_SKIP() << "web-e57 is not installed: run scripts/test, or . scripts/lib.sh; "
                        "need_npm_readers";
    // Node looks for packages starting from the script's own folder, so the script is copied next
    // to node_modules.
    fs::copy_file(fs::path(SURVEY_SOURCE_DIR) / "tests/readers/read_e57.mjs",
                  modules / "read_e57.mjs", fs::copy_options::overwrite_existing);
    const fs::path e57 = fs::absolute(dir / "colour" / "scans_001_001_AALL.e57");
    const ProgramRun r = runProgram("/usr/bin/env",
                                    {"node", "--no-warnings", "--experimental-wasm-modules",
                                     (modules / "read_e57.mjs").string(), e57.string()},
                                    "", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    size_t i = 0;
    // Scan 1's points come first in the output; reading stops after them, before the lines of scan
    // 2.
    while (i < kFirst && std::getline(lines, line)) {
        double xyz[3];
        int rgb[3];
        ASSERT_EQ(sscanf(line.c_str(), "%lf %lf %lf %d %d %d", &xyz[0], &xyz[1], &xyz[2], &rgb[0],
                         &rgb[1], &rgb[2]),
                  6)
            << line;
        const pointfiles::PointAttributes a = attributesOf(i);
        ASSERT_TRUE(rgb[0] == a.red >> 8 && rgb[1] == a.green >> 8 && rgb[2] == a.blue >> 8)
            << "point " << i << ": " << line;
        ++i;
    }
    // Output that ends early leaves the loop without a failure, so the count is checked here.
    EXPECT_EQ(i, kFirst);
}
