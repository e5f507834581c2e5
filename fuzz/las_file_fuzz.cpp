// A whole LAS file: the header parser and its checks, then the conversion
// into BOV. Promises checked: a header that passes holds its counted records
// within the file, and the BOV file holds whole records, never more than the
// header counts.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_file.h"
#include "pointfiles/las.h"
#include "tarvik/las_conversion.h"
#include "tarvik/output_files.h"

using namespace pointfiles;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    LasHeader header;
    const LasFault fault = parseLasHeader(data, size, size, header);
    if (fault == LasFault::None) {
        if (header.offsetToPoints + header.pointCount * header.recordLength > size)
            abort();
        double xyz[3];
        if (header.pointCount > 0)
            lasRecordCoordinates(header, data + header.offsetToPoints, xyz);
    }
    const char *path = writeFuzzFile("las_file_fuzz", data, size, ".las");
    const std::string bov = tarvik::replaceLastThree(path, "bov");
    unlink(bov.c_str());
    unlink(bohNameFor(bov).c_str());
    tarvik::convertLasPoints(path, tarvik::RangeFilter{});
    FILE *f = fopen(bov.c_str(), "rb");
    if (f) {
        fseek(f, 0, SEEK_END);
        const long bytes = ftell(f);
        fclose(f);
        if (fault != LasFault::None || bytes % 16 != 0 ||
            static_cast<uint64_t>(bytes / 16) > header.pointCount)
            abort();
    }
    unlink(bov.c_str());
    unlink(bohNameFor(bov).c_str());
    return 0;
}
