// A whole BOV file: every whole record read back byte for byte.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_file.h"
#include "pointfiles/bov.h"
#include "pointfiles/byte_order.h"

using namespace pointfiles;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *in = openFuzzInput(data, size);
    std::vector<BovPoint> points(3); // a reader must replace what the vector held
    std::string message;
    const uint32_t count = readBovFile(in, "input.bov", points, message);
    fclose(in);
    if (count != size / sizeof(BovPoint) || points.size() != count)
        abort();
    if (kHostIsLittleEndian && count && memcmp(points.data(), data, count * sizeof(BovPoint)) != 0)
        abort();
    return 0;
}
