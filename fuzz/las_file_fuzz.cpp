// A whole LAS file: the header parser and its checks, then the conversion
// into BOV. Promises checked: a header that passes holds its counted records
// within the file with coordinates that stay finite, and the BOV stream
// holds whole records, never more than the header counts.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "pointfiles/las.h"
#include "tarvik/las_conversion.h"
#include "tarvik/point_sink.h"

using namespace pointfiles;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    LasHeader header;
    const LasFault fault = parseLasHeader(data, size, size, header);
    if (fault == LasFault::None) {
        if (header.offsetToPoints + header.pointCount * header.recordLength > size)
            abort();
        double xyz[3];
        if (header.pointCount > 0) {
            lasRecordCoordinates(header, data + header.offsetToPoints, xyz);
            for (double v : xyz)
                if (!std::isfinite(v))
                    abort();
        }
    }
    static FuzzConversion<tarvik::ConversionStreams> conversion;
    tarvik::convertLasPoints("input.las", tarvik::RangeFilter{}, {}, conversion.start(data, size));
    conversion.finish();
    const size_t bytes = conversion.bov.written();
    if ((fault != LasFault::None && bytes != 0) || bytes % 16 != 0 ||
        bytes / 16 > header.pointCount)
        abort();
    return 0;
}
