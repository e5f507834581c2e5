/*
 * Packs LAS point records into compressed chunks and unpacks them, along with the header, item
 * record and chunk table around them. To read, openLaz checks header, record and table, then
 * readLazRecord loads one chunk into memory and pulls records from it through beginLazChunk and
 * decodeLazRecord. To write, startLazWriter comes first, addLazRecords and finishLazRecords append
 * chunks and note their sizes in the writer, and those sizes can then feed lazChunkTableBytes.
 * Both directions share LazChunkCoder, which setLazCoder must prepare. A chunk opens with one raw
 * record that seeds the predictors, so it decodes without its neighbours.
 */
#include "pointfiles/laz.h"

#include <algorithm>
#include <cstring>

#include "pointfiles/byte_order.h"

namespace pointfiles {

namespace {

// Writes the low byte first whatever the host's byte order: the value 0x1234 in 2 bytes gives
// 0x34, 0x12. Bits above the given width are dropped.
void append(std::string &s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>(v >> (8 * i) & 0xff));
}

// Point formats' fields before their extra bytes, 0 to 10.
const uint16_t kFieldBytes[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

bool readAt(const LazSource &s, uint64_t offset, void *into, size_t n) {
    // The offset is tested first so that the subtraction cannot go below zero, and offset + n is
    // never formed because it could wrap. With size 100 and offset 96, a read of 8 fails since 8 >
    // 4.
    if (offset > s.size || n > s.size - offset)
        return false;
    // An empty buffer may come with a null pointer, which must not reach memcpy or fread.
    if (n == 0)
        return true;
    // Memory wins when a source has both memory and a file.
    if (s.data) {
        memcpy(into, s.data + offset, n);
        return true;
    }
    // Seeking before each read means the position left by an earlier read does not matter. A short
    // read counts as failure.
    return fseeko(s.file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           fread(into, 1, n, s.file) == n;
}

} // namespace

std::vector<LazItem> lazItemsOf(uint8_t format, uint16_t recordLength) {
    std::vector<LazItem> items;
    // The test against 10 must stay first, as it guards the index into kFieldBytes. Formats 4, 5,
    // 9 and 10 have a field size there but still get no items.
    if (format > 10 || recordLength < kFieldBytes[format] || (format > 3 && format < 6) ||
        format > 8)
        return items;
    // The item sizes add up to the record length: format 3 with 38 byte records leaves 38 - 34 = 4
    // extra bytes, and its items are 20 + 8 + 6 + 4.
    const uint16_t extra = static_cast<uint16_t>(recordLength - kFieldBytes[format]);
    if (format <= 3) {
        items.push_back({kLazPoint10, 20, 2});
        if (format == 1 || format == 3)
            items.push_back({kLazGpsTime11, 8, 2});
        if (format >= 2)
            items.push_back({kLazRgb12, 6, 2});
        if (extra)
            items.push_back({kLazByte, extra, 2});
    } else {
        // The 30 byte point already includes the GPS time, so these formats get no separate time
        // item.
        items.push_back({kLazPoint14, 30, 3});
        if (format == 7)
            items.push_back({kLazRgb14, 6, 3});
        if (format == 8)
            items.push_back({kLazRgbNir14, 8, 3});
        if (extra)
            items.push_back({kLazByte14, extra, 3});
    }
    return items;
}

// The fixed part takes 34 bytes and each item 6 more, so four items give 58. parseLazRecordBody
// reads the chunk size at 12, the item count at 32 and the items from 34, so the order and widths
// here must match it.
std::string lazRecordBody(const LazRecord &r) {
    std::string b;
    append(b, r.compressor, 2);
    append(b, 0, 2); // the arithmetic coder
    append(b, 3, 1); // LASzip 3.4, revision 3: the version that wrote these coders
    append(b, 4, 1);
    append(b, 3, 2);
    append(b, 0, 4);            // options
    append(b, r.chunkSize, 4);  // points per chunk
    append(b, ~uint64_t{0}, 8); // no special extended records
    append(b, ~uint64_t{0}, 8);
    append(b, r.items.size(), 2);
    for (const LazItem &item : r.items) {
        append(b, item.type, 2);
        append(b, item.size, 2);
        append(b, item.version, 2);
    }
    return b;
}

const char *lazFaultText(LazFault fault) {
    switch (fault) {
    case LazFault::None:
        return "no fault";
    case LazFault::NoRecord:
        return "it has no LASzip record (laszip encoded, 22204) describing its compression";
    case LazFault::Compressor:
        return "its LASzip record names a compressor other than the chunked arithmetic ones";
    case LazFault::Items:
        return "its LASzip record's items are not those of point formats 0 to 3 or 6 to 8";
    case LazFault::ChunkTableStart:
        return "its offset to the chunk table lies outside the file";
    case LazFault::ChunkTable:
        return "its chunk table is damaged or does not fit the file";
    case LazFault::ChunkBeyond:
        return "a chunk reaches beyond the chunk table";
    case LazFault::ChunkPoints:
        return "a chunk holds another count of points than its table says";
    case LazFault::ChunkLayers:
        return "a chunk's layers reach beyond the chunk";
    case LazFault::Stream:
        return "a chunk's compressed points end before its last point";
    case LazFault::TooFewPoints:
        return "its chunks hold fewer points than its header counts";
    case LazFault::ReadError:
        return "it could not be read";
    }
    return "unknown fault";
}

// Fills r as it goes, so after a fault r may hold values that were refused; use it only when None
// comes back.
LazFault parseLazRecordBody(const uint8_t *b, size_t size, uint8_t format, uint16_t recordLength,
                            LazRecord &r) {
    if (size < 34)
        return LazFault::Compressor;
    r.compressor = u16At(b);
    const uint16_t coder = u16At(b + 2);
    r.chunkSize = u32At(b + 12);
    const uint16_t count = u16At(b + 32);
    if (coder != 0 || r.chunkSize == 0 ||
        (r.compressor != kLazPointwiseChunked && r.compressor != kLazLayeredChunked))
        return LazFault::Compressor;
    // Comes before the loop below, which reads 6 bytes for each stated item.
    if (size < 34 + 6u * count)
        return LazFault::Items;
    r.items.clear();
    for (uint16_t i = 0; i < count; ++i)
        r.items.push_back({u16At(b + 34 + 6 * i), u16At(b + 36 + 6 * i), u16At(b + 38 + 6 * i)});
    // Demanding exactly the items that the format and length imply ensures their sizes add up to
    // recordLength. The coders step through a record by those sizes, so this keeps them inside it.
    const std::vector<LazItem> expected = lazItemsOf(format, recordLength);
    if (expected.empty() || expected.size() != r.items.size())
        return LazFault::Items;
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i].type != r.items[i].type || expected[i].size != r.items[i].size ||
            expected[i].version != r.items[i].version)
            return LazFault::Items;
    // Formats 0 to 3 must use the pointwise compressor and 6 to 8 the layered one; other formats
    // have already been refused for lack of items.
    if ((format <= 3) != (r.compressor == kLazPointwiseChunked))
        return LazFault::Compressor;
    return LazFault::None;
}

