// varnel's run record (JSON) as the survey report reads it. Apart from the
// tables: the JSON parser is the bulk of its code, and each target runs
// faster on the one kind of file its seeds hold.
#include <cstdlib>
#include <string>

#include "report/run_record.h"

using namespace report;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RunRecordInfo record;
    std::string why;
    if (!parseRunRecord(std::string(reinterpret_cast<const char *>(data), size), "s.csv", record,
                        why) &&
        why.empty())
        abort(); // a record left aside always says why
    for (const RecordedPair &pair : record.pairs)
        for (const RecordedFit *fit : {&pair.placed, &pair.registered}) {
            long long total = fit->under + fit->over;
            for (long long c : fit->bins)
                total += c;
            if (total != fit->count || fit->bins.empty() || !(fit->width > 0))
                abort(); // a pair read adds up
        }
    return 0;
}
