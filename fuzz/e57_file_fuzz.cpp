// A whole E57 file: the checks of the header, pages, XML, prototypes and
// packets, then the conversion of every scan into BOV. Promises checked: a
// file the checks pass decodes every scan to its end without a fault (the
// packet walk proved its records are there), the BOV stream holds whole
// records, never more than the scans count, and a refused file writes none.
// Each page's checksum is made right before the readers see the input (a
// mutation would almost never keep it right, and the fuzzer would stop at
// the first page); the checksum test itself is the unit tests' and the
// bad_checksum seed's, which an input of a length that is no whole number of
// pages keeps as it is.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "pointfiles/e57.h"
#include "tarvik/e57_conversion.h"
#include "tarvik/point_sink.h"

using namespace pointfiles;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    static std::vector<uint8_t> fixed;
    fixed.assign(input, input + size);
    // The seeds keep their own checksums; an input one byte longer than
    // whole pages is taken as it stands, the byte dropped.
    const bool asItStands = size % kE57PageSize == 1;
    if (asItStands)
        fixed.pop_back();
    else
        for (size_t at = 0; at + kE57PageSize <= fixed.size(); at += kE57PageSize) {
            const uint32_t crc = crc32c(fixed.data() + at, kE57PagePayload);
            for (int i = 0; i < 4; ++i)
                fixed[at + kE57PagePayload + static_cast<size_t>(i)] =
                    static_cast<uint8_t>(crc >> (24 - 8 * i));
        }
    const uint8_t *data = fixed.data();
    size = fixed.size();
    FILE *in = openFuzzInput(data, size);
    E57File file;
    std::string fault;
    const bool opened = openE57(in, file, fault);
    uint64_t records = 0;
    for (size_t s = 0; opened && s < file.scans.size(); ++s) {
        records += file.scans[s].records;
        E57PointReader reader;
        startE57Points(file, s, reader);
        std::vector<E57Point> points;
        bool done = false;
        while (!done)
            if (!nextE57Points(reader, points, done, fault))
                abort();
        if (reader.decoded != file.scans[s].records)
            abort();
    }
    fclose(in);
    static FuzzConversion<tarvik::ConversionStreams> conversion;
    tarvik::convertE57Scans("input.e57", tarvik::RangeFilter{}, {}, conversion.start(data, size));
    conversion.finish();
    const size_t bytes = conversion.bov.written();
    if ((!opened && bytes != 0) || bytes % 16 != 0 || bytes / 16 > records)
        abort();
    return 0;
}