// Derives the flags and sizes that steer both directions from the items, and drops any chunk half
// encoded. Clearing the old values first matters when a coder is reused for a format without time,
// colour or extra bytes.
void setLazCoder(LazChunkCoder &c, const LazRecord &record, uint16_t recordLength) {
    c.record = record;
    c.recordLength = recordLength;
    c.layered = record.compressor == kLazLayeredChunked;
    c.extraBytes = c.colourBytes = 0;
    c.hasTime = false;
    for (const LazItem &item : record.items) {
        if (item.type == kLazByte || item.type == kLazByte14)
            c.extraBytes = item.size;
        else if (item.type == kLazRgb12 || item.type == kLazRgb14 || item.type == kLazRgbNir14)
            c.colourBytes = item.size;
        else if (item.type == kLazGpsTime11)
            c.hasTime = true;
    }
    setLayeredFormat(c.layers, c.colourBytes, c.extraBytes);
    c.count = 0;
    c.out.clear();
}

// The pointwise items of a record: the point, then time, colour and extra bytes.
static void initPointwise(LazChunkCoder &c, const uint8_t *record) {
    initPoint10(c.point10, record);
    // The offset moves on only past fields that are present. Format 3 has time at 20, colour at 28
    // and extra bytes at 34, while format 2 has colour at 20 and extra bytes at 26. Encoding and
    // decoding repeat the same walk and must stay in step with it.
    size_t at = 20;
    if (c.hasTime) {
        initGpsTime11(c.time, record + at);
        at += 8;
    }
    if (c.colourBytes) {
        initRgb12(c.rgb, record + at);
        at += 6;
    }
    if (c.extraBytes)
        initBytes(c.bytes, record + at, c.extraBytes);
}

