// A whole text point file, and the same bytes as an OBJ file, converted into
// a BOV stream with its BOH header where the first point calls for one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_file.h"
#include "tarvik/point_sink.h"
#include "tarvik/text_conversion.h"

using namespace pointfiles;
using namespace tarvik;

// Converts the input and checks what it left: whole records and, if any, a
// whole BOH header whose offsets are finite whole thousands (past 2^53 a
// double holds the nearest value it can, so only finite and positive).
static void convertAndCheck(const uint8_t *data, size_t size, LineKind kind,
                            const RangeFilter &filter) {
    static FuzzConversion<ConversionStreams> conversion;
    // Flushing each record only costs time in memory: the records are the same.
    convertPointLines("input.txt", filter, kind, Flush::AtClose, {}, conversion.start(data, size));
    conversion.finish();
    if (conversion.bov.written() % 16 != 0)
        abort();
    const size_t header = conversion.boh.written();
    if (header != 0) {
        double offsets[3];
        if (header != 24)
            abort();
        memcpy(offsets, conversion.boh.bytes, sizeof offsets);
        for (double o : offsets)
            if (!(std::isfinite(o) && o >= 0 && (o >= 0x1p53 || std::fmod(o, 1000.0) == 0)))
                abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    convertAndCheck(data, size, LineKind::TextPoint, RangeFilter{});
    convertAndCheck(data, size, LineKind::ObjVertex, RangeFilter{1, 4.0, 2500.0});
    return 0;
}
