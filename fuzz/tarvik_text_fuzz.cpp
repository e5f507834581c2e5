// A whole text point file, and the same bytes as an OBJ file, converted into
// a BOV file with its BOH header where the first point calls for one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_file.h"
#include "tarvik/text_conversion.h"

using namespace pointfiles;
using namespace tarvik;

static long sizeOf(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fclose(f);
    return size;
}

// Converts `path` and checks what it left: a BOV file of whole records and,
// if any, a whole BOH header whose offsets are finite whole thousands (past
// 2^53 a double holds the nearest value it can, so only finite and positive).
static void convertAndCheck(const char *path, LineKind kind, const RangeFilter &filter) {
    const std::string bov = replaceLastThree(path, "bov"), boh = bohNameFor(bov);
    unlink(bov.c_str());
    unlink(boh.c_str());
    convertPointLines(path, filter, kind, Flush::EachRecord);
    const long bovSize = sizeOf(bov);
    if (bovSize < 0 || bovSize % 16 != 0)
        abort();
    const long bohSize = sizeOf(boh);
    if (bohSize >= 0) {
        double offsets[3];
        FILE *f = fopen(boh.c_str(), "rb");
        if (bohSize != 24 || !f || fread(offsets, 8, 3, f) != 3)
            abort();
        fclose(f);
        for (double o : offsets)
            if (!(std::isfinite(o) && o >= 0 && (o >= 0x1p53 || std::fmod(o, 1000.0) == 0)))
                abort();
    }
    unlink(bov.c_str());
    unlink(boh.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = writeFuzzFile("tarvik_text_fuzz", data, size, ".txt");
    convertAndCheck(path, LineKind::TextPoint, RangeFilter{});
    convertAndCheck(path, LineKind::ObjVertex, RangeFilter{1, 4.0, 2500.0});
    return 0;
}
