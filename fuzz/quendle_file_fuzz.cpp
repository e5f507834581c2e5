// A whole binary XYZ file converted by quendle into its BOV file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "pointfiles/bov.h"
#include "quendle/convert.h"
#include "quendle/xyz_record.h"

using namespace pointfiles;
using namespace quendle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = writeFuzzFile("quendle_file_fuzz", data, size, ".xyz");
    std::string output;
    if (!outputNameFor(path, output))
        abort();
    unlink(output.c_str());
    if (!convertArgument(path))
        abort(); // any content of a readable file converts
    // Exactly one record out per whole record in, the same as converting each alone.
    std::vector<BovPoint> points;
    const uint32_t count = readBovFile(output.c_str(), points);
    if (count != size / kXyzRecordBytes)
        abort();
    for (uint32_t i = 0; i < count; ++i) {
        const BovPoint one = convertXyzRecord(data + i * kXyzRecordBytes);
        if (memcmp(&one, &points[i], sizeof one) != 0)
            abort();
    }
    unlink(output.c_str());
    return 0;
}
