// A whole scan database file, loaded into the scan table.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "pointfiles/text_points.h"
#include "varnel/setup/scan_database.h"

using namespace pointfiles;
using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = writeFuzzFile("scan_database_fuzz.csv", data, size);
    uint32_t counted = 0, skipped = 0;
    if (!countDataLines(path, counted, skipped))
        abort();
    RunState run;
    if (!loadScanDatabase(run, path).ok())
        abort(); // the file was just written
    // Never more scans than counted lines, and every scan has one slot per
    // scan of the table, none of them registered yet.
    if (run.scans.size() > counted)
        abort();
    for (const ScanRecord &scan : run.scans) {
        if (scan.pairResults.size() != run.scans.size() || scan.bovFileName.empty())
            abort();
        for (const PairResult &r : scan.pairResults)
            if (r.numpts != 0)
                abort();
    }
    if (run.scans.empty() &&
        (run.globalOffset.x != 0 || run.globalOffset.y != 0 || run.globalOffset.z != 0))
        abort();
    return 0;
}
