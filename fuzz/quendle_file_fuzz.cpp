// A whole binary XYZ file converted by quendle's record loop into BOV records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_file.h"
#include "pointfiles/bov.h"
#include "pointfiles/files.h"
#include "quendle/convert.h"
#include "quendle/xyz_record.h"

using namespace pointfiles;
using namespace quendle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *in = openFuzzInput(data, size);
    uint64_t bytes = 0;
    if (!fileSize(in, bytes) || bytes != size)
        abort();
    static FuzzOutput out;
    uint64_t converted = 0;
    const FileStatus status = convertRecords(in, out.start(), bytes / kXyzRecordBytes, converted);
    fclose(in);
    if (status != FileStatus::Done || converted != size / kXyzRecordBytes)
        abort(); // any content converts
    // Exactly one record out per whole record in, the same as converting each alone.
    if (out.written() != converted * sizeof(BovPoint))
        abort();
    for (uint64_t i = 0; i < converted; ++i) {
        const BovPoint one = convertXyzRecord(data + i * kXyzRecordBytes);
        if (memcmp(&one, out.bytes + i * sizeof one, sizeof one) != 0)
            abort();
    }
    return 0;
}
