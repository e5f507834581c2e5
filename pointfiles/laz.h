// pointfiles/laz.h: LAZ point files (LAS compressed by LASzip's chunked
// coders): the LASzip record that names a file's compressor and items, the
// chunks that each start the prediction afresh, the chunk table that gives
// every chunk's size in bytes (and its count of points when chunks vary),
// and a reader that decodes a file point by point holding one chunk at a
// time. Point formats 0 to 3 are coded pointwise, 6 to 8 in layers; extra
// bytes follow either. The writer side codes records into chunks and
// writes the table. Every size a file states is checked against the file
// before anything is read or allocated by it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pointfiles/las.h"
#include "pointfiles/laz_coder.h"
#include "pointfiles/laz_layered.h"
#include "pointfiles/laz_pointwise.h"

namespace pointfiles {

// LASzip's record: user ID "laszip encoded", record ID 22204.
constexpr uint16_t kLazRecordId = 22204;
constexpr uint16_t kLazPointwiseChunked = 2, kLazLayeredChunked = 3;
constexpr uint32_t kLazVariableChunks = 0xFFFFFFFFu; // the chunk size of a file whose chunks vary

enum LazItemType : uint16_t {
    kLazByte = 0,
    kLazPoint10 = 6,
    kLazGpsTime11 = 7,
    kLazRgb12 = 8,
    kLazPoint14 = 10,
    kLazRgb14 = 11,
    kLazRgbNir14 = 12,
    kLazByte14 = 14,
};

struct LazItem {
    uint16_t type = 0, size = 0, version = 0;
};

struct LazRecord {
    uint16_t compressor = 0;
    uint32_t chunkSize = 50000;
    std::vector<LazItem> items;
};

// The items LASzip codes point format `format` (0 to 3, 6 to 8) with, for
// records of `recordLength` bytes (the rest extra bytes). Empty for a
// format it cannot.
std::vector<LazItem> lazItemsOf(uint8_t format, uint16_t recordLength);

// The body of the LASzip record for `record`.
std::string lazRecordBody(const LazRecord &record);

// What is wrong with a LAZ file, or with one of its chunks.
enum class LazFault {
    None,
    NoRecord,        // no LASzip record among the variable length records
    Compressor,      // a compressor or coder other than the chunked arithmetic ones
    Items,           // items that are not those of its point format
    ChunkTableStart, // the offset to the chunk table lies outside the file
    ChunkTable,      // the chunk table is damaged or does not fit the file
    ChunkBeyond,     // a chunk's bytes reach beyond the chunk table
    ChunkPoints,     // a chunk holds a count of points other than the table's
    ChunkLayers,     // a layered chunk's layer sizes reach beyond the chunk
    Stream,          // a chunk's coded points end before its last point
    TooFewPoints,    // the chunks hold fewer points than the header counts
    ReadError,       // the file could not be read
};

// "its chunk table is damaged" and so on, for a message.
const char *lazFaultText(LazFault fault);

// Parses the LASzip record body (`size` bytes) for records of `format`
// and `recordLength`.
LazFault parseLazRecordBody(const uint8_t *body, size_t size, uint8_t format, uint16_t recordLength,
                            LazRecord &record);

// One chunk's coders, for either direction.
struct LazChunkCoder {
    LazRecord record;
    uint16_t recordLength = 0;
    bool layered = false;
    uint32_t extraBytes = 0, colourBytes = 0;
    bool hasTime = false;
    LazPoint10Coder point10;
    LazGpsTimeCoder time;
    LazRgbCoder rgb;
    LazBytesCoder bytes;
    LazLayeredCoder layers;
    LazDecoder decoder;
    LazEncoder encoder;
    // Decoding: the chunk's bytes and how many of its points are left.
    const uint8_t *data = nullptr;
    size_t size = 0;
    uint64_t left = 0;
    bool first = true;
    // Encoding: the chunk so far.
    std::string out, pointwise;
    uint64_t count = 0;
};

// Sets the coder up for records of `recordLength` bytes with `record`'s items.
void setLazCoder(LazChunkCoder &c, const LazRecord &record, uint16_t recordLength);

// Starts decoding `points` records from the `size` bytes at `data` (kept
// by the caller until the chunk is done).
LazFault beginLazChunk(LazChunkCoder &c, const uint8_t *data, size_t size, uint64_t points);
// The next record of the chunk; Stream when its bytes ended before it.
LazFault decodeLazRecord(LazChunkCoder &c, uint8_t *record);

// Appends a record to the chunk being encoded.
void encodeLazRecord(LazChunkCoder &c, const uint8_t *record);
// The bytes of the chunk encoded so far (nothing for no record); the coder
// is ready for the next chunk.
std::string finishLazChunk(LazChunkCoder &c);

// One chunk as the table gives it.
struct LazChunkEntry {
    uint64_t points = 0, bytes = 0;
};

// The chunk table (version 0, the count, then the entries range-coded).
std::string lazChunkTableBytes(const std::vector<LazChunkEntry> &chunks, bool variable);

// Parses a chunk table of at most `maxChunks` entries from `size` bytes.
LazFault parseLazChunkTable(const uint8_t *data, size_t size, bool variable, uint64_t maxChunks,
                            std::vector<LazChunkEntry> &chunks);

// The bytes before a LAZ file's first chunk, from those of the LAS file it
// compresses (header block and variable length records, as
// lasExportHeaderBytes gives them): the point format's compression bit,
// LASzip's record for `record` after the others, and the word with the
// chunk table's offset `table` that leads the chunks. Its length does not
// depend on `table` or on the header's counts.
std::string lazHeaderBytes(const std::string &lasHeader, const LazRecord &record, uint64_t table);

// Codes records into chunks of the record's chunk size as they come.
struct LazWriter {
    LazChunkCoder coder;
    std::vector<LazChunkEntry> chunks; // the chunks written so far
};
void startLazWriter(LazWriter &w, const LazRecord &record, uint16_t recordLength);
// Codes `count` records of the writer's length from `records`; each chunk
// that fills is appended to `out`.
void addLazRecords(LazWriter &w, const uint8_t *records, size_t count, std::string &out);
// Appends the chunk not yet full (if it holds any record) to `out`.
void finishLazRecords(LazWriter &w, std::string &out);

// Where a reader takes a file's bytes: an open file or memory.
struct LazSource {
    FILE *file = nullptr;
    const uint8_t *data = nullptr;
    uint64_t size = 0;
};

// Reads a LAZ file point by point.
struct LazReader {
    LazSource source;
    LasHeader header;
    LazRecord record;
    std::vector<LazChunkEntry> chunks;
    size_t chunk = 0;           // the next chunk to start
    uint64_t chunkStart = 0;    // where it starts
    uint64_t decoded = 0;       // records handed out
    std::vector<uint8_t> bytes; // the current chunk's
    LazChunkCoder coder;
    bool inChunk = false;
};

// Opens the LAZ file in `source`: its header (a fault there is `lasFault`,
// with lazFault None), its LASzip record and its chunk table.
LazFault openLaz(LazReader &reader, const LazSource &source, LasFault &lasFault);

// The next record (header.recordLength bytes) into `record`. Call it
// header.pointCount times; a fault ends the reading.
LazFault readLazRecord(LazReader &reader, uint8_t *record);

} // namespace pointfiles
