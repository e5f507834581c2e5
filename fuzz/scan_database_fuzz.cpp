// A whole scan database file, loaded into the scan table.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "pointfiles/text_points.h"
#include "varnel/setup/scan_database.h"

using namespace pointfiles;
using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The lines of the input and the longest, counted here without the reader.
    const FuzzLines text = countFuzzLines(data, size);
    // A line holds at most 1023 characters a piece: each piece may be a row.
    const size_t counted = size / kLinePieceChars + text.lines;
    const bool fits = text.longest <= kLongestLine;
    FILE *in = openFuzzInput(data, size);
    RunState run;
    // Rows that do not parse are examined by the scan_row target; here they only cost time.
    const bool loaded = loadScanDatabase(run, in, "scan_database_fuzz.csv", nullptr).ok();
    fclose(in);
    // Only a line past the longest one is refused (the reader counts a piece
    // up to a NUL byte, so it may take a line with NULs that is longer).
    if (fits && !loaded)
        abort();
    // Never more scans than counted lines, and no scan has a pair slot yet.
    if (run.scans.size() > counted)
        abort();
    for (const ScanRecord &scan : run.scans) {
        if (!scan.pairResults.empty() || scan.bovFileName.empty())
            abort();
    }
    if (run.scans.empty() &&
        (run.globalOffset.x != 0 || run.globalOffset.y != 0 || run.globalOffset.z != 0))
        abort();
    return 0;
}
