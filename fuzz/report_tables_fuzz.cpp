// One file read as every table the survey report reads: the scan database,
// the RMS and registration tables, the adjustment report, the standard
// deviations, the truth, the run log, the settings and varnel's run record.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "report/run_inputs.h"
#include "report/run_record.h"
#include "report/tables.h"
#include "report/text.h"

using namespace report;

namespace {

const char *const kPath = "report_tables_fuzz.csv";

// A reader that fails leaves no row and says why, naming the file; one that
// succeeds holds at most one row a line.
template <typename Row>
void check(bool (*reader)(const std::string &, const std::vector<std::string> &, std::vector<Row> &,
                          std::string &),
           const std::vector<std::string> &lines) {
    std::vector<Row> rows;
    std::string message;
    if (reader(kPath, lines, rows, message)) {
        if (rows.size() > lines.size())
            abort();
    } else if (!rows.empty() || message.find(kPath) == std::string::npos) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *in = openFuzzInput(data, size);
    std::vector<std::string> lines;
    std::string message;
    const bool read = readTextLines(in, kPath, lines, message);
    fclose(in);
    size_t longest = 0, run = 0;
    for (size_t i = 0; i < size; ++i) {
        run = data[i] == '\n' ? 0 : run + 1;
        longest = run > longest ? run : longest;
    }
    // Only a line past the longest any table holds is refused, and named.
    if (read != (longest <= 65536) || (!read && message.find(kPath) == std::string::npos))
        abort();
    if (lines.size() > 1 + static_cast<size_t>(std::count(data, data + size, '\n')))
        abort();
    check<DatabaseRow>(readScanDatabase, lines);
    check<RmsRow>(readRmsTable, lines);
    check<RegistrationRow>(readRegistrationTable, lines);
    check<AdjustmentRow>(readAdjustmentReport, lines);
    check<TruthRow>(readTruthTable, lines);
    check<SigmaRow>(readSigmaTable, lines);
    std::vector<UnpreparedPair> pairs;
    readRunLog(lines, pairs);
    if (pairs.size() > lines.size() / 2)
        abort(); // a pair takes two lines
    ReportSettings settings;
    readReportSettings(lines, settings);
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