// Only notes where the chunk lies; its contents are first checked when decodeLazRecord is asked
// for the first record.
LazFault beginLazChunk(LazChunkCoder &c, const uint8_t *data, size_t size, uint64_t points) {
    c.data = data;
    c.size = size;
    c.left = points;
    c.first = true;
    return LazFault::None;
}

// Writes recordLength bytes into record. On a fault the record may already be partly or wrongly
// filled, so the caller must discard it.
LazFault decodeLazRecord(LazChunkCoder &c, uint8_t *record) {
    if (c.left == 0)
        return LazFault::Stream;
    // The first record is stored raw, and the coders take their starting values from it.
    if (c.first) {
        c.first = false;
        if (c.size < c.recordLength)
            return LazFault::Stream;
        memcpy(record, c.data, c.recordLength);
        const uint8_t *rest = c.data + c.recordLength;
        size_t restSize = c.size - c.recordLength;
        if (c.layered) {
            initLayered(c.layers, record);
            const uint32_t layers = lazLayerCount(c.layers);
            // After the raw record, a layered chunk has a 4 byte point count and a 4 byte size for
            // each layer, all of which must be present before they are read.
            if (restSize < 4 + 4 * static_cast<size_t>(layers))
                return LazFault::ChunkLayers;
            // The raw record has not yet been taken off left, so this compares the full count of
            // the chunk.
            if (u32At(rest) != c.left)
                return LazFault::ChunkPoints;
            uint32_t sizes[kPointLayers + 2 + kLasMaxExtraBytes];
            // A 64 bit sum, so that large 32 bit layer sizes cannot wrap round to a small total
            // and pass the check below.
            uint64_t total = 0;
            for (uint32_t i = 0; i < layers; ++i) {
                sizes[i] = u32At(rest + 4 + 4 * i);
                total += sizes[i];
            }
            rest += 4 + 4 * layers;
            restSize -= 4 + 4 * layers;
            if (total > restSize)
                return LazFault::ChunkLayers;
            startLayerDecoders(c.layers, rest, sizes);
        } else {
            initPointwise(c, record);
            initDecoder(c.decoder, rest, restSize);
        }
        --c.left;
        return LazFault::None;
    }
    if (c.layered) {
        decodeLayered(c.layers, record);
        if (layersOverrun(c.layers))
            return LazFault::Stream;
    } else {
        decodePoint10(c.point10, c.decoder, record);
        size_t at = 20;
        if (c.hasTime) {
            decodeGpsTime11(c.time, c.decoder, record + at);
            at += 8;
        }
        if (c.colourBytes) {
            decodeRgb12(c.rgb, c.decoder, record + at);
            at += 6;
        }
        if (c.extraBytes)
            decodeBytes(c.bytes, c.decoder, record + at);
        // Overrun is tested after the whole record is decoded, so the fault is reported for the
        // record during which the bytes ran out.
        if (c.decoder.overrun)
            return LazFault::Stream;
    }
    --c.left;
    return LazFault::None;
}

void encodeLazRecord(LazChunkCoder &c, const uint8_t *record) {
    // The count goes up before anything else, so it includes the raw first record. A zero here is
    // what marks the start of a chunk.
    if (c.count++ == 0) {
        c.out.assign(reinterpret_cast<const char *>(record), c.recordLength);
        if (c.layered) {
            initLayered(c.layers, record);
            startLayerEncoders(c.layers);
        } else {
            initPointwise(c, record);
            // The coded bytes gather in a buffer of their own until finishLazChunk joins them to
            // the raw record. The encoder holds a pointer to this string, so a copy of c made in
            // mid chunk would still write into the original's buffer.
            c.pointwise.clear();
            initEncoder(c.encoder, c.pointwise);
        }
        return;
    }
    if (c.layered) {
        encodeLayered(c.layers, record);
        return;
    }
    encodePoint10(c.point10, c.encoder, record);
    size_t at = 20;
    if (c.hasTime) {
        encodeGpsTime11(c.time, c.encoder, record + at);
        at += 8;
    }
    if (c.colourBytes) {
        encodeRgb12(c.rgb, c.encoder, record + at);
        at += 6;
    }
    if (c.extraBytes)
        encodeBytes(c.bytes, c.encoder, record + at);
}

