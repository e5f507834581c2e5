// One file read as every table the survey report reads: the scan database,
// the RMS and registration tables, the adjustment report, the standard
// deviations and the truth (the run log and the settings, and varnel's run
// record, have their own targets).
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/report_lines.h"
#include "report/tables.h"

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
    const std::vector<std::string> lines = readReportLines(data, size, kPath);
    check<DatabaseRow>(readScanDatabase, lines);
    check<RmsRow>(readRmsTable, lines);
    check<RegistrationRow>(readRegistrationTable, lines);
    check<AdjustmentRow>(readAdjustmentReport, lines);
    check<TruthRow>(readTruthTable, lines);
    check<SigmaRow>(readSigmaTable, lines);
    return 0;
}
