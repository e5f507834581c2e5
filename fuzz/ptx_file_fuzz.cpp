// A whole PTX file into BOV records, scan after scan: the records written
// are whole; and the number parser alone on the same bytes as one line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_file.h"
#include "tarvik/point_sink.h"
#include "tarvik/ptx_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size);
    double numbers[7];
    if (tarvik::parsePtxNumbers(line.c_str(), numbers, 7) > 7)
        abort();
    static FuzzConversion<tarvik::ConversionStreams> conversion;
    tarvik::convertPtxScans("input.ptx", tarvik::RangeFilter{}, {}, conversion.start(data, size));
    conversion.finish();
    if (conversion.bov.written() % 16 != 0 || conversion.boh.written() % 24 != 0)
        abort();
    return 0;
}