std::string finishLazChunk(LazChunkCoder &c) {
    std::string chunk;
    if (c.count == 0)
        return chunk;
    if (c.layered) {
        // The count goes between the raw record and the layers, where decodeLazRecord looks for
        // it. It is added this late because it is not known until the chunk ends.
        append(c.out, c.count, 4);
        finishLayers(c.layers, c.out);
    } else {
        // Flushes the last bytes into c.pointwise, so it must come before the string is appended.
        finishEncoder(c.encoder);
        c.out += c.pointwise;
    }
    // The swap leaves c.out empty, and the zero count makes the next record start a new chunk.
    chunk.swap(c.out);
    c.count = 0;
    return chunk;
}

// Codes each value as its difference from the previous entry's, starting from 0: chunks of 1000
// and 1010 bytes give corrections of 1000 and 10. Points use context 0 and bytes context 1, with
// points first; parseLazChunkTable relies on the same order.
std::string lazChunkTableBytes(const std::vector<LazChunkEntry> &chunks, bool variable) {
    std::string t;
    append(t, 0, 4); // version
    append(t, chunks.size(), 4);
    LazEncoder e;
    initEncoder(e, t);
    LazIntegerCoder ic;
    initIntegerCoder(ic, 32, 2);
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (variable)
            encodeInteger(ic, e, i ? static_cast<int32_t>(chunks[i - 1].points) : 0,
                          static_cast<int32_t>(chunks[i].points), 0);
        encodeInteger(ic, e, i ? static_cast<int32_t>(chunks[i - 1].bytes) : 0,
                      static_cast<int32_t>(chunks[i].bytes), 1);
    }
    finishEncoder(e);
    return t;
}

// When chunks do not vary, the points of each entry are left at 0 for the caller to fill in. After
// a fault, chunks may hold entries decoded from damaged bytes.
LazFault parseLazChunkTable(const uint8_t *data, size_t size, bool variable, uint64_t maxChunks,
                            std::vector<LazChunkEntry> &chunks) {
    chunks.clear();
    if (size < 8 || u32At(data) != 0)
        return LazFault::ChunkTable;
    const uint32_t count = u32At(data + 4);
    // Refusing the count here keeps a damaged table from driving the resize below.
    if (count > maxChunks)
        return LazFault::ChunkTable;
    LazDecoder d;
    initDecoder(d, data + 8, size - 8);
    LazIntegerCoder ic;
    initIntegerCoder(ic, 32, 2);
    chunks.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (variable)
            chunks[i].points = static_cast<uint32_t>(
                decodeInteger(ic, d, i ? static_cast<int32_t>(chunks[i - 1].points) : 0, 0));
        // The cast to uint32_t stops sign extension into the 64 bit field: a chunk of 3000000000
        // bytes decodes as -1294967296 and is turned back here.
        chunks[i].bytes = static_cast<uint32_t>(
            decodeInteger(ic, d, i ? static_cast<int32_t>(chunks[i - 1].bytes) : 0, 1));
        if (d.overrun)
            return LazFault::ChunkTable;
    }
    return LazFault::None;
}

std::string lazHeaderBytes(const std::string &lasHeader, const LazRecord &record, uint64_t table) {
    std::string b = lasHeader;
    const std::string body = lazRecordBody(record);
    // The zero fill ends and pads the user ID (16 bytes from 2) and the description (32 bytes from
    // 22).
    std::string vlr(54, '\0');
    memcpy(&vlr[2], "laszip encoded", 14);
    vlr[18] = static_cast<char>(kLazRecordId & 0xff);
    vlr[19] = static_cast<char>(kLazRecordId >> 8);
    vlr[20] = static_cast<char>(body.size() & 0xff);
    vlr[21] = static_cast<char>(body.size() >> 8);
    memcpy(&vlr[22], "LASzip chunked compression", 26);
    // A header this short comes back unchanged, with neither the record nor the table word added.
    if (b.size() < 227)
        return b;
    const uint8_t *h = reinterpret_cast<const uint8_t *>(b.data());
    // Both values are computed before the insert, which may move the buffer that h points into.
    // With points at 227 and three items, the body is 52 bytes and the new offset is 227 + 54 + 52
    // = 333.
    const uint32_t offset = u32At(h + 96) + static_cast<uint32_t>(vlr.size() + body.size());
    const uint32_t records = u32At(h + 100) + 1;
    // The LASzip record goes right before the points.
    b.insert(u32At(h + 96), vlr + body);
    b[104] = static_cast<char>(static_cast<uint8_t>(b[104]) | 0x80);
    for (int i = 0; i < 4; ++i) {
        b[96 + i] = static_cast<char>(offset >> (8 * i) & 0xff);
        b[100 + i] = static_cast<char>(records >> (8 * i) & 0xff);
    }
    // The new offset to the points names this word, provided lasHeader ended exactly where its
    // points were to begin. The first chunk follows 8 bytes later, as openLaz reckons.
    append(b, table, 8);
    return b;
}

