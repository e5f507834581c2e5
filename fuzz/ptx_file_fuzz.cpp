// A whole PTX file into BOV files, one per scan: every BOV file left holds
// whole records; and the number parser alone on the same bytes as one line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_file.h"
#include "pointfiles/bov.h"
#include "tarvik/ptx_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size);
    double numbers[7];
    if (tarvik::parsePtxNumbers(line.c_str(), numbers, 7) > 7)
        abort();
    const char *path = writeFuzzFile("ptx_file_fuzz", data, size, ".ptx");
    tarvik::convertPtxScans(path, tarvik::RangeFilter{});
    for (uint32_t scan = 1;; ++scan) {
        const std::string bov = tarvik::ptxScanName(path, scan);
        FILE *f = fopen(bov.c_str(), "rb");
        if (!f)
            break;
        fseek(f, 0, SEEK_END);
        const long bytes = ftell(f);
        fclose(f);
        if (bytes % 16 != 0)
            abort();
        unlink(bov.c_str());
        unlink(pointfiles::bohNameFor(bov).c_str());
    }
    return 0;
}
