// tarvik carries what the input measured besides the position into the
// attribute file beside each BOV file: intensity, GPS time and colour of
// every LAS and LAZ point format by where the format keeps them, PTX
// intensity and colour scaled to 16 bits. An input without them writes no
// attribute file, and removes one an earlier conversion left.
#include <cstring>

#include "pointfiles/attributes.h"
#include "pointfiles/e57_write.h"
#include "tests/e2e/tarvik_run.h"
#include "tests/support/laz_bytes.h"

namespace {

struct TarvikAttributes : ScratchTest {};

// Reads a little-endian field of up to 8 bytes: byte k lands at bit 8 * k, so the bytes 03 01 give
// 0x103. The cast through uint8_t stops a char of 0x80 or more from sign-extending over the higher
// bits. There is no bounds check, so the caller keeps at + bytes within the records.
uint64_t fieldAt(const std::string &records, size_t at, int bytes) {
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k)
        v |= static_cast<uint64_t>(static_cast<uint8_t>(records[at + k])) << (8 * k);
    return v;
}

// A BOV record is 16 bytes, so the file's size gives the point count the reader is handed: 300
// points are 4800 bytes. file_size throws when the BOV file does not exist, so a failed conversion
// ends the test here and is not taken for absent attributes.
pointfiles::ScanAttributes attributesOf(const fs::path &bov) {
    return pointfiles::readScanAttributes(bov.string(), fs::file_size(bov) / 16);
}

} // namespace

TEST_F(TarvikAttributes, EveryLasAndLazPointFormatKeepsItsFields) {
    // Offsets count from the start of a point record. Colour follows the 8-byte GPS time where a
    // format has both, hence 28 after 20 and 30 after 22; format 2 has no time, and its colour
    // takes byte 20.
    const struct {
        uint8_t format;
        int timeAt, colourAt; // -1: the format has none
    } rows[] = {{0, -1, -1}, {1, 20, -1}, {2, -1, 20}, {3, 20, 28},
                {6, 22, -1}, {7, 22, 30}, {8, 22, 30}};
    for (const auto &row : rows) {
        const size_t count = 300;
        const std::string records = lazTestRecords(row.format, 2, count, row.format + 1);
        // Each record is two bytes longer than the format's own fields. This length goes into the
        // LAS header and is also the stride of the comparison below, so it must agree with the
        // records generated above.
        const uint16_t length = static_cast<uint16_t>(lazFieldBytes(row.format) + 2);
        LasLayout layout;
        // Point formats 6 and up exist only from LAS 1.4 on.
        layout.minor = row.format >= 6 ? 4 : 2;
        layout.format = row.format;
        layout.recordLength = length;
        // The records are appended to the header's bytes and not put in the layout, so the count
        // has to be stated.
        layout.statedCount = count;
        layout.scale[0] = layout.scale[1] = layout.scale[2] = 0.001;
        const std::string name = "f" + std::to_string(row.format);
        spit(dir / (name + ".las"), lasBytes(layout) + records);
        // The LAZ file is built from the same bytes as the LAS file, so one set of expected values
        // serves both.
        spit(dir / (name + "z.las"), lazFileBytes(row.format, 2, records, 100));
        for (const std::string &file : {name, name + "z"}) {
            const TarvikRun run = runTarvik(dir, {file + ".las"});
            const bool leftOut = run.err.find("its colour is left out") != std::string::npos;
            // The warning is accepted only from the compressed file of format 7 or 8; anywhere
            // else, missing colour is a failure.
            EXPECT_TRUE(!leftOut || (row.format >= 7 && file == name + "z")) << file << run.err;
            const pointfiles::ScanAttributes a = attributesOf(dir / (file + ".bov"));
            ASSERT_EQ(a.status, pointfiles::AttributeStatus::Done) << file;
            // The records switch scanner channels: a layered LAZ file's
            // colour after a switch is left out, and said (see TarvikLaz).
            const bool colour = row.colourAt >= 0 && !leftOut;
            // The mask is compared whole, so a field reported for a format that lacks it fails as
            // much as a missing one.
            const uint32_t fields = pointfiles::kAttributeIntensity |
                                    (row.timeAt >= 0 ? pointfiles::kAttributeGpsTime : 0) |
                                    (colour ? pointfiles::kAttributeColour : 0);
            EXPECT_EQ(a.fields, fields) << file;
            ASSERT_EQ(a.records.size(), count) << file;
            for (size_t i = 0; i < count; ++i) {
                const size_t at = i * length;
                const pointfiles::PointAttributes &p = a.records[i];
                ASSERT_EQ(p.intensity, fieldAt(records, at + 12, 2)) << file << " point " << i;
                double time = 0;
                if (row.timeAt >= 0) {
                    const uint64_t bits = fieldAt(records, at + row.timeAt, 8);
                    // Copies the bit pattern, since a conversion from the integer would change the
                    // value. Without a GPS time in the format, time stays 0 and the record must
                    // read 0 too.
                    std::memcpy(&time, &bits, 8);
                }
                ASSERT_EQ(p.gpsTime, time) << file << " point " << i;
                for (int c = 0; c < 3; ++c) {
                    if (!colour)
                        break;
                    const uint16_t expected = fieldAt(records, at + row.colourAt + 2 * c, 2);
                    const uint16_t got = c == 0 ? p.red : c == 1 ? p.green : p.blue;
                    ASSERT_EQ(got, expected) << file << " point " << i << " channel " << c;
                }
            }
        }
    }
}