void startLazWriter(LazWriter &w, const LazRecord &record, uint16_t recordLength) {
    setLazCoder(w.coder, record, recordLength);
    w.chunks.clear();
}

// Records may arrive in batches of whatever size. With chunks of 50000, 120000 records append two
// chunks and leave 20000 in the coder for finishLazRecords.
void addLazRecords(LazWriter &w, const uint8_t *records, size_t count, std::string &out) {
    const uint16_t length = w.coder.recordLength;
    for (size_t i = 0; i < count; ++i) {
        encodeLazRecord(w.coder, records + i * length);
        // With kLazVariableChunks this limit is 4294967295 records, so chunks in practice end
        // where the caller calls finishLazRecords.
        if (w.coder.count == w.coder.record.chunkSize)
            finishLazRecords(w, out);
    }
}

void finishLazRecords(LazWriter &w, std::string &out) {
    // Must be read before finishLazChunk, which resets the count.
    const uint64_t points = w.coder.count;
    const std::string chunk = finishLazChunk(w.coder);
    // With no record waiting, no entry is added, so a call right after a full chunk is harmless.
    if (chunk.empty())
        return;
    w.chunks.push_back({points, chunk.size()});
    out += chunk;
}

LazFault openLaz(LazReader &r, const LazSource &source, LasFault &lasFault) {
    r = LazReader{};
    r.source = source;
    uint8_t head[kLasHeaderReadSize];
    const size_t got = source.size < sizeof head ? static_cast<size_t>(source.size) : sizeof head;
    if (!readAt(source, 0, head, got))
        return LazFault::ReadError;
    // A fault found here returns as None, so a caller has to look at lasFault as well before
    // reading points.
    lasFault = parseLasHeader(head, got, source.size, r.header, true);
    if (lasFault != LasFault::None)
        return LazFault::None;
    const LasHeader &h = r.header;
    // The LASzip record among the variable length records.
    bool found = false;
    uint64_t at = h.headerSize;
    const uint32_t records = got >= 104 ? u32At(head + 100) : 0;
    // Each pass moves on by at least 54 bytes and stops at the points, so an inflated record count
    // cannot keep the loop going.
    for (uint32_t i = 0; i < records && !found && at + 54 <= h.offsetToPoints; ++i) {
        uint8_t vlr[54];
        if (!readAt(source, at, vlr, sizeof vlr))
            return LazFault::ReadError;
        const uint16_t length = u16At(vlr + 20);
        // Comparing 15 bytes takes in the terminating zero, so a longer ID with the same beginning
        // does not match.
        if (memcmp(vlr + 2, "laszip encoded", 15) == 0 && u16At(vlr + 18) == kLazRecordId) {
            std::vector<uint8_t> body(length);
            if (at + 54 + length > h.offsetToPoints ||
                !readAt(source, at + 54, body.data(), length))
                return LazFault::NoRecord;
            const LazFault f =
                parseLazRecordBody(body.data(), length, h.pointFormat, h.recordLength, r.record);
            if (f != LazFault::None)
                return f;
            found = true;
        }
        at += 54 + length;
    }
    if (!found)
        return LazFault::NoRecord;
    setLazCoder(r.coder, r.record, h.recordLength);
    // A file without points needs no chunk table, so none is looked for and r.chunks stays empty.
    if (h.pointCount == 0)
        return LazFault::None;
    // The chunk table: its offset leads the points, or, left unset by a
    // writer that could not go back, ends the file.
    uint8_t word[8];
    const uint64_t firstChunk = static_cast<uint64_t>(h.offsetToPoints) + 8;
    if (!readAt(source, h.offsetToPoints, word, 8))
        return LazFault::ChunkTableStart;
    uint64_t table = u64At(word);
    if (table == ~uint64_t{0}) {
        if (source.size < 8 || !readAt(source, source.size - 8, word, 8))
            return LazFault::ChunkTableStart;
        table = u64At(word);
    }
    // Testing table > source.size first keeps the subtraction from wrapping. The 8 bytes are the
    // table's version and count.
    if (table < firstChunk || table > source.size || source.size - table < 8)
        return LazFault::ChunkTableStart;
    uint8_t tableHead[8];
    if (!readAt(source, table, tableHead, 8))
        return LazFault::ReadError;
    // Each chunk holds at least its first record raw, so the table's count
    // is bounded by the file before anything is sized by it; each entry
    // takes at most 16 bytes.
    const uint64_t maxChunks = (table - firstChunk) / h.recordLength;
    // With the first chunk at 400, the table at 10400 and records of 34 bytes, at most 10000 / 34
    // = 294 chunks fit. The record length cannot be zero, as the items matched above need at least
    // 20 bytes.
    const uint64_t count = u32At(tableHead + 4);
    if (count > maxChunks || count == 0)
        return LazFault::ChunkTable;
    // Three chunks ask for 8 + 48 + 16 = 72 bytes, or whatever the file still has from the table
    // on if that is less.
    const uint64_t tableBytes = std::min<uint64_t>(source.size - table, 8 + 16 * count + 16);
    std::vector<uint8_t> tableData(tableBytes);
    if (!readAt(source, table, tableData.data(), tableData.size()))
        return LazFault::ReadError;
    const bool variable = r.record.chunkSize == kLazVariableChunks;
    LazFault f =
        parseLazChunkTable(tableData.data(), tableData.size(), variable, maxChunks, r.chunks);
    if (f != LazFault::None)
        return f;
    uint64_t start = firstChunk, points = 0;
    for (LazChunkEntry &c : r.chunks) {
        if (!variable)
            c.points = r.record.chunkSize;
        // Accepted chunks keep start at or below table, so the subtraction cannot wrap, and the
        // chunk bytes readLazRecord loads end before the table.
        if (c.bytes == 0 || c.bytes > table - start || c.points == 0)
            return LazFault::ChunkBeyond;
        start += c.bytes;
        points += c.points;
    }
    // More points than the header counts are allowed, because a fixed size is credited in full to
    // the last chunk: 120000 points in three chunks of 50000 add up to 150000.
    if (points < h.pointCount)
        return LazFault::TooFewPoints;
    r.chunkStart = firstChunk;
    return LazFault::None;
}

