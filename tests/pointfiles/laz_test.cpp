#include "pointfiles/laz.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "tests/support/laz_bytes.h"
#include "tests/support/laz_perf.h"

using namespace pointfiles;
namespace fs = std::filesystem;

namespace {

struct Decoded {
    LasFault lasFault = LasFault::None;
    LazFault fault = LazFault::None;
    uint64_t points = 0; // records read before the fault
    std::string records;
};

Decoded decodeAll(const std::string &file) {
    Decoded d;
    LazSource source;
    source.data = reinterpret_cast<const uint8_t *>(file.data());
    source.size = file.size();
    LazReader reader;
    d.fault = openLaz(reader, source, d.lasFault);
    if (d.fault != LazFault::None || d.lasFault != LasFault::None)
        return d;
    std::vector<uint8_t> record(reader.header.recordLength);
    for (uint64_t i = 0; i < reader.header.pointCount; ++i) {
        d.fault = readLazRecord(reader, record.data());
        if (d.fault != LazFault::None)
            return d;
        d.records.append(reinterpret_cast<const char *>(record.data()), record.size());
        ++d.points;
    }
    return d;
}

// The records of an uncompressed LAS file.
std::string lasRecords(const std::string &las) {
    uint32_t offset = 0;
    memcpy(&offset, &las[96], 4);
    return las.substr(offset);
}

struct Case {
    uint8_t format;
    uint16_t extra;
    size_t points;
    uint32_t chunkSize;
    std::vector<uint32_t> variable; // chunk counts, for a file whose chunks vary
};

// Every point format, with and without extra bytes, chunks of one point, of
// an odd size with a last partial chunk, and varying chunks.
const Case kCases[] = {
    {0, 0, 2501, 37, {}},        {0, 3, 1200, 1000, {}}, {1, 0, 2501, 1000, {}},
    {1, 2, 90, 1, {}},           {2, 0, 1500, 499, {}},  {3, 5, 2501, 1000, {}},
    {3, 0, 700, 0, {5, 1, 300}}, {6, 0, 2501, 1000, {}}, {6, 4, 1200, 37, {}},
    {6, 0, 60, 1, {}},           {7, 0, 2501, 999, {}},  {7, 1, 800, 0, {1, 250, 7}},
    {8, 0, 2501, 1000, {}},      {8, 6, 1500, 333, {}},
};

std::string caseName(const Case &c) {
    return "format" + std::to_string(c.format) + "_extra" + std::to_string(c.extra) + "_chunk" +
           (c.variable.empty() ? std::to_string(c.chunkSize) : std::string("varying"));
}

std::string caseFile(const Case &c, const std::string &records) {
    return lazFileBytes(c.format, c.extra, records, c.chunkSize, c.variable);
}

fs::path scratch(const char *name) {
    const fs::path dir =
        fs::temp_directory_path() / ("laz_test_" + std::to_string(getpid())) / name;
    fs::create_directories(dir);
    return dir;
}

} // namespace

TEST(LazRoundTrip, EveryFormatComesBackByteForByte) {
    for (const Case &c : kCases) {
        const std::string records = lazTestRecords(c.format, c.extra, c.points);
        const std::string file = caseFile(c, records);
        const Decoded d = decodeAll(file);
        ASSERT_EQ(d.fault, LazFault::None) << caseName(c) << ": " << lazFaultText(d.fault);
        ASSERT_EQ(d.lasFault, LasFault::None) << caseName(c);
        EXPECT_EQ(d.points, c.points) << caseName(c);
        EXPECT_TRUE(d.records == records) << caseName(c);
        // Compressed, the more for the longer chunks.
        if (c.chunkSize >= 333) {
            EXPECT_LT(file.size(), records.size() * 6 / 10) << caseName(c);
        }
    }
}

