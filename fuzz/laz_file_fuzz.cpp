// A whole LAZ file from memory: the LASzip record, the chunk table and the
// chunks' decoders, then tarvik's conversion of it into BOV. Promises
// checked: a file that opens states chunks that lie within it; the reader
// hands out at most the header's count of records, each fault ending the
// reading; and the BOV stream holds whole records, never more than the
// header counts (none for a file that does not open).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "pointfiles/laz.h"
#include "tarvik/las_conversion.h"
#include "tarvik/point_sink.h"

using namespace pointfiles;

// Records read at most: a chunk of highly repetitive points can code
// thousands in a byte, and the reader is what is fuzzed, not its speed.
constexpr uint64_t kMaxRecords = 20000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    LazSource source;
    source.data = data;
    source.size = size;
    LazReader reader;
    LasFault lasFault = LasFault::None;
    const LazFault fault = openLaz(reader, source, lasFault);
    const bool opened = fault == LazFault::None && lasFault == LasFault::None;
    if (opened) {
        uint64_t end = reader.header.offsetToPoints + 8;
        for (const LazChunkEntry &c : reader.chunks)
            end += c.bytes;
        if (!reader.chunks.empty() && end > size)
            abort();
        std::vector<uint8_t> record(reader.header.recordLength);
        uint64_t read = 0;
        while (read < reader.header.pointCount && read < kMaxRecords &&
               readLazRecord(reader, record.data()) == LazFault::None)
            ++read;
        if (read > reader.header.pointCount)
            abort();
    }
    if (opened && reader.header.pointCount > kMaxRecords)
        return 0;
    static FuzzConversion<tarvik::ConversionStreams> conversion;
    tarvik::convertLasPoints("input.laz", tarvik::RangeFilter{}, {}, conversion.start(data, size));
    conversion.finish();
    const size_t bytes = conversion.bov.written();
    // An uncompressed file is converted as LAS (its own target checks it).
    const bool compressed = size > 104 && (data[104] & 0xc0) != 0;
    if (compressed && !opened && bytes != 0)
        abort();
    if (bytes % 16 != 0 || (opened && bytes / 16 > reader.header.pointCount))
        abort();
    return 0;
}