LazFault readLazRecord(LazReader &r, uint8_t *record) {
    // Chunks are loaded when their first record is wanted, so damage inside a later chunk shows up
    // only then.
    if (!r.inChunk) {
        if (r.chunk >= r.chunks.size())
            return LazFault::TooFewPoints;
        const LazChunkEntry &c = r.chunks[r.chunk];
        r.bytes.resize(c.bytes);
        if (!readAt(r.source, r.chunkStart, r.bytes.data(), r.bytes.size()))
            return LazFault::ReadError;
        // The last chunk of a fixed size holds what is left.
        uint64_t points = c.points;
        // In the 120000 point example, the third chunk is cut to 20000. For layered chunks this
        // must equal the count stored in the chunk, or decoding reports ChunkPoints.
        if (r.header.pointCount - r.decoded < points)
            points = r.header.pointCount - r.decoded;
        beginLazChunk(r.coder, r.bytes.data(), r.bytes.size(), points);
        r.inChunk = true;
    }
    const LazFault f = decodeLazRecord(r.coder, record);
    if (f != LazFault::None)
        return f;
    ++r.decoded;
    // The chunk's buffer is released for reuse only after its last record, since the coder reads
    // straight from it.
    if (r.coder.left == 0) {
        r.inChunk = false;
        r.chunkStart += r.chunks[r.chunk].bytes;
        ++r.chunk;
    }
    return LazFault::None;
}

} // namespace pointfiles