// Fields 0 at every point are no attributes; colour of at most 255
// throughout is 8-bit colour in 16-bit fields.
TEST_F(TarvikAttributes, TheFileNamesOnlyWhatSomePointHas) {
    // Builds the 22 bytes after the 12 of X, Y and Z, which makes the record length of 34 set
    // below. Index 0 of t is record byte 12, so the time at index 8 lands at byte 20 and red at
    // byte 28. Green and blue stay 0.
    const auto record = [](uint16_t intensity, double time, uint16_t red) {
        std::string t(16, '\0'); // format 3 from byte 12: intensity .. GPS time, colour
        t[0] = static_cast<char>(intensity & 0xff);
        t[1] = static_cast<char>(intensity >> 8);
        std::memcpy(&t[8], &time, 8);
        std::string c(6, '\0');
        c[0] = static_cast<char>(red & 0xff);
        c[1] = static_cast<char>(red >> 8);
        return t + c;
    };
    // The largest colour in the file decides the scaling for all its points: with a maximum of 255
    // each value is multiplied by 257, so 255 becomes 65535, while a single 256 leaves the values
    // as they are.
    const struct {
        const char *what;
        std::vector<std::string> tails;
        uint32_t fields; // 0: no attribute file
        uint16_t firstRed;
    } rows[] = {
        {"nothing", {record(0, 0, 0), record(0, 0, 0)}, 0, 0},
        {"time only", {record(0, 0, 0), record(0, 2.5, 0)}, pointfiles::kAttributeGpsTime, 0},
        {"8-bit colour",
         {record(0, 0, 255), record(9, 0, 1)},
         pointfiles::kAttributeIntensity | pointfiles::kAttributeColour,
         65535},
        {"16-bit colour", {record(0, 0, 256), record(0, 0, 1)}, pointfiles::kAttributeColour, 256},
    };
    // Every row reuses the same file names, so each conversion has to replace what the row before
    // it wrote.
    for (const auto &row : rows) {
        LasLayout layout;
        layout.format = 3;
        layout.recordLength = 34;
        layout.records = {{100, 200, 300}, {400, 500, 600}};
        layout.tails = row.tails;
        spit(dir / "f.las", lasBytes(layout));
        runTarvik(dir, {"f.las"});
        const pointfiles::ScanAttributes a = attributesOf(dir / "f.bov");
        EXPECT_EQ(a.status, row.fields == 0 ? pointfiles::AttributeStatus::Absent
                                            : pointfiles::AttributeStatus::Done)
            << row.what;
        EXPECT_EQ(a.fields, row.fields) << row.what;
        // The row without attributes has no record to look at.
        if (!a.records.empty()) {
            EXPECT_EQ(a.records[0].red, row.firstRed) << row.what;
        }
    }
}