TEST(LazRoundTrip, LazPerfDecodesWhatWeWrite) {
    const std::string dir = lazPerfDir();
    if (dir.empty())
        GTEST_SKIP()
            << "laz-perf is not installed: run scripts/test, or . scripts/lib.sh; need_npm_laz";
    const fs::path out = scratch("lazperf");
    for (const Case &c : kCases) {
        // laz-perf reads the colour and extra bytes of points that switch
        // scanner channel otherwise than LASzip's layered coder as we read
        // it: those switches stay in the round trip above.
        const bool channels = c.extra == 0 && c.format == 6;
        const std::string records = lazTestRecords(c.format, c.extra, c.points, 3, channels);
        const fs::path path = out / (caseName(c) + ".laz");
        spit(path, caseFile(c, records));
        EXPECT_TRUE(lazPerfRecords(dir, path) == records) << caseName(c);
    }
}

TEST(LazRealFile, PinePlotDecodesToItsLasRecords) {
    const char *elsewhere = getenv("SURVEY_REALDATA");
    const fs::path data = elsewhere ? elsewhere : SURVEY_REALDATA;
    if (!fs::exists(data / "pine_plot.laz"))
        GTEST_SKIP() << "the real scans are missing: put " << data / "pine_plot.laz"
                     << " in place (see shared/realdata/README.md), or set SURVEY_REALDATA";
    const std::string las = slurp(data / "pine_plot.las"), laz = slurp(data / "pine_plot.laz");
    ASSERT_FALSE(las.empty());
    const Decoded d = decodeAll(laz);
    ASSERT_EQ(d.fault, LazFault::None) << lazFaultText(d.fault);
    EXPECT_EQ(d.points, 114024u);
    EXPECT_TRUE(d.records == lasRecords(las));
    // The same file through a stream, as tarvik reads it.
    FILE *in = fopen((data / "pine_plot.laz").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    LazSource source;
    source.file = in;
    source.size = laz.size();
    LazReader reader;
    LasFault lasFault;
    ASSERT_EQ(openLaz(reader, source, lasFault), LazFault::None);
    uint8_t record[20];
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(readLazRecord(reader, record), LazFault::None);
    EXPECT_EQ(memcmp(record, lasRecords(las).data() + 999 * 20, 20), 0);
    fclose(in);
    const std::string dir = lazPerfDir();
    if (!dir.empty()) {
        EXPECT_TRUE(lazPerfRecords(dir, data / "pine_plot.laz") == lasRecords(las));
    }
}

namespace {

// A file of three chunks of 1000 points (format 1 or 6) and where its parts are.
struct Fixture {
    std::string records, file;
    uint32_t points = 0; // offset to the chunk table's word
    uint64_t table = 0;  // the chunk table
    uint64_t chunkBytes[3] = {};
};

Fixture fixture(uint8_t format) {
    Fixture f;
    f.records = lazTestRecords(format, 0, 3000, 5);
    f.file = lazFileBytes(format, 0, f.records, 1000);
    memcpy(&f.points, &f.file[96], 4);
    memcpy(&f.table, &f.file[f.points], 8);
    std::vector<LazChunkEntry> chunks;
    parseLazChunkTable(reinterpret_cast<const uint8_t *>(&f.file[f.table]), f.file.size() - f.table,
                       false, 10, chunks);
    for (int i = 0; i < 3; ++i)
        f.chunkBytes[i] = chunks[i].bytes;
    return f;
}

// `f`'s file with the table's chunk sizes replaced.
std::string withChunkBytes(const Fixture &f, uint64_t a, uint64_t b, uint64_t c) {
    const std::string table = lazChunkTableBytes({{1000, a}, {1000, b}, {1000, c}}, false);
    return f.file.substr(0, f.table) + table;
}

} // namespace

TEST(LazDamage, EachFaultIsFoundWhereItLies) {
    for (const uint8_t format : {uint8_t{1}, uint8_t{6}}) {
        const Fixture f = fixture(format);
        ASSERT_EQ(decodeAll(f.file).points, 3000u);
        std::string noRecord = f.file, badItems = f.file, badCompressor = f.file, farTable = f.file,
                    badVersion = f.file, manyChunks = f.file;
        const size_t vlr = f.file.find("laszip encoded");
        noRecord[vlr] = 'X';
        badItems[vlr + 52 + 34] ^= 1;   // the first item's type
        badCompressor[vlr + 52] = 1;    // pointwise, unchunked
        farTable[f.points + 7] = 0x40;  // the chunk table far beyond the file
        badVersion[f.table] = 1;        // a chunk table of another version
        manyChunks[f.table + 7] = 0x7f; // more chunks than the file has bytes
        std::string shortStream =
            withChunkBytes(f, f.chunkBytes[0], f.chunkBytes[1] - 200, f.chunkBytes[2] + 200);
        const std::string missing =
            f.file.substr(0, f.table) +
            lazChunkTableBytes({{1000, f.chunkBytes[0]}, {1000, f.chunkBytes[1]}}, false);
        std::string beyond =
            withChunkBytes(f, f.chunkBytes[0], f.chunkBytes[1], f.chunkBytes[2] + 5);
        const struct {
            const char *what;
            std::string bytes;
            LazFault fault;
            uint64_t atMost, atLeast; // points decoded before the fault
        } rows[] = {
            {"no LASzip record", noRecord, LazFault::NoRecord, 0, 0},
            {"items of another format", badItems, LazFault::Items, 0, 0},
            {"unchunked compressor", badCompressor, LazFault::Compressor, 0, 0},
            {"table beyond the file", farTable, LazFault::ChunkTableStart, 0, 0},
            {"table version", badVersion, LazFault::ChunkTable, 0, 0},
            {"too many chunks", manyChunks, LazFault::ChunkTable, 0, 0},
            {"chunk beyond the table", beyond, LazFault::ChunkBeyond, 0, 0},
            // Layered chunks state their layers' sizes: the cut shows there.
            {"stream cut short", shortStream,
             format == 6 ? LazFault::ChunkLayers : LazFault::Stream, 1999, 1000},
            {"chunks missing", missing, LazFault::TooFewPoints, 0, 0},
        };
        for (const auto &row : rows) {
            const Decoded d = decodeAll(row.bytes);
            EXPECT_EQ(d.fault, row.fault)
                << int{format} << " " << row.what << ": " << lazFaultText(d.fault);
            EXPECT_LE(d.points, row.atMost) << row.what;
            EXPECT_GE(d.points, row.atLeast) << row.what;
            // What was decoded before the fault is the file's own.
            EXPECT_TRUE(d.records == f.records.substr(0, d.records.size())) << row.what;
        }
    }
}

TEST(LazDamage, LayeredChunkHeadersAreChecked) {
    const Fixture f = fixture(6);
    const size_t chunk = f.points + 8;
    // After the raw first point: the chunk's count, then nine layer sizes.
    std::string wrongCount = f.file, hugeLayer = f.file, emptyLayer = f.file;
    wrongCount[chunk + 30] = 7;
    hugeLayer[chunk + 30 + 4 + 3] = 0x7f; // the first layer's size
    for (int i = 0; i < 4; ++i)
        emptyLayer[chunk + 30 + 4 + i] = 0; // the coordinates' layer without bytes
    EXPECT_EQ(decodeAll(wrongCount).fault, LazFault::ChunkPoints);
    EXPECT_EQ(decodeAll(hugeLayer).fault, LazFault::ChunkLayers);
    const Decoded empty = decodeAll(emptyLayer);
    EXPECT_EQ(empty.fault, LazFault::Stream);
    EXPECT_EQ(empty.points, 1u); // the first point, stored raw
}

TEST(LazDamage, AnyByteChangedOrCutNeverCrashes) {
    // Every prefix length and single-byte change of a small file: each read
    // ends, with a fault or with the header's count of points.
    for (const uint8_t format : {uint8_t{3}, uint8_t{8}}) {
        const std::string records = lazTestRecords(format, 2, 40, 9);
        const std::string file = lazFileBytes(format, 2, records, 16);
        for (size_t cut = 0; cut < file.size(); ++cut)
            EXPECT_NE(decodeAll(file.substr(0, cut)).points, 40u) << cut;
        for (size_t at = 0; at < file.size(); ++at) {
            std::string changed = file;
            changed[at] = static_cast<char>(changed[at] ^ 0x5a);
            const Decoded d = decodeAll(changed);
            EXPECT_LE(d.points, 40u);
        }
    }
}
