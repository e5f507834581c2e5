// One file read as every table the survey report reads: the scan database,
// the RMS and registration tables, the adjustment report, the truth, the
// run log and the settings (varnel's run record has its own target).
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "report/run_inputs.h"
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
    const FuzzLines text = countFuzzLines(data, size);
    // Only a line past the longest any table holds is refused, and named.
    if (read != (text.longest <= 65536) || (!read && message.find(kPath) == std::string::npos))
        abort();
    if (lines.size() > text.lines)
        abort();
    check<DatabaseRow>(readScanDatabase, lines);
    check<RmsRow>(readRmsTable, lines);
    check<RegistrationRow>(readRegistrationTable, lines);
    check<AdjustmentRow>(readAdjustmentReport, lines);
    check<TruthRow>(readTruthTable, lines);
    std::vector<UnpreparedPair> pairs;
    readRunLog(lines, pairs);
    if (pairs.size() > lines.size() / 2)
        abort(); // a pair takes two lines
    ReportSettings settings;
    readReportSettings(lines, settings);
    return 0;
}