// In stored units the points lie 1000, 6000 and 500 from the origin, and only the second is
// dropped. The third point's record must then move up to index 1, or attributes would no longer
// line up with the BOV points.
TEST_F(TarvikAttributes, OnlyKeptPointsHaveRecords) {
    LasLayout layout;
    layout.records = {{600, 800, 0}, {6000, 0, 0}, {0, 300, 400}};
    // The explicit length keeps the zero byte, at which a string made from the bare literal would
    // end.
    layout.tails = {std::string("\x01\x00", 2), std::string("\x02\x00", 2),
                    std::string("\x03\x01", 2)};
    spit(dir / "s.las", lasBytes(layout));
    runTarvik(dir, {"s.las"}, "1\n0\n10\n"); // within 10 m of the scanner
    const pointfiles::ScanAttributes a = attributesOf(dir / "s.bov");
    ASSERT_EQ(a.status, pointfiles::AttributeStatus::Done);
    ASSERT_EQ(a.records.size(), 2u);
    EXPECT_EQ(a.records[0].intensity, 1);
    EXPECT_EQ(a.records[1].intensity, 0x103);
}

TEST_F(TarvikAttributes, PtxIntensityAndColourAreScaledToSixteenBits) {
    const std::string header = "3\n1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n"
                               "0 0 0 1\n";
    // The middle line, all zeros, is a cell without a return: it yields no point and no attribute
    // record, so three lines give two records.
    spit(dir / "c.ptx", header + "1 2 3 0.5 255 0 51\n0 0 0 0 0 0 0\n4 5 6 1.5 -1 300 1\n");
    spit(dir / "g.ptx", header + "1 2 3 0\n0 0 0 0\n4 5 6 1\n");
    runTarvik(dir, {"c.ptx", "g.ptx"});
    const pointfiles::ScanAttributes c = attributesOf(dir / "c.bov");
    ASSERT_EQ(c.status, pointfiles::AttributeStatus::Done);
    EXPECT_EQ(c.fields, pointfiles::kAttributeIntensity | pointfiles::kAttributeColour);
    ASSERT_EQ(c.records.size(), 2u);
    // 0.5 * 65535 is 32767.5, rounded up.
    EXPECT_EQ(c.records[0].intensity, 32768);
    EXPECT_EQ(c.records[0].red, 65535);
    EXPECT_EQ(c.records[0].green, 0);
    // 8-bit colour is multiplied by 257: 51 * 257 = 13107.
    EXPECT_EQ(c.records[0].blue, 13107);
    EXPECT_EQ(c.records[1].intensity, 65535); // beyond the scale: its end
    // Colours outside 0 to 255 are clamped before scaling: -1 gives 0 and 300 gives 65535.
    EXPECT_EQ(c.records[1].red, 0);
    EXPECT_EQ(c.records[1].green, 65535);
    EXPECT_EQ(c.records[1].blue, 257);
    const pointfiles::ScanAttributes g = attributesOf(dir / "g.bov");
    ASSERT_EQ(g.status, pointfiles::AttributeStatus::Done);
    EXPECT_EQ(g.fields, pointfiles::kAttributeIntensity);
    ASSERT_EQ(g.records.size(), 2u);
    // A zero intensity is still recorded, because another point of the scan has one that is not
    // zero.
    EXPECT_EQ(g.records[0].intensity, 0);
    EXPECT_EQ(g.records[1].intensity, 65535);
}

