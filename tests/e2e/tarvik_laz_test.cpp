// tarvik on LAZ input: the real compressed scan gives the BOV file of its
// uncompressed original, files of our own writer give the points they were
// made from, and a damaged chunk keeps the points before it as ".partial".
#include <cstdio>
#include <cstring>

#include "tests/e2e/tarvik_run.h"
#include "tests/support/laz_bytes.h"

namespace {

struct TarvikLaz : ScratchTest {};

fs::path realData() {
    const char *elsewhere = getenv("SURVEY_REALDATA");
    return elsewhere ? elsewhere : SURVEY_REALDATA;
}

} // namespace

TEST_F(TarvikLaz, PinePlotGivesTheBovFileOfItsLasOriginal) {
    const fs::path real = realData();
    if (!fs::exists(real / "pine_plot.laz"))
        GTEST_SKIP() << "the real scans are missing: put " << real / "pine_plot.laz"
                     << " in place (see shared/realdata/README.md), or set SURVEY_REALDATA";
    fs::create_directory(dir / "las");
    fs::create_symlink(real / "pine_plot.las", dir / "las" / "pine_plot.las");
    fs::create_symlink(real / "pine_plot.laz", dir / "pine_plot.laz");
    const TarvikRun las = runTarvik(dir / "las", {"pine_plot.las"});
    const TarvikRun laz = runTarvik(dir, {"pine_plot.laz"});
    EXPECT_NE(laz.body.find("Completed converting 114024 of 114024 points in file pine_plot.laz\n"),
              std::string::npos)
        << laz.body << laz.err;
    EXPECT_EQ(laz.err, "");
    const std::string bov = slurp(dir / "pine_plot.bov");
    EXPECT_EQ(bov.size(), 114024u * 16);
    EXPECT_TRUE(bov == slurp(dir / "las" / "pine_plot.bov"));
}

TEST_F(TarvikLaz, EveryCompressedFormatGivesTheBovFileOfItsRecords) {
    // The same points as LAS and as LAZ of each point format tarvik reads compressed.
    for (const uint8_t format : {0, 1, 2, 3, 6, 7, 8}) {
        const std::string records = lazTestRecords(format, 2, 1500, format);
        const std::string name = "f" + std::to_string(format);
        fs::create_directory(dir / name);
        LasLayout layout;
        layout.minor = format >= 6 ? 4 : 2;
        layout.format = format;
        layout.recordLength = static_cast<uint16_t>(lazFieldBytes(format) + 2);
        layout.statedCount = 1500;
        layout.scale[0] = layout.scale[1] = layout.scale[2] = 0.001;
        spit(dir / name / "scan.las", lasBytes(layout) + records);
        spit(dir / "scan.laz", lazFileBytes(format, 2, records, 611));
        runTarvik(dir / name, {"scan.las"});
        const TarvikRun r = runTarvik(dir, {"scan.laz"});
        // The records switch scanner channels: colour predicted across a
        // switch may not be LASzip's, so the layered formats with colour
        // leave it out (the points themselves are certain).
        EXPECT_EQ(r.err, format >= 7
                             ? "Warning: LAZ file scan.laz: points on a scanner channel new in "
                               "their chunk carry colour that LASzip may decode otherwise; "
                               "its colour is left out of the attribute file.\n"
                             : "")
            << name;
        EXPECT_TRUE(slurp(dir / "scan.bov") == slurp(dir / name / "scan.bov")) << name;
        fs::remove(dir / "scan.bov");
        fs::remove(dir / "scan.boh");
    }
}

TEST_F(TarvikLaz, ADamagedChunkIsNamedAndThePointsBeforeItKept) {
    const std::string records = lazTestRecords(1, 0, 3000, 5);
    const std::string file = lazFileBytes(1, 0, records, 1000);
    // Cut the second chunk's stream short in the chunk table, the third
    // chunk taking its bytes: its decoder runs out of bytes.
    uint32_t points;
    uint64_t table;
    memcpy(&points, &file[96], 4);
    memcpy(&table, &file[points], 8);
    std::vector<pointfiles::LazChunkEntry> chunks;
    pointfiles::parseLazChunkTable(reinterpret_cast<const uint8_t *>(&file[table]),
                                   file.size() - table, false, 10, chunks);
    chunks[1].bytes -= 200;
    chunks[2].bytes += 200;
    spit(dir / "bad.laz", file.substr(0, table) + pointfiles::lazChunkTableBytes(chunks, false));
    const TarvikRun r = runTarvik(dir, {"bad.laz"});
    const std::string prefix = "Error in LAZ file bad.laz at point ";
    ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    const uint64_t at = std::stoull(r.err.substr(prefix.size()));
    EXPECT_GT(at, 1000u);
    EXPECT_LE(at, 2000u);
    EXPECT_NE(r.err.find(": a chunk's compressed points end before its last point\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "bad.bov"));
    // The points decoded before the fault, as BOV records.
    EXPECT_EQ(fs::file_size(dir / "bad.bov.partial"), (at - 1) * 16) << r.err;
}

TEST_F(TarvikLaz, BrokenFilesAreRefusedBeforeAnythingIsWritten) {
    const std::string file = lazFileBytes(6, 0, lazTestRecords(6, 0, 100), 50);
    uint32_t points;
    memcpy(&points, &file[96], 4);
    std::string farTable = file;
    farTable[points + 6] = 0x7f;
    const struct {
        const char *name;
        std::string bytes;
        const char *message;
    } rows[] = {
        {"far.laz", farTable,
         "Cannot convert LAS file far.laz: its offset to the chunk table lies outside the file. "
         "Nothing was written.\n"},
        {"cut.laz", file.substr(0, file.size() / 2),
         "Cannot convert LAS file cut.laz: its offset to the chunk table lies outside the file. "
         "Nothing was written.\n"},
    };
    for (const auto &row : rows) {
        spit(dir / row.name, row.bytes);
        const TarvikRun r = runTarvik(dir, {row.name});
        EXPECT_EQ(r.err, row.message) << row.name;
        EXPECT_FALSE(fs::exists(dir / (fs::path(row.name).stem().string() + ".bov"))) << row.name;
        EXPECT_FALSE(fs::exists(dir / (fs::path(row.name).stem().string() + ".bov.partial")));
    }
}