TEST_F(TarvikAttributes, E57IntensityAndColourAreScaledByTheirFieldsRange) {
    pointfiles::E57WriteScan lit, bare;
    lit.name = "lit";
    bare.name = "bare";
    lit.xyz = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    bare.xyz = {1, 1, 1, 2, 2, 2};
    lit.intensity = {0, 0.25f, 1};
    lit.rgb = {255, 0, 0, 0, 51, 0, 1, 2, 255};
    spit(dir / "p.e57", pointfiles::e57FileBytes({lit, bare}, pointfiles::e57GuidOf("p"), ""));
    runTarvik(dir, {"p.e57"});
    const pointfiles::ScanAttributes a = attributesOf(dir / "p_1_lit.bov");
    ASSERT_EQ(a.status, pointfiles::AttributeStatus::Done);
    EXPECT_EQ(a.fields, pointfiles::kAttributeIntensity | pointfiles::kAttributeColour);
    ASSERT_EQ(a.records.size(), 3u);
    // Columns are intensity, red, green, blue. 0.25 * 65535 = 16383.75 rounds to 16384; the
    // colours 1, 2 and 51 times 257 give 257, 514 and 13107.
    const uint16_t expected[3][4] = {
        {0, 65535, 0, 0}, {16384, 0, 13107, 0}, {65535, 257, 514, 65535}};
    for (size_t i = 0; i < 3; ++i) {
        const pointfiles::PointAttributes &p = a.records[i];
        EXPECT_EQ(p.intensity, expected[i][0]) << i;
        EXPECT_EQ(p.red, expected[i][1]) << i;
        EXPECT_EQ(p.green, expected[i][2]) << i;
        EXPECT_EQ(p.blue, expected[i][3]) << i;
    }
    EXPECT_TRUE(fs::exists(dir / "p_2_bare.bov"));
    // Attributes are decided scan by scan: the first scan's do not give its neighbour a file.
    EXPECT_FALSE(fs::exists(dir / "p_2_bare.boa"));
}

TEST_F(TarvikAttributes, AnInputWithoutThemWritesNoneAndRemovesAStaleOne) {
    spit(dir / "t.txt", "1 2 3\n4 5 6\n");
    // The content is no valid attribute file, so the removal has to go by the name alone.
    spit(dir / "t.boa", "left by an earlier conversion");
    runTarvik(dir, {"t.txt"});
    EXPECT_TRUE(fs::exists(dir / "t.bov"));
    EXPECT_FALSE(fs::exists(dir / "t.boa"));
    // ... but never the input itself, under whatever name.
    spit(dir / "u.txt", "1 2 3\n");
    // A hard link makes u.boa the very file being read, though the names differ. Comparing paths
    // would not show this; the stale-file removal must recognise the same file and leave it.
    fs::create_hard_link(dir / "u.txt", dir / "u.boa");
    runTarvik(dir, {"u.txt"});
    EXPECT_TRUE(fs::exists(dir / "u.bov"));
    EXPECT_EQ(slurp(dir / "u.boa"), "1 2 3\n");
}

TEST_F(TarvikAttributes, AnAttributeFileThatCannotBeWrittenLeavesTheBovFileWithout) {
    const std::string ptx = "1\n1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n"
                            "0 0 0 1\n1 2 3 0.5\n";
    spit(dir / "s.ptx", ptx);
    // A directory under the attribute file's name makes the write fail whatever the user's
    // permissions are.
    fs::create_directory(dir / "s.boa");
    const TarvikRun r = runTarvik(dir, {"s.ptx"});
    // Compares the whole of stderr, so a second message would fail the test as well.
    EXPECT_EQ(r.err, "Warning: attribute file s.boa could not be written (Is a directory); s.bov "
                     "is converted without attributes.\n");
    expectBovRecords(dir / "s.bov", {{1, 2, 3}});
    // The directory is empty, so a plain remove of that name would have deleted it.
    EXPECT_TRUE(fs::is_directory(dir / "s.boa"));
}
